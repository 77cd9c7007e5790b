// Where the program finds the files that ship beside it, and loading outside
// libraries by full path only: a DLL named by its bare name would follow the
// DLL search order and could be taken from the current folder instead.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <string>

// The running executable's full path; empty when it cannot be read or does
// not fit MAX_PATH.
std::wstring GetProgramPath();

// Its folder with the trailing backslash; empty when the path is.
std::wstring GetProgramFolder();

// "X:\..." or "\\server\...": a path that does not depend on the current
// folder or drive.
bool IsFullPath(const wchar_t* path) noexcept;

// Loads folder + relativePath with the LoadLibraryExW flags given. folder
// must be a full path ending with a backslash; anything else loads nothing.
fw::UniqueModule LoadLibraryFrom(const std::wstring& folder, const wchar_t* relativePath, DWORD flags = 0);

// LoadLibraryExW flags for an outside library loaded by its full path, so
// that the DLLs it ships beside itself are found: its own folder first, then
// the program's and the system's. 0 (the plain search) on a system that lacks
// these flags (Windows 7 without update KB2533623, which brings them together
// with SetDefaultDllDirectories).
DWORD OutsideLibraryLoadFlags() noexcept;

// SetDefaultDllDirectories(flags) where the system has it; FALSE elsewhere.
BOOL SetDefaultDllSearch(DWORD flags) noexcept;

// Loads a DLL of the system folder ("powrprof.dll"), never one of the same
// name elsewhere. A name with a folder in it loads nothing.
fw::UniqueModule LoadSystemLibrary(const wchar_t* fileName);
