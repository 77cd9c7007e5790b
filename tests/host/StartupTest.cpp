/*
 * Checks three start-up helpers with plain inputs: mapping a platform id and a major and minor
 * version to a numeric code, finding a silent switch after the program path in a command line, and
 * limiting library search to safe folders. The version cases form a table of expected codes, and
 * the running system is checked against it too. The switch cases pass only the length of the
 * program path, so the scan skips that many characters before looking for a slash followed by S or
 * s. The search test changes the current directory and restores it at the end.
 */
#include "host/Startup.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VersionCase {
    DWORD platform, major, minor;
    int code;
};

TEST(WindowsVersionCode, FollowsTheTable)
{
    // Platform 1 gives 1, 2 and 3 for 4.0, 4.10 and 4.90, and 0 for any other minor. Platform 2
    // gives 0 for majors 1 and 2, and 4 to 11 for 3.51 through 6.3, with 5.1 and 5.2 both giving 7
    // and 6.4 and 6.9 falling back to 8. Majors 0, 7 and 10 give 9, and platforms 0 and 3 give 0.
    const VersionCase cases[] = {
        {1, 4, 0, 1},  {1, 4, 10, 2}, {1, 4, 90, 3},  {1, 4, 5, 0},   {2, 1, 0, 0},   {2, 2, 0, 0},
        {2, 3, 51, 4}, {2, 4, 0, 5},  {2, 5, 0, 6},   {2, 5, 1, 7},   {2, 5, 2, 7},   {2, 6, 0, 8},
        {2, 6, 1, 9},  {2, 6, 2, 10}, {2, 6, 3, 11},  {2, 6, 4, 8},   {2, 6, 9, 8},   {2, 0, 0, 9},
        {2, 7, 0, 9},  {2, 10, 0, 9}, {0, 6, 1, 0},   {3, 10, 0, 0},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(VersionCodeFrom(c.platform, c.major, c.minor), c.code)
            << "platform " << c.platform << " version " << c.major << "." << c.minor;
    }
}

TEST(WindowsVersionCode, WineReportsWindows7)
{
    // The running system must report what the table gives for platform 2, version 6.1.
    EXPECT_EQ(GetWindowsVersionCode(), 9);
}

struct SwitchCase {
    const wchar_t* commandLine;
    // Only this path's length reaches HasSilentSwitch, and the scan starts that many characters
    // into the command line.
    const wchar_t* programPath; // what GetModuleFileNameW reports
    BOOL silent;
};

TEST(SilentSwitch, SlashThenSAfterTheProgramPath)
{
    const wchar_t* const app = L"C:\\app\\svc.exe";
    const wchar_t* const slashInPath = L"C:\\/Setup\\svc.exe";
    // In the quoted case the 14-character skip ends on the last character before the closing
    // quote, still ahead of " /s". In the slash-in-path cases the "/S" lies inside the skipped
    // part, so only a later /s counts.
    const SwitchCase cases[] = {
        {L"C:\\app\\svc.exe /S", app, TRUE},
        {L"C:\\app\\svc.exe /s", app, TRUE},
        {L"C:\\app\\svc.exe /Silent", app, TRUE},
        {L"C:\\app\\svc.exe /x /S", app, TRUE},
        {L"\"C:\\app\\svc.exe\" /s", app, TRUE},
        {L"C:\\app\\svc.exe -S", app, FALSE},
        {L"C:\\app\\svc.exe /X", app, FALSE},
        {L"C:\\app\\svc.exe", app, FALSE},
        {L"C:\\app\\svc.exe /", app, FALSE},
        {L"C:\\app\\svc.exe S", app, FALSE},
        // A slash and S inside the program path are not seen.
        {L"C:\\/Setup\\svc.exe", slashInPath, FALSE},
        {L"C:\\/Setup\\svc.exe /q", slashInPath, FALSE},
        {L"C:\\/Setup\\svc.exe /s", slashInPath, TRUE},
    };
    for (const SwitchCase& c : cases) {
        EXPECT_EQ(HasSilentSwitch(c.commandLine, wcslen(c.programPath)), c.silent)
            << std::string(c.commandLine, c.commandLine + wcslen(c.commandLine));
    }
    // A null command line gives FALSE.
    EXPECT_FALSE(HasSilentSwitch(nullptr, 0));
}

TEST(DllSearch, ABareNameIsNotLookedUpInTheCurrentFolder)
{
    // A built library is copied under a new name into a scratch folder, which becomes the current
    // directory, so a bare-name load could find it only there.
    const std::wstring folder = testsupport::ScratchFolder(L"lumora-dll-search");
    const std::wstring planted = folder + L"\\LumoraPlanted.dll";
    ASSERT_TRUE(::CopyFileW(testsupport::BuiltProgram(L"TeloSim.dll").c_str(), planted.c_str(), FALSE));
    wchar_t previous[MAX_PATH] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));

    // After the restriction the bare name must not load, while the full path still does; both
    // handles are freed before the directory is restored.
    EXPECT_TRUE(LimitDllSearchToSafeFolders());
    const HMODULE loaded = ::LoadLibraryW(L"LumoraPlanted.dll");
    EXPECT_EQ(loaded, nullptr);
    // Full paths still load.
    const HMODULE byPath = ::LoadLibraryW(planted.c_str());
    EXPECT_NE(byPath, nullptr);

    if (loaded)
        ::FreeLibrary(loaded);
    if (byPath)
        ::FreeLibrary(byPath);
    ::SetCurrentDirectoryW(previous);
}

} // namespace
