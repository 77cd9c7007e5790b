// The Group Policy templates against the service: each policy of Lumora.admx
// must name the service's own key and value constants, and, applied the way
// the Group Policy client applies it (enabled with each choice, disabled) in
// each hive its class names, must be seen by the service's own readers
// exactly so. Every language file must name every text and presentation the
// template refers to.
#include "common/HostTrace.h"
#include "common/RegistryPaths.h"
#include "faceaway/FaceAwayModule.h"
#include "faceaway/FaceAwayTrace.h"
#include "framework/Handles.h"
#include "host/LumoraFrame.h"
#include "mirage/MirageTrace.h"
#include "module/ModuleTable.h"
#include "tests/packaging/Xml.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

std::wstring TemplateFile(const wchar_t* relativePath)
{
    return BuiltProgram((std::wstring(L"..\\packaging\\PolicyDefinitions\\") + relativePath).c_str());
}

// --- the template, read into what a policy writes ---------------------------

struct Element {
    std::wstring kind; // "decimal" or "enum"
    std::wstring id;
    std::wstring key;
    std::wstring valueName;
    DWORD minValue = 0;
    DWORD maxValue = 9999; // the schema's default
    std::vector<DWORD> items;
};

struct Policy {
    std::wstring name;
    std::wstring cls;
    std::wstring key;
    std::wstring valueName;
    std::optional<DWORD> enabledValue;
    std::optional<DWORD> disabledValue;
    std::vector<Element> elements;
    // Values this test cannot apply: anything that is not a REG_DWORD.
    std::vector<std::wstring> problems;
};

DWORD Number(const std::wstring& text)
{
    return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

// A value holder (<enabledValue>, <value> ...): a <decimal> is a REG_DWORD.
std::optional<DWORD> DwordOf(const XmlElement& holder, Policy& policy)
{
    for (const XmlElement& value : holder.Children()) {
        if (value.Name() == L"decimal")
            return Number(value.Attr(L"value"));
        policy.problems.push_back(L"<" + value.Name() + L"> is not a REG_DWORD");
    }
    return std::nullopt;
}

std::vector<Policy> ReadPolicies(const XmlElement& root)
{
    std::vector<Policy> policies;
    for (const XmlElement& p : root.Child(L"policies").Children(L"policy")) {
        Policy policy;
        policy.name = p.Attr(L"name");
        policy.cls = p.Attr(L"class");
        policy.key = p.Attr(L"key");
        policy.valueName = p.Attr(L"valueName");
        if (const XmlElement enabled = p.Child(L"enabledValue"))
            policy.enabledValue = DwordOf(enabled, policy);
        if (const XmlElement disabled = p.Child(L"disabledValue"))
            policy.disabledValue = DwordOf(disabled, policy);
        if (p.Child(L"enabledList") || p.Child(L"disabledList"))
            policy.problems.push_back(L"value lists are not expected");
        for (const XmlElement& e : p.Child(L"elements").Children()) {
            Element element;
            element.kind = e.Name();
            element.id = e.Attr(L"id");
            element.key = e.HasAttr(L"key") ? e.Attr(L"key") : policy.key;
            element.valueName = e.Attr(L"valueName");
            if (element.kind == L"decimal") {
                if (e.HasAttr(L"minValue"))
                    element.minValue = Number(e.Attr(L"minValue"));
                if (e.HasAttr(L"maxValue"))
                    element.maxValue = Number(e.Attr(L"maxValue"));
                if (e.Attr(L"storeAsText") == L"true")
                    policy.problems.push_back(element.id + L" is stored as text");
            } else if (element.kind == L"enum") {
                for (const XmlElement& item : e.Children(L"item")) {
                    if (const std::optional<DWORD> value = DwordOf(item.Child(L"value"), policy))
                        element.items.push_back(*value);
                }
            } else {
                policy.problems.push_back(L"element <" + element.kind + L"> is not expected");
            }
            policy.elements.push_back(std::move(element));
        }
        policies.push_back(std::move(policy));
    }
    return policies;
}

struct RegWrite {
    std::wstring key;
    std::wstring valueName;
    std::optional<DWORD> value; // none: the value is deleted
};

// What the Group Policy client writes for a policy: enabled (with the given
// number for its element, if it has one) or disabled.
std::vector<RegWrite> Writes(const Policy& policy, bool enabled, DWORD elementValue = 0)
{
    std::vector<RegWrite> writes;
    if (!policy.valueName.empty()) {
        // Without a stated value, enabled writes 1 and disabled deletes the value.
        std::optional<DWORD> value = enabled ? policy.enabledValue : policy.disabledValue;
        if (!value && enabled)
            value = 1;
        writes.push_back({policy.key, policy.valueName, value});
    }
    for (const Element& element : policy.elements)
        writes.push_back({element.key, element.valueName, enabled ? std::optional<DWORD>(elementValue) : std::nullopt});
    return writes;
}

void Apply(HKEY root, const std::vector<RegWrite>& writes)
{
    for (const RegWrite& write : writes) {
        HKEY raw = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root, write.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr),
                  ERROR_SUCCESS)
            << write.key;
        const fw::UniqueRegKey key(raw);
        if (write.value) {
            const DWORD value = *write.value;
            ASSERT_EQ(::RegSetValueExW(key.get(), write.valueName.c_str(), 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&value), sizeof(value)),
                      ERROR_SUCCESS);
        } else {
            ::RegDeleteValueW(key.get(), write.valueName.c_str());
        }
    }
}

