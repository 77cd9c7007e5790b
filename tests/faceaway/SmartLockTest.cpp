// The smart lock on the whole module: what holds a countdown back, what
// cancels one, and the pause from the tray. Input is real (SendInput on the
// test display moves GetLastInputInfo under Wine as on Windows); the clock
// moves only when a test moves it, and the shell's presentation states, which
// Wine never reports, come from the test.
#include "FaceAwayFixture.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
using namespace faceawaytest;

namespace {

// Events one second apart from 10000 on; the absence starts at the first, so
// the third (12000) reaches a detect time of two seconds.
const std::string kAbsent = "tick=10\nstep=1000\ntimeline=-\n";
// Input counts against the real clock: a detect time of 30 s leaves the tests
// that hold on input time to spare however slowly they run.
constexpr DWORD kLongDetect = 30000;
constexpr ULONGLONG kMinute = 60 * 1000;

DWORD LastInputTick()
{
    LASTINPUTINFO info = {sizeof(info), 0};
    ::GetLastInputInfo(&info);
    return info.dwTime;
}

// A mouse "move" by nothing: input the system counts, that no window of a
// test running beside this one notices.
void MoveMouse()
{
    const DWORD before = LastInputTick();
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    ASSERT_EQ(::SendInput(1, &input, sizeof(input)), 1u);
    ASSERT_TRUE(PumpUntil([before] { return LastInputTick() != before; }, 10000)) << "the input never arrived";
}

// A top-level window over the primary monitor, shown as show says, in front.
class FrontWindow : public fw::Window {
public:
    explicit FrontWindow(DWORD style = WS_POPUP, int show = SW_SHOW, int width = ::GetSystemMetrics(SM_CXSCREEN))
    {
        CreateEx(0, TestWindowClass(), L"in front", style, 0, 0, width, ::GetSystemMetrics(SM_CYSCREEN), nullptr,
                 nullptr, nullptr);
        ::ShowWindow(m_hWnd, show);
        ::SetForegroundWindow(m_hWnd);
    }
    bool InFront() const { return m_hWnd && ::GetForegroundWindow() == m_hWnd; }
};

// Stands in for the tray window, counting the state notices it is posted.
// The module's own tray is linked to it; a stranger is another program's
// window of the tray's class.
class TrayStandIn : public fw::Window {
public:
    explicit TrayStandIn(CModuleLinks* links) : m_links(links)
    {
        static const bool registered = [] {
            fw::WindowClass trayClass;
            trayClass.name = kTrayWndClass;
            return fw::RegisterWindowClass(trayClass) != FALSE;
        }();
        if (registered)
            CreateEx(0, kTrayWndClass, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        if (m_links)
            m_links->Publish(MODULE_ID_TRAY, m_hWnd);
    }
    ~TrayStandIn() override
    {
        if (m_links)
            m_links->Withdraw(MODULE_ID_TRAY, m_hWnd);
    }
    // The notices posted so far, taken from the queue; each carries the process's key.
    int TakeNotices()
    {
        int notices = 0;
        MSG msg;
        while (::PeekMessageW(&msg, m_hWnd, SMARTLOCK_STATE, SMARTLOCK_STATE, PM_REMOVE)) {
            EXPECT_TRUE(IsInProcessMessage(msg.lParam));
            ++notices;
        }
        return notices;
    }

private:
    CModuleLinks* const m_links;
};

class SmartLockTest : public FaceAwayTest {
protected:
    void SetUp() override
    {
        FaceAwayTest::SetUp();
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 3000);
    }

    void SignIn()
    {
        Send(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK);
        // Its restart of monitoring is not what these tests look at.
        ASSERT_TRUE(TimerWasRunning(IDT_TIMER_UNLOCKWAIT));
    }
    LRESULT Pause(WPARAM request) { return Send(SMARTLOCK_PAUSE, request, InProcessMessageKey()); }
    LRESULT PauseState() { return Send(SMARTLOCK_STATE, 0, InProcessMessageKey()); }
    void Advance(ULONGLONG ms) { m_signals.ullAdvanced += ms; }

