// The settings store: registry values under SOFTWARE\Veltrix\Lumora10, read
// per user with the machine-wide key as fallback, below what Group Policy puts
// under SOFTWARE\Policies\Veltrix\Lumora10; and the suspend marker file.
// Nothing else in the product opens a registry key (but the watch beside it).
#pragma once

#include "common/SettingNames.h"

#include <windows.h>

#include <string>

// Where a number came from, in the order the places are asked: the machine's
// policy, the user's policy, the user's preference, the machine's, the default.
enum class SettingOrigin { MachinePolicy, UserPolicy, UserPreference, MachinePreference, Default };

// "machine policy", "user policy", "user preference", "machine preference", "default".
const wchar_t* SettingOriginName(SettingOrigin origin) noexcept;
inline bool IsPolicyOrigin(SettingOrigin origin) noexcept
{
    return origin == SettingOrigin::MachinePolicy || origin == SettingOrigin::UserPolicy;
}

// Reads settings by their description. Every read of the product passes
// through here, so what a hive holds and in which order hives are asked is
// decided in one place. Holds no state: one instance serves every thread.
class CSettingsReader {
public:
    // Decides whether what a hive returned counts as found.
    using AcceptFn = bool (*)(const BYTE* data, DWORD received);

    // The stored number, or the description's default when no hive in its
    // scope has one that counts. Only for Number and Switch kinds.
    DWORD Number(const SettingDesc& desc) const noexcept;
    // The same; false when the default was used.
    bool ReadNumber(const SettingDesc& desc, DWORD& value) const noexcept;
    // The same with where it came from. A setting Group Policy may decide
    // takes a policy value first; one of the wrong type or out of range is
    // traced and passed over.
    SettingOrigin Lookup(const SettingDesc& desc, DWORD& value) const noexcept;
    // What the preferences and the default alone give, as if no policy were set.
    SettingOrigin LookupPreference(const SettingDesc& desc, DWORD& value) const noexcept;
    // A policy decides the setting now: the program must not let it be changed.
    bool IsForced(const SettingDesc& desc) const noexcept;

    // The stored text, or the description's default. Only for the text kinds.
    std::wstring Text(const SettingDesc& desc) const;
    bool ReadText(const SettingDesc& desc, std::wstring& value) const;

    // For the typed wrappers below: at most size bytes (2048 at most) of
    // first\subkey, else of HKLM\subkey, whatever their type. data keeps its
    // bytes unless a hive answered; received gets the byte count.
    bool ReadBytes(HKEY first, const wchar_t* subkey, const wchar_t* name, void* data, DWORD size, DWORD* received,
                   AcceptFn accept) const noexcept;
};

// The process's reader.
const CSettingsReader& SettingsReader() noexcept;

// The service writes only to the user's key, which is created when missing.
BOOL WriteUserSetting(const SettingDesc& desc, DWORD value, DWORD type = REG_DWORD) noexcept;
// Stores size bytes of type under root\subkey, creating the key.
BOOL WriteRegValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data,
                   DWORD size) noexcept;

// What the three typed wrappers share: where the value lives and whether it
// follows the registry on every access.
class RegValueBase {
public:
    virtual ~RegValueBase() = default;

    BOOL m_bAutoSync = FALSE;
    wchar_t m_szKey[512] = {};
    wchar_t m_szValueName[128] = {};
    HKEY m_hRoot = nullptr;

protected:
    RegValueBase(HKEY root, const wchar_t* key, const wchar_t* valueName, BOOL autoSync) noexcept;

    using AcceptFn = CSettingsReader::AcceptFn;

    // Queries at most size bytes (2048 at most), root first, then HKLM when
    // the root has no acceptable value. data changes only on success, where
    // received gets the byte count.
    BOOL ReadBytes(void* data, DWORD size, DWORD* received = nullptr, AcceptFn accept = nullptr) const noexcept;
    // Creates the key under the root and stores size bytes with type.
    BOOL WriteBytes(DWORD type, const void* data, DWORD size) const noexcept;
};

// A 4-byte value; the stored type is not checked, any 4 bytes are taken.
// Written as Type (REG_BINARY for BoolReg, REG_DWORD for DwordReg).
template <typename T, DWORD Type>
class Reg4Bytes : public RegValueBase {
public:
    Reg4Bytes(HKEY root, const wchar_t* key, const wchar_t* valueName, T defaultValue, BOOL autoSync = FALSE) noexcept
        : RegValueBase(root, key, valueName, autoSync), m_value(defaultValue)
    {
    }

    BOOL Read() noexcept { return ReadBytes(&m_value, sizeof(m_value)); }
    BOOL Write() const noexcept { return WriteBytes(Type, &m_value, sizeof(m_value)); }

    // With auto-sync, taking the value reads it again and assigning writes it.
    T Value() noexcept
    {
        if (m_bAutoSync)
            Read();
        return m_value;
    }
    Reg4Bytes& operator=(T value) noexcept
    {
        m_value = value;
        if (m_bAutoSync)
            Write();
        return *this;
    }

    T m_value;
};

class BoolReg : public Reg4Bytes<BOOL, REG_BINARY> {
public:
    using Reg4Bytes::Reg4Bytes;
    using Reg4Bytes::operator=;
};

class DwordReg : public Reg4Bytes<DWORD, REG_DWORD> {
public:
    using Reg4Bytes::Reg4Bytes;
    using Reg4Bytes::operator=;
};

// Read only; holds at most 1023 characters and its terminator. A stored text
// that does not fit counts as not found in that hive.
class StringReg : public RegValueBase {
public:
    static constexpr size_t kChars = 1024;

    StringReg(HKEY root, const wchar_t* key, const wchar_t* valueName, const wchar_t* defaultValue = L"",
              BOOL autoSync = FALSE) noexcept;

    BOOL Read() noexcept;
    const wchar_t* Value() noexcept;

    wchar_t m_value[kChars] = {};
};

// Getters (HKCU first, then HKLM) with the defaults they fall back to.
std::wstring GetCurrentLang();        // "CurrentLang", default "AUTO"
BOOL IsSystemDefaultLang();           // "IsSystemDefault" != 0, default TRUE
BOOL IsLaunchLumoraAtStartup();       // "LaunchLumoraAtStartup" as stored, default TRUE
void SetLaunchLumoraAtStartup(DWORD value); // REG_DWORD to HKCU
BOOL IsHideFaceLogin();               // "HideFaceLogin" as stored, default FALSE
BOOL IsHideFaceOut();                 // "HideFaceOut" as stored, default FALSE
BOOL IsRemoveIMMode();                // "RemoveIMMode" as stored, default FALSE

// TRUE when "FirstLaunchLMRService" is missing or exactly 1. The first call in
// a process decides and writes 0 to HKCU; later calls return the same answer
// without touching the registry.
BOOL IsFirstLaunch();

// The marker <shared profile>\Veltrix\VXFaceLogin\IsSuspendStatus.txt, where
// the shared profile is the folder holding the common documents folder. It
// exists while the machine sleeps; this program never reads it.
inline constexpr wchar_t kSuspendMarkerSubpath[] = L"Veltrix\\VXFaceLogin\\IsSuspendStatus.txt";
void CreateSuspendStatusFile();
void DeleteSuspendStatusFile();

// Clears the attributes of an existing path. For a missing one, creates every
// folder on the way (from index 3 on, so "C:\" is skipped) and then retries:
// a path ending in a backslash ends up created, a file path still FALSE.
BOOL EnsureFileWritable(const wchar_t* path);
