// Choosing the language resource library ("IM.dll" of a language folder)
// through the maker's language-selection library and the user's settings.
#pragma once

#include <windows.h>

#include <string>

// Fills path with the full path of the library to load and returns TRUE, or
// returns FALSE and leaves path as it was. Looks under the executable's folder.
BOOL SelectLanguageResourceDll(wchar_t (&path)[MAX_PATH]);

// The same for an install whose files lie under programFolder (absolute,
// ending with a backslash).
BOOL SelectLanguageResourceDllIn(const std::wstring& programFolder, wchar_t (&path)[MAX_PATH]);