// --- what the service makes of the registry ---------------------------------

std::vector<DWORD> g_modulesAsked;

CModuleBase* RecordModule(DWORD moduleId, const ModuleContext&)
{
    g_modulesAsked.push_back(moduleId);
    return nullptr; // nothing runs: only the frame's decision is wanted
}

// The frame reads the module switches when it is created.
DWORD ModuleStarts(DWORD moduleId)
{
    g_modulesAsked.clear();
    auto* frame = new CLumoraFrame(&RecordModule);
    if (!frame->Create()) {
        delete frame;
        ADD_FAILURE() << "no frame window";
        return 0;
    }
    ::DestroyWindow(frame->GetSafeHwnd()); // the window deletes the frame
    return std::count(g_modulesAsked.begin(), g_modulesAsked.end(), moduleId) == 1;
}

DWORD FaceAwaySetting(int FaceAwaySettings::*member)
{
    CFaceAwayModule module;
    module.Countdown().LoadRegSetting();
    return static_cast<DWORD>(module.Countdown().Settings().*member);
}

DWORD SmartLockSetting(DWORD (*member)(const SmartLockSettings&))
{
    return member(ReadSmartLockSettings());
}

DWORD MirageSwitch(const bool& flag)
{
    StartMirageLog();
    const bool on = flag;
    StopMirageLog();
    return on;
}

// --- the contract: what each policy must set --------------------------------

enum class Meaning { Switch, Milliseconds, Seconds, LockMechanism };

// Key and value name are the service's own constants.
struct Contract {
    const wchar_t* policy;
    const wchar_t* cls;
    const wchar_t* key;
    const wchar_t* valueName;
    Meaning meaning;
    std::function<DWORD()> read;
};

const std::vector<Contract>& Contracts()
{
    static const std::vector<Contract> contracts = [] {
        // Each module's switch, as the module table names it; policy and value share the name.
        std::vector<Contract> moduleSwitches;
        for (const ModuleDescription* module : kServiceModules) {
            const SettingDesc& setting = *module->switchSetting;
            const DWORD id = module->id;
            moduleSwitches.push_back({setting.name, setting.scope == SettingScope::Machine ? L"Machine" : L"Both",
                                      setting.subkey, setting.name, Meaning::Switch,
                                      [id] { return ModuleStarts(id); }});
        }
        return moduleSwitches;
    }();
    static const std::vector<Contract> settings = {
        {L"FaceAwayDetectTime", L"Machine", kLumoraRegPath, kRegFaceAwayDetectTime, Meaning::Milliseconds,
         [] { return FaceAwaySetting(&FaceAwaySettings::nDetectTime); }},
        {L"FaceAwayWndCountDownTime", L"Machine", kLumoraRegPath, kRegFaceAwayWndCountDownTime, Meaning::Milliseconds,
         [] { return FaceAwaySetting(&FaceAwaySettings::nCountDownTime); }},
        {L"FaceAwayLockMechanism", L"Both", kLumoraRegPath, kRegFaceAwayLockMechanism, Meaning::LockMechanism,
         [] { return FaceAwaySetting(&FaceAwaySettings::nLockMechanism); }},
        {L"FaceAwayCancelOnInput", L"Machine", kLumoraRegPath, kRegFaceAwayCancelOnInput, Meaning::Switch,
         [] { return SmartLockSetting([](const SmartLockSettings& s) -> DWORD { return s.bCancelOnInput; }); }},
        {L"FaceAwayQuietWhenPresenting", L"Machine", kLumoraRegPath, kRegFaceAwayQuietWhenPresenting,
         Meaning::Switch,
         [] { return SmartLockSetting([](const SmartLockSettings& s) -> DWORD { return s.bQuietWhenPresenting; }); }},
        {L"FaceAwayRelockGraceSeconds", L"Machine", kLumoraRegPath, kRegFaceAwayRelockGraceSeconds, Meaning::Seconds,
         [] { return SmartLockSetting([](const SmartLockSettings& s) { return s.dwRelockGraceSeconds; }); }},
        {L"DumpMsg", L"Machine", kLumoraRegPath, kRegDumpMsg, Meaning::Switch,
         [] {
             ReadHostTraceSwitch();
             return static_cast<DWORD>(g_bDumpMsg);
         }},
        {L"FaceAwayDumpMsg", L"Machine", kLumoraFaceAwayRegPath, kRegDumpMsg, Meaning::Switch,
         [] {
             ReadFaceAwayTraceSwitch();
             return static_cast<DWORD>(g_bFaceAwayDumpMsg);
         }},
        {L"MirageDumpMsg", L"Machine", kLumoraMirageRegPath, kRegDumpMsg, Meaning::Switch,
         [] { return MirageSwitch(g_bMirageDumpMsg); }},
        {L"DumpLogToFile", L"Machine", kLumoraRegPath, kRegDumpLogToFile, Meaning::Switch,
         [] { return MirageSwitch(g_bMirageDumpLogToFile); }},
    };
    static const std::vector<Contract> all = [] {
        std::vector<Contract> joined = contracts;
        joined.insert(joined.end(), settings.begin(), settings.end());
        return joined;
    }();
    return all;
}

