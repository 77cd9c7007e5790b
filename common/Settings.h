// The settings store: registry values under SOFTWARE\Veltrix\Lumora10, read
// per user with the machine-wide key as fallback, and the suspend marker file.
#pragma once

#include <windows.h>

#include <string>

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

    // Decides whether what a hive returned counts as found.
    using AcceptFn = bool (*)(const BYTE* data, DWORD received);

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
// Any DWORD setting by its value name; whenMissing when neither hive has it.
DWORD GetDwordSetting(const wchar_t* name, DWORD whenMissing = 0);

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
