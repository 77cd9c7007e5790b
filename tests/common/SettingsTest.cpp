// The settings store against the real registry and file system of the test
// prefix: hive order, types and sizes, defaults, the first-launch marker
// across processes, the suspend marker file and EnsureFileWritable.
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "framework/Registry.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/TestInstall.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// A raw value to plant in the registry, so a test can store type and size combinations that a
// normal writer would not produce.
struct Value {
    HKEY root;
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<BYTE> Bytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}
Value Dword(HKEY root, const wchar_t* name, DWORD value)
{
    return {root, name, REG_DWORD, Bytes(&value, sizeof(value))};
}
Value Binary(HKEY root, const wchar_t* name, std::vector<BYTE> data)
{
    return {root, name, REG_BINARY, std::move(data)};
}
// withTerminator false stores the characters only, as some writers do.
Value Text(HKEY root, const wchar_t* name, const std::wstring& text, bool withTerminator = true, DWORD type = REG_SZ)
{
    // The size counts wchar_t bytes. For example, "A" with its terminator is 2 characters, or 4
    // bytes, which is why a four-byte number reader takes it as 65.
    return {root, name, type, Bytes(text.c_str(), (text.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t))};
}

void Store(const std::vector<Value>& values)
{
    // Each case starts from an empty Lumora registry, so values stored for an earlier case cannot
    // decide a later one.
    ResetLumoraRegistry();
    for (const Value& v : values)
        SetLumoraValue(v.root, v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
}

// The stored type and bytes of an HKCU value; type REG_NONE when missing.
Value UserValue(const wchar_t* name)
{
    // A value larger than the 64-byte buffer fails the query, and that failure is reported as
    // REG_NONE, the same as a missing value.
    Value value{HKEY_CURRENT_USER, name, REG_NONE, std::vector<BYTE>(64)};
    const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath, KEY_QUERY_VALUE);
    DWORD size = static_cast<DWORD>(value.data.size());
    if (!key || ::RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
        value.type = REG_NONE;
    // After a successful query, size holds the bytes actually returned, so the data is trimmed to
    // the stored length.
    value.data.resize(value.type == REG_NONE ? 0 : size);
    return value;
}

std::wstring Number(BOOL value)
{
    // BOOL getters are rendered in decimal so they share the text column with GetCurrentLang. A
    // stored 2 therefore reads as "2", not "1".
    return std::to_wstring(value);
}

struct GetterCase {
    const char* name;
    std::vector<Value> stored;
    std::function<std::wstring()> read;
    std::wstring expected;
};

TEST(Settings, GettersFollowHiveOrderTypesAndDefaults)
{
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    // 1023 characters plus a terminator fit the reader; 1024 characters do not. 1024 characters
    // without a terminator fill exactly 2048 bytes and are also refused.
    const std::wstring long1023(1023, L'x');
    const std::wstring long1024(1024, L'y');
    // With nothing stored, the defaults are "AUTO" for the language, 1 for the system-default and
    // launch settings, and 0 for the others.
    const GetterCase cases[] = {
        // Defaults when nothing is stored.
        {"lang absent", {}, GetCurrentLang, L"AUTO"},
        {"system default absent", {}, [] { return Number(IsSystemDefaultLang()); }, L"1"},
        {"launch absent", {}, [] { return Number(IsLaunchLumoraAtStartup()); }, L"1"},
        {"hide login absent", {}, [] { return Number(IsHideFaceLogin()); }, L"0"},
        {"hide out absent", {}, [] { return Number(IsHideFaceOut()); }, L"0"},
        {"remove IM absent", {}, [] { return Number(IsRemoveIMMode()); }, L"0"},
        // Hive order.
        {"only in HKLM", {Dword(machine, L"IsSystemDefault", 0)}, [] { return Number(IsSystemDefaultLang()); }, L"0"},
        {"both: HKCU wins",
         {Dword(user, L"HideFaceLogin", 1), Dword(machine, L"HideFaceLogin", 0)},
         [] { return Number(IsHideFaceLogin()); },
         L"1"},
        {"both: HKCU 0 wins",
         {Dword(user, L"HideFaceOut", 0), Dword(machine, L"HideFaceOut", 1)},
         [] { return Number(IsHideFaceOut()); },
         L"0"},
        {"user key without the value",
         {Dword(user, L"Unrelated", 7), Text(machine, L"CurrentLang", L"de-DE")},
         GetCurrentLang,
         L"de-DE"},
        // Stored numbers are handed back as they are.
        {"launch 0", {Dword(user, L"LaunchLumoraAtStartup", 0)}, [] { return Number(IsLaunchLumoraAtStartup()); }, L"0"},
        {"launch 2", {Dword(user, L"LaunchLumoraAtStartup", 2)}, [] { return Number(IsLaunchLumoraAtStartup()); }, L"2"},
        {"system default 5", {Dword(user, L"IsSystemDefault", 5)}, [] { return Number(IsSystemDefaultLang()); }, L"1"},
        // Type is not checked, size is: 4 bytes of any type are taken.
        {"4-byte binary", {Binary(user, L"RemoveIMMode", {2, 0, 0, 0})}, [] { return Number(IsRemoveIMMode()); }, L"2"},
        {"4-byte text \"A\"", {Text(user, L"RemoveIMMode", L"A")}, [] { return Number(IsRemoveIMMode()); }, L"65"},
        {"8 bytes do not fit, HKLM used",
         {Binary(user, L"HideFaceOut", {1, 0, 0, 0, 0, 0, 0, 0}), Dword(machine, L"HideFaceOut", 3)},
         [] { return Number(IsHideFaceOut()); },
         L"3"},
        {"8 bytes do not fit, default used",
         {Binary(user, L"LaunchLumoraAtStartup", {0, 0, 0, 0, 0, 0, 0, 0})},
         [] { return Number(IsLaunchLumoraAtStartup()); },
         L"1"},
        {"lang as REG_EXPAND_SZ", {Text(user, L"CurrentLang", L"fr-FR", true, REG_EXPAND_SZ)}, GetCurrentLang, L"fr-FR"},
        {"empty lang is a value", {Text(user, L"CurrentLang", L"")}, GetCurrentLang, L""},
        // Texts: 1023 characters fit, 1024 do not.
        {"lang 1023", {Text(user, L"CurrentLang", long1023)}, GetCurrentLang, long1023},
        {"lang 1023 without terminator", {Text(user, L"CurrentLang", long1023, false)}, GetCurrentLang, long1023},
        {"lang 1024, HKLM used",
         {Text(user, L"CurrentLang", long1024), Text(machine, L"CurrentLang", L"en-US")},
         GetCurrentLang,
         L"en-US"},
        {"lang 1024, default used", {Text(user, L"CurrentLang", long1024)}, GetCurrentLang, L"AUTO"},
        {"lang filling all 2048 bytes", {Text(user, L"CurrentLang", long1024, false)}, GetCurrentLang, L"AUTO"},
        {"binary lang filling all 2048 bytes", {Text(user, L"CurrentLang", long1024, false, REG_BINARY)}, GetCurrentLang, L"AUTO"},
    };
    for (const GetterCase& c : cases) {
        Store(c.stored);
        // The case name is streamed, so a failing entry can be found in the table.
        EXPECT_EQ(c.read(), c.expected) << c.name;
    }
}

TEST(Settings, SetLaunchLumoraAtStartupWritesAUserDword)
{
    // An HKLM value of 1 is planted so that reading back 0 proves the user's value wins over the
    // machine's.
    Store({Dword(HKEY_LOCAL_MACHINE, L"LaunchLumoraAtStartup", 1)});
    for (DWORD value : {0u, 1u, 2u}) {
        SetLaunchLumoraAtStartup(value);
        const Value stored = UserValue(L"LaunchLumoraAtStartup");
        EXPECT_EQ(stored.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(stored.data, Bytes(&value, sizeof(value)));
        // The value 2 shows the number round-trips unchanged instead of being normalised to TRUE.
        EXPECT_EQ(IsLaunchLumoraAtStartup(), static_cast<BOOL>(value));
    }
}

TEST(Settings, AutoSyncReadsOnTakeAndWritesOnAssign)
{
    ResetLumoraRegistry();
    // The trailing TRUE makes synced re-read the registry when its value is taken and write
    // through on assignment. The checks below show that cached does neither.
    BoolReg synced(HKEY_CURRENT_USER, kLumoraRegPath, L"HideFaceLogin", FALSE, TRUE);
    BoolReg cached(HKEY_CURRENT_USER, kLumoraRegPath, L"HideFaceLogin", FALSE);
    SetLumoraDword(HKEY_CURRENT_USER, L"HideFaceLogin", 1);
    EXPECT_EQ(synced.Value(), TRUE);
    EXPECT_EQ(cached.Value(), FALSE);

    synced = 4;
    const Value stored = UserValue(L"HideFaceLogin");
    // Assignment through BoolReg stores four raw bytes as REG_BINARY, unlike
    // SetLaunchLumoraAtStartup, which writes REG_DWORD.
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored.data, (std::vector<BYTE>{4, 0, 0, 0}));
    // The stored bytes still read 4 afterwards, so assigning to the cached object writes nothing.
    cached = 9;
    EXPECT_EQ(UserValue(L"HideFaceLogin").data, (std::vector<BYTE>{4, 0, 0, 0}));
}

// The reader by description: each kind of value against wrong types and
// sizes, in each scope's hive order. A probe name keeps the product's own
// settings out of it.
struct ReaderCase {
    const char* name;
    SettingScope scope;
    SettingKind kind;
    std::vector<Value> stored;
    std::wstring expected; // the number in decimal, or the text
    // Whether the reader reported a stored value, kept apart from the number or text it produced.
    bool found;
};

TEST(SettingsReader, EachKindTakesWhatItsScopeAndTypeAllow)
{
    using enum SettingScope;
    constexpr SettingKind Number = SettingKind::Number;
    constexpr SettingKind Switch = SettingKind::Switch;
    // Named TextKind so that it does not hide the Text helper used in the case table.
    constexpr SettingKind TextKind = SettingKind::Text;
    constexpr SettingKind PathText = SettingKind::PathText;
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    constexpr const wchar_t* kProbe = L"ReaderProbe";
    // Exactly MAX_PATH characters, one more than a path text may hold, since it must be shorter
    // than MAX_PATH.
    const std::wstring pathMax(MAX_PATH, L'p');
    const ReaderCase cases[] = {
        // Number: any type of at most 4 bytes; a shorter value keeps the default's upper bytes.
        {"number: user wins", UserThenMachine, Number, {Dword(user, kProbe, 0), Dword(machine, kProbe, 7)}, L"0", true},
        {"number: 4-byte text", UserThenMachine, Number, {Text(user, kProbe, L"A")}, L"65", true},
        {"number: 2 bytes over the default", UserThenMachine, Number, {Binary(user, kProbe, {5, 0})}, L"16842757", true},
        {"number: 8 bytes skip to the machine", UserThenMachine, Number,
         {Binary(user, kProbe, {1, 0, 0, 0, 0, 0, 0, 0}), Dword(machine, kProbe, 3)}, L"3", true},
        {"number: machine scope ignores the user", Machine, Number, {Dword(user, kProbe, 5)}, L"16843009", false},
        {"number: user scope ignores the machine", User, Number, {Dword(machine, kProbe, 5)}, L"16843009", false},
        // Switch: in the user hive only a REG_DWORD counts, machine-wide any 4 bytes.
        {"switch: user binary passed over", UserThenMachine, Switch,
         {Binary(user, kProbe, {0, 0, 0, 0}), Binary(machine, kProbe, {2, 0, 0, 0})}, L"2", true},
        {"switch: user binary, no machine value", UserThenMachine, Switch, {Binary(user, kProbe, {0, 0, 0, 0})},
         L"16843009", false},
        {"switch: user dword", UserThenMachine, Switch, {Dword(user, kProbe, 0), Dword(machine, kProbe, 1)}, L"0", true},
        // UserKey: the user's key decides; only without it does the default apply.
        {"user key: no key", UserKey, Number, {Dword(machine, kProbe, 0)}, L"16843009", false},
        {"user key: key without the value", UserKey, Number, {Dword(user, L"Unrelated", 1)}, L"0", false},
        {"user key: value", UserKey, Number, {Dword(user, kProbe, 9)}, L"9", true},
        // Text: any type, up to 1023 characters.
        {"text: binary taken", UserThenMachine, TextKind, {Text(user, kProbe, L"abc", true, REG_BINARY)}, L"abc", true},
        {"text: too long skips to the machine", UserThenMachine, TextKind,
         {Text(user, kProbe, std::wstring(1024, L'y')), Text(machine, kProbe, L"m")}, L"m", true},
        // PathText: REG_SZ or REG_EXPAND_SZ, terminated, shorter than MAX_PATH.
        {"path: expand kept as stored", UserThenMachine, PathText, {Text(user, kProbe, L"%TEMP%\\x", true, REG_EXPAND_SZ)},
         L"%TEMP%\\x", true},
        {"path: binary is no path", UserThenMachine, PathText,
         {Text(user, kProbe, L"bin", true, REG_BINARY), Text(machine, kProbe, L"m")}, L"m", true},
        {"path: odd byte count", UserThenMachine, PathText, {{user, kProbe, REG_SZ, {'a', 0, 0}}}, L"dflt", false},
        {"path: MAX_PATH characters do not fit", UserThenMachine, PathText, {Text(user, kProbe, pathMax)}, L"dflt", false},
    };
    for (const ReaderCase& c : cases) {
        Store(c.stored);
        // The default 0x01010101 is 16843009. A 2-byte value {5, 0} overwrites only the low two
        // bytes, giving 0x01010005, which is 16842757.
        const SettingDesc desc{kLumoraRegPath, kProbe, c.scope, c.kind, 0x01010101, L"dflt"};
        std::wstring read;
        bool found = false;
        // Numbers and switches are read into a DWORD, the other kinds into text. Both branches
        // also check that the plain getter agrees with the Read call.
        if (c.kind == Number || c.kind == Switch) {
            DWORD value = 0;
            found = SettingsReader().ReadNumber(desc, value);
            // On a miss, ReadNumber still fills in the default, as the cases expecting 16843009
            // with found false show.
            read = std::to_wstring(value);
            EXPECT_EQ(SettingsReader().Number(desc), value) << c.name;
        } else {
            found = SettingsReader().ReadText(desc, read);
            EXPECT_EQ(SettingsReader().Text(desc), read) << c.name;
        }
        EXPECT_EQ(read, c.expected) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
}

// Values under SOFTWARE\Policies\Veltrix\Lumora10 (policy true) or the preference key.
struct Layered {
    bool policy;
    Value value;
    // Null stores the value in the key itself; a name such as "FaceAway" stores it in that subkey.
    const wchar_t* subkey = nullptr;
};

struct PolicyCase {
    const char* name;
    // Refers to one of the setting descriptors, so each case tests the real range and scope of
    // that setting.
    const SettingDesc& setting;
    std::vector<Layered> stored;
    DWORD expected;
    SettingOrigin origin;
};

TEST(SettingsReader, PoliciesComeFirstMachineBeforeUserAndOnlyWhenValid)
{
    using enum SettingOrigin;
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    // The order is machine policy, then user policy, then the preferences. A policy value counts
    // only as a REG_DWORD within the setting's range, and machine-only settings ignore user
    // policy.
    const PolicyCase cases[] = {
        {"machine policy beats user policy and preferences", setting::EnableFaceAway,
         {{true, Dword(machine, L"EnableFaceAway", 0)}, {true, Dword(user, L"EnableFaceAway", 1)},
          {false, Dword(user, L"EnableFaceAway", 1)}},
         0, MachinePolicy},
        {"user policy beats the user's preference", setting::FaceAwayCancelOnInput,
         {{true, Dword(user, L"FaceAwayCancelOnInput", 1)}, {false, Dword(user, L"FaceAwayCancelOnInput", 0)},
          {false, Dword(machine, L"FaceAwayCancelOnInput", 0)}},
         1, UserPolicy},
        {"no policy value: the preferences as always", setting::FaceAwayCancelOnInput,
         {{true, Dword(machine, L"Unrelated", 1)}, {false, Dword(machine, L"FaceAwayCancelOnInput", 1)}},
         1, MachinePreference},
        {"wrong type passed over", setting::FaceAwayQuietWhenPresenting,
         {{true, Binary(machine, L"FaceAwayQuietWhenPresenting", {1, 0, 0, 0})},
          {false, Dword(user, L"FaceAwayQuietWhenPresenting", 0)}},
         0, UserPreference},
        {"text passed over", setting::EnableTray, {{true, Text(machine, L"EnableTray", L"0")}}, 1, Default},
        {"out of range passed over", setting::FaceAwayLockMechanism,
         {{true, Dword(machine, L"FaceAwayLockMechanism", 7)}, {true, Dword(user, L"FaceAwayLockMechanism", 2)}},
         2, UserPolicy},
        {"a time below its range passed over", setting::FaceAwayDetectTime,
         {{true, Dword(machine, L"FaceAwayDetectTime", 999)}, {false, Dword(machine, L"FaceAwayDetectTime", 5000)}},
         5000, MachinePreference},
        {"the default is a valid policy value", setting::FaceAwayDetectTime,
         {{true, Dword(machine, L"FaceAwayDetectTime", 0)}, {false, Dword(machine, L"FaceAwayDetectTime", 5000)}},
         0, MachinePolicy},
        {"a machine-only setting takes no user policy", setting::EnableTray,
         {{true, Dword(user, L"EnableTray", 0)}}, 1, Default},
        {"a module's diagnostic switch in its own subkey", setting::FaceAwayDumpMsg,
         {{true, Dword(machine, L"DumpMsg", 1), L"FaceAway"}, {true, Dword(machine, L"DumpMsg", 0)}}, 1, MachinePolicy},
        {"the new pause switch", setting::FaceAwayAllowPause, {{true, Dword(machine, L"FaceAwayAllowPause", 0)}}, 0,
         MachinePolicy},
    };
    for (const PolicyCase& c : cases) {
        ResetLumoraRegistry();
        for (const Layered& l : c.stored) {
            const auto size = static_cast<DWORD>(l.value.data.size());
            if (l.policy)
                SetLumoraPolicy(l.value.root, l.value.name, l.value.type, l.value.data.data(), size, l.subkey);
            else
                SetLumoraValue(l.value.root, l.value.name, l.value.type, l.value.data.data(), size, l.subkey);
        }
        // 0xDEAD seeds the value, so a Lookup that left it untouched would fail the check.
        DWORD value = 0xDEAD;
        EXPECT_EQ(SettingsReader().Lookup(c.setting, value), c.origin) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(SettingsReader().Number(c.setting), c.expected) << c.name;
        // IsForced must be true exactly when the value came from a machine or user policy.
        EXPECT_EQ(SettingsReader().IsForced(c.setting), IsPolicyOrigin(c.origin)) << c.name;
    }
}

TEST(SettingsReader, WritesGoToTheUserKeyWhichIsCreated)
{
    ResetLumoraRegistry();
    // Nothing exists beforehand, so success shows that WriteUserSetting creates the user key.
    EXPECT_TRUE(WriteUserSetting(setting::EnableFaceAway, 0));
    const Value stored = UserValue(L"EnableFaceAway");
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored.data, (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(SettingsReader().Number(setting::EnableFaceAway), 0u);
}

struct FirstLaunchCase {
    const char* name;
    std::vector<Value> stored;
    DWORD firstProcess;  // probe exit code: bit 0 first call, bit 1 second call
    DWORD secondProcess;
};

// The result is kept per process: the probe asks twice, and a second probe
// sees what the first left behind.
TEST(Settings, IsFirstLaunchConsumesTheMarkerOncePerProcess)
{
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    // 3 means both calls in the first process answered yes, because the answer is kept for the
    // process. 0 from the second process shows the marker was consumed. A 5-byte value is treated
    // like an absent one, and a stored 2 counts as no.
    const FirstLaunchCase cases[] = {
        {"user 1", {Dword(user, L"FirstLaunchLMRService", 1)}, 3, 0},
        {"absent", {}, 3, 0},
        {"machine 1 only", {Dword(machine, L"FirstLaunchLMRService", 1)}, 3, 0},
        {"user 0 over machine 1", {Dword(user, L"FirstLaunchLMRService", 0), Dword(machine, L"FirstLaunchLMRService", 1)}, 0, 0},
        {"user 2", {Dword(user, L"FirstLaunchLMRService", 2)}, 0, 0},
        {"user binary 1", {Binary(user, L"FirstLaunchLMRService", {1, 0, 0, 0})}, 3, 0},
        {"user too long", {Binary(user, L"FirstLaunchLMRService", {1, 0, 0, 0, 0})}, 3, 0},
    };
    const std::wstring probe = BuiltProgram(L"first_launch_probe.exe");
    for (const FirstLaunchCase& c : cases) {
        Store(c.stored);
        // The first process runs against the stored case, and it must report both calls in its
        // exit code.
        EXPECT_EQ(RunToExit(probe, L""), c.firstProcess) << c.name;
        const Value stored = UserValue(L"FirstLaunchLMRService");
        // Whatever the first process answered, it leaves four zero bytes of REG_BINARY in the
        // user's key.
        EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY)) << c.name;
        EXPECT_EQ(stored.data, (std::vector<BYTE>{0, 0, 0, 0})) << c.name;
        EXPECT_EQ(RunToExit(probe, L""), c.secondProcess) << c.name;
    }
}

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    // A return of 0 means the variable is missing. A return of MAX_PATH or more means the buffer
    // was too small, and the call then reports the size it needs. Both cases give an empty string.
    return length > 0 && length < MAX_PATH ? value : L"";
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The shared profile is %PUBLIC% (C:\users\Public in a Wine prefix), the
// folder that holds the common documents folder.
TEST(SuspendMarker, AppearsAndVanishesInTheSharedProfile)
{
    const std::wstring shared = Environment(L"PUBLIC");
    ASSERT_FALSE(shared.empty());
    const std::wstring folder = shared + L"\\Veltrix";
    const std::wstring marker = folder + L"\\VXFaceLogin\\IsSuspendStatus.txt";
    // Clears the marker and both folders left from an earlier run. RemoveDirectoryW removes only
    // empty folders, so the assertion catches any leftover contents.
    DeleteSuspendStatusFile();
    ::RemoveDirectoryW((folder + L"\\VXFaceLogin").c_str());
    ::RemoveDirectoryW(folder.c_str());
    ASSERT_FALSE(Exists(folder)) << "leftover files in the shared Veltrix folder";

    CreateSuspendStatusFile();
    ASSERT_TRUE(Exists(marker));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(::GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &data));
    // A freshly created marker is an empty file.
    EXPECT_EQ(data.nFileSizeLow, 0u);

    // Seen from the Linux side, inside the prefix's drive.
    const std::wstring prefix = Environment(L"WINEPREFIX");
    if (!prefix.empty()) {
        // Here the host path is reached through the Z: drive.
        EXPECT_TRUE(Exists(L"Z:" + prefix + L"\\drive_c\\users\\Public\\Veltrix\\VXFaceLogin\\IsSuspendStatus.txt"));
    }

    // An existing marker is left as it is.
    {
        // The scope closes the handle before the second create, which must then find a one-byte
        // file.
        const fw::UniqueHandle file(::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.get(), "x", 1, &written, nullptr));
    }
    CreateSuspendStatusFile();
    ASSERT_TRUE(::GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &data));
    // A size of 1 shows the second create neither truncated nor replaced the existing marker.
    EXPECT_EQ(data.nFileSizeLow, 1u);

    DeleteSuspendStatusFile();
    EXPECT_FALSE(Exists(marker));
    EXPECT_TRUE(Exists(folder + L"\\VXFaceLogin")) << "only the file goes";
    // Deleting a marker that is already gone leaves it absent.
    DeleteSuspendStatusFile();
    EXPECT_FALSE(Exists(marker));
}

