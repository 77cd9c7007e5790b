// The Group Policy templates against the service: each policy of Lumora.admx
// must write one value of the settings reader's table under the policy key
// and nowhere else, as a REG_DWORD within the range the reader takes, for the
// hives the setting has; applied the way the Group Policy client applies it
// (enabled with each choice, disabled) over preferences that say otherwise,
// it must be seen by the service's own readers exactly so. Every language
// file must name every text and presentation the template refers to, with no
// combo box (Intune takes none).
#include "common/HostTrace.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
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
#include <cwchar>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Templates are found relative to the built program, e.g. "Lumora.admx" becomes
// "..\packaging\PolicyDefinitions\Lumora.admx" under BuiltProgram's folder.
std::wstring TemplateFile(const wchar_t* relativePath)
{
    return BuiltProgram((std::wstring(L"..\\packaging\\PolicyDefinitions\\") + relativePath).c_str());
}

// --- the template, read into what a policy writes ---------------------------

struct Element {
    // key falls back to the policy's key when the element has no key attribute; minValue and
    // maxValue keep these defaults when the template leaves them out.
    std::wstring kind; // "decimal" or "enum"
    std::wstring id;
    std::wstring key;
    std::wstring valueName;
    DWORD minValue = 0;
    DWORD maxValue = 9999; // the schema's default
    std::vector<DWORD> items;
};

// One item of a policy's disabled list; value stays empty when the item's value holder has no
// decimal.
struct ListItem {
    std::wstring key;
    std::wstring valueName;
    std::optional<DWORD> value;
};

// A policy reduced to the registry writes it can cause; problems are later reported as test
// failures for the setting that policy decides.
struct Policy {
    std::wstring name;
    std::wstring cls;
    std::wstring key;
    std::wstring valueName;
    std::wstring supportedOn;
    std::optional<DWORD> enabledValue;
    std::optional<DWORD> disabledValue;
    std::vector<ListItem> disabledList;
    std::vector<Element> elements;
    // Values this test cannot apply: anything that is not a REG_DWORD.
    std::vector<std::wstring> problems;
};

// Text that is not a decimal number reads as 0.
DWORD Number(const std::wstring& text)
{
    return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
}

// A value holder (<enabledValue>, <value> ...): a <decimal> is a REG_DWORD.
std::optional<DWORD> DwordOf(const XmlElement& holder, Policy& policy)
{
    // Returns the first decimal child; every child before it that is not a decimal is recorded as
    // a problem, and a holder with no children gives no value.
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
        policy.supportedOn = p.Child(L"supportedOn").Attr(L"ref");
        // XmlElement tests false when the child is missing, so a policy without enabledValue or
        // disabledValue keeps an empty optional.
        if (const XmlElement enabled = p.Child(L"enabledValue"))
            policy.enabledValue = DwordOf(enabled, policy);
        if (const XmlElement disabled = p.Child(L"disabledValue"))
            policy.disabledValue = DwordOf(disabled, policy);
        if (p.Child(L"enabledList"))
            policy.problems.push_back(L"an enabled list is not expected");
        for (const XmlElement& item : p.Child(L"disabledList").Children(L"item")) {
            // An item without its own key writes under the policy's key, the same fallback the
            // Group Policy client uses.
            policy.disabledList.push_back({item.HasAttr(L"key") ? item.Attr(L"key") : policy.key,
                                           item.Attr(L"valueName"), DwordOf(item.Child(L"value"), policy)});
        }
        // Every element kind other than decimal and enum is kept as well, so the contract test
        // still finds it, but is recorded as a problem.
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
    // Example: a switch with enabledValue 1 and disabledValue 0 gives one write of 1 when enabled
    // and of 0 when disabled; a decimal policy with no valueName, enabled with 500, gives only its
    // element write of 500.
    std::vector<RegWrite> writes;
    if (!policy.valueName.empty()) {
        // Without a stated value, enabled writes 1 and disabled deletes the value.
        std::optional<DWORD> value = enabled ? policy.enabledValue : policy.disabledValue;
        if (!value && enabled)
            value = 1;
        writes.push_back({policy.key, policy.valueName, value});
    }
    // Disabling deletes every element's value, which is why a setting with an element needs a
    // disabled list to leave a number behind.
    for (const Element& element : policy.elements)
        writes.push_back({element.key, element.valueName, enabled ? std::optional<DWORD>(elementValue) : std::nullopt});
    // A disabled list is written after the elements' values are removed.
    if (!enabled) {
        // Written last, so when an item names the same value as an element, the item's number
        // replaces the deletion just made.
        for (const ListItem& item : policy.disabledList)
            writes.push_back({item.key, item.valueName, item.value});
    }
    return writes;
}

