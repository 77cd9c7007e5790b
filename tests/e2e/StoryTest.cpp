// The story scripts/run plays, step by step, against the programs it uses:
// LumoraService.exe from a throw-away install folder beside the camera
// application's simulator, the face-login simulator with a fast clock, and
// LumoraDemo.exe for the virtual camera (the watcher module with the
// simulated driver, since no virtual camera driver exists under Wine).
#include "tests/support/CameraSim.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/TestInstall.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr char kLocked[] = "[LMRService][FaceAway] Lock Computer\n";

// The install folder with the service, its DriverConfig.ini naming an
// instance of this test, and the camera simulator placed as the camera
// application (which the watcher starts from the service's folder).
class StoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLumoraRegistry();
        ASSERT_TRUE(capture.IsListening());
        install.AddProgram(L"LumoraService.exe");
        install.AddProgram(L"Lumora10.exe");
        install.WriteText(L"DriverConfig.ini", "[Lumora]\r\nDriverFriendlyName=Lumora Story Camera\r\n"
                                               "LumoraInstanceName=" + instance + "\r\n");
        camera.Set(L"InstanceName", std::wstring(instance.begin(), instance.end()));
    }

    void TearDown() override
    {
        if (service.IsRunning())
            service.Terminate();
        for (const std::string& line : ExceptionLines())
            ADD_FAILURE() << "exception inside the service: " << line;
    }

    // Without its last backslash, which would escape the closing quote.
    std::wstring QuotedFolder() const
    {
        const std::wstring& folder = install.Folder();
        return L"\"" + folder.substr(0, folder.size() - 1) + L"\"";
    }

    std::vector<std::string> Lines() const { return capture.TextsOf(service.Pid()); }

    // The service from its install folder, until its countdown window exists.
    void StartServiceWithCountdown()
    {
        ASSERT_TRUE(service.Start(install.PathOf(L"LumoraService.exe"), L"", true));
        countDown = WaitForWindow(L"CFaceAwayWindowClass", L"LMR10_FaceAwayCountDownDlg", service.Pid(), 20000);
        ASSERT_NE(countDown, nullptr);
    }

    bool CountdownVisible() const { return ::IsWindowVisible(countDown) != FALSE; }
    bool WaitForCountdown(bool shown) const
    {
        return PumpUntil([&] { return CountdownVisible() == shown; }, 20000);
    }

    // Closed as another program closes it; a clean end, the component unregistered.
    void CloseService()
    {
        ASSERT_EQ(RunToExit(BuiltProgram(L"lumora_peer.exe"), L"close LMR10_LumoraService"), 0u);
        ASSERT_TRUE(service.WaitForExit());
        EXPECT_EQ(service.ExitCode(), 0u);
        EXPECT_TRUE(UnregisterFaceLoginSim());
    }

    const std::string instance = "LumoraStory_" + std::to_string(::GetCurrentProcessId());
    TestInstall install;
    CameraSim camera;
    DebugOutputCapture capture;
    ChildProcess service;
    HWND countDown = nullptr;
};

TEST_F(StoryTest, ReturningCancelsTheCountdownAndTheNextAbsenceLocks)
{
    SetFaceAwayOnlyService(2000, 6000);
    ASSERT_TRUE(RegisterFaceLoginSim());
    // Ticks of 200 ms, each 1 s of the component's clock: the first absence
    // shows the countdown for about 2 s of its 6; the face then stays 2 s,
    // longer than the module takes to hide the window; the second runs it out.
    const FaceLoginSimSession sim("requirefiles=0\ntick=200\nstep=1000\ntimeline=FF------------FFFFFFFFFF-\n");
    ASSERT_TRUE(camera.Start());

    ASSERT_NO_FATAL_FAILURE(StartServiceWithCountdown());
    ASSERT_TRUE(WaitForCountdown(true)) << "no countdown";
    ASSERT_TRUE(WaitForCountdown(false)) << "the countdown never ended";
    const std::vector<std::string> atCancel = Lines();
    EXPECT_EQ(std::count(atCancel.begin(), atCancel.end(), kLocked), 0) << "the first absence locked";
    EXPECT_TRUE(WaitForCountdown(true)) << "no second countdown";
    EXPECT_TRUE(capture.WaitForText(kLocked, service.Pid(), 30000));
    CloseService();
}

