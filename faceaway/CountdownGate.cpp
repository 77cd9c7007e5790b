/*
 * Decides whether a face-away countdown may start, and keeps the pause set from the tray. Hold
 * checks pause, sign-in grace, recent input and presenting in that order and returns the first
 * that applies. Check and AllowsDimming both go through it, and the settings are read again at
 * each call. The pause has three states (none, timed, until sign-in) and changes only through
 * SetPause, which kills or rearms the pause timer, records the event and calls pauseChanged. A
 * timed pause ends late rather than early: IsPaused, PauseState or the timer ends it once its end
 * has passed. Every clock reading comes from CSmartLockSignals, so a test can move time.
 */
#include "CountdownGate.h"

#include "common/Messages.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayTrace.h"
#include "faceaway/FaceAwayWindowRouter.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr ULONGLONG kMsPerSecond = 1000;
constexpr ULONGLONG kMsPerMinute = 60 * kMsPerSecond;

// True for the shell's own window, the desktop window, or a window whose class is one of the three
// shell classes, compared without case. A class name that cannot be read counts as not the shell.
bool IsShellWindow(HWND window) noexcept
{
    if (window == ::GetShellWindow() || window == ::GetDesktopWindow())
        return true;
    wchar_t className[32] = {};
    if (!::GetClassNameW(window, className, static_cast<int>(std::size(className))))
        return false;
    for (const wchar_t* shell : {L"Progman", L"WorkerW", L"Shell_TrayWnd"}) {
        if (::lstrcmpiW(className, shell) == 0)
            return true;
    }
    return false;
}

} // namespace

// Any nonzero number turns a flag on. The grace is cut down here, so a value of 7200 becomes 3600.
SmartLockSettings ReadSmartLockSettings() noexcept
{
    SmartLockSettings settings;
    const CSettingsReader& reader = SettingsReader();
    settings.bCancelOnInput = reader.Number(setting::FaceAwayCancelOnInput) != 0;
    settings.bQuietWhenPresenting = reader.Number(setting::FaceAwayQuietWhenPresenting) != 0;
    settings.dwRelockGraceSeconds = std::min(reader.Number(setting::FaceAwayRelockGraceSeconds), kMaxRelockGraceSeconds);
    settings.bAllowPause = reader.Number(setting::FaceAwayAllowPause) != 0;
    return settings;
}

ULONGLONG CSmartLockSignals::Now() const noexcept
{
    return ::GetTickCount64();
}

BOOL CSmartLockSignals::LastInputTick(DWORD& tick) const noexcept
{
    LASTINPUTINFO info = {};
    info.cbSize = sizeof(info);
    if (!::GetLastInputInfo(&info))
        return FALSE;
    tick = info.dwTime;
    return TRUE;
}

// A failed query gives the state that holds nothing back, so a failure never counts as presenting.
QUERY_USER_NOTIFICATION_STATE CSmartLockSignals::NotificationState() const noexcept
{
    QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
    if (FAILED(::SHQueryUserNotificationState(&state)))
        return QUNS_ACCEPTS_NOTIFICATIONS;
    return state;
}

// A function-local static, made on the first call and shared by every caller.
CSmartLockSignals& SystemSmartLockSignals() noexcept
{
    static CSmartLockSignals signals;
    return signals;
}

// Full screen means the client area, mapped to screen coordinates, covers the whole rectangle of
// the monitor that holds the window.
bool IsFullScreenWindow(HWND window) noexcept
{
    if (!window || !::IsWindowVisible(window) || ::IsIconic(window) || IsShellWindow(window))
        return false;
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    // Both caption bits, or a sizing frame, mark an ordinary window, whatever its size.
    if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME))
        return false;
    // A window on no monitor gives null and counts as not full screen.
    const HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    RECT client = {};
    if (!monitor || !::GetMonitorInfoW(monitor, &info) || !::GetClientRect(window, &client))
        return false;
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const RECT& screen = info.rcMonitor;
    // On a 1920x1080 monitor at the origin, a client area from (0,0) to (1920,1080) or beyond
    // passes. One pixel short on any side fails.
    return client.left <= screen.left && client.top <= screen.top && client.right >= screen.right &&
           client.bottom >= screen.bottom;
}

const wchar_t* CountdownHoldName(CountdownHold hold) noexcept
{
    switch (hold) {
    case CountdownHold::Paused: return L"paused";
    case CountdownHold::Grace: return L"just signed in";
    case CountdownHold::Input: return L"keyboard or mouse in use";
    case CountdownHold::Presenting: return L"presenting or full screen";
    case CountdownHold::None: break;
    }
    // None, and any value outside the enum, gives "nothing".
    return L"nothing";
}