    CameraAppRunning m_camera;
};

TEST_F(SmartLockTest, WithTheSettingsAbsentNothingHoldsOrCancelsTheCountdown)
{
    Start(kAbsent);
    FrontWindow fullScreen;
    ASSERT_TRUE(fullScreen.InFront());
    m_signals.state = QUNS_PRESENTATION_MODE;
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(MoveMouse());

    ASSERT_TRUE(Deliver(3));
    ASSERT_TRUE(CountDownVisible());
    ASSERT_NO_FATAL_FAILURE(MoveMouse());
    Tick(IDT_TIMER_COUNTDOWN, 3);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"lock"});
}

TEST_F(SmartLockTest, InputWithinTheDetectTimeHoldsTheCountdownUntilItIsThatOld)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 1);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", kLongDetect);
    Start(kAbsent);
    ASSERT_NO_FATAL_FAILURE(MoveMouse());
    ASSERT_TRUE(Deliver(33)); // 30 s away at the 31st
    EXPECT_FALSE(CountDownVisible());
    EXPECT_EQ(CountTraced("Countdown held back: keyboard or mouse in use."), 1u);
    // The absence is not started again: the countdown comes with the next
    // event once the input is as old as the detect time.
    EXPECT_EQ(Countdown().AwayStart(), 10000);
    Advance(kLongDetect);
    ASSERT_TRUE(Deliver(1));
    EXPECT_TRUE(CountDownVisible());
}

TEST_F(SmartLockTest, InputDuringTheCountdownCancelsItAtTheNextTick)
{
    // A machine-wide value is the default of users without one.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayCancelOnInput", 1);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", kLongDetect);
    Start(kAbsent);
    Advance(kLongDetect); // input of earlier tests is old now
    ASSERT_TRUE(Deliver(31));
    ASSERT_TRUE(CountDownVisible());
    Tick(IDT_TIMER_COUNTDOWN);
    ASSERT_TRUE(CountDownVisible()) << "no input yet";

    ASSERT_NO_FATAL_FAILURE(MoveMouse());
    Tick(IDT_TIMER_COUNTDOWN);
    EXPECT_FALSE(CountDownVisible());
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_COUNTDOWN));
    EXPECT_FALSE(Countdown().IsCountingDown());
    EXPECT_TRUE(Traced("Countdown cancelled: keyboard or mouse input."));
    Tick(IDT_TIMER_COUNTDOWN, 3); // late ticks of the cancelled countdown
    EXPECT_TRUE(m_lock.actions.empty());

    // The face is still away: once the input is old enough a new countdown
    // starts. The clock goes back to where this input is fresh.
    m_signals.ullAdvanced = 0;
    ASSERT_TRUE(Deliver(1));
    EXPECT_FALSE(CountDownVisible());
    Advance(kLongDetect);
    ASSERT_TRUE(Deliver(1));
    EXPECT_TRUE(CountDownVisible());
}

TEST_F(SmartLockTest, TheUserSettingWinsOverTheMachineDefault)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayCancelOnInput", 1);
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 0);
    Start(kAbsent);
    ASSERT_NO_FATAL_FAILURE(MoveMouse());
    ASSERT_TRUE(Deliver(3));
    EXPECT_TRUE(CountDownVisible());
}

TEST_F(SmartLockTest, PresentingOrBusyAsTheShellSaysHoldsTheCountdown)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayQuietWhenPresenting", 1);
    const struct {
        QUERY_USER_NOTIFICATION_STATE state;
        bool held;
    } cases[] = {
        {QUNS_PRESENTATION_MODE, true},
        {QUNS_RUNNING_D3D_FULL_SCREEN, true},
        {QUNS_BUSY, true},
        {QUNS_QUIET_TIME, false},
        {QUNS_ACCEPTS_NOTIFICATIONS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("shell state " + std::to_string(c.state));
        m_signals.state = c.state;
        Start(kAbsent);
        ASSERT_TRUE(Deliver(3));
        EXPECT_EQ(CountDownVisible(), !c.held);
        Stop();
    }
}

TEST_F(SmartLockTest, AFullScreenWindowInFrontHoldsTheCountdownButDoesNotCancelOneShown)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayQuietWhenPresenting", 1);
    Start(kAbsent);
    {
        FrontWindow fullScreen;
        ASSERT_TRUE(fullScreen.InFront());
        ASSERT_TRUE(Deliver(3));
        EXPECT_FALSE(CountDownVisible());
        EXPECT_TRUE(Traced("Countdown held back: presenting or full screen."));
    }
    ASSERT_TRUE(Deliver(1));
    ASSERT_TRUE(CountDownVisible());

    FrontWindow fullScreen;
    ASSERT_TRUE(fullScreen.InFront());
    ASSERT_TRUE(Deliver(1));
    Tick(IDT_TIMER_COUNTDOWN, 3);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"lock"});
}

