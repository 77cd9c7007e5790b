// LumoraService.exe with the camera application's simulator, seen from
// outside: the simulator connects and disconnects the tray, a double click on
// the icon reaches the application, and the popup opens (a picture of it is
// kept in the artifacts folder) and carries out a choice made in it.
#include "common/CameraApp.h"
#include "tests/support/Bitmaps.h"
#include "tests/support/CameraSim.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Menus.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr wchar_t kFrameClass[] = L"LMR10_LumoraService";
constexpr UINT kIconCallback = 0x8500;
constexpr UINT kIconId = 16;

// The simulator in its send mode, as the camera application sends the codes.
DWORD SendFromApplication(const std::wstring& arguments)
{
    return RunToExit(BuiltProgram(L"Lumora10.exe"), L"send " + arguments);
}

int Count(const CameraSim& sim, const std::string& event)
{
    const std::vector<CameraLogEntry> log = sim.Log();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const CameraLogEntry& e) { return e.event == event; }));
}

bool Requested(const CameraSim& sim, const std::string& request)
{
    return sim.WaitForLog([&](const CameraLogEntry& e) {
        return e.event == "request" && e.fields.size() >= 3 && e.fields[2] == request;
    });
}

// Copies the screen at left, top into canvas; true once more than a plain
// background shows there.
bool CopyScreen(Canvas& canvas, int left, int top)
{
    const HDC screen = ::GetDC(nullptr);
    const BOOL copied = ::BitBlt(canvas.Dc(), 0, 0, canvas.Width(), canvas.Height(), screen, left, top, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    std::set<COLORREF> colours;
    for (int y = 0; y < canvas.Height(); y += 2) {
        for (int x = 0; x < canvas.Width(); x += 2)
            colours.insert(canvas.Pixel(x, y));
    }
    return copied && colours.size() > 2;
}

// The screen around the open popup, as a PNG among the test artifacts, once
// the popup has been drawn.
bool SaveScreenAround(HWND popup, const std::wstring& path)
{
    RECT rect = {};
    if (!::GetWindowRect(popup, &rect))
        return false;
    const int margin = 24;
    const int left = std::max(0L, rect.left - margin);
    const int top = std::max(0L, rect.top - margin);
    Canvas canvas(rect.right - rect.left + 2 * margin, rect.bottom - rect.top + 2 * margin);
    if (!PumpUntil([&] { return CopyScreen(canvas, left, top); }, 10000))
        return false;
    const ScopedGdiplus gdiplus;
    return canvas.SavePng(path);
}

TEST(TrayServiceTest, TheApplicationSteersTheTrayAndThePopupCarriesOutAChoice)
{
    ResetLumoraRegistry();
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1);
    // Started at log-on without the application: no icon and no pipe at first.
    SetLumoraDword(HKEY_CURRENT_USER, L"LaunchLumoraAtStartup", 0);
    DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());
    CameraSim sim;
    // No mode current, IM possible: a double click asks for the standard mode.
    sim.Set(L"States", L"1;1;1;0;1;1;1;0;0");
    ASSERT_TRUE(sim.Start());

    ChildProcess service;
    ASSERT_TRUE(service.Start(BuiltProgram(L"LumoraService.exe"), L"/S", true));
    const DWORD pid = service.Pid();
    const HWND frame = WaitForWindow(kFrameClass, nullptr, pid);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(WaitForWindow(kTrayWndClass, nullptr, pid), nullptr);
    ASSERT_TRUE(capture.WaitForText("[LMRSRV] [LMRTray] CModuleTray::InitInstance", pid));
    EXPECT_EQ(Count(sim, "connect"), 0);

    EXPECT_EQ(SendFromApplication(L"0x3001 1"), 1u);
    EXPECT_TRUE(sim.WaitForEvent("connect")) << "the tray did not connect";
    HWND icon = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return ShellHasIcon(icon = FindTrayIconWindow(pid), kIconId); }, 10000)) << "no icon";

    // A double click on the icon, as the shell delivers it.
    DWORD_PTR result = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(icon, kIconCallback, kIconId, WM_LBUTTONDBLCLK, SMTO_BLOCK, 20000, &result));
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(Requested(sim, "ChangeDisplayMode;1"));
    const std::vector<std::string> afterDoubleClick = {"CurrentStates", "GetDeviceInfo", "GetResolutionInfo",
                                                        "ChangeDisplayMode;1"};
    EXPECT_EQ(sim.Requests(), afterDoubleClick);

    // The right button opens the popup; its picture is kept; the keyboard
    // goes to the face login item, the fourth one, and chooses it.
    ::PostMessageW(icon, kIconCallback, kIconId, WM_RBUTTONUP);
    const HWND popup = WaitForOpenMenu(pid);
    ASSERT_NE(popup, nullptr) << "the popup did not open";
    EXPECT_TRUE(SaveScreenAround(popup, ArtifactFolder() + L"\\tray-popup-menu.png")) << "no picture of the popup";
    ::PostMessageW(popup, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < 3; ++i)
        ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(popup, WM_CHAR, L'\r', 0);
    EXPECT_TRUE(Requested(sim, "ChangeDisplayMode;4")) << "the choice did not reach the application";
    EXPECT_TRUE(WaitForMenuClosed(pid));

    EXPECT_EQ(SendFromApplication(L"0x3004 1"), 1u);
    EXPECT_TRUE(sim.WaitForEvent("disconnect")) << "the tray did not disconnect";
    EXPECT_TRUE(PumpUntil([&] { return !ShellHasIcon(icon, kIconId); }, 10000)) << "the icon stayed";

    ASSERT_TRUE(::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 20000, &result));
    ASSERT_TRUE(service.WaitForExit()) << "the service did not end";
    EXPECT_EQ(service.ExitCode(), 0u);
    EXPECT_TRUE(capture.WaitForText("[LMRSRV] [LMRTray] CModuleTray::Run End, Return BOOL(1)\n", pid));
    for (const std::string& line : ExceptionLines())
        ADD_FAILURE() << "exception inside the service or the simulator: " << line;
}

} // namespace
