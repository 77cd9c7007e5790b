// The service's modules reach each other only through the service itself:
// another program's windows of the modules' classes, newer than the service's
// own and so found first by a search, take nothing the modules tell each
// other, and the same messages sent by another program steer nothing.
#include "RobustService.h"

#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/Windows.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr char kPaused[] = "[LMRService][FaceAway] Smart lock paused for 900 seconds.\n";
constexpr char kResumed[] = "[LMRService][FaceAway] Smart lock resumed.\n";
constexpr char kRefused[] =
    "[LMRService][FaceAway] CFaceAwayWindowRouter::WindowProc, a smart lock message from another program refused.\n";

// Another program keeping a window of a service class until told to go;
// its exit code counts the pause and state messages it was sent.
class StrangerWindow {
public:
    explicit StrangerWindow(const wchar_t* className)
        : m_event(::CreateEventW(nullptr, TRUE, FALSE, EventName().c_str()))
    {
        m_peer.Start(BuiltProgram(L"lumora_peer.exe"), std::wstring(L"window ") + className + L" " + EventName() +
                                                           L" LMR10_SmartLockPause LMR10_SmartLockState");
        m_window = WaitForWindow(className, nullptr, m_peer.Pid(), 20000);
    }
    HWND Window() const { return m_window; }
    // Ends the program; the messages it received, or -1 when it did not end.
    int Received()
    {
        ::SetEvent(m_event.get());
        return m_peer.WaitForExit(20000) ? static_cast<int>(m_peer.ExitCode()) : -1;
    }

private:
    std::wstring EventName() const
    {
        return L"LumoraStranger_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
               std::to_wstring(reinterpret_cast<UINT_PTR>(this));
    }

    fw::UniqueHandle m_event;
    ChildProcess m_peer;
    HWND m_window = nullptr;
};

TEST(SiblingWindowTest, AnotherProgramsModuleWindowsNeitherTakeNorGiveAPause)
{
    robustness::ResetSettings({false, true, true});
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, L"FaceAway");
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 600000);
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayLockMechanism", 0);
    ASSERT_TRUE(RegisterFaceLoginSim());
    const FaceLoginSimSession sim("requirefiles=0\ntick=200\nstep=1000\ntimeline=F-\n");
    DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());

    robustness::RobustService service;
    // The one camera application the tray talks to, from the service's folder.
    service.Install().AddProgram(L"Lumora10.exe");
    CameraSim camera;
    robustness::UseInstanceName(camera);
    camera.RunFrom(service.Install().PathOf(L"Lumora10.exe"));
    ASSERT_TRUE(camera.Start());
    ASSERT_TRUE(service.Start());
    ASSERT_NE(service.WaitForModuleWindow(L"LMR10_FaceAway"), nullptr);
    ASSERT_NE(service.WaitForModuleWindow(L"LMR10_QUICKLAUNCHTRAY"), nullptr);
    // The countdown first: as it starts it closes the tray's popup.
    const HWND countdown =
        WaitForWindow(L"CFaceAwayWindowClass", L"LMR10_FaceAwayCountDownDlg", service.Process().Pid(), 20000);
    ASSERT_NE(countdown, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(countdown) != FALSE; }, 20000)) << "no countdown";

    StrangerWindow faceAway(L"LMR10_FaceAway");
    ASSERT_NE(faceAway.Window(), nullptr);
    // "Pause for 15 minutes" in the Smart lock submenu, as a user picks it.
    const std::wstring demo = BuiltProgram(L"LumoraDemo.exe");
    ASSERT_EQ(RunToExit(demo, L"tray menu"), 0u);
    // Created while the popup is open: the demo finds the tray by its class.
    StrangerWindow tray(L"LMR10_QUICKLAUNCHTRAY");
    ASSERT_NE(tray.Window(), nullptr);
    ASSERT_EQ(RunToExit(demo, L"menu keys up up up right enter"), 0u);
    EXPECT_TRUE(capture.WaitForText(kPaused, service.Process().Pid(), 20000)) << "the module was not paused";
    EXPECT_TRUE(capture.WaitFor(
        [&](const DebugLine& line) {
            return line.pid == service.Process().Pid() && line.text.find("|Smart lock paused until ") != std::string::npos;
        },
        20000))
        << "the tip does not show the module's pause";
    EXPECT_EQ(faceAway.Received(), 0) << "another program's face-away window was asked or paused";
    EXPECT_EQ(tray.Received(), 0) << "another program's tray window was told of the pause";

    // With the stranger gone the module's own window is found: its Resume is refused.
    EXPECT_EQ(RunToExit(BuiltProgram(L"lumora_peer.exe"), L"message LMR10_FaceAway LMR10_SmartLockPause 0"), 0u);
    EXPECT_EQ(RunToExit(BuiltProgram(L"lumora_peer.exe"), L"message LMR10_FaceAway LMR10_SmartLockState 0"), 0u);
    EXPECT_TRUE(capture.WaitForText(kRefused, service.Process().Pid()));
    const std::vector<std::string> lines = capture.TextsOf(service.Process().Pid());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kResumed), 0) << "another program resumed the lock";

    EXPECT_TRUE(service.Stop());
    EXPECT_TRUE(UnregisterFaceLoginSim());
    robustness::ExpectNoExceptions();
}

} // namespace
