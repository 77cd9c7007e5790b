// "DriverConfig.ini" beside the service's executable: one section "Lumora"
// naming the virtual camera driver and the camera application that feeds it.
// The installer writes it; this program only reads it.
#pragma once

#include <windows.h>

#include <map>
#include <string>

inline constexpr wchar_t kDriverConfigFileName[] = L"DriverConfig.ini";
inline constexpr wchar_t kDriverConfigSection[] = L"Lumora";
// Keys of the section, and the watcher's defaults for the first two (the
// camera application's file and instance names default to CameraApp.h's).
inline constexpr wchar_t kDriverConfigFriendlyName[] = L"DriverFriendlyName";
inline constexpr wchar_t kDriverConfigGUID[] = L"DriverGUID";
inline constexpr wchar_t kDriverConfigAppExe[] = L"APPExe";
inline constexpr wchar_t kDriverConfigInstanceName[] = L"LumoraInstanceName";
inline constexpr wchar_t kDriverConfigKeyListSize[] = L"BuffserSizeForKey"; // spelled so in the file
inline constexpr wchar_t kDefaultDriverFriendlyName[] = L"VXWVD Source";
inline constexpr wchar_t kDefaultDriverGUID[] = L"{AE7AA96C-E136-44a0-B41D-271098ADF865}";

// Characters of the buffer that receives the key list, from the configured
// "BuffserSizeForKey": 0 to 10 and negative values mean the 1 Mi default;
// larger values are taken as they are, up to kMaxKeyListChars.
inline constexpr DWORD kDefaultKeyListChars = 0x100000;
inline constexpr DWORD kMaxKeyListChars = 0x400000;
DWORD KeyListBufferChars(int configured) noexcept;

// folder (ending with a backslash) + "DriverConfig.ini".
std::wstring DriverConfigPath(const std::wstring& folder);

// The watcher's four values, each cut at 259 characters; a missing file or
// key gives the default (the camera application's file and instance names
// being CameraApp.h's).
struct DriverConfigValues {
    wchar_t szDriverFriendlyName[MAX_PATH];
    wchar_t szDriverGUID[MAX_PATH];
    wchar_t szAppExe[MAX_PATH];
    wchar_t szInstanceName[MAX_PATH];
};
// A configPath that is not a full path gives the defaults: the profile
// functions would look for a relative one in the Windows folder.
void ReadDriverConfig(const wchar_t* configPath, DriverConfigValues& values) noexcept;

// The whole section read once into memory; lookups ignore the key's case.
class CFixedSessionIni {
public:
    // Never fails: a missing file leaves the map empty, a key list longer
    // than its buffer leaves it partial.
    explicit CFixedSessionIni(const std::wstring& filePath) noexcept;
    virtual ~CFixedSessionIni() = default;

    // The value stored for key, or "" when it is absent.
    std::wstring GetValue(const std::wstring& key) const noexcept;

private:
    void Load();

    std::wstring m_strFilePath;
    std::wstring m_strSection;
    std::map<std::wstring, std::wstring> m_mapValues; // upper-case key name -> value
};

// The camera application's instance name ("LumoraInstanceName" of the file
// beside the executable), "" when the file or the key is missing. The file is
// read on the first call only.
std::wstring GetLumoraInstanceName() noexcept;
