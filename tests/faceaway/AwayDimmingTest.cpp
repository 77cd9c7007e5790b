// Dimming while the face is away and waking the screen when it comes back,
// on the whole module with the face-login simulator. Input is real; the smart
// lock's clock moves only when a test moves it. The desktop's brightness is
// read back from the screen: under Xvfb without a compositing manager X draws
// the layered overlay opaque, with one at half brightness; darker either way.
#include "FaceAwayFixture.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "faceaway/DimOverlay.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace testsupport;
using namespace faceawaytest;

namespace {

// Events one second apart from 10000 on, the absence from the first: half
// of a detect time of four seconds at the third, the countdown at the fifth.
std::string Script(const std::string& timeline)
{
    return "tick=10\nstep=1000\ntimeline=" + timeline + "\n";
}

DWORD LastInputTick()
{
    LASTINPUTINFO info = {sizeof(info), 0};
    ::GetLastInputInfo(&info);
    return info.dwTime;
}

// Grey level of a screen pixel as X shows it.
int Brightness(POINT point)
{
    const HDC screen = ::GetDC(nullptr);
    const COLORREF color = ::GetPixel(screen, point.x, point.y);
    ::ReleaseDC(nullptr, screen);
    return (GetRValue(color) + GetGValue(color) + GetBValue(color)) / 3;
}

// A white window in front, below the topmost ones, that counts the clicks it gets.
class BrightWindow : public fw::Window {
public:
    BrightWindow()
    {
        static const bool registered = [] {
            fw::WindowClass bright;
            bright.name = L"LumoraTestBright";
            bright.background = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
            return fw::RegisterWindowClass(bright) != FALSE;
        }();
        if (registered)
            CreateEx(0, L"LumoraTestBright", L"bright", WS_POPUP | WS_VISIBLE, 0, 0, 400, 1024, nullptr, nullptr,
                     nullptr);
        ::SetForegroundWindow(m_hWnd);
        ::UpdateWindow(m_hWnd);
    }
    int clicks = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONDOWN)
            ++clicks;
        return DefaultProc(message, wParam, lParam);
    }
};

// Dispatches what reaches the given windows only: the simulator's events wait
// for Deliver.
bool PumpWindowsUntil(std::initializer_list<HWND> windows, const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() >= deadline)
            return false;
        bool any = false;
        for (const HWND window : windows) {
            MSG msg;
            while (window && ::PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
                ::DispatchMessageW(&msg);
                any = true;
            }
        }
        if (!any)
            ::Sleep(10);
    }
    return true;
}

class AwayDimmingTest : public FaceAwayTest {
protected:
    void SetUp() override
    {
        FaceAwayTest::SetUp();
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 4000);
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 3000);
        // Input of earlier tests is old now.
        m_signals.ullAdvanced = 60000;
    }

    bool Dimmed() { return Countdown().Dimming().IsShown(); }
    size_t CountTracedStarting(const std::string& prefix)
    {
        size_t count = 0;
        for (const std::string& line : Traces())
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    static HWND Overlay() { return ::FindWindowW(kDimOverlayClass, nullptr); }
    static bool OverlayVisible() { return ::IsWindowVisible(Overlay()) != FALSE; }

    CameraAppRunning m_camera;
};

constexpr POINT kDesktopPoint = {100, 600}; // away from the countdown at the top centre

TEST_F(AwayDimmingTest, WithTheSettingsAbsentNothingDimsOrWakes)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayLockMechanism", 3);
    Start(Script("-----F"));
    ASSERT_TRUE(Deliver(5));
    ASSERT_TRUE(CountDownVisible());
    Tick(IDT_TIMER_COUNTDOWN, 3);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"monitor off"});
    ASSERT_TRUE(Deliver(1));
    EXPECT_EQ(Overlay(), nullptr) << "no dimming window at all";
    EXPECT_EQ(CountTracedStarting("Screen turned on"), 0u);
}