std::vector<HKEY> HivesOf(const std::wstring& cls)
{
    if (cls == L"Both")
        return {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    return {cls == L"User" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE};
}

const wchar_t* HiveName(HKEY hive)
{
    return hive == HKEY_CURRENT_USER ? L"HKCU" : L"HKLM";
}

class PolicyTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(RegisterFrameClass());
        ResetLumoraRegistry();
    }

    void TearDown() override
    {
        ResetLumoraRegistry();
        // The switches are process-wide: leave them as a service with no settings has them.
        ReadHostTraceSwitch();
        ReadFaceAwayTraceSwitch();
        ::CoUninitialize();
    }

    XmlElement Load(const wchar_t* relativePath)
    {
        std::wstring error;
        XmlElement root = LoadXmlFile(TemplateFile(relativePath), error);
        EXPECT_TRUE(root) << error;
        return root;
    }
};

// Sets the value as someone set it before the policy came: the policy must
// replace it, not leave it.
void Preset(HKEY hive, const std::wstring& key, const wchar_t* valueName, DWORD value)
{
    Apply(hive, {{key, valueName, value}});
}

TEST_F(PolicyTemplateTest, EveryPolicyWritesWhatTheServiceReads)
{
    const std::vector<Policy> policies = ReadPolicies(Load(L"Lumora.admx"));
    ASSERT_FALSE(policies.empty());

    std::set<std::wstring> known;
    for (const Contract& c : Contracts())
        known.insert(c.policy);
    for (const Policy& policy : policies)
        EXPECT_EQ(known.count(policy.name), 1u) << "a policy without a contract here: " << policy.name;

    for (const Contract& c : Contracts()) {
        SCOPED_TRACE(c.policy);
        const auto found = std::find_if(policies.begin(), policies.end(),
                                        [&c](const Policy& p) { return p.name == c.policy; });
        ASSERT_NE(found, policies.end()) << "no policy";
        const Policy& policy = *found;
        for (const std::wstring& problem : policy.problems)
            ADD_FAILURE() << problem;
        EXPECT_EQ(policy.cls, c.cls);
        const std::wstring key = c.key;

        if (c.meaning == Meaning::Switch) {
            EXPECT_EQ(policy.key, key);
            EXPECT_EQ(policy.valueName, c.valueName);
            EXPECT_TRUE(policy.elements.empty());
            for (const HKEY hive : HivesOf(policy.cls)) {
                SCOPED_TRACE(HiveName(hive));
                ResetLumoraRegistry();
                Preset(hive, key, c.valueName, 0);
                Apply(hive, Writes(policy, true));
                EXPECT_EQ(c.read(), 1u) << "enabled";
                ResetLumoraRegistry();
                Preset(hive, key, c.valueName, 1);
                Apply(hive, Writes(policy, false));
                EXPECT_EQ(c.read(), 0u) << "disabled";
            }
            continue;
        }

        ASSERT_EQ(policy.elements.size(), 1u);
        const Element& element = policy.elements.front();
        EXPECT_EQ(element.key, key);
        EXPECT_EQ(element.valueName, c.valueName);
        std::vector<DWORD> choices;
        if (c.meaning == Meaning::Milliseconds) {
            ASSERT_EQ(element.kind, L"decimal");
            // 0 means "keep the component's time"; the module keeps the time as an int.
            EXPECT_GT(element.minValue, 0u);
            EXPECT_LE(element.maxValue, static_cast<DWORD>(INT_MAX));
            choices = {element.minValue, element.maxValue};
        } else if (c.meaning == Meaning::Seconds) {
            ASSERT_EQ(element.kind, L"decimal");
            // A grace of up to an hour; 0 is no grace, as without the value.
            EXPECT_LE(element.maxValue, 3600u);
            choices = {element.minValue, element.maxValue};
        } else {
            ASSERT_EQ(element.kind, L"enum");
            choices = element.items;
            const std::vector<DWORD> mechanisms = {LOCK_MECHANISM_LOCK, LOCK_MECHANISM_SLEEP, LOCK_MECHANISM_HIBERNATE,
                                                   LOCK_MECHANISM_SCREEN_OFF};
            EXPECT_EQ(choices, mechanisms);
        }
        for (const HKEY hive : HivesOf(policy.cls)) {
            SCOPED_TRACE(HiveName(hive));
            ResetLumoraRegistry();
            const DWORD fallback = c.read();
            for (const DWORD choice : choices) {
                ResetLumoraRegistry();
                Apply(hive, Writes(policy, true, choice));
                EXPECT_EQ(c.read(), choice) << "enabled with " << choice;
            }
            ResetLumoraRegistry();
            Preset(hive, key, c.valueName, choices.back());
            Apply(hive, Writes(policy, false));
            EXPECT_EQ(c.read(), fallback) << "disabled: the service's own default again";
        }
    }
}

