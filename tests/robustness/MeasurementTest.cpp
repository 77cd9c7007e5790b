// The suite's instrument shown to catch what it is there for: a thread still
// running when its program exits.
#include "RobustService.h"

#include "tests/support/DebuggedProcess.h"
#include "tests/support/Windows.h"

#include <string>

using namespace testsupport;

namespace {

TEST(MeasurementTest, AThreadStillRunningAtExitIsFoundAndAJoinedOneIsNot)
{
    // Each case pairs a mode argument for the fixture program with how many threads the report
    // should find still running when that program exits.
    struct Case {
        const wchar_t* mode;
        size_t leftBehind;
    };
    for (const Case& c : {Case{L"leave-thread", 1}, Case{L"join-thread", 0}}) {
        // Each wchar_t of the mode is narrowed to one char, which is enough for these ASCII mode
        // names.
        SCOPED_TRACE(testing::Message() << "mode " << std::string(c.mode, c.mode + wcslen(c.mode)));
        DebuggedProcess fixture;
        ASSERT_TRUE(fixture.Start(BuiltProgram(L"lumora_process_fixture.exe"), c.mode));
        ASSERT_TRUE(fixture.WaitForEnd());
        const DebugReport report = fixture.Report();
        EXPECT_TRUE(report.exitArmed);
        EXPECT_TRUE(report.exitCalled);
        EXPECT_EQ(report.exitCode, 0u);
        EXPECT_EQ(report.ImageThreads(), 2u) << "the first thread and the one it started";
        // This is the only expectation that differs between the cases: both count two image
        // threads, but leave-thread expects one left behind and join-thread none.
        EXPECT_EQ(report.LeftBehind().size(), c.leftBehind);
        EXPECT_TRUE(report.crashes.empty());
    }
}

} // namespace
