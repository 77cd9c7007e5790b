// LumoraService.exe as other programs see it: its frame window, its traces,
// the single-instance guard and closing from outside.
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Class and title are matched together, so any window with only one of them is not taken for the
// frame.
constexpr wchar_t kFrameClass[] = L"LMR10_LumoraService";
constexpr wchar_t kFrameTitle[] = L"LumoraService Window";

// Each test starts the service as a separate process and inspects it only from outside, through
// its window, exit code, debug-output traces and Wine's log.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLumoraRegistry();
        // The capture must already be listening when the service starts, or its first traces would
        // be missed.
        ASSERT_TRUE(capture.IsListening());
    }

    void TearDown() override
    {
        // A test that stopped early may leave a service running, and the next test's
        // single-instance check would then see it; each one left running is terminated here.
        for (ChildProcess* service : {&first, &second}) {
            if (service->IsRunning())
                service->Terminate();
        }
        // Exceptions the service hit are reported as failures even when every expectation of the
        // test passed.
        for (const std::string& line : ExceptionLines())
            ADD_FAILURE() << "exception inside the service: " << line;
    }

    // Returns nullptr if the process does not start, otherwise the frame found for this process
    // id, so a frame of another instance is never returned.
    HWND StartService(ChildProcess& service, const std::wstring& arguments = L"")
    {
        if (!service.Start(BuiltProgram(L"LumoraService.exe"), arguments, true))
            return nullptr;
        return WaitForWindow(kFrameClass, kFrameTitle, service.Pid());
    }

    // Sends WM_CLOSE to the frame, as another program would, and waits for the process to end.
    void CloseService(ChildProcess& service, HWND frame)
    {
        // The send result is not checked; the wait for exit that follows is the real check.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 20000, &ignored);
        // Because this ASSERT is inside a helper, it returns only from the helper, and the calling
        // test then continues.
        ASSERT_TRUE(service.WaitForExit()) << "the service did not end after WM_CLOSE";
        EXPECT_EQ(service.ExitCode(), 0u);
    }

    DebugOutputCapture capture;
    ChildProcess first;
    ChildProcess second;
};

TEST_F(ServiceTest, HiddenFrameWindowAndCloseEndsTheProcess)
{
    // Traces are on only with a nonzero machine-wide DumpMsg, as the switch test below shows; the
    // expectations on traces depend on this.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1);
    const HWND frame = StartService(first);
    ASSERT_NE(frame, nullptr) << "no frame window of class LMR10_LumoraService";

    EXPECT_FALSE(::IsWindowVisible(frame));
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(frame, GWL_STYLE)), 0x864C0000u);
    // Every extended style bit except WS_EX_WINDOWEDGE must be clear.
    EXPECT_EQ(::GetWindowLongW(frame, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
    EXPECT_EQ(::GetClassLongPtrW(frame, GCL_STYLE), 0x302Bu);
    EXPECT_EQ(::GetParent(frame), nullptr);

    // Waiting for the end of OnCreate makes sure creation finished before WM_CLOSE is sent.
    EXPECT_TRUE(capture.WaitForText("[LMRSRV] CLumoraFrame::OnCreate End\n", first.Pid()));
    CloseService(first, frame);
    EXPECT_FALSE(::IsWindow(frame));

    const std::vector<std::string> lines = capture.TextsOf(first.Pid());
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 is a prefix test: the very first trace must begin with this text.
    EXPECT_EQ(lines.front().rfind("[LMRSRV] Command executed: ", 0), 0u) << lines.front();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[LMRSRV] CLumoraFrame::OnCreate Begin\n"), lines.end());
}

TEST_F(ServiceTest, SecondInstanceInTheSessionExitsAtOnce)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1);
    const HWND frame = StartService(first);
    ASSERT_NE(frame, nullptr);

    ASSERT_TRUE(second.Start(BuiltProgram(L"LumoraService.exe"), L"", true));
    ASSERT_TRUE(second.WaitForExit()) << "the second instance kept running";
    EXPECT_EQ(second.ExitCode(), 0u);
    // The second instance must write this one trace and nothing else.
    const std::vector<std::string> expected = {"[LMRSRV] [LMRService] Already running\n"};
    EXPECT_EQ(capture.TextsOf(second.Pid()), expected);

    EXPECT_TRUE(first.IsRunning());
    // A lookup with no process id still finds the first frame, so the second instance created no
    // frame of its own.
    EXPECT_EQ(::FindWindowW(kFrameClass, kFrameTitle), frame);
    CloseService(first, frame);
}

