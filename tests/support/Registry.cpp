/*
 * Gives tests one-call writes and a full reset of the two Lumora10 keys, the plain settings key
 * and the policy key, in HKCU and HKLM. Every setter ends in SetValueBelow, which creates
 * base[\subkey] under the given root and throws std::runtime_error when the key or the value
 * cannot be written. ResetLumoraRegistry belongs before a test's writes, so each test sees only
 * the values it set itself.
 */
#include "Registry.h"

#include "framework/Handles.h"

#include <stdexcept>

namespace testsupport {

namespace {

// Written as the camera application, its installer and administrators write it.
constexpr wchar_t kLumoraKey[] = L"SOFTWARE\\Veltrix\\Lumora10";
constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Veltrix\\Lumora10";

// Declared here so the public setters below can call it before its definition.
void SetValueBelow(const wchar_t* base, HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size,
                   const wchar_t* subkey);

} // namespace

void ResetLumoraRegistry()
{
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const wchar_t* key : {kLumoraKey, kPolicyKey}) {
            // RegDeleteTreeW removes the subkeys and values but leaves the key itself, which
            // RegDeleteKeyW then removes. A key that is already absent is not an error.
            const LSTATUS status = ::RegDeleteTreeW(root, key);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                throw std::runtime_error("cannot reset the Lumora10 registry key");
            ::RegDeleteKeyW(root, key);
        }
    }
}

void SetLumoraValue(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size, const wchar_t* subkey)
{
    SetValueBelow(kLumoraKey, root, name, type, data, size, subkey);
}

void SetLumoraPolicy(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size, const wchar_t* subkey)
{
    SetValueBelow(kPolicyKey, root, name, type, data, size, subkey);
}

void SetLumoraPolicyDword(HKEY root, const wchar_t* name, DWORD value, const wchar_t* subkey)
{
    SetLumoraPolicy(root, name, REG_DWORD, &value, sizeof(value), subkey);
}

namespace {

void SetValueBelow(const wchar_t* base, HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size,
                   const wchar_t* subkey)
{
    std::wstring path = base;
    // A null subkey writes directly into the base key.
    if (subkey)
        path += std::wstring(L"\\") + subkey;
    fw::UniqueRegKey key;
    // RegCreateKeyExW opens the key when it exists and otherwise creates every missing level of
    // the path.
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the Lumora10 registry key");
    if (::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write a Lumora10 registry value");
}

} // namespace

void SetLumoraDword(HKEY root, const wchar_t* name, DWORD value, const wchar_t* subkey)
{
    SetLumoraValue(root, name, REG_DWORD, &value, sizeof(value), subkey);
}

void SetLumoraString(HKEY root, const wchar_t* name, const std::wstring& value, const wchar_t* subkey)
{
    // The size includes the terminating null: "abc" is 4 characters, which is 8 bytes.
    SetLumoraValue(root, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)),
                   subkey);
}

void SetInstalledCameraApp(const std::wstring& program)
{
    const size_t slash = program.find_last_of(L'\\');
    // For example, "C:\App\cam.exe" gives InstallPath "C:\App" and InstallApp "cam.exe".
    SetLumoraString(HKEY_LOCAL_MACHINE, L"InstallPath", program.substr(0, slash));
    SetLumoraString(HKEY_LOCAL_MACHINE, L"InstallApp", program.substr(slash + 1));
}

void SetFaceAwayOnlyService(DWORD detectMs, DWORD countdownMs)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableMirage", 0);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", 0);
    // DumpMsg goes into the FaceAway subkey, while the other values go into the top of the key.
    // Only FaceAwayLockMechanism is written to HKCU.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, L"FaceAway");
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", detectMs);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", countdownMs);
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayLockMechanism", 0);
}

} // namespace testsupport