// "$(kind.id)" gives id; anything else nothing.
std::optional<std::wstring> Reference(const std::wstring& value, const std::wstring& kind)
{
    const std::wstring prefix = L"$(" + kind + L".";
    if (value.size() <= prefix.size() || value.rfind(prefix, 0) != 0 || value.back() != L')')
        return std::nullopt;
    return value.substr(prefix.size(), value.size() - prefix.size() - 1);
}

// Text ids and presentation ids the template uses.
void CollectReferences(const XmlElement& admx, std::set<std::wstring>& strings, std::set<std::wstring>& presentations)
{
    for (const XmlElement& element : admx.Descendants()) {
        for (const wchar_t* attribute : {L"displayName", L"explainText", L"presentation"}) {
            const std::wstring value = element.Attr(attribute);
            if (const auto id = Reference(value, L"string"))
                strings.insert(*id);
            if (const auto id = Reference(value, L"presentation"))
                presentations.insert(*id);
        }
    }
}

TEST_F(PolicyTemplateTest, EveryLanguageNamesEveryTextAndPresentation)
{
    const XmlElement admx = Load(L"Lumora.admx");
    ASSERT_TRUE(admx);
    std::set<std::wstring> strings;
    std::set<std::wstring> presentations;
    CollectReferences(admx, strings, presentations);
    ASSERT_FALSE(strings.empty());

    // The element ids each presentation must show, from the policy that names it.
    std::map<std::wstring, std::set<std::wstring>> elementIds;
    for (const XmlElement& policy : admx.Child(L"policies").Children(L"policy")) {
        const auto id = Reference(policy.Attr(L"presentation"), L"presentation");
        if (!id)
            continue;
        for (const XmlElement& element : policy.Child(L"elements").Children())
            elementIds[*id].insert(element.Attr(L"id"));
    }

    for (const wchar_t* language : {L"en-US\\Lumora.adml", L"de-DE\\Lumora.adml"}) {
        SCOPED_TRACE(language);
        const XmlElement adml = Load(language);
        ASSERT_TRUE(adml);
        const XmlElement resources = adml.Child(L"resources");
        std::set<std::wstring> named;
        for (const XmlElement& text : resources.Child(L"stringTable").Children(L"string"))
            named.insert(text.Attr(L"id"));
        for (const std::wstring& id : strings)
            EXPECT_EQ(named.count(id), 1u) << "no text " << id;

        std::map<std::wstring, std::set<std::wstring>> shown;
        for (const XmlElement& presentation : resources.Child(L"presentationTable").Children(L"presentation")) {
            std::set<std::wstring>& refs = shown[presentation.Attr(L"id")];
            for (const XmlElement& control : presentation.Children())
                refs.insert(control.Attr(L"refId"));
        }
        for (const std::wstring& id : presentations) {
            ASSERT_EQ(shown.count(id), 1u) << "no presentation " << id;
            EXPECT_EQ(shown[id], elementIds[id]) << "presentation " << id << " shows other elements";
        }
    }
}

} // namespace