TEST_F(AwayDimmingTest, DimsAtHalfTheDetectTimeAndTheReturningFaceTakesItAwayAtOnce)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayDimWhenAway", 1);
    BrightWindow bright;
    ASSERT_TRUE(PumpUntil([] { return Brightness(kDesktopPoint) == 255; }, 5000));
    Start(Script("---F"));
    ASSERT_TRUE(Deliver(2));
    EXPECT_FALSE(Dimmed()) << "away one second of four";

    ASSERT_TRUE(Deliver(1));
    EXPECT_TRUE(Dimmed());
    EXPECT_TRUE(OverlayVisible());
    EXPECT_TRUE(Traced("Screens dimmed."));
    // A fade, not a jump: it starts clear.
    EXPECT_LT(Countdown().Dimming().Alpha(), CDimOverlay::kDimAlpha);
    const auto windows = {Overlay(), bright.GetSafeHwnd()};
    EXPECT_TRUE(PumpWindowsUntil(windows, [&] { return Countdown().Dimming().Alpha() == CDimOverlay::kDimAlpha; },
                                 5000))
        << static_cast<int>(Countdown().Dimming().Alpha()) << " " << Overlay() << " " << Countdown().Dimming().GetSafeHwnd();
    int during = 255;
    EXPECT_TRUE(PumpWindowsUntil(windows, [&] { return (during = Brightness(kDesktopPoint)) <= 192; }, 5000))
        << during;
    EXPECT_FALSE(CountDownVisible()) << "the countdown comes at the detect time only";

    ASSERT_TRUE(Deliver(1)); // the face is back
    EXPECT_FALSE(Dimmed());
    EXPECT_FALSE(OverlayVisible());
    EXPECT_TRUE(Traced("Dimming removed: the face is back."));
    EXPECT_TRUE(PumpWindowsUntil(windows, [] { return Brightness(kDesktopPoint) == 255; }, 5000));
}

TEST_F(AwayDimmingTest, InputTakesItAwayAndItStaysAwayWhileTheInputIsRecent)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayDimWhenAway", 1);
    Start(Script("-"));
    ASSERT_TRUE(Deliver(3));
    ASSERT_TRUE(Dimmed());
    // Input counts from the overlay's first frame on.
    ASSERT_TRUE(PumpWindowsUntil({Overlay()}, [&] { return Countdown().Dimming().Alpha() > 0; }, 5000));

    const DWORD before = LastInputTick();
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    ASSERT_EQ(::SendInput(1, &input, sizeof(input)), 1u);
    ASSERT_TRUE(PumpUntil([before] { return LastInputTick() != before; }, 10000));
    // The overlay looks at the input once a frame.
    EXPECT_TRUE(PumpUntil([&] { return !Dimmed(); }, 5000));
    EXPECT_FALSE(OverlayVisible());
    EXPECT_TRUE(Traced("Dimming removed: keyboard or mouse input."));

    // The fixture's clock at that input, so it is fresh however long this
    // machine took since.
    const LONG sinceInput = static_cast<LONG>(static_cast<DWORD>(::GetTickCount64()) - LastInputTick());
    m_signals.ullAdvanced = static_cast<ULONGLONG>(-static_cast<LONGLONG>(sinceInput));
    ASSERT_TRUE(Deliver(1));
    EXPECT_FALSE(Dimmed()) << "a user at the keyboard is not away";
}

TEST_F(AwayDimmingTest, APauseASessionLockOrTheModulesEndTakeItAway)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayDimWhenAway", 1);
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"pause", [this] { Send(SMARTLOCK_PAUSE, 15, InProcessMessageKey()); }},
        {"session lock", [this] { Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK); }},
        {"module end", [this] { Stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Script("-"));
        ASSERT_TRUE(Deliver(3));
        ASSERT_TRUE(OverlayVisible());
        c.act();
        EXPECT_FALSE(OverlayVisible());
        Stop();
    }
}

