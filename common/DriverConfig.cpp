/*
 * Reads the driver configuration file in two ways. ReadDriverConfig fills fixed buffers for four
 * known keys, with a default for each. CFixedSessionIni loads every key of the section into a map
 * keyed by the upper-cased name, so later lookups ignore case and never touch the file again.
 * GetLumoraInstanceName keeps one such map for the file beside the program and answers from it on
 * every call.
 */
#include "DriverConfig.h"

#include "common/CameraApp.h"
#include "common/ProgramFolder.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>

namespace {

constexpr DWORD kValueChars = MAX_PATH;

// Works on a copy, converting it in place with CharUpperBuffW; an empty text is returned
// unchanged.
std::wstring UpperCase(const std::wstring& text)
{
    std::wstring upper = text;
    if (!upper.empty())
        ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

} // namespace

std::wstring DriverConfigPath(const std::wstring& folder)
{
    return folder + kDriverConfigFileName;
}

void ReadDriverConfig(const wchar_t* configPath, DriverConfigValues& values) noexcept
{
    const struct {
        const wchar_t* key;
        const wchar_t* preset;
        wchar_t* value;
    } reads[] = {
        {kDriverConfigFriendlyName, kDefaultDriverFriendlyName, values.szDriverFriendlyName},
        {kDriverConfigGUID, kDefaultDriverGUID, values.szDriverGUID},
        {kDriverConfigAppExe, kCameraAppExe, values.szAppExe},
        {kDriverConfigInstanceName, kCameraDefaultInstanceName, values.szInstanceName},
    };
    // Without a full path each buffer gets its preset copied, cut to MAX_PATH characters. With
    // one, a missing file or key also yields the preset through the profile call's default
    // argument.
    const bool readable = configPath && IsFullPath(configPath);
    for (const auto& read : reads) {
        if (readable)
            ::GetPrivateProfileStringW(kDriverConfigSection, read.key, read.preset, read.value, MAX_PATH, configPath);
        else
            ::lstrcpynW(read.value, read.preset, MAX_PATH);
    }
}

// At most 10 selects the default, so 0, negative values and "BuffserSizeForKey" not being a number
// all give 0x100000. Larger values are clamped to the maximum: 5000 gives 5000, 0x500000 gives
// 0x400000.
DWORD KeyListBufferChars(int configured) noexcept
{
    if (configured <= 10)
        return kDefaultKeyListChars;
    return static_cast<DWORD>(configured) < kMaxKeyListChars ? static_cast<DWORD>(configured) : kMaxKeyListChars;
}

CFixedSessionIni::CFixedSessionIni(const std::wstring& filePath) noexcept
{
    try {
        m_strFilePath = filePath;
        m_strSection = kDriverConfigSection;
        Load();
    } catch (const std::bad_alloc&) {
        // Whatever was read so far stays; a lookup of the rest gives "".
    }
}

void CFixedSessionIni::Load()
{
    // A relative path would send the profile functions to the Windows folder.
    if (!IsFullPath(m_strFilePath.c_str()) || ::GetFileAttributesW(m_strFilePath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;

    const wchar_t* const path = m_strFilePath.c_str();
    const wchar_t* const section = m_strSection.c_str();
    wchar_t value[kValueChars] = {};
    ::GetPrivateProfileStringW(section, kDriverConfigKeyListSize, L"0", value, kValueChars, path);
    const DWORD listChars = KeyListBufferChars(_wtoi(value));

    // The key list can be up to 4 Mi characters, so a failed allocation returns with an empty map
    // instead of throwing.
    const std::unique_ptr<wchar_t[]> names(new (std::nothrow) wchar_t[listChars]);
    if (!names)
        return;
    // Names come back as consecutive null-terminated strings. copied counts the characters written
    // before the final terminator, so pos steps over each name and its terminator until it reaches
    // that count.
    const DWORD copied = ::GetPrivateProfileStringW(section, nullptr, L"", names.get(), listChars, path);

    for (DWORD pos = 0; pos < copied;) {
        const wchar_t* const name = names.get() + pos;
        const size_t nameLength = std::wcslen(name);
        pos += static_cast<DWORD>(nameLength) + 1;

        // Cleared so a read that copies nothing cannot leave the previous key's value behind.
        value[0] = L'\0';
        const DWORD read = ::GetPrivateProfileStringW(section, name, L"", value, kValueChars, path);
        // An empty name with no value adds no entry to the map.
        if (read == 0 && nameLength == 0)
            continue;
        // A value longer than 259 characters is stored cut, as the profile call truncates it to
        // the buffer.
        m_mapValues[UpperCase(name)] = read ? value : L"";
    }
}

std::wstring CFixedSessionIni::GetValue(const std::wstring& key) const noexcept
{
    try {
        const auto found = m_mapValues.find(UpperCase(key));
        return found == m_mapValues.end() ? std::wstring() : found->second;
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

std::wstring GetLumoraInstanceName() noexcept
{
    // Constructing the static local may throw bad_alloc from DriverConfigPath; in that case the
    // language retries the initialisation on the next call.
    try {
        // Built once and never refreshed; a const map is safe to read from any thread.
        static const CFixedSessionIni s_ini(DriverConfigPath(GetProgramFolder()));
        return s_ini.GetValue(kDriverConfigInstanceName);
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}