// The tray's "Smart lock" submenu as a user drives it with the keyboard,
// against the face-away module of the same service: a pause takes the
// countdown off the screen and holds it back; Resume brings it back.
TEST_F(StoryTest, APauseFromTheTrayTakesTheCountdownAwayUntilResumed)
{
    SetFaceAwayOnlyService(2000, 600000);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", 1);
    ASSERT_TRUE(RegisterFaceLoginSim());
    const FaceLoginSimSession sim("requirefiles=0\ntick=200\nstep=1000\ntimeline=F-\n");
    // From the service's folder, the one camera application its tray talks to.
    camera.RunFrom(install.PathOf(L"Lumora10.exe"));
    ASSERT_TRUE(camera.Start());

    ASSERT_NO_FATAL_FAILURE(StartServiceWithCountdown());
    ASSERT_TRUE(WaitForCountdown(true)) << "no countdown";

    // From the popup's bottom: exit, start at sign-in, then the submenu,
    // which opens on its first item; Resume is the fourth while paused.
    const std::wstring demo = BuiltProgram(L"LumoraDemo.exe");
    ASSERT_EQ(RunToExit(demo, L"tray menu"), 0u);
    ASSERT_EQ(RunToExit(demo, L"menu keys up up up right enter"), 0u);
    EXPECT_TRUE(capture.WaitForText("[LMRService][FaceAway] Smart lock paused for 900 seconds.\n", service.Pid()));
    EXPECT_TRUE(WaitForCountdown(false)) << "the pause left the countdown up";
    EXPECT_TRUE(capture.WaitForText("[LMRService][FaceAway] Countdown held back: paused.\n", service.Pid()));
    EXPECT_FALSE(CountdownVisible());

    ASSERT_EQ(RunToExit(demo, L"tray menu"), 0u);
    ASSERT_EQ(RunToExit(demo, L"menu keys up up up right down down down enter"), 0u);
    EXPECT_TRUE(capture.WaitForText("[LMRService][FaceAway] Smart lock resumed.\n", service.Pid()));
    EXPECT_TRUE(WaitForCountdown(true)) << "no countdown after resuming";
    CloseService();
}

TEST_F(StoryTest, OpeningTheVirtualCameraStartsTheCameraApplication)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, L"Mirage");
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpLogToFile", 0);
    ChildProcess demo;
    ASSERT_TRUE(demo.Start(BuiltProgram(L"LumoraDemo.exe"), L"mirage " + QuotedFolder(), true));
    ASSERT_TRUE(demo.WaitForExit(40000));
    EXPECT_EQ(demo.ExitCode(), 0u);

    // The camera application from the service's folder, with the watcher's command line.
    ASSERT_TRUE(camera.WaitForEvent("start"));
    std::vector<std::string> starts;
    for (const CameraLogEntry& entry : camera.Log()) {
        if (entry.event == "start")
            starts.push_back(entry.fields.empty() ? "" : entry.fields[0]);
    }
    EXPECT_EQ(starts, std::vector<std::string>{" /D"});
    EXPECT_TRUE(capture.WaitForText("[LMRService][Mirage] Receive InUse event\n", demo.Pid(), 0));
}

TEST_F(StoryTest, TheWatcherLeavesARunningCameraApplicationAlone)
{
    ASSERT_TRUE(camera.Start());
    ChildProcess demo;
    ASSERT_TRUE(demo.Start(BuiltProgram(L"LumoraDemo.exe"), L"mirage " + QuotedFolder(), true));
    ASSERT_TRUE(demo.WaitForExit(40000));
    EXPECT_EQ(demo.ExitCode(), 1u);
    EXPECT_EQ(camera.Requests().size(), 0u);
    int starts = 0;
    for (const CameraLogEntry& entry : camera.Log())
        starts += entry.event == "start";
    EXPECT_EQ(starts, 1);
}

} // namespace