TEST_F(AwayDimmingTest, TheOverlayTakesNeitherFocusNorClickAndTheCountdownStaysAboveIt)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayDimWhenAway", 1);
    BrightWindow bright;
    ASSERT_EQ(::GetForegroundWindow(), bright.GetSafeHwnd());
    Start(Script("-"));
    ASSERT_TRUE(Deliver(3));
    ASSERT_TRUE(OverlayVisible());
    const HWND overlay = Overlay();
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(overlay, GWL_EXSTYLE));
    const DWORD clickThrough = WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
    EXPECT_EQ(exStyle & clickThrough, clickThrough);
    EXPECT_EQ(::GetForegroundWindow(), bright.GetSafeHwnd());
    EXPECT_EQ(::WindowFromPoint(kDesktopPoint), bright.GetSafeHwnd());

    ::SetCursorPos(kDesktopPoint.x, kDesktopPoint.y);
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(::SendInput(2, click, sizeof(INPUT)), 2u);
    EXPECT_TRUE(PumpUntil([&] { return bright.clicks > 0; }, 5000)) << "the click went through";
    EXPECT_NE(::GetForegroundWindow(), overlay) << "the overlay never takes the focus";

    // Dimmed again once the click is old; then the countdown comes above it.
    Stop();
    Start(Script("-"));
    ASSERT_TRUE(Deliver(5));
    ASSERT_TRUE(OverlayVisible());
    ASSERT_TRUE(CountDownVisible());
    bool below = false;
    for (HWND next = ::GetWindow(CountDownWindow(), GW_HWNDNEXT); next && !below;
         next = ::GetWindow(next, GW_HWNDNEXT))
        below = next == Overlay();
    EXPECT_TRUE(below) << "the countdown is above the dimming";
    // Its end takes the dimming with it.
    Tick(IDT_TIMER_COUNTDOWN, 3);
    EXPECT_FALSE(OverlayVisible());
}

// Where layered windows are not drawn, an overlay would be opaque black: it never shows.
class NoLayeredWindows : public CDimOverlay {
protected:
    BOOL SetAlpha(BYTE) noexcept override { return FALSE; }
};

TEST_F(AwayDimmingTest, AnOverlayThatCannotBeTranslucentIsNeverShown)
{
    NoLayeredWindows overlay;
    EXPECT_FALSE(overlay.Show());
    EXPECT_FALSE(overlay.Show());
    EXPECT_FALSE(overlay.IsShown());
    EXPECT_EQ(overlay.GetSafeHwnd(), nullptr);
    EXPECT_EQ(CountTracedStarting("Dimming not available"), 1u);
}

TEST_F(AwayDimmingTest, TheReturningFaceWakesAScreenThatWentOffOnce)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayWakeOnReturn", 1);
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayLockMechanism", 3);
    const struct {
        const char* name;
        std::string timeline;
        std::function<void()> screenOff;
        bool wakes;
    } cases[] = {
        {"the screen-off action", "-----F-F",
         [this] {
             ASSERT_TRUE(Deliver(5));
             Tick(IDT_TIMER_COUNTDOWN, 3);
         },
         true},
        {"a monitor power-off", "--F-F",
         [this] {
             Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
             ASSERT_TRUE(Deliver(2));
         },
         true},
        {"a power-off and on again", "--F-F",
         [this] {
             Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
             Send(WM_SYSCOMMAND, SC_MONITORPOWER, -1);
             ASSERT_TRUE(Deliver(2));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Script(c.timeline));
        ASSERT_NO_FATAL_FAILURE(c.screenOff());
        const DWORD before = LastInputTick();
        ::Sleep(20); // a tick of the input clock
        ASSERT_TRUE(Deliver(3)); // back, away, back
        EXPECT_EQ(CountTraced("Screen turned on: the face is back (input 1)."), c.wakes ? 1u : 0u);
        if (c.wakes) {
            EXPECT_NE(LastInputTick(), before) << "the system saw input";
        }
        Stop();
        m_capture.Clear();
        m_lock.actions.clear();
    }

    // Turned off while the session is locked: who signs in turns it on.
    Start(Script("-"));
    Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
    Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_FALSE(Countdown().IsScreenOff());
}

} // namespace
