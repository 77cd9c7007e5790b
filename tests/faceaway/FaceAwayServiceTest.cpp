// The face-away lock in LumoraService.exe as the user meets it: the service
// with the face-login simulator as its component and the camera application
// simulator holding its instance mutex. An absence plays out with short
// registry times; what is checked is what other programs see: the countdown
// window by its title, the registered broadcast reaching a top-level window
// of this process, and the traced lock action. Under Wine LockWorkStation is
// a stub, so the lock itself does nothing here.
#include "common/Messages.h"
#include "framework/Window.h"
#include "tests/support/CameraSim.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/TestInstall.h"
#include "tests/support/Text.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

using namespace testsupport;

namespace {

TEST(FaceAwayServiceTest, AnAbsencePlaysOutToTheLockInTheRunningService)
{
    ResetLumoraRegistry();
    SetFaceAwayOnlyService(2000, 2000);
    ASSERT_TRUE(RegisterFaceLoginSim());
    // Nobody there: the absence starts at the first event (10000) and reaches 2 s at 12000.
    const FaceLoginSimSession sim("requirefiles=0\ntick=200\nstep=1000\ntimeline=-\n");

    const std::string instance = "LumoraE2E_" + std::to_string(::GetCurrentProcessId());
    TestInstall install;
    install.AddProgram(L"LumoraService.exe");
    install.WriteText(L"DriverConfig.ini", "[Lumora]\r\nLumoraInstanceName=" + instance + "\r\n");
    CameraSim camera;
    camera.Set(L"InstanceName", std::wstring(instance.begin(), instance.end()));
    ASSERT_TRUE(camera.Start());

    CountdownBroadcastCounter watcher;
    ASSERT_TRUE(watcher.CreateEx(0, testsupport::TestWindowClass(),
        L"countdown watcher", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr));
    DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());

    ChildProcess service;
    ASSERT_TRUE(service.Start(install.PathOf(L"LumoraService.exe"), L"", true));
    const HWND frame = WaitForWindow(L"LMR10_LumoraService", L"LumoraService Window", service.Pid());
    ASSERT_NE(frame, nullptr);
    const HWND countDown =
        WaitForWindow(L"CFaceAwayWindowClass", L"LMR10_FaceAwayCountDownDlg", service.Pid(), 20000);
    ASSERT_NE(countDown, nullptr);

    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(countDown) != FALSE; }, 20000))
        << "the countdown window never showed";
    {
        // A screen reader, another program, reads the message and the time left.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::wstring name = AccessibleName(countDown);
        EXPECT_EQ(name.rfind(L"Your computer will be locked in: ", 0), 0u) << Narrow(name);
        EXPECT_NE(name.find(L" second(s)"), std::wstring::npos) << Narrow(name);
        if (SUCCEEDED(com))
            ::CoUninitialize();
    }
    EXPECT_TRUE(PumpUntil([&] { return watcher.m_nReceived > 0; }, 10000)) << "no countdown broadcast arrived";
    EXPECT_TRUE(capture.WaitForText("[LMRService][FaceAway] Lock Computer\n", service.Pid(), 20000));
    EXPECT_TRUE(capture.WaitForText("[LMRService][FaceAway] FACEAWAY_COUNT_DOWN_EVENT(Broadcast by LMRService)\n",
                                    service.Pid(), 0));

    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 20000, &ignored);
    ASSERT_TRUE(service.WaitForExit()) << "the service did not end after WM_CLOSE";
    EXPECT_EQ(service.ExitCode(), 0u);
    for (const std::string& line : ExceptionLines())
        ADD_FAILURE() << "exception inside the service: " << line;
}

} // namespace
