/*
 * Reads settings by their descriptions in a fixed order: a Group Policy number in its range first,
 * then the preference hives of the setting's scope, then the default. All preference reads go
 * through LookUp, which seeds a copy with the caller's buffer, queries each hive in turn and keeps
 * the first value its acceptance test takes. CSettingsReader wraps these reads behind one shared
 * instance. RegValueBase and StringReg read a named value from a given root, then HKLM, and write
 * back to that root only. The rest writes user values and manages the suspend marker file and
 * writable paths on disk.
 */
#include "Settings.h"

#include "common/HostTrace.h"
#include "common/RegistryPaths.h"
#include "framework/Registry.h"

#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// The largest read in bytes, StringReg::kChars wide characters; LookUp refuses any larger size, so
// its stack buffer always holds the query.
constexpr DWORD kMaxBytes = StringReg::kChars * sizeof(wchar_t);

// NoKey: no hive had the key; NoValue: a key opened but no value was accepted; Found: one was.
enum class Answer { NoKey, NoValue, Found };

// The hives asked, in order.
struct Hives {
    HKEY list[2];
    size_t count;
    const HKEY* begin() const noexcept { return list; }
    const HKEY* end() const noexcept { return list + count; }
};

// The one place a preference is looked for: each hive in turn, the first
// whose value accept takes wins (answered names it). data keeps its bytes
// unless a hive answered.
template <typename Accept>
Answer LookUp(const Hives& hives, const wchar_t* subkey, const wchar_t* name, void* data, DWORD size,
              DWORD* received, Accept&& accept, HKEY* answered = nullptr) noexcept
{
    // Rejecting larger sizes here keeps both memcpy calls and the query within buffer.
    if (size > kMaxBytes)
        return Answer::NoValue;
    // Query into a copy: a failed query may leave anything in its buffer.
    BYTE buffer[kMaxBytes];
    Answer result = Answer::NoKey;
    for (HKEY hive : hives) {
        const fw::UniqueRegKey key = fw::OpenRegKey(hive, subkey, KEY_QUERY_VALUE);
        if (!key)
            continue;
        // An opened key moves the answer to NoValue even when a later hive lacks the key, so NoKey
        // means no hive had it.
        result = Answer::NoValue;
        // Seeds the copy with the caller's bytes: a value shorter than size leaves the rest as it
        // was, so a 2-byte number fills only the low bytes of the default.
        std::memcpy(buffer, data, size);
        DWORD bytes = size;
        DWORD type = REG_NONE;
        if (::RegQueryValueExW(key.get(), name, nullptr, &type, buffer, &bytes) != ERROR_SUCCESS)
            continue;
        if (!accept(hive, type, buffer, bytes))
            continue;
        // Copies all size bytes, not just the bytes received, so the seeded default stays under a
        // short value.
        std::memcpy(data, buffer, size);
        if (received)
            *received = bytes;
        if (answered)
            *answered = hive;
        return Answer::Found;
    }
    return result;
}

Hives HivesOf(SettingScope scope) noexcept
{
    switch (scope) {
    case SettingScope::Machine:
        return {{HKEY_LOCAL_MACHINE}, 1};
    case SettingScope::UserThenMachine:
        return {{HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}, 2};
    // User and UserKey both ask HKCU alone.
    default:
        return {{HKEY_CURRENT_USER}, 1};
    }
}

// The policy hives asked for a setting: the machine's, then the user's where
// the setting has a user's value at all.
Hives PolicyHivesOf(SettingScope scope) noexcept
{
    if (scope == SettingScope::Machine)
        return {{HKEY_LOCAL_MACHINE}, 1};
    // Every scope but Machine can carry a user's policy; the machine's still decides first.
    return {{HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}, 2};
}

const wchar_t* HiveName(HKEY hive) noexcept
{
    return hive == HKEY_CURRENT_USER ? L"HKCU" : L"HKLM";
}