TEST_F(SmartLockTest, OnlyABorderlessWindowWhoseClientCoversTheScreenIsFullScreen)
{
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const struct {
        const char* name;
        DWORD style;
        int show;
        int width;
        bool fullScreen;
    } cases[] = {
        {"borderless over the screen", WS_POPUP, SW_SHOW, width, true},
        {"maximized with a caption", WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED, width, false},
        // Its client area covers the screen; the sizing frame lies beyond it.
        {"maximized with a sizing frame only", WS_POPUP | WS_THICKFRAME, SW_SHOWMAXIMIZED, width, false},
        {"borderless, a pixel narrower", WS_POPUP, SW_SHOW, width - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrontWindow window(c.style, c.show, c.width);
        EXPECT_EQ(IsFullScreenWindow(window.GetSafeHwnd()), c.fullScreen);
    }
}

TEST_F(SmartLockTest, AMaximizedWindowInFrontDoesNotHoldTheCountdown)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayQuietWhenPresenting", 1);
    // On a screen without a taskbar (every Wine desktop) its frame reaches past the edges.
    FrontWindow maximized(WS_OVERLAPPEDWINDOW, SW_SHOWMAXIMIZED);
    Start(kAbsent);
    ASSERT_TRUE(maximized.InFront()) << "the module's start took the foreground";
    ASSERT_TRUE(::IsZoomed(maximized.GetSafeHwnd()));
    ASSERT_TRUE(Deliver(3));
    EXPECT_TRUE(CountDownVisible());
    EXPECT_FALSE(Traced("Countdown held back: presenting or full screen."));
}

TEST_F(SmartLockTest, NoCountdownWithinTheGraceAfterASignIn)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayRelockGraceSeconds", 60);
    Start(kAbsent);
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_TRUE(Deliver(3));
    Advance(50 * 1000);
    ASSERT_TRUE(Deliver(1));
    EXPECT_FALSE(CountDownVisible());
    EXPECT_EQ(CountTraced("Countdown held back: just signed in."), 1u);
    Advance(10 * 1000);
    ASSERT_TRUE(Deliver(1));
    EXPECT_TRUE(CountDownVisible());
}

TEST_F(SmartLockTest, TheGraceLastsAnHourAtMostFromEitherHive)
{
    const struct {
        HKEY hive;
        DWORD seconds;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, 0xFFFFFFFF},
        {HKEY_CURRENT_USER, 3601}, // the user's value first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        SetLumoraDword(c.hive, L"FaceAwayRelockGraceSeconds", c.seconds);
        m_signals.ullAdvanced = 0;
        Start(kAbsent);
        ASSERT_NO_FATAL_FAILURE(SignIn());
        Advance(3599 * 1000);
        ASSERT_TRUE(Deliver(3));
        EXPECT_FALSE(CountDownVisible());
        Advance(1000);
        ASSERT_TRUE(Deliver(1));
        EXPECT_TRUE(CountDownVisible());
        Stop();
    }
}

