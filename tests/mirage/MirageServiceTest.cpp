// The Mirage module inside the running service, seen from outside: its
// window, its answer through the frame, and the log file the service opens
// when it starts.
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <regex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Builds the Log folder path under the user's local application data folder. If SHGetFolderPathW
// fails, the buffer stays zeroed and the result is only the relative tail.
std::wstring LogFolder()
{
    wchar_t appData[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    return std::wstring(appData) + L"\\Veltrix\\Lumora10\\Log";
}

// Returns bare file names that match *-Mirage.txt. The result is empty when the folder is missing
// or holds no match.
std::vector<std::wstring> LogFiles()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((LogFolder() + L"\\*-Mirage.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Runs the real service executable once, then checks the log file that this run left behind.
TEST(MirageServiceTest, RunsInTheServiceAndLogsToAFileNamedAfterTheStart)
{
    ResetLumoraRegistry();
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", 0);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableFaceAway", 0);
    ::DeleteFileW(BuiltProgram(L"DriverConfig.ini").c_str()); // the built-in settings
    const std::wstring folder = LogFolder();
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // Clears earlier Mirage logs so that the single file counted afterwards can only come from
    // this start.
    for (const std::wstring& name : LogFiles())
        ::DeleteFileW((folder + L"\\" + name).c_str());

    ChildProcess service;
    ASSERT_TRUE(service.Start(BuiltProgram(L"LumoraService.exe"), L"", true));
    // Waits for the module's window, matched by title, class and the service's process id.
    EXPECT_NE(WaitForWindow(L"LMR Mirage", L"{AE7AA96C-E136-44a0-B41D-271098ADF865}", service.Pid()), nullptr);
    const std::wstring peer = BuiltProgram(L"lumora_peer.exe");
    // The peer's exit code is checked as the service's answer to the copydata message, which is 1
    // here.
    EXPECT_EQ(RunToExit(peer, L"copydata LMR10_LumoraService 70002 empty"), 1u);
    // Asks the service to close, which the following WaitForExit depends on.
    EXPECT_EQ(RunToExit(peer, L"close LMR10_LumoraService"), 0u);
    ASSERT_TRUE(service.WaitForExit());
    EXPECT_TRUE(ExceptionLines().empty());

    const std::vector<std::wstring> files = LogFiles();
    // Exactly one file is expected because all earlier ones were deleted before the start.
    ASSERT_EQ(files.size(), 1u);
    // The name is yymmdd-hhmmss, for example 090105-090307-Mirage.txt.
    EXPECT_TRUE(std::regex_match(files[0], std::wregex(L"[0-9]{6}-[0-9]{6}-Mirage\\.txt")));
    const std::wstring text = ReadFileUtf16(folder + L"\\" + files[0]);
    ASSERT_FALSE(text.empty());
    // The first UTF-16 unit must be the byte-order mark.
    EXPECT_EQ(text[0], L'\xFEFF');
    // The module's course from construction on the main thread to its deletion, in order.
    size_t at = 0;
    for (const wchar_t* line : {L"CMirageModule::CMirageModule Begin", L"CMirageModule::Run Begin",
                                L"CMirageModule::LoadDriverFile End, return HRESULT(0x80004005)",
                                L"CMirageModule::OnNotify End, return BOOL(1)", L"CMirageModule::Abort Begin",
                                L"CMirageModule::Run End, return BOOL(1)", L"CMirageModule::~CMirageModule End"}) {
        // Each search starts at the previous match, so the lines must appear in this order. For
        // example, if "Abort Begin" came before "OnNotify End", the search from OnNotify's
        // position would fail.
        const size_t found = text.find(std::wstring(L" [Mirage] ") + line + L"\r\n", at);
        // The failure message narrows each wide character by truncation, which is readable because
        // these lines are ASCII.
        ASSERT_NE(found, std::wstring::npos) << std::string(line, line + wcslen(line));
        at = found;
    }
}

} // namespace