TEST(EnsureFileWritable, CreatesFoldersAndClearsAttributes)
{
    // TestInstall provides a scratch folder for the files and folders made below.
    const TestInstall dir;
    dir.WriteText(L"ro.txt", "data");
    const std::wstring readOnly = dir.PathOf(L"ro.txt");
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Both the read-only and hidden attributes must be cleared, not only read-only.
    EXPECT_TRUE(EnsureFileWritable(readOnly.c_str()));
    EXPECT_EQ(::GetFileAttributesW(readOnly.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);

    // A path ending with a backslash is a folder: every level is created.
    const std::wstring deep = dir.PathOf(L"a\\b\\c\\");
    // All three missing levels a, b and c are created in one call.
    EXPECT_TRUE(EnsureFileWritable(deep.c_str()));
    EXPECT_TRUE(Exists(deep));

    // A file path gets its folders, but the file itself is not made.
    const std::wstring file = dir.PathOf(L"d\\e\\log.txt");
    // The result is false because the file itself does not exist, yet its folders d and e are
    // still made.
    EXPECT_FALSE(EnsureFileWritable(file.c_str()));
    EXPECT_TRUE(Exists(dir.PathOf(L"d\\e")));
    EXPECT_FALSE(Exists(file));

    // A file standing where a folder is needed.
    EXPECT_FALSE(EnsureFileWritable(dir.PathOf(L"ro.txt\\sub\\").c_str()));
    // A null path is refused.
    EXPECT_FALSE(EnsureFileWritable(nullptr));
}

} // namespace
