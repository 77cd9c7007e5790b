// The smart lock: whether a countdown may start now. A face away for the
// detect time is not always a user who left: one who types or moves the
// mouse, presents or watches full screen, has just signed in, or paused the
// lock from the tray is still there. Each of these holds a countdown back
// (the absence goes on being measured, so the countdown starts as soon as
// nothing holds it); input during a countdown cancels it. Every hold but the
// pause has a setting, and with the settings absent nothing is held.
#pragma once

#include "common/EventLog.h"
#include "framework/Window.h"

#include <windows.h>
#include <shellapi.h>

#include <functional>

// The longest grace after a sign-in, as the policy template allows it.
inline constexpr DWORD kMaxRelockGraceSeconds = 3600;

// The settings, read at each decision so that a change (the tray's check
// marks write the user values, an administrator a policy) counts at once.
// Policy first, then user value, then machine; the grace is cut to
// kMaxRelockGraceSeconds whichever hive gives it.
struct SmartLockSettings {
    BOOL bCancelOnInput = FALSE;
    BOOL bQuietWhenPresenting = FALSE;
    DWORD dwRelockGraceSeconds = 0;
    BOOL bAllowPause = TRUE; // FaceAwayAllowPause: 0 refuses a pause and ends one
};
SmartLockSettings ReadSmartLockSettings() noexcept;

// What the gate reads from the system. Tests move the clock and show the
// shell states Wine never reports; input and windows stay real.
class CSmartLockSignals {
public:
    virtual ~CSmartLockSignals() = default;
    // Milliseconds on GetTickCount64's clock; its low 32 bits are GetTickCount's.
    virtual ULONGLONG Now() const noexcept;
    // GetLastInputInfo: the GetTickCount time of the session's last keyboard or
    // mouse input. FALSE when the system cannot say.
    virtual BOOL LastInputTick(DWORD& tick) const noexcept;
    // SHQueryUserNotificationState; QUNS_ACCEPTS_NOTIFICATIONS when it fails.
    virtual QUERY_USER_NOTIFICATION_STATE NotificationState() const noexcept;
};
CSmartLockSignals& SystemSmartLockSignals() noexcept;

// A full-screen program's window: neither caption nor sizing frame, its
// client area over the whole of its monitor, and not the desktop or the
// taskbar (Progman, WorkerW, Shell_TrayWnd). A maximized window is none: on a
// monitor without a taskbar its frame merely reaches past the edges.
bool IsFullScreenWindow(HWND window) noexcept;

// Why no countdown starts now.
enum class CountdownHold {
    None,
    Paused,     // from the tray
    Grace,      // FaceAwayRelockGraceSeconds after a sign-in
    Input,      // FaceAwayCancelOnInput: input within the detect time
    Presenting, // FaceAwayQuietWhenPresenting
};
const wchar_t* CountdownHoldName(CountdownHold hold) noexcept;

// A timed pause lasts at most a day: a bad request must not pause for ever.
inline constexpr DWORD kSmartLockMaxPauseMinutes = 24 * 60;

class CCountdownGate {
public:
    // timerWindow: the module window, which runs the pause timer and takes
    // SMARTLOCK_PAUSE and SMARTLOCK_STATE. Both outlive the gate.
    // pauseChanged is called when a pause begins or ends; events records both.
    CCountdownGate(const fw::Window& timerWindow, CSmartLockSignals& signals,
                   std::function<void()> pauseChanged = {}, CServiceEvents events = {}) noexcept;

    // Whether a countdown may start after an absence of the detect time.
    // Traces the reason when it changes.
    CountdownHold Check(LONGLONG llDetectTime);
    // Whether the screens may dim now: nothing would hold a countdown back,
    // and there was no keyboard or mouse input within llQuietTime, whatever
    // FaceAwayCancelOnInput says (a user at the keyboard is not away). Traces nothing.
    bool AllowsDimming(LONGLONG llQuietTime);

    // The countdown window was shown: input from now on may cancel it.
    void OnCountdownShown();
    // FaceAwayCancelOnInput was on when the countdown was shown and input came
    // since. Reports one input once.
    bool TakeInputDuringCountdown();

    // The user signed in again (unlock, console connect): the grace starts and
    // a pause until sign-in ends.
    void OnSignIn();

    // SMARTLOCK_PAUSE: minutes, kSmartLockResume or kSmartLockUntilSignIn, in
    // the low 32 bits, as a sender of either width gives them. Minutes over a
    // day count as a day. FALSE for any other negative value: nothing changes.
    BOOL Pause(WPARAM request);
    // SMARTLOCK_STATE: seconds left (rounded up), kSmartLockPausedUntilSignIn, or 0.
    LRESULT PauseState();
    bool IsPaused();
    // The pause timer: a timed pause that is over ends; else it waits on.
    void OnPauseTimer();

private:
    enum class PauseKind { None, Timed, UntilSignIn };

    bool InputWithin(LONGLONG llMilliseconds) const;
    // What holds a countdown back now; input counts when inputCounts says so.
    CountdownHold Hold(LONGLONG llInputTime, bool inputCounts);
    void SetPause(PauseKind kind, ULONGLONG ullEnd);
    // Ends a timed pause whose time is up.
    void ExpirePause();
    HWND TimerWindow() const noexcept { return m_timerWindow.GetSafeHwnd(); }

    const fw::Window& m_timerWindow;
    CSmartLockSignals& m_signals;
    const std::function<void()> m_pauseChanged;
    const CServiceEvents m_events;
    PauseKind m_pause = PauseKind::None;
    ULONGLONG m_ullPauseEnd = 0;
    bool m_bSignedIn = false;
    ULONGLONG m_ullSignInAt = 0;
    bool m_bWatchInput = false;
    DWORD m_dwInputAtShow = 0;
    CountdownHold m_lastHold = CountdownHold::None;
};
