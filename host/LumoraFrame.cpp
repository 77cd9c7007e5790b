#include "LumoraFrame.h"

#include "common/HostTrace.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayModule.h"
#include "framework/Application.h"
#include "mirage/MirageModule.h"
#include "tray/ModuleTray.h"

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

} // namespace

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
    // Stop in list order, each module ended before the next is asked.
    while (!m_lstExecutors.empty()) {
        std::unique_ptr<CModuleExecutor> executor = std::move(m_lstExecutors.front());
        m_lstExecutors.pop_front();
        executor.reset();
    }
    if (m_bStartReported)
        m_context.events.ServiceStopped(kServiceVersion);
}

BOOL CLumoraFrame::Create()
{
    if (!CreateEx(0, kFrameClassName, kFrameWindowName, kFrameStyle, 0, 0, 0, 0, nullptr, nullptr, nullptr))
        return FALSE;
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
    case WM_ENDSESSION:
        // The session is ending: stop the modules while the process still may.
        if (wParam)
            DestroyWindow();
        return 0;
    default:
        return DefaultProc(message, wParam, lParam);
    }
}

int CLumoraFrame::OnCreate(LPCREATESTRUCTW createStruct)
{
    HostTrace(L"%S Begin\n", "CLumoraFrame::OnCreate");
    if (DefaultProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(createStruct)) == -1)
        return -1;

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
    CModuleBase* const module = m_factory ? m_factory(moduleId, m_context) : nullptr;
    const bool started = module && AddModule(module);
    HostTrace(L"AddModule %s End\n", className);
    return started;
}

BOOL CLumoraFrame::AddModule(CModuleBase* module)
{
    auto executor = std::make_unique<CModuleExecutor>();
    CModuleExecutor* const raw = executor.get();
    {
        fw::CsLock lock(m_csExecutors);
        m_lstExecutors.push_back(std::move(executor));
    }
    // An executor without a thread has dropped the module; it is left idle.
    return raw->Start(module);
}

BOOL CLumoraFrame::OnCopyData(HWND /*sender*/, const COPYDATASTRUCT* data)
{
    if (!data)
        return FALSE;

    const DWORD moduleId = LOWORD(data->dwData);
    const WORD code = HIWORD(static_cast<DWORD>(data->dwData));

    fw::CsLock lock(m_csExecutors);
    for (const auto& executor : m_lstExecutors) {
        if (executor->ModuleId() == moduleId)
            return executor->Notify(code, data->lpData);
    }
    return FALSE;
}
