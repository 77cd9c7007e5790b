/*
 * Hosts the service's modules behind a hidden frame window. OnCreate starts a registry watch,
 * records the policy-decidable settings and starts each switched-on module on its own
 * CModuleExecutor, kept in a list ordered by the module table. Each WM_LMR_SETTINGS_CHANGED from
 * the watch makes OnSettingsChanged compare a fresh read with that record, report policy changes,
 * stop or start modules whose switch flipped and reload the language. m_csExecutors guards list
 * changes against WM_COPYDATA lookups. After a successful Create the window owns the object and
 * deletes it past WM_NCDESTROY; the destructor then stops executors in list order.
 */
#include "LumoraFrame.h"

#include "common/HostTrace.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayModule.h"
#include "faceaway/FaceAwayTrace.h"
#include "framework/Application.h"
#include "mirage/MirageModule.h"
#include "mirage/MirageTrace.h"
#include "tray/ModuleTray.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// As the version resource and the package give it.
constexpr wchar_t kServiceVersion[] = L"" LUMORA_VERSION_TEXT;

constexpr UINT kFrameClassStyle =
    CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC | CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW;
constexpr DWORD kFrameStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME;

// A module runs unless its switch says 0.
bool IsModuleSwitchedOn(const ModuleDescription& module)
{
    return SettingsReader().Number(*module.switchSetting) != 0;
}

// Where changes are watched: what Group Policy writes, machine and user. A
// key more is a line more; OnSettingsChanged hears of it.
const WatchedKey kWatchedKeys[] = {
    {HKEY_LOCAL_MACHINE, kLumoraPolicyRegPath},
    {HKEY_CURRENT_USER, kLumoraPolicyRegPath},
    // The user's language choice: a switch reaches every module also when
    // the tray, which the camera application tells, does not run.
    {HKEY_CURRENT_USER, kLumoraRegPath},
};
// Bit 2 of the change mask, matching the third entry of kWatchedKeys, the user's product key that
// holds the language choice.
constexpr DWORD kUserPreferencesChanged = 1u << 2;

// What the language selection goes by.
std::wstring LanguageChoice()
{
    // A fixed marker for the system default, so moving between it and an explicit language changes
    // the compared text.
    return IsSystemDefaultLang() ? std::wstring(L"(system)") : GetCurrentLang();
}

// The settings a policy may decide, in the table's order.
std::vector<const SettingDesc*> PolicySettings()
{
    // Each Seen is paired with this list by index, so its order must be the same on every call.
    std::vector<const SettingDesc*> settings;
    for (const SettingDesc* setting : kSettingTable) {
        if (setting->HasPolicy())
            settings.push_back(setting);
    }
    return settings;
}

size_t TablePosition(DWORD moduleId) noexcept
{
    size_t position = 0;
    // An id not in the table yields the table's size, so such a module sorts after every listed
    // one; with three entries an unknown id gives 3.
    while (position < std::size(kServiceModules) && kServiceModules[position]->id != moduleId)
        ++position;
    return position;
}

} // namespace

// Returns a new module that AddModule hands to its executor, or null for an id it does not know,
// which AddModuleTraced counts as not started.
CModuleBase* CreateServiceModule(DWORD moduleId, const ModuleContext& context)
{
    // Each module of the table joins here.
    switch (moduleId) {
    case MODULE_ID_MIRAGE:
        return new CMirageModule(context);
    case MODULE_ID_TRAY:
        return new CModuleTray(context);
    case MODULE_ID_FACEAWAY:
        return new CFaceAwayModule(nullptr, nullptr, context);
    default:
        return nullptr;
    }
}

BOOL RegisterFrameClass()
{
    fw::WindowClass frameClass;
    frameClass.name = kFrameClassName;
    frameClass.style = kFrameClassStyle;
    frameClass.icon = ::LoadIconW(fw::Application::InstanceHandle(), MAKEINTRESOURCEW(128));
    frameClass.cursor = ::LoadCursorW(nullptr, IDC_ARROW);
    frameClass.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    return fw::RegisterWindowClass(frameClass);
}

namespace {

// Every module of one frame shares the links through which it reaches its siblings.
ModuleContext WithLinks(ModuleContext context)
{
    // A links object already in the context is kept, so contexts given the same links share them.
    if (!context.links)
        context.links = std::make_shared<CModuleLinks>();
    return context;
}

} // namespace

CLumoraFrame::CLumoraFrame(ModuleFactory factory, ModuleContext context)
    : m_factory(factory), m_context(WithLinks(std::move(context)))
{
}

CLumoraFrame::~CLumoraFrame()
{
    // Stopping the watch first means no further change notification arrives while modules are
    // being torn down.
    m_watch.Stop();
    // Stop in list order, each module ended before the next is asked.
    while (!m_lstExecutors.empty()) {
        // Moved out and popped under the lock, then destroyed outside it, so a module's shutdown
        // never runs while m_csExecutors is held.
        std::unique_ptr<CModuleExecutor> executor = std::move(m_lstExecutors.front().executor);
        {
            fw::CsLock lock(m_csExecutors);
            m_lstExecutors.pop_front();
        }
        executor.reset();
    }
    if (m_bStartReported)
        m_context.events.ServiceStopped(kServiceVersion);
}