// The policy value of the setting in hive: a REG_DWORD in its range, or its
// default. Anything else an administrator's tool left there is traced and
// passed over, so the next place decides.
bool PolicyNumber(const SettingDesc& desc, HKEY hive, DWORD& value) noexcept
{
    const fw::UniqueRegKey key = fw::OpenRegKey(hive, desc.policySubkey, KEY_QUERY_VALUE);
    if (!key)
        return false;
    DWORD data = 0;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(data);
    const LSTATUS status =
        ::RegQueryValueExW(key.get(), desc.name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
    // ERROR_MORE_DATA means a value longer than 4 bytes; it goes on to be traced as the wrong type
    // rather than passed over silently.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return false;
    if (status == ERROR_MORE_DATA || type != REG_DWORD || bytes != sizeof(data)) {
        HostTrace(L"Policy %s\\%s %s ignored: not a REG_DWORD (type %lu, %lu bytes)\n", HiveName(hive),
                  desc.policySubkey, desc.name, static_cast<unsigned long>(type), static_cast<unsigned long>(bytes));
        return false;
    }
    // The default counts even outside the range: FaceAwayDetectTime has the range 1000 to 3600000
    // and the default 0, so a policy of 0 is taken while 500 is traced and passed over.
    if ((data < desc.policyMin || data > desc.policyMax) && data != desc.defaultNumber) {
        HostTrace(L"Policy %s\\%s %s ignored: %lu is not from %lu to %lu\n", HiveName(hive), desc.policySubkey,
                  desc.name, static_cast<unsigned long>(data), static_cast<unsigned long>(desc.policyMin),
                  static_cast<unsigned long>(desc.policyMax));
        return false;
    }
    value = data;
    return true;
}

bool IsNumberKind(const SettingDesc& desc) noexcept
{
    return desc.kind == SettingKind::Number || desc.kind == SettingKind::Switch;
}

// The first policy that decides the setting, machine before user.
bool PolicyLookup(const SettingDesc& desc, DWORD& value, SettingOrigin& origin) noexcept
{
    // Text settings never take a policy, even when they name a policy key.
    if (!desc.HasPolicy() || !IsNumberKind(desc))
        return false;
    for (HKEY hive : PolicyHivesOf(desc.scope)) {
        if (PolicyNumber(desc, hive, value)) {
            origin = hive == HKEY_LOCAL_MACHINE ? SettingOrigin::MachinePolicy : SettingOrigin::UserPolicy;
            return true;
        }
    }
    return false;
}

// The preferences' number; stored is false where the default applies (and
// where the user's key decides on 0 without a value).
SettingOrigin PreferenceNumber(const SettingDesc& desc, DWORD& value, bool& stored) noexcept
{
    value = desc.defaultNumber;
    stored = false;
    if (!IsNumberKind(desc))
        return SettingOrigin::Default;
    // UserKey seeds 0, so a key with no value reads 0, while the other scopes start from the
    // default.
    DWORD data = desc.scope == SettingScope::UserKey ? 0 : desc.defaultNumber;
    HKEY answered = nullptr;
    const Answer found = LookUp(
        HivesOf(desc.scope), desc.subkey, desc.name, &data, sizeof(data), nullptr,
        [&desc](HKEY hive, DWORD type, const BYTE*, DWORD) {
            // A Switch rejects a user's value of any type but REG_DWORD, so the lookup falls
            // through to HKLM; machine values and Number settings take any type.
            return desc.kind != SettingKind::Switch || hive != HKEY_CURRENT_USER || type == REG_DWORD;
        },
        &answered);
    // UserKey with a key but no accepted value: 0, origin user, and stored stays false. For
    // example, EnableCEIP, default 1, reads 0 when the product key exists without the value.
    if (found == Answer::NoValue && desc.scope == SettingScope::UserKey) {
        value = data;
        return SettingOrigin::UserPreference;
    }
    if (found != Answer::Found)
        return SettingOrigin::Default;
    value = data;
    stored = true;
    return answered == HKEY_CURRENT_USER ? SettingOrigin::UserPreference : SettingOrigin::MachinePreference;
}

// A text that fills every byte of the buffer without its terminator is too long to hold.
bool FitsText(const BYTE* data, DWORD received)
{
    // A shorter reply leaves room for the terminator that ReadText or Read adds.
    if (received < kMaxBytes)
        return true;
    wchar_t last = 0;
    // A full buffer is still accepted when its last character is the terminator, that is, one
    // character fewer than the buffer holds, plus its terminator.
    std::memcpy(&last, data + received - sizeof(wchar_t), sizeof(last));
    return last == L'\0';
}

bool IsPathText(DWORD type, const BYTE* data, DWORD received)
{
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || received % sizeof(wchar_t) != 0)
        return false;
    const size_t chars = received / sizeof(wchar_t);
    // An empty value is taken as an empty path.
    if (chars == 0)
        return true;
    wchar_t last = 0;
    std::memcpy(&last, data + received - sizeof(wchar_t), sizeof(last));
    return last == L'\0';
}

} // namespace

