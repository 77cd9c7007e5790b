#include "Settings.h"

#include "common/RegistryPaths.h"
#include "framework/Registry.h"

#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <iterator>

RegValueBase::RegValueBase(HKEY root, const wchar_t* key, const wchar_t* valueName, BOOL autoSync) noexcept
    : m_bAutoSync(autoSync), m_hRoot(root)
{
    ::lstrcpynW(m_szKey, key ? key : L"", static_cast<int>(std::size(m_szKey)));
    ::lstrcpynW(m_szValueName, valueName ? valueName : L"", static_cast<int>(std::size(m_szValueName)));
}

BOOL RegValueBase::ReadBytes(void* data, DWORD size, DWORD* received, AcceptFn accept) const noexcept
{
    constexpr DWORD kMaxBytes = StringReg::kChars * sizeof(wchar_t);
    if (size > kMaxBytes)
        return FALSE;

    // Query into a copy: a failed query may leave anything in its buffer.
    BYTE buffer[kMaxBytes];
    for (HKEY root : {m_hRoot, HKEY_LOCAL_MACHINE}) {
        const fw::UniqueRegKey key = fw::OpenRegKey(root, m_szKey, KEY_QUERY_VALUE);
        if (!key)
            continue;
        std::memcpy(buffer, data, size);
        DWORD bytes = size;
        if (::RegQueryValueExW(key.get(), m_szValueName, nullptr, nullptr, buffer, &bytes) != ERROR_SUCCESS)
            continue;
        if (accept && !accept(buffer, bytes))
            continue;
        std::memcpy(data, buffer, size);
        if (received)
            *received = bytes;
        return TRUE;
    }
    return FALSE;
}

BOOL RegValueBase::WriteBytes(DWORD type, const void* data, DWORD size) const noexcept
{
    fw::UniqueRegKey key;
    if (::RegCreateKeyExW(m_hRoot, m_szKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS)
        return FALSE;
    return ::RegSetValueExW(key.get(), m_szValueName, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

StringReg::StringReg(HKEY root, const wchar_t* key, const wchar_t* valueName, const wchar_t* defaultValue,
                     BOOL autoSync) noexcept
    : RegValueBase(root, key, valueName, autoSync)
{
    ::lstrcpynW(m_value, defaultValue ? defaultValue : L"", static_cast<int>(kChars));
}

BOOL StringReg::Read() noexcept
{
    // A text that fills every byte without its terminator is too long to hold.
    const auto fits = [](const BYTE* data, DWORD received) {
        if (received < kChars * sizeof(wchar_t))
            return true;
        wchar_t last = 0;
        std::memcpy(&last, data + received - sizeof(wchar_t), sizeof(last));
        return last == L'\0';
    };
    wchar_t text[kChars] = {};
    DWORD received = 0;
    if (!ReadBytes(text, sizeof(text), &received, fits))
        return FALSE;
    text[received / sizeof(wchar_t) < kChars ? received / sizeof(wchar_t) : kChars - 1] = L'\0';
    std::memcpy(m_value, text, sizeof(m_value));
    return TRUE;
}

const wchar_t* StringReg::Value() noexcept
{
    if (m_bAutoSync)
        Read();
    return m_value;
}

std::wstring GetCurrentLang()
{
    StringReg lang(HKEY_CURRENT_USER, kLumoraRegPath, kRegCurrentLang);
    return lang.Read() ? lang.m_value : L"AUTO";
}

BOOL IsSystemDefaultLang()
{
    DwordReg value(HKEY_CURRENT_USER, kLumoraRegPath, kRegIsSystemDefault, 0);
    return value.Read() ? value.m_value != 0 : TRUE;
}

namespace {

BOOL ReadBool(const wchar_t* name, BOOL whenMissing)
{
    BoolReg value(HKEY_CURRENT_USER, kLumoraRegPath, name, FALSE);
    return value.Read() ? value.m_value : whenMissing;
}

} // namespace

BOOL IsLaunchLumoraAtStartup()
{
    return ReadBool(kRegLaunchLumoraAtStartup, TRUE);
}

void SetLaunchLumoraAtStartup(DWORD value)
{
    DwordReg setting(HKEY_CURRENT_USER, kLumoraRegPath, kRegLaunchLumoraAtStartup, 0, TRUE);
    setting = value;
}

BOOL IsHideFaceLogin()
{
    return ReadBool(kRegHideFaceLogin, FALSE);
}

BOOL IsHideFaceOut()
{
    return ReadBool(kRegHideFaceOut, FALSE);
}

BOOL IsRemoveIMMode()
{
    return ReadBool(kRegRemoveIMMode, FALSE);
}

DWORD GetDwordSetting(const wchar_t* name, DWORD whenMissing)
{
    DwordReg value(HKEY_CURRENT_USER, kLumoraRegPath, name, 0);
    return value.Read() ? value.m_value : whenMissing;
}

BOOL IsFirstLaunch()
{
    enum : int { kUnknown = -1 };
    // Decided once per process; start-up asks from the main thread only.
    static std::atomic<int> s_firstLaunch{kUnknown};
    const int known = s_firstLaunch.load();
    if (known != kUnknown)
        return known;

    BoolReg marker(HKEY_CURRENT_USER, kLumoraRegPath, kRegFirstLaunch, FALSE, TRUE);
    const BOOL first = marker.Read() ? marker.Value() == 1 : TRUE;
    s_firstLaunch.store(first);
    marker = FALSE;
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
        for (size_t slash = full.find(L'\\', 3); slash != std::wstring::npos;
             slash = full.find(L'\\', slash + 1)) {
            const std::wstring folder = full.substr(0, slash);
            if (!PathExists(folder.c_str()) && !::CreateDirectoryW(folder.c_str(), nullptr))
                return FALSE;
        }
        if (!PathExists(path))
            return FALSE;
    }
    ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return TRUE;
}
