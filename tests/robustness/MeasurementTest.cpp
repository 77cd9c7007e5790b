// The suite's instruments, each shown to catch what it is there for: a
// thread still running when its program exits, and memory a process takes,
// read from outside it.
#include "RobustService.h"

#include "tests/support/DebuggedProcess.h"
#include "tests/support/ProcessObjects.h"
#include "tests/support/Windows.h"

#include <string>

using namespace testsupport;
using robustness::Report;

namespace {

TEST(MeasurementTest, AThreadStillRunningAtExitIsFoundAndAJoinedOneIsNot)
{
    struct Case {
        const wchar_t* mode;
        size_t leftBehind;
    };
    for (const Case& c : {Case{L"leave-thread", 1}, Case{L"join-thread", 0}}) {
        SCOPED_TRACE(testing::Message() << "mode " << std::string(c.mode, c.mode + wcslen(c.mode)));
        DebuggedProcess fixture;
        ASSERT_TRUE(fixture.Start(BuiltProgram(L"lumora_process_fixture.exe"), c.mode));
        ASSERT_TRUE(fixture.WaitForEnd());
        const DebugReport report = fixture.Report();
        EXPECT_TRUE(report.exitArmed);
        EXPECT_TRUE(report.exitCalled);
        EXPECT_EQ(report.exitCode, 0u);
        EXPECT_EQ(report.ImageThreads(), 2u) << "the first thread and the one it started";
        EXPECT_EQ(report.LeftBehind().size(), c.leftBehind);
        EXPECT_TRUE(report.crashes.empty());
    }
}

TEST(MeasurementTest, MemoryAProcessTakesShowsInItsFiguresFromOutside)
{
    constexpr SIZE_T kMegabytes = 64;
    const std::wstring eventName = L"Local\\lumora-hold-memory-" + std::to_wstring(::GetCurrentProcessId());
    const fw::UniqueHandle go(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(go);
    ChildProcess fixture;
    ASSERT_TRUE(fixture.Start(BuiltProgram(L"lumora_process_fixture.exe"),
                              L"hold-memory " + std::to_wstring(kMegabytes) + L" " + eventName));
    // Started once it shows any memory at all.
    ProcessObjects before;
    ASSERT_TRUE(PumpUntil([&] { return (before = MeasureProcess(fixture.Handle(), fixture.Pid())).workingSetKb > 0; },
                          10000));
    ::SetEvent(go.get());
    const SIZE_T grown = kMegabytes * 1024 * 9 / 10;
    ProcessObjects after;
    EXPECT_TRUE(PumpUntil(
        [&] {
            after = MeasureProcess(fixture.Handle(), fixture.Pid());
            return after.workingSetKb >= before.workingSetKb + grown && after.privateKb >= before.privateKb + grown;
        },
        10000))
        << "working set " << before.workingSetKb << " -> " << after.workingSetKb << " KB, private "
        << before.privateKb << " -> " << after.privateKb << " KB";
    fixture.Terminate();
    Report("memory figures are live: a process that writes %zu MB shows working set %zu -> %zu KB, private %zu -> %zu "
           "KB from outside",
           kMegabytes, before.workingSetKb, after.workingSetKb, before.privateKb, after.privateKb);
}

} // namespace