CCountdownGate::CCountdownGate(const fw::Window& timerWindow, CSmartLockSignals& signals,
                               std::function<void()> pauseChanged, CServiceEvents events) noexcept
    : m_timerWindow(timerWindow), m_signals(signals), m_pauseChanged(std::move(pauseChanged)),
      m_events(std::move(events))
{
}

// The order decides what is reported. A paused lock says Paused even during the grace or while
// input is coming in.
CountdownHold CCountdownGate::Hold(LONGLONG llInputTime, bool inputCounts)
{
    const SmartLockSettings settings = ReadSmartLockSettings();
    const ULONGLONG now = m_signals.Now();
    if (IsPaused())
        return CountdownHold::Paused;
    // m_bSignedIn stays false until the first OnSignIn, so there is no grace before a sign-in.
    // With a grace of 300 s, a sign-in at 10,000 ms and now at 250,000 ms, 240,000 is less than
    // 300,000, so the result is Grace.
    if (m_bSignedIn && now - m_ullSignInAt < settings.dwRelockGraceSeconds * kMsPerSecond)
        return CountdownHold::Grace;
    // inputCounts lets AllowsDimming test for input even when FaceAwayCancelOnInput is off.
    if ((inputCounts || settings.bCancelOnInput) && InputWithin(llInputTime))
        return CountdownHold::Input;
    if (settings.bQuietWhenPresenting) {
        const QUERY_USER_NOTIFICATION_STATE state = m_signals.NotificationState();
        // The foreground window is tested too, so a full-screen program counts even when the shell
        // reports that it accepts notifications.
        if (state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE ||
            IsFullScreenWindow(::GetForegroundWindow()))
            return CountdownHold::Presenting;
    }
    return CountdownHold::None;
}

bool CCountdownGate::AllowsDimming(LONGLONG llQuietTime)
{
    return Hold(llQuietTime, true) == CountdownHold::None;
}

CountdownHold CCountdownGate::Check(LONGLONG llDetectTime)
{
    // Pausing was taken away while a pause held the lock: it ends now.
    if (!ReadSmartLockSettings().bAllowPause && m_pause != PauseKind::None) {
        FaceAwayTrace(L"Smart lock pause ended: pausing is not allowed.");
        SetPause(PauseKind::None, 0);
    }
    // false: input holds the countdown back only when FaceAwayCancelOnInput is on.
    const CountdownHold hold = Hold(llDetectTime, false);
    // Once a second while the face is away: only a change is worth a line.
    if (hold != m_lastHold && hold != CountdownHold::None)
        FaceAwayTrace(L"Countdown held back: %s.", CountdownHoldName(hold));
    // None is stored as well, so a hold that ends and comes back is traced again.
    m_lastHold = hold;
    return hold;
}

bool CCountdownGate::InputWithin(LONGLONG llMilliseconds) const
{
    DWORD lastInput = 0;
    if (!m_signals.LastInputTick(lastInput))
        return false;
    // The clock after the input's time; unsigned, so right across GetTickCount's wrap.
    const DWORD idle = static_cast<DWORD>(m_signals.Now()) - lastInput;
    // Example across the wrap: the low 32 bits of now are 0x100 and the last input was at
    // 0xFFFFFF00, so idle is 0x200 = 512 ms. When the input time cannot be read, no input counts.
    return static_cast<LONGLONG>(idle) < llMilliseconds;
}

void CCountdownGate::OnCountdownShown()
{
    // The input tick at show time is the baseline. Because of the short circuit, with the setting
    // off the tick is not read and the watch stays off.
    m_bWatchInput = ReadSmartLockSettings().bCancelOnInput && m_signals.LastInputTick(m_dwInputAtShow);
}

bool CCountdownGate::TakeInputDuringCountdown()
{
    DWORD lastInput = 0;
    // Any change in the tick since the show counts as input. Clearing the watch reports it once,
    // until the next OnCountdownShown.
    if (!m_bWatchInput || !m_signals.LastInputTick(lastInput) || lastInput == m_dwInputAtShow)
        return false;
    m_bWatchInput = false;
    return true;
}

// Each sign-in restarts the grace. A timed pause keeps running; only a pause until sign-in ends.
void CCountdownGate::OnSignIn()
{
    m_bSignedIn = true;
    m_ullSignInAt = m_signals.Now();
    if (m_pause == PauseKind::UntilSignIn)
        SetPause(PauseKind::None, 0);
}

