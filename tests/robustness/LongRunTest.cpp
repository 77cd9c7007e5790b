// The service over a long run: many whole start/stop cycles, and a soak of
// thousands of face events with repeated countdowns during which the
// handles, GDI objects, windows, threads and memory it holds stay flat; and
// no thread it starts still runs when it exits.
#include "RobustService.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "faceaway/FaceAwayModule.h"
#include "framework/Window.h"
#include "mirage/MirageModule.h"
#include "tests/support/CameraSim.h"
#include "tests/support/DebuggedProcess.h"
#include "tests/support/ProcessObjects.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/Windows.h"

#include <algorithm>
#include <string>

using namespace testsupport;
using robustness::Report;

namespace {

constexpr int kCycles = 200;
constexpr size_t kSoakEvents = 3000;

TEST(LongRunTest, TwoHundredStartStopCyclesEachEndCleanly)
{
    robustness::ResetSettings({});
    ASSERT_TRUE(RegisterFaceLoginSim());
    const FaceLoginSimSession sim("requirefiles=0\ntimeline=F\n");

    robustness::RobustService service;
    int cycles = 0;
    for (; cycles < kCycles; ++cycles) {
        ChildProcess finished = std::move(service.Process());
        ASSERT_TRUE(service.Start()) << "cycle " << cycles;
        ASSERT_NE(service.WaitForModuleWindow(kFaceAwayModuleClass), nullptr) << "cycle " << cycles;
        ASSERT_NE(service.WaitForModuleWindow(kMirageWindowClass), nullptr) << "cycle " << cycles;
        ASSERT_TRUE(service.Stop()) << "cycle " << cycles;
    }
    robustness::ExpectNoExceptions();
    // Every face-login object the cycles created was released again.
    const auto log = sim.Log();
    const auto created = std::count(log.begin(), log.end(), "Created");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Destroyed"), created);
    Report("start/stop cycles: %d, each ended by itself with exit code 0; face-login objects created %d, released %d",
           cycles, static_cast<int>(created), static_cast<int>(std::count(log.begin(), log.end(), "Destroyed")));
}

TEST(LongRunTest, EveryThreadTheServiceStartsHasEndedBeforeItExits)
{
    robustness::ResetSettings({true, true, true});
    ASSERT_TRUE(RegisterFaceLoginSim());
    const FaceLoginSimSession sim("requirefiles=0\ntimeline=F\n");
    // The tray holds the pipe open while the service closes: the build's
    // simulator is the installed camera application.
    SetInstalledCameraApp(BuiltProgram(kCameraAppExe));
    CameraSim camera;
    robustness::UseInstanceName(camera);
    ASSERT_TRUE(camera.Start());

    robustness::RobustService service;
    DebuggedProcess debugger;
    ASSERT_TRUE(service.Start(&debugger));
    for (const wchar_t* module : {kFaceAwayModuleClass, kMirageWindowClass, kTrayWndClass})
        ASSERT_NE(service.WaitForModuleWindow(module), nullptr);
    ASSERT_TRUE(camera.WaitForEvent("connect")) << "the tray did not connect its pipe";
    EXPECT_TRUE(sim.WaitForLog("Created")) << "the face-login component was never created";
    EXPECT_TRUE(service.Stop());
    ASSERT_TRUE(debugger.WaitForEnd());

    const DebugReport report = debugger.Report();
    ASSERT_TRUE(report.exitArmed) << "the stop at RtlExitUserProcess could not be set";
    EXPECT_TRUE(report.exitCalled) << "the service ended without ExitProcess";
    // The first thread and one executor per module; the Mirage driver's two
    // watch threads start only with a driver, which Wine cannot host.
    EXPECT_GE(report.ImageThreads(), 4u);
    for (const DebuggedThread& thread : report.LeftBehind())
        ADD_FAILURE() << "thread " << thread.id << " (start 0x" << std::hex << thread.start
                      << ") still ran when the service began to exit";
    for (const std::string& crash : report.crashes)
        ADD_FAILURE() << "unhandled exception in the service: " << crash;
    robustness::ExpectNoExceptions();
    Report("threads at exit: %zu started in the service's own image (its first and the module executors), %zu left "
           "running at ExitProcess; %zu others (Wine's and the outside libraries'), %zu unhandled exceptions",
           report.ImageThreads(), report.LeftBehind().size(), report.threads.size() - report.ImageThreads(),
           report.crashes.size());
}

// smartLock: the smart lock's settings on, so that every event also asks
// for input, the shell's state and the window in front.
void SoakWithRepeatedCountdowns(bool smartLock)
{
    robustness::ResetSettings({});
    if (smartLock) {
        SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 1);
        SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayQuietWhenPresenting", 1);
        SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayRelockGraceSeconds", 1);
    }
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 60000);
    ASSERT_TRUE(RegisterFaceLoginSim());
    // Each round: three seconds away by the time stamps (the countdown
    // shows), then the face back for longer than the real face-back wait.
    std::string timeline = "F---";
    timeline.append(150, 'F');
    const FaceLoginSimSession sim("requirefiles=0\ntick=10\nstep=1000\nloop=1\ntimeline=" + timeline + "\n");

    CameraSim camera;
    robustness::UseInstanceName(camera);
    ASSERT_TRUE(camera.Start());
    CountdownBroadcastCounter counter;
    ASSERT_TRUE(counter.CreateEx(0, testsupport::TestWindowClass(),
        L"countdown counter", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr));

    robustness::RobustService service;
    ASSERT_TRUE(service.Start());
    ASSERT_NE(service.WaitForModuleWindow(kFaceAwayModuleClass), nullptr);
    const auto events = [&] {
        const auto log = sim.Log();
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("Event OnFaceMonitored", 0) == 0;
        }));
    };

    // Warm-up: the first countdowns create what is kept for the run.
    ASSERT_TRUE(PumpUntil([&] { return counter.m_nReceived >= 3; }, 60000)) << "no countdowns during warm-up";
    const HANDLE process = service.Process().Handle();
    const ProcessObjects start = MeasureProcess(process, service.Process().Pid());
    const int countdownsAtStart = counter.m_nReceived;
    ASSERT_TRUE(PumpUntil([&] { return events() >= kSoakEvents; }, 150000)) << "the soak did not get through";
    const ProcessObjects end = MeasureProcess(process, service.Process().Pid());
    const int countdowns = counter.m_nReceived - countdownsAtStart;

    robustness::ReportObjects("soak", "start", start);
    robustness::ReportObjects("soak", "end", end);
    Report("soak%s: %zu face events, %d countdowns after warm-up; tolerance handles %ld, GDI %ld, memory %zu KB",
           smartLock ? " with the smart lock's settings on" : "", events(), countdowns, robustness::kHandleTolerance,
           robustness::kObjectTolerance, robustness::kMemoryToleranceKb);
    EXPECT_GE(countdowns, 5);
    robustness::ExpectFlat(start, end);

    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
}

TEST(LongRunTest, ThousandsOfFaceEventsWithRepeatedCountdownsLeaveTheServiceFlat)
{
    SoakWithRepeatedCountdowns(false);
}

TEST(LongRunTest, TheSameWithTheSmartLocksSettingsOn)
{
    SoakWithRepeatedCountdowns(true);
}

} // namespace
