// Pieces of start-up that stand on their own: the Windows version code, the
// silent switch on the command line, and lowering an elevated token.
#pragma once

#include <windows.h>

#include <cstddef>

// Version code from what GetVersionExW reports (platform id, major, minor).
int VersionCodeFrom(DWORD platformId, DWORD major, DWORD minor) noexcept;
int GetWindowsVersionCode() noexcept;

// TRUE when a '/' followed by 'S' or 's' stands anywhere at or after
// programPathLength; the program path at the head is skipped, not parsed.
BOOL HasSilentSwitch(const wchar_t* commandLine, size_t programPathLength) noexcept;

// Medium integrity plus the shutdown and create-global privileges; each
// failure is traced and skipped.
void ChangeIntegrityAndPrivilege() noexcept;

// From now on a DLL named without a folder is looked for in the program's
// folder and the system folders only, never in the current folder. FALSE on
// a system without SetDefaultDllDirectories: the usual search stays there.
BOOL LimitDllSearchToSafeFolders() noexcept;