BOOL CCountdownGate::Pause(WPARAM request)
{
    // A 32-bit sender's -1 arrives as 0xFFFFFFFF: read the request as it was sent.
    const LONG value = static_cast<LONG>(static_cast<DWORD>(request));
    // Resume is tested before the setting, so a pause can always be ended even when pausing is not
    // allowed.
    if (value == static_cast<LONG>(kSmartLockResume)) {
        if (m_pause != PauseKind::None)
            SetPause(PauseKind::None, 0);
    } else if (!ReadSmartLockSettings().bAllowPause) {
        FaceAwayTrace(L"Smart lock pause request %ld refused: pausing is not allowed.", value);
        return FALSE;
    } else if (value == static_cast<LONG>(kSmartLockUntilSignIn)) {
        SetPause(PauseKind::UntilSignIn, 0);
    } else if (value > 0) {
        // For example, 2000 becomes min(2000, 1440) = 1440 minutes, so the pause ends 86,400,000
        // ms from now.
        const ULONGLONG minutes = std::min(static_cast<DWORD>(value), kSmartLockMaxPauseMinutes);
        SetPause(PauseKind::Timed, m_signals.Now() + minutes * kMsPerMinute);
    } else {
        FaceAwayTrace(L"Smart lock pause request %ld refused.", value);
        return FALSE;
    }
    return TRUE;
}

LRESULT CCountdownGate::PauseState()
{
    // Expiring first means a pause whose end has passed answers 0, and the subtraction below
    // cannot go below zero.
    ExpirePause();
    switch (m_pause) {
    case PauseKind::UntilSignIn:
        return kSmartLockPausedUntilSignIn;
    case PauseKind::Timed:
        // Rounded up: 1 ms left answers 1 second, and 60,000 ms answers 60.
        return static_cast<LRESULT>((m_ullPauseEnd - m_signals.Now() + kMsPerSecond - 1) / kMsPerSecond);
    case PauseKind::None:
        break;
    }
    return 0;
}

bool CCountdownGate::IsPaused()
{
    ExpirePause();
    return m_pause != PauseKind::None;
}

// A WM_TIMER timer repeats, so it is killed first and, if the pause still holds, set again for
// just the time that is left. At most a day is left, which fits in UINT.
void CCountdownGate::OnPauseTimer()
{
    ::KillTimer(TimerWindow(), IDT_TIMER_SMARTLOCK_PAUSE);
    ExpirePause();
    // A timer may come early or the clock may have been set back: wait on.
    if (m_pause == PauseKind::Timed)
        ::SetTimer(TimerWindow(), IDT_TIMER_SMARTLOCK_PAUSE, static_cast<UINT>(m_ullPauseEnd - m_signals.Now()),
                   nullptr);
}

void CCountdownGate::ExpirePause()
{
    // >= ends the pause at its exact end time as well.
    if (m_pause == PauseKind::Timed && m_signals.Now() >= m_ullPauseEnd)
        SetPause(PauseKind::None, 0);
}

// Every change of state goes through here. The timer is killed each time, so a timed pause that is
// replaced leaves no old timer behind.
void CCountdownGate::SetPause(PauseKind kind, ULONGLONG ullEnd)
{
    m_pause = kind;
    m_ullPauseEnd = ullEnd;
    ::KillTimer(TimerWindow(), IDT_TIMER_SMARTLOCK_PAUSE);
    switch (kind) {
    case PauseKind::None:
        FaceAwayTrace(L"Smart lock resumed.");
        m_events.PauseEnded();
        break;
    case PauseKind::UntilSignIn:
        FaceAwayTrace(L"Smart lock paused until the next sign-in.");
        m_events.PauseUntilSignIn();
        break;
    case PauseKind::Timed: {
        const ULONGLONG left = ullEnd - m_signals.Now();
        // Rounded up as the state is answered: a clock that moved on by a
        // millisecond since the request must not make 15 minutes 899 seconds.
        FaceAwayTrace(L"Smart lock paused for %u seconds.",
                      static_cast<unsigned>((left + kMsPerSecond - 1) / kMsPerSecond));
        ::SetTimer(TimerWindow(), IDT_TIMER_SMARTLOCK_PAUSE, static_cast<UINT>(left), nullptr);
        // The minutes are rounded up: 899,999 ms left gives (899,999 + 59,999) / 60,000 = 15.
        m_events.PauseBegan(static_cast<DWORD>((left + kMsPerMinute - 1) / kMsPerMinute));
        break;
    }
    }
    // The callback is optional; it is empty when none was given.
    if (m_pauseChanged)
        m_pauseChanged();
}
