/*
 * Holds the start-up steps that need no application object: turning GetVersionExW's report into a
 * small version code, finding the silent switch, lowering an elevated token to medium integrity
 * while enabling two privileges, and narrowing the DLL search. Failures are traced or reported by
 * the return value.
 */
#include "Startup.h"

#include "common/HostTrace.h"
#include "common/ProgramFolder.h"
#include "framework/Handles.h"

#include <cwchar>

int VersionCodeFrom(DWORD platformId, DWORD major, DWORD minor) noexcept
{
    // Example: platform WIN32_WINDOWS with minor 10 gives 2; any minor besides 0, 10 and 90 gives
    // 0.
    if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
        switch (minor) {
        case 0: return 1;
        case 10: return 2;
        case 90: return 3;
        default: return 0;
        }
    }
    if (platformId != VER_PLATFORM_WIN32_NT)
        return 0;
    // Example: NT 5.1 gives 7 and NT 6.2 gives 10; an unlisted NT 6 minor gives 8, and any major
    // above 6 gives 9.
    switch (major) {
    case 1:
    case 2: return 0;
    case 3: return 4;
    case 4: return 5;
    case 5: return minor == 0 ? 6 : 7;
    case 6:
        switch (minor) {
        case 0: return 8;
        case 1: return 9;
        case 2: return 10;
        case 3: return 11;
        default: return 8;
        }
    default: return 9;
    }
}

int GetWindowsVersionCode() noexcept
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#if defined(_MSC_VER)
#pragma warning(suppress : 4996) // the version a manifest-less program is told is the point
#endif
    // A failed query gives 0, the same code as an unknown platform.
    if (!::GetVersionExW(&info))
        return 0;
    return VersionCodeFrom(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

BOOL HasSilentSwitch(const wchar_t* commandLine, size_t programPathLength) noexcept
{
    if (!commandLine)
        return FALSE;
    const size_t length = std::wcslen(commandLine);
    BOOL silent = FALSE;
    // commandLine[i + 1] reaches at most the terminating null. Example: with a 10-character
    // program path, "C:\a\b.exe /s" finds '/' at index 11 followed by 's' and gives TRUE.
    for (size_t i = programPathLength; i < length; ++i) {
        if (commandLine[i] == L'/' && (commandLine[i + 1] == L'S' || commandLine[i + 1] == L's'))
            silent = TRUE;
    }
    return silent;
}

namespace {

void EnablePrivilege(HANDLE token, const wchar_t* name) noexcept
{
    TOKEN_PRIVILEGES privileges = {};
    // The LUID goes straight into the single entry; the count and attributes are filled only once
    // the lookup succeeds.
    if (!::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
        HostTrace(L"LookupPrivilegeValue(%s) error: %u\n", name, ::GetLastError());
        return;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr))
        HostTrace(L"AdjustTokenPrivileges(%s) error: %u\n", name, ::GetLastError());
}

} // namespace

void ChangeIntegrityAndPrivilege() noexcept
{
    HostTrace(L"[LMRService] ChangeIntegrityAndPrivilege begin\n");

    fw::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, token.put())) {
        HostTrace(L"[LMRService] OpenProcessToken failed\n");
        return;
    }

    SID_IDENTIFIER_AUTHORITY labelAuthority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    fw::UniqueSid mediumSid;
    if (!::AllocateAndInitializeSid(&labelAuthority, 1, SECURITY_MANDATORY_MEDIUM_RID, 0, 0, 0, 0, 0, 0, 0,
                                    mediumSid.put())) {
        HostTrace(L"[LMRService] AllocateAndInitializeSid failed, ERROR = %d\n", ::GetLastError());
        return;
    }

    TOKEN_MANDATORY_LABEL label = {};
    label.Label.Sid = mediumSid.get();
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    if (!::SetTokenInformation(token.get(), TokenIntegrityLevel, &label, sizeof(label)))
        HostTrace(L"[LMRService] SetTokenInformation failed, Error = %d\n", ::GetLastError());
    // Freed only now because label points into this SID until SetTokenInformation has used it.
    mediumSid.reset();

    // Runs even when the integrity change failed; each step stands on its own.
    EnablePrivilege(token.get(), SE_SHUTDOWN_NAME);
    EnablePrivilege(token.get(), SE_CREATE_GLOBAL_NAME);

    token.reset();
    HostTrace(L"[LMRService] ChangeIntegrityAndPrivilege end\n");
}

BOOL LimitDllSearchToSafeFolders() noexcept
{
    return SetDefaultDllSearch(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