const wchar_t* SettingOriginName(SettingOrigin origin) noexcept
{
    switch (origin) {
    case SettingOrigin::MachinePolicy: return L"machine policy";
    case SettingOrigin::UserPolicy: return L"user policy";
    case SettingOrigin::UserPreference: return L"user preference";
    case SettingOrigin::MachinePreference: return L"machine preference";
    case SettingOrigin::Default: break;
    }
    return L"default";
}

bool CSettingsReader::ReadNumber(const SettingDesc& desc, DWORD& value) const noexcept
{
    SettingOrigin origin = SettingOrigin::Default;
    // A policy counts as stored, so ReadNumber answers true.
    if (PolicyLookup(desc, value, origin))
        return true;
    bool stored = false;
    PreferenceNumber(desc, value, stored);
    // False for the default and for a UserKey key without the value, even though value then holds
    // 0.
    return stored;
}

SettingOrigin CSettingsReader::Lookup(const SettingDesc& desc, DWORD& value) const noexcept
{
    SettingOrigin origin = SettingOrigin::Default;
    if (PolicyLookup(desc, value, origin))
        return origin;
    return LookupPreference(desc, value);
}

SettingOrigin CSettingsReader::LookupPreference(const SettingDesc& desc, DWORD& value) const noexcept
{
    bool stored = false;
    return PreferenceNumber(desc, value, stored);
}

bool CSettingsReader::IsForced(const SettingDesc& desc) const noexcept
{
    DWORD value = 0;
    return IsPolicyOrigin(Lookup(desc, value));
}

DWORD CSettingsReader::Number(const SettingDesc& desc) const noexcept
{
    DWORD value = 0;
    Lookup(desc, value);
    // value is always set: by a policy, or else PreferenceNumber starts it at the default.
    return value;
}

bool CSettingsReader::ReadText(const SettingDesc& desc, std::wstring& value) const
{
    // value keeps the default even when false is returned.
    value = desc.defaultText ? desc.defaultText : L"";
    wchar_t text[StringReg::kChars] = {};
    DWORD received = 0;
    Answer found = Answer::NoValue;
    if (desc.kind == SettingKind::Text) {
        found = LookUp(HivesOf(desc.scope), desc.subkey, desc.name, text, sizeof(text), &received,
                       [](HKEY, DWORD, const BYTE* data, DWORD bytes) { return FitsText(data, bytes); });
    } else if (desc.kind == SettingKind::PathText) {
        // PathText reads at most MAX_PATH characters; a longer value fails the query and counts as
        // absent in that hive.
        found = LookUp(HivesOf(desc.scope), desc.subkey, desc.name, text, MAX_PATH * sizeof(wchar_t), &received,
                       [](HKEY, DWORD type, const BYTE* data, DWORD bytes) { return IsPathText(type, data, bytes); });
    }
    if (found != Answer::Found)
        return false;
    const size_t chars = received / sizeof(wchar_t);
    // Terminates after the received characters, or at the last slot when the buffer was full; for
    // example, 10 bytes give 5 characters and text[5] is set to 0.
    text[chars < StringReg::kChars ? chars : StringReg::kChars - 1] = L'\0';
    value = text;
    return true;
}