void Apply(HKEY root, const std::vector<RegWrite>& writes)
{
    // Each key is created if absent; a failing ASSERT leaves only Apply, so later writes are
    // skipped and the test goes on with a failure recorded.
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

// Stands in as the frame's module factory: it only counts which module ids the frame asks for and
// starts nothing.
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
    // If Create fails nothing owns the frame, so it is deleted here and the switch reads as off.
    if (!frame->Create()) {
        delete frame;
        ADD_FAILURE() << "no frame window";
        return 0;
    }
    ::DestroyWindow(frame->GetSafeHwnd()); // the window deletes the frame
    // Gives 1 only when the frame asked for the module exactly once, else 0, so it compares
    // directly with a switch choice.
    return std::count(g_modulesAsked.begin(), g_modulesAsked.end(), moduleId) == 1;
}

// A fresh module each call, so every read reflects the registry as it is now; the member pointer
// picks which field is returned.
DWORD FaceAwaySetting(int FaceAwaySettings::*member)
{
    CFaceAwayModule module;
    module.Countdown().LoadRegSetting();
    return static_cast<DWORD>(module.Countdown().Settings().*member);
}

// The flag is taken by reference, so its value is read when the contract runs, not when the
// contract list is built.
template <typename Flag>
DWORD MirageSwitch(const Flag& flag)
{
    StartMirageLog();
    const bool on = flag;
    StopMirageLog();
    return on;
}

// --- the contract: what each policy must set --------------------------------

enum class Meaning { Switch, Milliseconds, Seconds, LockMechanism };

// A setting a policy decides and how the service's own code sees it.
struct Contract {
    const SettingDesc* setting;
    Meaning meaning;
    std::function<DWORD()> read;
};