TEST_F(SmartLockTest, ATimedPauseHoldsCountdownsAndEndsByItself)
{
    TrayStandIn tray(m_links.get());
    Start(kAbsent);
    EXPECT_EQ(PauseState(), 0);
    EXPECT_EQ(Pause(15), TRUE);
    EXPECT_EQ(tray.TakeNotices(), 1);
    EXPECT_EQ(m_events.log->Take(), (std::vector<LoggedEvent>{{EVENTLOG_INFORMATION_TYPE, kEventPauseTimed, {L"15"}}}));
    EXPECT_EQ(PauseState(), 15 * 60);
    Advance(1000);
    EXPECT_EQ(PauseState(), 15 * 60 - 1) << "seconds left, rounded up";

    // Monitoring goes on while paused: the absence is followed, no countdown comes.
    ASSERT_TRUE(Deliver(5));
    EXPECT_EQ(Countdown().MonitorState(), 2);
    EXPECT_FALSE(CountDownVisible());
    EXPECT_TRUE(Traced("Countdown held back: paused."));

    // A timer that comes early changes nothing.
    Tick(IDT_TIMER_SMARTLOCK_PAUSE);
    EXPECT_TRUE(TimerWasRunning(IDT_TIMER_SMARTLOCK_PAUSE)) << "set again for the time left";
    EXPECT_EQ(tray.TakeNotices(), 0);

    Advance(15 * kMinute);
    Tick(IDT_TIMER_SMARTLOCK_PAUSE);
    EXPECT_EQ(PauseState(), 0);
    EXPECT_EQ(tray.TakeNotices(), 1);
    EXPECT_EQ(m_events.log->Take(), (std::vector<LoggedEvent>{{EVENTLOG_INFORMATION_TYPE, kEventPauseEnded, {}}}))
        << "once, and nothing while it lasted";
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_SMARTLOCK_PAUSE));
    ASSERT_TRUE(Deliver(1));
    EXPECT_TRUE(CountDownVisible()) << "resumed at once";
}

TEST_F(SmartLockTest, APauseCancelsTheCountdownOnScreen)
{
    Start(kAbsent);
    ASSERT_TRUE(Deliver(3));
    ASSERT_TRUE(CountDownVisible());
    Send(WM_FL_RELOADDATABASE); // waits for the countdown to go
    ASSERT_TRUE(Module().IsReloadPending());

    EXPECT_EQ(Pause(60), TRUE);
    EXPECT_FALSE(CountDownVisible());
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_COUNTDOWN));
    EXPECT_FALSE(Module().IsReloadPending());
    EXPECT_TRUE(Traced("Countdown cancelled: smart lock paused."));
    Tick(IDT_TIMER_COUNTDOWN, 3);
    EXPECT_TRUE(m_lock.actions.empty());
}

TEST_F(SmartLockTest, PauseUntilSignInEndsAtTheNextUnlockAndResumeEndsAnyPause)
{
    TrayStandIn tray(m_links.get());
    Start(kAbsent);
    // Newer than the module's tray, so a search by class would find it first.
    TrayStandIn stranger(nullptr);
    EXPECT_EQ(Pause(kSmartLockUntilSignIn), TRUE);
    EXPECT_EQ(PauseState(), kSmartLockPausedUntilSignIn);
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_SMARTLOCK_PAUSE));
    Advance(7 * 24 * 60 * kMinute);
    EXPECT_EQ(PauseState(), kSmartLockPausedUntilSignIn);
    ASSERT_NO_FATAL_FAILURE(SignIn());
    EXPECT_EQ(PauseState(), 0);
    EXPECT_EQ(tray.TakeNotices(), 2);

    EXPECT_EQ(Pause(5), TRUE);
    EXPECT_EQ(Pause(kSmartLockResume), TRUE);
    EXPECT_EQ(PauseState(), 0);
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_SMARTLOCK_PAUSE));
    EXPECT_EQ(tray.TakeNotices(), 2);
    EXPECT_EQ(Pause(kSmartLockResume), TRUE) << "nothing to resume";
    EXPECT_EQ(tray.TakeNotices(), 0);
    const WORD info = EVENTLOG_INFORMATION_TYPE;
    const std::vector<LoggedEvent> events = {{info, kEventPauseUntilSignIn, {}}, {info, kEventPauseEnded, {}},
                                             {info, kEventPauseTimed, {L"5"}},   {info, kEventPauseEnded, {}}};
    EXPECT_EQ(m_events.log->Take(), events);
    EXPECT_EQ(stranger.TakeNotices(), 0) << "another program's window was told";
}

TEST_F(SmartLockTest, APolicyAgainstPausingRefusesAPauseAndEndsOneRunning)
{
    TrayStandIn tray(m_links.get());
    Start(kAbsent);
    EXPECT_EQ(Pause(15), TRUE);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayAllowPause", 0);
    // At the next decision the pause ends and the countdown comes.
    ASSERT_TRUE(Deliver(3));
    EXPECT_EQ(PauseState(), 0);
    EXPECT_TRUE(CountDownVisible());
    EXPECT_TRUE(Traced("Smart lock pause ended: pausing is not allowed."));
    EXPECT_EQ(tray.TakeNotices(), 2);

    for (const WPARAM request : {WPARAM{15}, WPARAM{60}, static_cast<WPARAM>(kSmartLockUntilSignIn)})
        EXPECT_EQ(Pause(request), FALSE) << request;
    EXPECT_EQ(PauseState(), 0);
    EXPECT_TRUE(CountDownVisible());
    EXPECT_TRUE(Traced("Smart lock pause request 15 refused: pausing is not allowed."));
    EXPECT_EQ(Pause(kSmartLockResume), TRUE) << "resuming is always allowed";
}