struct TraceSwitchCase {
    const char* name;
    HKEY root;
    bool write;
    DWORD value;
    bool traces;
};

TEST_F(ServiceTest, HostTraceFollowsTheMachineWideSwitch)
{
    // Only a nonzero value under HKEY_LOCAL_MACHINE turns traces on; a per-user value is ignored,
    // and 0xFFFFFFFF counts as on.
    const TraceSwitchCase cases[] = {
        {"absent", HKEY_LOCAL_MACHINE, false, 0, false},
        {"zero", HKEY_LOCAL_MACHINE, true, 0, false},
        {"per-user only", HKEY_CURRENT_USER, true, 1, false},
        {"all bits", HKEY_LOCAL_MACHINE, true, 0xFFFFFFFF, true},
    };
    for (const TraceSwitchCase& c : cases) {
        // Reset for each case, so a value written by the previous case does not carry over.
        ResetLumoraRegistry();
        if (c.write)
            SetLumoraDword(c.root, L"DumpMsg", c.value);
        ChildProcess service;
        ASSERT_TRUE(service.Start(BuiltProgram(L"LumoraService.exe"), L"", true)) << c.name;
        const HWND frame = WaitForWindow(kFrameClass, kFrameTitle, service.Pid());
        ASSERT_NE(frame, nullptr) << c.name;
        CloseService(service, frame);
        EXPECT_EQ(!capture.TextsOf(service.Pid()).empty(), c.traces) << c.name;
    }
}

// The service's Event Log entries as Wine shows them: Wine keeps none, but
// its advapi channel gives each entry's type and id and its eventlog channel
// each string. One "type id" line per entry, then its strings.
std::vector<std::string> EventLogEntries()
{
    std::vector<std::string> entries;
    const std::string call = ":ReportEventW ";
    for (const std::string& line : WineLogLines()) {
        const size_t at = line.find(call);
        if (at == std::string::npos)
            continue;
        std::string rest = line.substr(at + call.size());
        if (line.find(":fixme:advapi:") == std::string::npos) {
            entries.push_back(rest);
            continue;
        }
        // (handle,type,category,id,...
        std::vector<std::string> fields;
        // Parsing skips the opening parenthesis and collects only text that ends in a comma.
        // Example: "(h,0x0004,0x0000,0x000003e8,…" gives fields[1] "0x0004" and fields[3]
        // "0x000003e8".
        for (size_t from = 1, comma; (comma = rest.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(rest.substr(from, comma - from));
        // An advapi line with fewer than four fields adds no entry.
        if (fields.size() > 3)
            entries.push_back(fields[1] + " " + fields[3]);
    }
    return entries;
}

TEST_F(ServiceTest, StartAndStopAreReportedToTheEventLogOnce)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableMirage", 0);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableFaceAway", 0);
    {
        // The variable is set only while Start runs, so the child inherits it; it is restored when
        // the block ends.
        ScopedEnvironment channels(L"WINEDEBUG", L"-all,+eventlog,fixme+advapi");
        ASSERT_TRUE(first.Start(BuiltProgram(L"LumoraService.exe")));
    }
    const HWND frame = WaitForWindow(kFrameClass, kFrameTitle, first.Pid());
    ASSERT_NE(frame, nullptr);
    CloseService(first, frame);

    const std::string version = "L\"" LUMORA_VERSION_TEXT "\"";
    // A start entry with the version string and "tray", then a stop entry with the version string
    // alone, each reported once.
    const std::vector<std::string> expected = {"0x0004 0x000003e8", version, "L\"tray\"", "0x0004 0x000003e9", version};
    EXPECT_EQ(EventLogEntries(), expected);
}

} // namespace