// Built once and kept: one switch contract per service module, then the fixed settings; the
// contract test checks the total against the settings that have a policy.
const std::vector<Contract>& Contracts()
{
    static const std::vector<Contract> all = [] {
        std::vector<Contract> contracts;
        // Each module's switch, as the module table names it.
        for (const ModuleDescription* module : kServiceModules) {
            const DWORD id = module->id;
            contracts.push_back({module->switchSetting, Meaning::Switch, [id] { return ModuleStarts(id); }});
        }
        // Wraps a field accessor into a reader that calls ReadSmartLockSettings afresh each time,
        // so each check sees the current registry.
        const auto smartLock = [](DWORD (*member)(const SmartLockSettings&)) {
            return [member] { return member(ReadSmartLockSettings()); };
        };
        const std::vector<Contract> settings = {
            {&setting::LaunchLumoraAtStartup, Meaning::Switch,
             [] { return static_cast<DWORD>(IsLaunchLumoraAtStartup()); }},
            {&setting::FaceAwayDetectTime, Meaning::Milliseconds,
             [] { return FaceAwaySetting(&FaceAwaySettings::nDetectTime); }},
            {&setting::FaceAwayWndCountDownTime, Meaning::Milliseconds,
             [] { return FaceAwaySetting(&FaceAwaySettings::nCountDownTime); }},
            {&setting::FaceAwayLockMechanism, Meaning::LockMechanism,
             [] { return FaceAwaySetting(&FaceAwaySettings::nLockMechanism); }},
            {&setting::FaceAwayCancelOnInput, Meaning::Switch,
             smartLock([](const SmartLockSettings& s) -> DWORD { return s.bCancelOnInput; })},
            {&setting::FaceAwayQuietWhenPresenting, Meaning::Switch,
             smartLock([](const SmartLockSettings& s) -> DWORD { return s.bQuietWhenPresenting; })},
            {&setting::FaceAwayRelockGraceSeconds, Meaning::Seconds,
             smartLock([](const SmartLockSettings& s) { return s.dwRelockGraceSeconds; })},
            // The countdown reads these two through the reader at each decision.
            {&setting::FaceAwayDimWhenAway, Meaning::Switch,
             [] { return SettingsReader().Number(setting::FaceAwayDimWhenAway); }},
            {&setting::FaceAwayWakeOnReturn, Meaning::Switch,
             [] { return SettingsReader().Number(setting::FaceAwayWakeOnReturn); }},
            {&setting::FaceAwayAllowPause, Meaning::Switch,
             smartLock([](const SmartLockSettings& s) -> DWORD { return s.bAllowPause; })},
            {&setting::DumpMsg, Meaning::Switch,
             [] {
                 // The trace switch is a process-wide global that this call refreshes from the
                 // registry; the global is read only after it.
                 ReadHostTraceSwitch();
                 return static_cast<DWORD>(g_bDumpMsg);
             }},
            {&setting::FaceAwayDumpMsg, Meaning::Switch,
             [] {
                 ReadFaceAwayTraceSwitch();
                 return static_cast<DWORD>(g_bFaceAwayDumpMsg);
             }},
            {&setting::MirageDumpMsg, Meaning::Switch, [] { return MirageSwitch(g_bMirageDumpMsg); }},
            {&setting::DumpLogToFile, Meaning::Switch, [] { return MirageSwitch(g_bMirageDumpLogToFile); }},
        };
        contracts.insert(contracts.end(), settings.begin(), settings.end());
        return contracts;
    }();
    return all;
}

// Registry key names compare case-insensitively, so the template's keys are compared the same way.
bool SameKey(const std::wstring& a, const wchar_t* b)
{
    return _wcsicmp(a.c_str(), b) == 0;
}

// "Both" gives both hives, "User" gives HKCU, and any other class, "Machine" included, gives HKLM.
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
    // The frame class must be registered for ModuleStarts to create a frame, and the registry is
    // reset so no earlier test's values leak in.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(RegisterFrameClass());
        ResetLumoraRegistry();
    }

    // Resetting alone would leave the trace globals as the last case set them; reading them again
    // after the reset returns them to their unset state.
    void TearDown() override
    {
        ResetLumoraRegistry();
        // The switches are process-wide: leave them as a service with no settings has them.
        ReadHostTraceSwitch();
        ReadFaceAwayTraceSwitch();
        ::CoUninitialize();
    }

    // Uses EXPECT so the loader's error is printed while the caller still decides to stop with its
    // own ASSERT on the returned root.
    XmlElement Load(const wchar_t* relativePath)
    {
        std::wstring error;
        XmlElement root = LoadXmlFile(TemplateFile(relativePath), error);
        EXPECT_TRUE(root) << error;
        return root;
    }
};

// The preferences say otherwise before the policy comes: in every hive the setting has.
void Prefer(const SettingDesc& setting, DWORD value)
{
    // A machine-scoped preference is written to HKLM only; any other setting is written to both
    // hives, under the preference key and not the policy key.
    for (const HKEY hive : HivesOf(setting.scope == SettingScope::Machine ? L"Machine" : L"Both"))
        Apply(hive, {{setting.subkey, setting.name, value}});
}