// Set while the module runs, a policy's times and action count from its next
// decision, without a reload; removed, the preference's count again.
TEST_F(SmartLockTest, APolicyOnTimesAndActionCountsAtTheNextDecision)
{
    Start(kAbsent);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 6000);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 2000);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayLockMechanism", LOCK_MECHANISM_SCREEN_OFF);
    ASSERT_TRUE(Deliver(4));
    EXPECT_FALSE(CountDownVisible()) << "the policy's longer detect time";
    ASSERT_TRUE(Deliver(4));
    ASSERT_TRUE(CountDownVisible());
    Tick(IDT_TIMER_COUNTDOWN, 2);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"monitor off"});

    ResetLumoraRegistry();
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 3000);
    ASSERT_TRUE(Deliver(1));
    EXPECT_EQ(Countdown().Settings().nDetectTime, 2000);
    EXPECT_EQ(Countdown().Settings().nCountDownTime, 3000);
    EXPECT_EQ(Countdown().Settings().nLockMechanism, LOCK_MECHANISM_LOCK) << "the component's action again";
}

// Only the tray of the same service may pause the lock or ask about it: the
// same messages from another program (without the process's key) do nothing.
TEST_F(SmartLockTest, APauseFromAnotherProgramIsRefused)
{
    Start(kAbsent);
    for (const LPARAM key : {LPARAM{0}, InProcessMessageKey() + 1}) {
        EXPECT_EQ(Send(SMARTLOCK_PAUSE, kSmartLockUntilSignIn, key), FALSE);
        EXPECT_EQ(Send(SMARTLOCK_PAUSE, 60, key), FALSE);
        EXPECT_EQ(PauseState(), 0);
    }
    EXPECT_TRUE(m_events.log->Take().empty()) << "a refused pause is in the Event Log";
    EXPECT_EQ(Pause(60), TRUE);
    EXPECT_EQ(Send(SMARTLOCK_STATE, 0, 0), 0) << "another program learns nothing";
    EXPECT_EQ(Send(SMARTLOCK_PAUSE, kSmartLockResume, 0), FALSE);
    EXPECT_EQ(PauseState(), 60 * 60) << "another program resumed the lock";
}

// A request is its low 32 bits, as a 32-bit or a 64-bit sender gives it; a
// timed pause lasts at most a day, and a negative other than "until sign-in"
// pauses nothing.
TEST_F(SmartLockTest, APauseRequestIsItsLow32BitsAndLastsAtMostADay)
{
    Start(kAbsent);
    const struct {
        WPARAM request;
        LRESULT taken;
        LRESULT state; // PauseState after it
    } cases[] = {
        {WPARAM{24 * 60 + 1}, TRUE, 24 * 60 * 60},
        {WPARAM{0x7FFFFFFF}, TRUE, 24 * 60 * 60},
        {WPARAM{0xFFFFFFFF}, TRUE, kSmartLockPausedUntilSignIn}, // -1 from a 32-bit sender
        {WPARAM{0}, TRUE, 0},
        {(WPARAM{1} << 32) | 5, TRUE, 5 * 60},
        {static_cast<WPARAM>(-2), FALSE, 5 * 60},
        {WPARAM{0x80000000}, FALSE, 5 * 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Pause(c.request), c.taken);
        const LRESULT state = PauseState();
        if (c.state > 0) {
            // Counted down on the real clock meanwhile.
            EXPECT_LE(state, c.state);
            EXPECT_GT(state, c.state - 10);
        } else {
            EXPECT_EQ(state, c.state);
        }
    }
    EXPECT_EQ(Pause(24 * 60 + 1), TRUE);
    Advance(24 * 60 * kMinute);
    Tick(IDT_TIMER_SMARTLOCK_PAUSE);
    EXPECT_EQ(PauseState(), 0);
}

} // namespace