BOOL CLumoraFrame::Create()
{
    if (!CreateEx(0, kFrameClassName, kFrameWindowName, kFrameStyle, 0, 0, 0, 0, nullptr, nullptr, nullptr))
        return FALSE;
    // Set only after success: when WM_CREATE returns -1 the window is destroyed inside CreateEx,
    // so PostNcDestroy leaves the object alone and the caller still owns it.
    m_bOwnedByWindow = true;
    return TRUE;
}

void CLumoraFrame::PostNcDestroy()
{
    if (m_bOwnedByWindow)
        delete this;
}

LRESULT CLumoraFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam));
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    // A nonzero wParam means the session really ends; destroying the window leads to
    // PostNcDestroy, which deletes an owned frame and so stops its modules.
    case WM_ENDSESSION:
        // The session is ending: stop the modules while the process still may.
        if (wParam)
            DestroyWindow();
        return 0;
    case WM_LMR_SETTINGS_CHANGED:
        OnSettingsChanged();
        return 0;
    case WM_SETTINGCHANGE:
        // Windows has applied Group Policy.
        if (lParam && ::lstrcmpiW(reinterpret_cast<const wchar_t*>(lParam), L"Policy") == 0)
            OnSettingsChanged();
        return DefaultProc(message, wParam, lParam);
    case WM_DESTROY:
        m_watch.Stop();
        return DefaultProc(message, wParam, lParam);
    default:
        return DefaultProc(message, wParam, lParam);
    }
}

int CLumoraFrame::OnCreate(LPCREATESTRUCTW createStruct)
{
    HostTrace(L"%S Begin\n", "CLumoraFrame::OnCreate");
    // The default answer is checked first, so a refusal there ends creation before any watch or
    // module starts.
    if (DefaultProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(createStruct)) == -1)
        return -1;

    // Watched before anything is read: a change from then on is not missed.
    if (!m_watch.Start({std::begin(kWatchedKeys), std::end(kWatchedKeys)}, GetSafeHwnd(), WM_LMR_SETTINGS_CHANGED,
                       true))
        HostTrace(L"%S, no settings watch: policy changes apply at the next start\n", "CLumoraFrame::OnCreate");
    m_seen = ReadPolicySettings();
    m_language = LanguageChoice();
    std::vector<std::wstring> running;
    for (const ModuleDescription* module : kServiceModules) {
        if (IsModuleSwitchedOn(*module) && AddModuleTraced(module->id, module->className))
            running.emplace_back(module->displayName);
    }
    m_context.events.ServiceStarted(kServiceVersion, running);
    m_bStartReported = true;

    HostTrace(L"%S End\n", "CLumoraFrame::OnCreate");
    return 0;
}

bool CLumoraFrame::AddModuleTraced(DWORD moduleId, const wchar_t* className)
{
    HostTrace(L"AddModule %s Start\n", className);
    // Without a factory, or when it returns null, nothing is added and the module counts as not
    // started.
    CModuleBase* const module = m_factory ? m_factory(moduleId, m_context) : nullptr;
    const bool started = module && AddModule(module);
    HostTrace(L"AddModule %s End\n", className);
    return started;
}

BOOL CLumoraFrame::AddModule(CModuleBase* module)
{
    const DWORD moduleId = module ? module->m_dwModuleID : 0;
    auto executor = std::make_unique<CModuleExecutor>();
    CModuleExecutor* const raw = executor.get();
    {
        fw::CsLock lock(m_csExecutors);
        // In the table's order, whenever it starts: shut-down goes by this list.
        auto at = m_lstExecutors.begin();
        // Entries at or before the new one's position are passed, so it goes after equals: with
        // positions 0 and 2 listed, a new 1 lands between them.
        while (at != m_lstExecutors.end() && TablePosition(at->moduleId) <= TablePosition(moduleId))
            ++at;
        m_lstExecutors.insert(at, Executor{moduleId, std::move(executor)});
    }
    // An executor without a thread has dropped the module; it is left idle.
    return raw->Start(module);
}

void CLumoraFrame::StopModule(DWORD moduleId)
{
    // Only the first entry with that id is stopped, destroyed outside the lock as in the
    // destructor.
    for (auto at = m_lstExecutors.begin(); at != m_lstExecutors.end(); ++at) {
        if (at->moduleId != moduleId)
            continue;
        std::unique_ptr<CModuleExecutor> executor = std::move(at->executor);
        {
            fw::CsLock lock(m_csExecutors);
            m_lstExecutors.erase(at);
        }
        executor.reset();
        return;
    }
}

std::vector<CLumoraFrame::Seen> CLumoraFrame::ReadPolicySettings() const
{
    std::vector<Seen> seen;
    for (const SettingDesc* setting : PolicySettings()) {
        Seen now{0, SettingOrigin::Default};
        now.origin = SettingsReader().Lookup(*setting, now.value);
        seen.push_back(now);
    }
    return seen;
}