TEST_F(PolicyTemplateTest, EveryPolicyWritesUnderThePolicyKeyWhatTheServiceReads)
{
    const XmlElement admx = Load(L"Lumora.admx");
    ASSERT_TRUE(admx);
    const std::vector<Policy> policies = ReadPolicies(admx);
    ASSERT_FALSE(policies.empty());
    // Only the first definition is read: every policy must refer to it by name.
    const XmlElement supported = admx.Child(L"supportedOn").Child(L"definitions").Child(L"definition");

    // Every setting a policy may decide has a contract here, and a policy.
    size_t decided = 0;
    // Counts the settings that have a policy; contracts and policies must each match that count.
    for (const SettingDesc* setting : kSettingTable)
        decided += setting->HasPolicy();
    EXPECT_EQ(Contracts().size(), decided) << "a setting a policy decides without a contract here";
    EXPECT_EQ(policies.size(), decided);

    for (const Contract& c : Contracts()) {
        const SettingDesc& setting = *c.setting;
        SCOPED_TRACE(setting.name);
        ASSERT_TRUE(setting.HasPolicy());
        // A switch policy names the value on the policy itself; a policy with elements names it on
        // its first element, which must be its only one.
        const auto found = std::find_if(policies.begin(), policies.end(), [&setting](const Policy& p) {
            const std::wstring valueName = p.elements.empty() ? p.valueName : p.elements.front().valueName;
            return SameKey(p.key, setting.policySubkey) && valueName == setting.name;
        });
        ASSERT_NE(found, policies.end()) << "no policy writes it";
        const Policy& policy = *found;
        SCOPED_TRACE(policy.name);
        for (const std::wstring& problem : policy.problems)
            ADD_FAILURE() << problem;
        EXPECT_EQ(policy.cls, setting.scope == SettingScope::Machine ? L"Machine" : L"Both");
        EXPECT_EQ(policy.supportedOn, supported.Attr(L"name"));

        // Nothing outside the policy key.
        for (const HKEY hive : HivesOf(policy.cls)) {
            for (const bool enabled : {true, false}) {
                for (const RegWrite& write : Writes(policy, enabled))
                    EXPECT_TRUE(SameKey(write.key, setting.policySubkey)) << HiveName(hive);
            }
        }

        std::vector<DWORD> choices;
        std::optional<DWORD> disabled; // what disabled writes; none: it removes the value
        // A switch must be enabled as 1 and disabled as 0, so disabling turns the setting off
        // instead of falling back to preferences.
        if (c.meaning == Meaning::Switch) {
            EXPECT_TRUE(policy.elements.empty());
            EXPECT_EQ(policy.enabledValue, std::optional<DWORD>(1));
            choices = {1};
            disabled = policy.disabledValue;
            EXPECT_EQ(disabled, std::optional<DWORD>(0)) << "disabled turns it off";
        } else {
            ASSERT_EQ(policy.elements.size(), 1u);
            const Element& element = policy.elements.front();
            EXPECT_TRUE(SameKey(element.key, setting.policySubkey));
            // A lock mechanism offers exactly these four actions in this order and has no disabled
            // list, so disabling removes the value and the preferences decide.
            if (c.meaning == Meaning::LockMechanism) {
                ASSERT_EQ(element.kind, L"enum");
                choices = element.items;
                EXPECT_EQ(choices, (std::vector<DWORD>{LOCK_MECHANISM_LOCK, LOCK_MECHANISM_SLEEP,
                                                       LOCK_MECHANISM_HIBERNATE, LOCK_MECHANISM_SCREEN_OFF}));
                EXPECT_TRUE(policy.disabledList.empty()) << "an action has no off";
            } else {
                // A decimal's lower bound may sit above the reader's minimum, but its upper bound
                // must equal the reader's maximum; its minimum and maximum are the choices tried.
                ASSERT_EQ(element.kind, L"decimal");
                EXPECT_GE(element.minValue, setting.policyMin);
                EXPECT_EQ(element.maxValue, setting.policyMax);
                choices = {element.minValue, element.maxValue};
                ASSERT_EQ(policy.disabledList.size(), 1u);
                disabled = policy.disabledList.front().value;
                EXPECT_EQ(disabled, std::optional<DWORD>(setting.defaultNumber)) << "disabled writes the off value";
            }
        }
        // A choice passes when it is the default or lies inside the reader's policy range, e.g. a
        // default of 0 is accepted even if policyMin is higher.
        for (const DWORD choice : choices)
            EXPECT_TRUE(choice == setting.defaultNumber || (choice >= setting.policyMin && choice <= setting.policyMax))
                << choice << " is not taken by the reader";

        for (const HKEY hive : HivesOf(policy.cls)) {
            SCOPED_TRACE(HiveName(hive));
            ResetLumoraRegistry();
            // The value the reader gives with nothing set, used below as the expected result when
            // a millisecond policy is disabled.
            const DWORD own = c.read(); // with nothing set at all
            for (const DWORD choice : choices) {
                ResetLumoraRegistry();
                // The preference is set opposite to the choice: a switch choice of 1 is preceded
                // by 0; a decimal's minimum by its maximum and the reverse; a lock mechanism's
                // first item by its last, any other item by its first.
                Prefer(setting, c.meaning == Meaning::Switch     ? 1 - choice
                                : choice == choices.front() ? choices.back()
                                                            : choices.front());
                Apply(hive, Writes(policy, true, choice));
                EXPECT_EQ(c.read(), choice) << "enabled with " << choice;
            }
            ResetLumoraRegistry();
            // The preference is set to 1 for a switch and to the last choice otherwise, so a
            // disabled policy that wrote nothing would show up as that value.
            const DWORD preferred = c.meaning == Meaning::Switch ? 1 : choices.back();
            Prefer(setting, preferred);
            Apply(hive, Writes(policy, false));
            DWORD expected = preferred; // disabled removes the value: the preferences decide
            // When disabled writes a number it must win over the preference; for a millisecond
            // setting the expected result is the reader's own value with nothing set rather than
            // the number written.
            if (disabled)
                expected = c.meaning == Meaning::Milliseconds ? own : *disabled;
            EXPECT_EQ(c.read(), expected) << "disabled";
        }
    }
}