std::wstring CSettingsReader::Text(const SettingDesc& desc) const
{
    std::wstring value;
    ReadText(desc, value);
    return value;
}

bool CSettingsReader::ReadBytes(HKEY first, const wchar_t* subkey, const wchar_t* name, void* data, DWORD size,
                                DWORD* received, AcceptFn accept) const noexcept
{
    // Only first and then HKLM are asked; a null accept takes any value of any type.
    return LookUp(Hives{{first, HKEY_LOCAL_MACHINE}, 2}, subkey, name, data, size, received,
                  [accept](HKEY, DWORD, const BYTE* bytes, DWORD count) { return !accept || accept(bytes, count); }) ==
           Answer::Found;
}

const CSettingsReader& SettingsReader() noexcept
{
    // Built once on the first call and shared by every caller.
    static const CSettingsReader s_reader;
    return s_reader;
}

BOOL WriteRegValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data,
                   DWORD size) noexcept
{
    fw::UniqueRegKey key;
    // Creates the key if it is missing, opening it with KEY_WRITE only.
    if (::RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS)
        return FALSE;
    return ::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

BOOL WriteUserSetting(const SettingDesc& desc, DWORD value, DWORD type) noexcept
{
    // Writes the four bytes of value under the given type; a REG_BINARY write still stores 4
    // bytes, which a Number setting reads back.
    return WriteRegValue(HKEY_CURRENT_USER, desc.subkey, desc.name, type, &value, sizeof(value));
}

RegValueBase::RegValueBase(HKEY root, const wchar_t* key, const wchar_t* valueName, BOOL autoSync) noexcept
    : m_bAutoSync(autoSync), m_hRoot(root)
{
    ::lstrcpynW(m_szKey, key ? key : L"", static_cast<int>(std::size(m_szKey)));
    ::lstrcpynW(m_szValueName, valueName ? valueName : L"", static_cast<int>(std::size(m_szValueName)));
}

BOOL RegValueBase::ReadBytes(void* data, DWORD size, DWORD* received, AcceptFn accept) const noexcept
{
    return SettingsReader().ReadBytes(m_hRoot, m_szKey, m_szValueName, data, size, received, accept);
}

BOOL RegValueBase::WriteBytes(DWORD type, const void* data, DWORD size) const noexcept
{
    return WriteRegValue(m_hRoot, m_szKey, m_szValueName, type, data, size);
}

StringReg::StringReg(HKEY root, const wchar_t* key, const wchar_t* valueName, const wchar_t* defaultValue,
                     BOOL autoSync) noexcept
    : RegValueBase(root, key, valueName, autoSync)
{
    ::lstrcpynW(m_value, defaultValue ? defaultValue : L"", static_cast<int>(kChars));
}

BOOL StringReg::Read() noexcept
{
    wchar_t text[kChars] = {};
    DWORD received = 0;
    if (!ReadBytes(text, sizeof(text), &received, FitsText))
        return FALSE;
    // The same termination as ReadText; m_value changes only when a hive answered.
    text[received / sizeof(wchar_t) < kChars ? received / sizeof(wchar_t) : kChars - 1] = L'\0';
    std::memcpy(m_value, text, sizeof(m_value));
    return TRUE;
}

const wchar_t* StringReg::Value() noexcept
{
    // With autoSync each Value call rereads the registry; a failed read keeps the last value.
    if (m_bAutoSync)
        Read();
    return m_value;
}

std::wstring GetCurrentLang()
{
    return SettingsReader().Text(setting::CurrentLang);
}

BOOL IsSystemDefaultLang()
{
    return SettingsReader().Number(setting::IsSystemDefault) != 0;
}

BOOL IsLaunchLumoraAtStartup()
{
    return static_cast<BOOL>(SettingsReader().Number(setting::LaunchLumoraAtStartup));
}

void SetLaunchLumoraAtStartup(DWORD value)
{
    WriteUserSetting(setting::LaunchLumoraAtStartup, value);
}

BOOL IsHideFaceLogin()
{
    return static_cast<BOOL>(SettingsReader().Number(setting::HideFaceLogin));
}

BOOL IsHideFaceOut()
{
    return static_cast<BOOL>(SettingsReader().Number(setting::HideFaceOut));
}

BOOL IsRemoveIMMode()
{
    return static_cast<BOOL>(SettingsReader().Number(setting::RemoveIMMode));
}

BOOL IsFirstLaunch()
{
    enum : int { kUnknown = -1 };
    // Decided once per process; start-up asks from the main thread only.
    static std::atomic<int> s_firstLaunch{kUnknown};
    const int known = s_firstLaunch.load();
    if (known != kUnknown)
        return known;

    // Only exactly 1 counts as first; the default of 1 makes a missing value count as first too.
    const BOOL first = SettingsReader().Number(setting::FirstLaunch) == 1;
    s_firstLaunch.store(first);
    // Clears the flag in HKCU at once, so the next process finds 0, while this process keeps the
    // answer as read.
    WriteUserSetting(setting::FirstLaunch, 0, REG_BINARY);
    return first;
}

namespace {

// <shared profile>\Veltrix\VXFaceLogin\IsSuspendStatus.txt, the shared
// profile being the folder that holds the common documents folder. Empty
// when the shell has no such folder or the path would not fit MAX_PATH.
std::wstring SuspendMarkerPath()
{
    wchar_t documents[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, documents, CSIDL_COMMON_DOCUMENTS, FALSE))
        return {};
    std::wstring path = documents;
    // Drops the last folder of the common documents path, so C:\Users\Public\Documents gives
    // C:\Users\Public; the marker's subpath is then appended.
    const size_t lastSlash = path.rfind(L'\\');
    if (lastSlash == std::wstring::npos)
        return {};
    path.erase(lastSlash);
    path += L'\\';
    path += kSuspendMarkerSubpath;
    return path.size() < MAX_PATH ? path : std::wstring();
}

bool PathExists(const wchar_t* path)
{
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ParentOf(const std::wstring& path)
{
    // With no backslash, rfind returns npos and substr returns the whole string.
    return path.substr(0, path.rfind(L'\\'));
}

} // namespace

void CreateSuspendStatusFile()
{
    const std::wstring file = SuspendMarkerPath();
    if (file.empty() || PathExists(file.c_str()))
        return;

    // Veltrix first, then VXFaceLogin inside it; an existing folder is fine.
    const std::wstring folder = ParentOf(file);
    ::CreateDirectoryW(ParentOf(folder).c_str(), nullptr);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // Opened only to create the file empty; the handle closes as soon as it leaves scope.
    const fw::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void DeleteSuspendStatusFile()
{
    const std::wstring file = SuspendMarkerPath();
    if (!file.empty() && PathExists(file.c_str()))
        ::DeleteFileW(file.c_str());
}

BOOL EnsureFileWritable(const wchar_t* path)
{
    if (!path)
        return FALSE;
    if (!PathExists(path)) {
        const std::wstring full = path;
        // Starts after "X:\" so the drive itself is never created, then makes each prefix up to a
        // backslash in turn: C:\a\b\f.txt makes C:\a, then C:\a\b.
        for (size_t slash = full.find(L'\\', 3); slash != std::wstring::npos;
             slash = full.find(L'\\', slash + 1)) {
            const std::wstring folder = full.substr(0, slash);
            if (!PathExists(folder.c_str()) && !::CreateDirectoryW(folder.c_str(), nullptr))
                return FALSE;
        }
        // Only folders are created, never the file, so a missing file still fails here.
        if (!PathExists(path))
            return FALSE;
    }
    ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    // The result of clearing the attributes is not checked; TRUE means only that the path exists.
    return TRUE;
}
