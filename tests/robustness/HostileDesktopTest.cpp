// What other programs do on the desktop while the user is away must not keep
// the workstation unlocked: a maximized window in front is no full-screen
// program, and hiding the countdown window (its title is public) does not
// stop the countdown. Each case runs the real service with nobody in front of
// the camera until the lock action; under Wine LockWorkStation is a stub, so
// the traced lock action is what is seen.
#include "RobustService.h"

#include "common/Messages.h"
#include "framework/Handles.h"
#include "framework/Window.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

constexpr char kLocked[] = "[LMRService][FaceAway] Lock Computer\n";
constexpr DWORD kLockBoundMs = 30000;

class HostileDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        robustness::ResetSettings({false, true, false});
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, L"FaceAway");
        // Countdowns of 5 s, 2 s into an absence that lasts for good.
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 5000);
        ASSERT_TRUE(RegisterFaceLoginSim());
        robustness::UseInstanceName(m_camera);
        ASSERT_TRUE(m_camera.Start());
        ASSERT_TRUE(m_capture.IsListening());
    }

    // Keeps this thread's windows answering while it waits.
    bool Locked()
    {
        const DWORD pid = m_service.Process().Pid();
        return PumpUntil([&] { return m_capture.WaitForText(kLocked, pid, 0); }, kLockBoundMs);
    }

    void StopService()
    {
        EXPECT_TRUE(m_service.Stop());
        robustness::ExpectNoExceptions();
    }

    const FaceLoginSimSession m_sim{"requirefiles=0\ntick=200\nstep=1000\ntimeline=-\n"};
    CameraSim m_camera;
    DebugOutputCapture m_capture;
    robustness::RobustService m_service;
};

TEST_F(HostileDesktopTest, AMaximizedWindowInFrontWhilePresentingIsOnLetsTheLockCome)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayQuietWhenPresenting", 1);
    fw::Window maximized;
    ASSERT_TRUE(maximized.CreateEx(0, TestWindowClass(), L"maximized", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                   nullptr, nullptr));
    ::ShowWindow(maximized.GetSafeHwnd(), SW_SHOWMAXIMIZED);
    ::SetForegroundWindow(maximized.GetSafeHwnd());
    ASSERT_EQ(::GetForegroundWindow(), maximized.GetSafeHwnd());

    ASSERT_TRUE(m_service.Start());
    EXPECT_TRUE(Locked()) << "no lock with a maximized window in front";
    EXPECT_TRUE(m_capture.WaitForText("[LMRService][FaceAway] FACEAWAY_COUNT_DOWN_EVENT(Broadcast by LMRService)\n",
                                      m_service.Process().Pid(), 0))
        << "no countdown came";
    StopService();
}

TEST_F(HostileDesktopTest, AProgramHidingTheCountdownWindowAgainAndAgainDoesNotHoldTheLockOff)
{
    ASSERT_TRUE(m_service.Start());
    const std::wstring stopName = L"LumoraHideStop_" + std::to_wstring(::GetCurrentProcessId());
    const fw::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
    ASSERT_TRUE(stop);
    ChildProcess peer;
    ASSERT_TRUE(peer.Start(BuiltProgram(L"lumora_peer.exe"),
                           std::wstring(L"hide ") + kFaceAwayCountDownWindowTitle + L" 1500 " + stopName));

    EXPECT_TRUE(Locked()) << "a countdown hidden every 1.5 s never locked";
    ::SetEvent(stop.get());
    ASSERT_TRUE(peer.WaitForExit());
    EXPECT_GE(peer.ExitCode(), 2u) << "the countdown window was hardly ever hidden";
    StopService();
}

} // namespace