// "$(kind.id)" gives id; anything else nothing.
std::optional<std::wstring> Reference(const std::wstring& value, const std::wstring& kind)
{
    // Example: "$(string.Foo)" with kind "string" has prefix "$(string." of 9 characters, and
    // substr(9, 3) gives "Foo"; text without the prefix or the closing bracket gives nothing.
    const std::wstring prefix = L"$(" + kind + L".";
    if (value.size() <= prefix.size() || value.rfind(prefix, 0) != 0 || value.back() != L')')
        return std::nullopt;
    return value.substr(prefix.size(), value.size() - prefix.size() - 1);
}

// Text ids and presentation ids the template uses.
void CollectReferences(const XmlElement& admx, std::set<std::wstring>& strings, std::set<std::wstring>& presentations)
{
    // Every element of the template is scanned, so references anywhere count, not only those on
    // policies.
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
    // Maps each presentation id to the element ids of the policy that uses it; a policy without a
    // presentation reference is skipped.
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
        // Only ids in the string table count as named; the check for each is that the id appears
        // exactly once in that set.
        std::set<std::wstring> named;
        for (const XmlElement& text : resources.Child(L"stringTable").Children(L"string"))
            named.insert(text.Attr(L"id"));
        for (const std::wstring& id : strings)
            EXPECT_EQ(named.count(id), 1u) << "no text " << id;

        // Each language file's revision must equal the revision the template requires of its
        // resources.
        EXPECT_EQ(adml.Attr(L"revision"), admx.Child(L"resources").Attr(L"minRequiredRevision"));
        std::map<std::wstring, std::set<std::wstring>> shown;
        for (const XmlElement& presentation : resources.Child(L"presentationTable").Children(L"presentation")) {
            // Collects the refIds each presentation shows, keyed by its id, so that it can be
            // compared with the elements of its policy.
            std::set<std::wstring>& refs = shown[presentation.Attr(L"id")];
            for (const XmlElement& control : presentation.Children()) {
                refs.insert(control.Attr(L"refId"));
                EXPECT_NE(control.Name(), L"comboBox") << "Intune takes no combo box";
            }
        }
        for (const std::wstring& id : presentations) {
            ASSERT_EQ(shown.count(id), 1u) << "no presentation " << id;
            // Indexing creates an empty set for a presentation whose policy has no elements, so
            // such a presentation must show no controls.
            EXPECT_EQ(shown[id], elementIds[id]) << "presentation " << id << " shows other elements";
        }
    }
}

} // namespace
