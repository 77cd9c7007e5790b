// Registry set-up for tests: every test starts from no SOFTWARE\Veltrix\Lumora10
// and no SOFTWARE\Policies\Veltrix\Lumora10 in either hive and writes only
// what it needs.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Removes SOFTWARE\Veltrix\Lumora10 and the policy key from HKCU and HKLM.
void ResetLumoraRegistry();

// Writes under root\SOFTWARE\Policies\Veltrix\Lumora10[\subkey], as Group Policy does.
void SetLumoraPolicy(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size,
                     const wchar_t* subkey = nullptr);
void SetLumoraPolicyDword(HKEY root, const wchar_t* name, DWORD value, const wchar_t* subkey = nullptr);

// Writes under root\SOFTWARE\Veltrix\Lumora10[\subkey].
void SetLumoraDword(HKEY root, const wchar_t* name, DWORD value, const wchar_t* subkey = nullptr);
void SetLumoraString(HKEY root, const wchar_t* name, const std::wstring& value, const wchar_t* subkey = nullptr);
void SetLumoraValue(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size,
                    const wchar_t* subkey = nullptr);

// Registers program (a full path) as its installer registers the camera
// application: HKLM "InstallPath" (its folder) and "InstallApp" (its file name).
void SetInstalledCameraApp(const std::wstring& program);

// The service with only the face-away module, its traces on, the given
// detect and countdown times, and locking as the action.
void SetFaceAwayOnlyService(DWORD detectMs, DWORD countdownMs);

} // namespace testsupport