void CLumoraFrame::OnSettingsChanged()
{
    const DWORD changed = m_watch.TakeChanges();
    HostTrace(L"%S Begin, keys 0x%08lX\n", "CLumoraFrame::OnSettingsChanged", static_cast<unsigned long>(changed));

    ReadHostTraceSwitch();
    ReadFaceAwayTraceSwitch();
    ReadMirageTraceSwitch();

    // before takes the old record so m_seen can hold the fresh one at once; SwitchModules compares
    // the two.
    const std::vector<Seen> before = std::move(m_seen);
    m_seen = ReadPolicySettings();
    const std::vector<const SettingDesc*> settings = PolicySettings();
    for (size_t i = 0; i < settings.size() && i < before.size(); ++i) {
        const Seen& was = before[i];
        const Seen& now = m_seen[i];
        const bool policyBefore = IsPolicyOrigin(was.origin);
        const bool policyNow = IsPolicyOrigin(now.origin);
        // Only settings that were or are under policy are reported: a value of 1 by policy
        // becoming 1 by default changes its origin and so reports a removal.
        if ((policyBefore || policyNow) && (was.value != now.value || was.origin != now.origin))
            OnPolicyChangedSetting(*settings[i], now.value, now.origin);
    }
    SwitchModules(before);

    if (changed & kUserPreferencesChanged) {
        // Read again only when the user's key changed; reloadLanguage runs only for a different
        // choice and only when the context provides it.
        std::wstring language = LanguageChoice();
        if (language != m_language) {
            HostTrace(L"Language choice changed to %s\n", language.c_str());
            m_language = std::move(language);
            if (m_context.reloadLanguage)
                m_context.reloadLanguage();
        }
    }

    HostTrace(L"%S End\n", "CLumoraFrame::OnSettingsChanged");
}

void CLumoraFrame::OnPolicyChangedSetting(const SettingDesc& setting, DWORD value, SettingOrigin origin)
{
    HostTrace(L"Policy changed %s\\%s: %lu from the %s\n", setting.subkey, setting.name,
              static_cast<unsigned long>(value), SettingOriginName(origin));
    // The channels' own switches share a name: their subkey tells them apart.
    const std::wstring key = setting.subkey;
    const std::wstring product = kLumoraRegPath;
    // A subkey under the product key is reported as its remainder plus the name, so product\Chan
    // with name On gives Chan\On; any other subkey keeps the bare name.
    const std::wstring name = key.size() > product.size() && key.compare(0, product.size(), product) == 0
                                  ? key.substr(product.size() + 1) + L"\\" + setting.name
                                  : std::wstring(setting.name);
    // A value still set by policy is reported as set; one that has left policy is reported as
    // removed.
    if (IsPolicyOrigin(origin))
        m_context.events.PolicySet(name.c_str(), value);
    else
        m_context.events.PolicyRemoved(name.c_str());
}

void CLumoraFrame::SwitchModules(const std::vector<Seen>& before)
{
    const std::vector<const SettingDesc*> settings = PolicySettings();
    // A module whose switch is not among the policy settings counts as on in both records, so it
    // is never switched here.
    const auto isOn = [&settings](const std::vector<Seen>& seen, const ModuleDescription& module) {
        for (size_t i = 0; i < settings.size() && i < seen.size(); ++i) {
            if (settings[i] == module.switchSetting)
                return seen[i].value != 0;
        }
        return true;
    };
    // Only a switch that changed counts: a module that ended by itself stays
    // ended. Each in the table's order, as at start and shut-down.
    for (const ModuleDescription* module : kServiceModules) {
        // Stops come before starts, both in table order; only an on-to-off edge stops a module.
        if (isOn(before, *module) && !isOn(m_seen, *module)) {
            HostTrace(L"%s switched off\n", module->className);
            StopModule(module->id);
        }
    }
    for (const ModuleDescription* module : kServiceModules) {
        if (!isOn(before, *module) && isOn(m_seen, *module)) {
            HostTrace(L"%s switched on\n", module->className);
            AddModuleTraced(module->id, module->className);
        }
    }
}

BOOL CLumoraFrame::OnCopyData(HWND /*sender*/, const COPYDATASTRUCT* data)
{
    if (!data)
        return FALSE;

    // dwData packs the module id in its low word and the code in its high word, so 0x00030002
    // addresses module 2 with code 3.
    const DWORD moduleId = LOWORD(data->dwData);
    const WORD code = HIWORD(static_cast<DWORD>(data->dwData));

    // Held across Notify, so the executor cannot be removed from the list while it handles the
    // data.
    fw::CsLock lock(m_csExecutors);
    for (const Executor& entry : m_lstExecutors) {
        if (entry.executor && entry.executor->ModuleId() == moduleId)
            return entry.executor->Notify(code, data->lpData);
    }
    return FALSE;
}
