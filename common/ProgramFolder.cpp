/*
 * Builds full paths from the executable's own folder or the system folder and loads libraries only
 * by such paths. SetDefaultDllDirectories is looked up at run time so the program still starts
 * where kernel32 lacks it. LoadSystemLibrary narrows its input to a bare file name and goes
 * through LoadLibraryFrom, which checks the folder's form and the MAX_PATH limit before loading.
 */
#include "ProgramFolder.h"

#include <cwchar>

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Looked up at run time: Windows 7 has it only with its update, and a
// program that imported it would not start there at all.
SetDefaultDllDirectoriesFn SetDefaultDllDirectoriesEntry() noexcept
{
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return kernel32 ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                          reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                    : nullptr;
}

} // namespace

std::wstring GetProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when it truncates, so a length equal to it means the
    // path was cut and is refused.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(path, length);
}

std::wstring GetProgramFolder()
{
    std::wstring folder = GetProgramPath();
    const size_t lastSlash = folder.find_last_of(L'\\');
    if (lastSlash == std::wstring::npos)
        return {};
    // Keeps the backslash: for C:\App\lmr.exe the result is C:\App\.
    folder.erase(lastSlash + 1);
    return folder;
}

bool IsFullPath(const wchar_t* path) noexcept
{
    if (!path)
        return false;
    // The reads of path[1] and path[2] stay in bounds: && evaluates left to right, so each test
    // stops at the terminator of a shorter string.
    if (path[0] == L'\\' && path[1] == L'\\')
        return true;
    const wchar_t drive = path[0];
    return ((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z')) && path[1] == L':' &&
           path[2] == L'\\';
}

fw::UniqueModule LoadLibraryFrom(const std::wstring& folder, const wchar_t* relativePath, DWORD flags)
{
    if (folder.empty() || folder.back() != L'\\' || !IsFullPath(folder.c_str()) || !relativePath)
        return {};
    const std::wstring path = folder + relativePath;
    if (path.size() >= MAX_PATH)
        return {};
    return fw::UniqueModule(::LoadLibraryExW(path.c_str(), nullptr, flags));
}

fw::UniqueModule LoadSystemLibrary(const wchar_t* fileName)
{
    // Any backslash, slash or colon means a folder or drive is in the name, so nothing is loaded.
    if (!fileName || std::wcspbrk(fileName, L"\\/:"))
        return {};
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring folder(system, length);
    if (folder.back() != L'\\')
        folder += L'\\';
    return LoadLibraryFrom(folder, fileName);
}

DWORD OutsideLibraryLoadFlags() noexcept
{
    // Where they are missing, LoadLibraryExW refuses them (ERROR_INVALID_PARAMETER).
    return SetDefaultDllDirectoriesEntry() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0;
}

BOOL SetDefaultDllSearch(DWORD flags) noexcept
{
    const SetDefaultDllDirectoriesFn setDefault = SetDefaultDllDirectoriesEntry();
    return setDefault ? setDefault(flags) : FALSE;
}
