/*
 * Runs the face-away countdown. CheckFaceAwayStatus gets each detection result, moves the presence
 * state on through AdvancePresence, and acts on the step it returns: frame colour, monitor policy,
 * dimming, and starting the countdown when the gate allows it. The countdown is a one-second timer
 * on the timer window. OnCountDownTimer counts its ticks, and at zero it hides the window,
 * performs the configured lock action and logs a usage event. m_bRunning says the window and timer
 * are live; m_bCountDown says a countdown is under way for the presence logic, and the two are
 * cleared at different points. Settings are read again at each check and before the lock.
 */
#include "FaceAwayCountdown.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "common/ProgramFolder.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayTrace.h"
#include "faceaway/FaceAwayWindowRouter.h"
#include "faceaway/PresenceState.h"
#include "telemetry/TELOWrapper.h"

#include <utility>

namespace {

constexpr RECT kCountDownRect = {0, 0, 311, 400};
constexpr DWORD kCountDownStyle = 0x82080000;  // WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU
constexpr DWORD kCountDownExStyle = 0x00000088; // WS_EX_TOPMOST | WS_EX_TOOLWINDOW
constexpr int kCountDownTop = 100;
// The frame 2 pixels around the video area.
const Gdiplus::Rect kVideoFrame(18, 60, 275, 208);
constexpr UINT kCountDownTickMs = 1000;
constexpr UINT kFaceBackMs = 1000;

} // namespace

// The answer comes from IsCameraAppRunning, given a mutex name formatted from the camera
// application's instance name.
BOOL IsGraphRunningInOtherSession()
{
    wchar_t mutexName[MAX_PATH] = {};
    FormatAppMutexName(mutexName, CameraAppInstanceName().c_str());
    return IsCameraAppRunning(mutexName);
}

CFaceAwayCountdown::CFaceAwayCountdown(const fw::Window& timerWindow, IFaceMonitorControl& monitor,
                                       ILockActions& lockActions, CCountdownGate& gate, CServiceEvents events)
    : m_timerWindow(timerWindow), m_monitor(monitor), m_lockActions(lockActions), m_gate(gate),
      m_events(std::move(events))
{
    // The overlay hides itself on input; this handler only writes the trace.
    m_dim.SetInputHandler([] { FaceAwayTrace(L"Dimming removed: %s.", L"keyboard or mouse input"); });
    // From the system folder only: a "powrprof.dll" anywhere else is not ours to run.
    m_hPowrProf = LoadSystemLibrary(L"powrprof.dll");
    // Without the library or its export the pointer stays null, and SetSuspendState below then
    // neither reports nor suspends.
    if (m_hPowrProf)
        m_pfnSetSuspendState = reinterpret_cast<PFN_SetSuspendState>(
            reinterpret_cast<void*>(::GetProcAddress(m_hPowrProf.get(), "SetSuspendState")));
}

CFaceAwayCountdown::~CFaceAwayCountdown()
{
    ReleaseLibraries();
}

void CFaceAwayCountdown::ReleaseLibraries() noexcept
{
    // The function pointer is cleared before its library is released, so it never points into
    // unloaded code.
    m_pfnSetSuspendState = nullptr;
    m_hPowrProf.reset();
    m_pTELOWrapper.reset();
}

// The window

HRESULT CFaceAwayCountdown::CreateFaceAwayWindow()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::CreateFaceAwayWindow");
    const HWND window =
        m_wndFaceAway.Create(nullptr, kCountDownRect, kFaceAwayCountDownWindowTitle, kCountDownStyle, kCountDownExStyle);
    // On failure the error code is returned and nothing is positioned.
    if (!window) {
        HRESULT hr = HRESULT_FROM_WIN32(::GetLastError());
        // No window is a failure even when the system left no error code.
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        FaceAwayTrace(L"Create face away window failed.");
        return hr;
    }
    FaceAwayTrace(L"Create face away window succeed.");

    // Centred at the top, at the size the window took for its screen's dpi.
    RECT desktop = {};
    RECT own = {};
    // The desktop window's rectangle is the primary monitor. With a width of 1920 and a window of
    // 311, x = (1920 - 311) / 2 = 804.
    if (::GetWindowRect(::GetDesktopWindow(), &desktop) && ::GetWindowRect(window, &own)) {
        const int x = (desktop.right - desktop.left - (own.right - own.left)) / 2;
        // Hidden, it must not take the foreground from the user's window.
        ::SetWindowPos(window, nullptr, x, m_wndFaceAway.Scaled(kCountDownTop), 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_wndFaceAway.SetFrameRect(kVideoFrame);
    m_wndFaceAway.SetFrameColor(kFrameColorNoFace);
    m_wndFaceAway.ShowFrame(true);
    Repaint();
    return S_OK;
}

// Each edge is scaled to the window's dpi, like the window itself.
RECT CFaceAwayCountdown::VideoArea() const noexcept
{
    const RECT& area = kCountDownVideoArea;
    return {m_wndFaceAway.Scaled(area.left), m_wndFaceAway.Scaled(area.top), m_wndFaceAway.Scaled(area.right),
            m_wndFaceAway.Scaled(area.bottom)};
}

void CFaceAwayCountdown::SetDpiChangedHandler(std::function<void()> handler)
{
    m_wndFaceAway.SetDpiChangedHandler(std::move(handler));
}

// m_bRunning is cleared and the timer killed, so a tick still queued for the timer window does not
// lock after the window is gone.
void CFaceAwayCountdown::DestroyWindow()
{
    Undim(L"the module ends");
    m_dim.DestroyWindow();
    m_bRunning = false;
    ::KillTimer(TimerWindow(), IDT_TIMER_COUNTDOWN);
    m_wndFaceAway.DestroyWindow();
}

// Erased and painted at once rather than at the next WM_PAINT.
void CFaceAwayCountdown::Repaint()
{
    const HWND window = WindowHandle();
    ::InvalidateRect(window, nullptr, TRUE);
    ::UpdateWindow(window);
}

void CFaceAwayCountdown::SetFrame(Gdiplus::ARGB color)
{
    m_wndFaceAway.ShowFrame(true);
    m_wndFaceAway.SetFrameColor(color);
    Repaint();
}

// m_bCountDown is left as it is; each caller decides about it.
void CFaceAwayCountdown::StopCountDown()
{
    Undim(L"the countdown ended");
    m_bRunning = false;
    ::KillTimer(TimerWindow(), IDT_TIMER_COUNTDOWN);
    ::ShowWindow(WindowHandle(), SW_HIDE);
}

void CFaceAwayCountdown::StopIfRunning()
{
    if (m_bRunning)
        StopCountDown();
    // Dimming can begin before any countdown, so it is removed even when none ran.
    Undim(L"monitoring stopped");
}

BOOL CFaceAwayCountdown::Cancel(const wchar_t* reason)
{
    // With no countdown running, nothing changes.
    if (!m_bRunning)
        return FALSE;
    FaceAwayTrace(L"Countdown cancelled: %s.", reason);
    StopCountDown();
    m_bCountDown = FALSE;
    SetFrame(kFrameColorNoFace);
    return TRUE;
}

BOOL CFaceAwayCountdown::CancelOnInput()
{
    // The gate is asked last, so the input is taken only while a countdown runs.
    if (!m_bCountDown || !m_bRunning || !m_gate.TakeInputDuringCountdown())
        return FALSE;
    return Cancel(L"keyboard or mouse input");
}

void CFaceAwayCountdown::ResetPresence() noexcept
{
    Undim(L"the absence is forgotten");
    m_bCountDown = FALSE;
    m_llAwayStart = 0;
    // Back to the starting state, with no absence measured.
    m_nMonitorState = 0;
}

void CFaceAwayCountdown::Undim(const wchar_t* reason) noexcept
{
    if (!m_dim.IsShown())
        return;
    m_dim.Hide();
    FaceAwayTrace(L"Dimming removed: %s.", reason);
}

void CFaceAwayCountdown::DimIfAwayLongEnough(LONGLONG llContinueTime)
{
    // Dims after half the detect time: with a detect time of 10,000 ms and an absence from 3,000,
    // dimming starts at 8,000.
    if (m_dim.IsShown() || m_nMonitorState != MONITOR_STATE_NO_FACE ||
        llContinueTime - m_llAwayStart < m_settings.nDetectTime / 2 ||
        !SettingsReader().Number(setting::FaceAwayDimWhenAway))
        return;
    // Only where a countdown could follow: the camera application runs and
    // nothing holds the lock back, input within half the detect time included.
    if (!IsGraphRunningInOtherSession() || !m_gate.AllowsDimming(m_settings.nDetectTime / 2))
        return;
    // Whether it could be drawn or not, the countdown comes as it would.
    if (m_dim.Show())
        m_dim.KeepBelow(WindowHandle());
}

void CFaceAwayCountdown::WakeScreen()
{
    // Only after a screen-off lock. The flag is cleared first, so a return wakes the screen at
    // most once, even when the setting is off.
    if (!m_bScreenOff)
        return;
    m_bScreenOff = false;
    if (!SettingsReader().Number(setting::FaceAwayWakeOnReturn))
        return;
    // As the system does for user input: the display is wanted, and a mouse
    // move by nothing counts as input.
    ::SetThreadExecutionState(ES_DISPLAY_REQUIRED);
    // All zero: a move of 0,0.
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    const UINT sent = ::SendInput(1, &input, sizeof(input));
    FaceAwayTrace(L"Screen turned on: the face is back (input %u).", sent);
}

// Presence

void CFaceAwayCountdown::CheckFaceAwayStatus(LONGLONG llContinueTime, long lHasFace)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::CheckFaceAwayStatus");
    // Read first, so the detect time in the event is the current one.
    RefreshRegSetting();
    const PresenceEvent event = {llContinueTime, lHasFace != 0, m_bCountDown, m_bRunning, m_settings.nDetectTime};
    const PresenceStep step = AdvancePresence(m_nMonitorState, m_llAwayStart, event);
    // The hint frame follows every result, whichever step comes.
    m_monitor.EnableDrawHintRectFrame(TRUE, event.bHasFace);

    switch (step) {
    case PresenceStep::FaceBack:
        Undim(L"the face is back");
        WakeScreen();
        SetFrame(kFrameColorFace);
        m_monitor.StartFaceMonitorByPolicy(FMP_NOFACE_TO_HASFACE);
        ::SetTimer(TimerWindow(), IDT_TIMER_FACEBACK, kFaceBackMs, nullptr);
        break;
    case PresenceStep::FaceGone: {
        // A face that came and went within the second must not cancel a countdown.
        ::KillTimer(TimerWindow(), IDT_TIMER_FACEBACK);
        SetFrame(kFrameColorNoFace);
        const HRESULT hr = m_monitor.StartFaceMonitorByPolicy(FMP_HASFACE_TO_NOFACE);
        if (FAILED(hr))
            FaceAwayTrace(L"StartFaceMonitorByPolicy with FMP_HASFACE_TO_NOFACE failed, error code: 0x%08x",
                          static_cast<unsigned>(hr));
        break;
    }
    case PresenceStep::CountDownOver:
        m_bCountDown = FALSE;
        break;
    case PresenceStep::LongEnough:
        // With the camera application not running, the absence starts again from now.
        if (!IsGraphRunningInOtherSession()) {
            m_llAwayStart = llContinueTime;
            break;
        }
        // Held back, the absence goes on: the countdown starts once nothing holds it.
        if (m_gate.Check(m_settings.nDetectTime) != CountdownHold::None)
            break;
        {
            ::PostMessageW(HWND_BROADCAST, FACEAWAY_COUNT_DOWN_EVENT, 0, 0);
            // The absence so far, kept for the usage event reported at the lock.
            m_llAwayAtCountdown = llContinueTime - m_llAwayStart;
            // Dimmed before the window shows; ShowWindow then puts the dimming below it.
            DimIfAwayLongEnough(llContinueTime);
            ShowWindow(TRUE);
            m_bCountDown = TRUE;
            const HRESULT hr = m_monitor.StartFaceMonitorByPolicy(FMP_COUNT_DOWN);
            if (FAILED(hr))
                FaceAwayTrace(L"StartFaceMonitorByPolicy with FMP_COUNT_DOWN failed, error code: 0x%08x",
                              static_cast<unsigned>(hr));
        }
        break;
    case PresenceStep::CountDownShowing:
    case PresenceStep::NotLongEnough:
        // Each result during an absence or a countdown may start the dimming.
        DimIfAwayLongEnough(llContinueTime);
        break;
    case PresenceStep::FaceStays:
        break;
    }
}

// The countdown

BOOL CFaceAwayCountdown::ShowWindow(BOOL bShow)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::ShowWindow");
    // Compared as truths. Asking for the state already held changes nothing and returns TRUE; a
    // change returns FALSE.
    if (!bShow == !m_bRunning) {
        if (bShow)
            FaceAwayTrace(L"%s", L"Face away window was already visible.");
        return TRUE;
    }
    if (bShow) {
        // A countdown shorter than a second still runs one tick: started at 0
        // the count would never come down to 0 and the lock would never happen.
        m_nTimerCount = m_settings.nCountDownTime / 1000;
        if (m_nTimerCount < 1)
            m_nTimerCount = 1;
        // The full length, kept for ReportAction.
        m_nCountdownLength = m_nTimerCount;
        m_wndFaceAway.SetCountDown(m_nTimerCount);
        Repaint();
        m_bRunning = true;
        ::SetTimer(TimerWindow(), IDT_TIMER_COUNTDOWN, kCountDownTickMs, nullptr);
        ::ShowWindow(WindowHandle(), SW_SHOWNORMAL);
        // The dimming stays below the countdown, which stays bright.
        m_dim.KeepBelow(WindowHandle());
        m_gate.OnCountdownShown();
    } else {
        StopCountDown();
    }
    return FALSE;
}

void CFaceAwayCountdown::OnCountDownTimer()
{
    // A tick already queued when the countdown ended must not lock.
    if (!m_bRunning)
        return;
    // With a length of 10, ticks 1 to 9 show 9 down to 1, and the tenth tick locks.
    --m_nTimerCount;
    if (m_nTimerCount != 0) {
        FaceAwayTrace(L"Current timer count: %ld", static_cast<long>(m_nTimerCount));
        m_wndFaceAway.SetCountDown(m_nTimerCount);
        // Hidden by another program: the countdown goes on, and back on screen.
        if (!IsShown()) {
            FaceAwayTrace(L"Countdown window was hidden: shown again.");
            ::ShowWindow(WindowHandle(), SW_SHOWNA);
            m_dim.KeepBelow(WindowHandle());
        }
        Repaint();
        return;
    }
    FaceAwayTrace(L"Kill IDT_TIMER_COUNTDOWN");
    StopCountDown();
    // The lock action comes before the telemetry event.
    LockMachine();
    LogAPEvent();
    // m_bCountDown stays set: the next event without a face starts a new absence.
}

void CFaceAwayCountdown::OnFaceBackTimer()
{
    ::KillTimer(TimerWindow(), IDT_TIMER_FACEBACK);
    // The face has stayed a whole second since FaceBack, so the countdown ends.
    if (m_bCountDown) {
        ShowWindow(FALSE);
        m_bCountDown = FALSE;
        SetFrame(kFrameColorNoFace);
    }
}

// Settings

FaceAwaySettings CFaceAwayCountdown::RegistrySettings() const
{
    // 0 or missing keeps the times the component gave.
    FaceAwaySettings settings = m_component;
    const CSettingsReader& reader = SettingsReader();
    // 0 or a missing value keeps the component's time.
    if (const DWORD countDown = reader.Number(setting::FaceAwayWndCountDownTime))
        settings.nCountDownTime = static_cast<int>(countDown);
    if (const DWORD detect = reader.Number(setting::FaceAwayDetectTime))
        settings.nDetectTime = static_cast<int>(detect);
    DWORD mechanism = 0;
    // A value above LOCK_MECHANISM_SCREEN_OFF, or a read that fails, keeps the component's
    // mechanism.
    if (reader.ReadNumber(setting::FaceAwayLockMechanism, mechanism) && mechanism <= LOCK_MECHANISM_SCREEN_OFF)
        settings.nLockMechanism = static_cast<int>(mechanism);
    // Forced lock mode wins over any registry value.
    if (m_bLockModeForced)
        settings.nLockMechanism = LOCK_MECHANISM_LOCK;
    return settings;
}

void CFaceAwayCountdown::TraceTimes() const
{
    FaceAwayTrace(L"FaceAwayWndCountDownTime: %d", m_settings.nCountDownTime);
    FaceAwayTrace(L"FaceAwayDetectTime: %d", m_settings.nDetectTime);
}

void CFaceAwayCountdown::LoadRegSetting()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::LoadRegSetting");
    // Only a full load clears the forced lock mode set by ChangeToLockMode.
    m_bLockModeForced = false;
    m_settings = RegistrySettings();
    TraceTimes();
}

void CFaceAwayCountdown::RefreshRegSetting()
{
    const FaceAwaySettings now = RegistrySettings();
    // m_settings is replaced and traced only when one of these three fields differs.
    if (now.nCountDownTime == m_settings.nCountDownTime && now.nDetectTime == m_settings.nDetectTime &&
        now.nLockMechanism == m_settings.nLockMechanism)
        return;
    m_settings = now;
    FaceAwayTrace(L"Settings changed, lock mechanism: %d", m_settings.nLockMechanism);
    TraceTimes();
}

BOOL CFaceAwayCountdown::ChangeToLockMode() noexcept
{
    // The force is kept even when the mode is already LOCK, so later registry reads cannot change
    // it.
    m_bLockModeForced = true;
    if (m_settings.nLockMechanism == LOCK_MECHANISM_LOCK)
        return FALSE;
    m_settings.nLockMechanism = LOCK_MECHANISM_LOCK;
    FaceAwayTrace(L"Change to LOCK mode.");
    return TRUE;
}

// The lock action and its usage event

void CFaceAwayCountdown::ReportAction(int nMechanism) const noexcept
{
    // Before the action: a computer going to sleep writes nothing after it.
    // The countdown ran its whole length, so the absence lasted that much longer.
    m_events.AbsenceAction(nMechanism, m_llAwayAtCountdown / 1000 + m_nCountdownLength, m_nCountdownLength);
}

void CFaceAwayCountdown::LockMachine()
{
    // Read again, so the action is the one set at the moment of the lock.
    RefreshRegSetting();
    switch (m_settings.nLockMechanism) {
    case LOCK_MECHANISM_LOCK:
        FaceAwayTrace(L"Lock Computer");
        ReportAction(LOCK_MECHANISM_LOCK);
        m_lockActions.LockWorkStation();
        break;
    case LOCK_MECHANISM_SCREEN_OFF:
        FaceAwayTrace(L"Screen off");
        ReportAction(LOCK_MECHANISM_SCREEN_OFF);
        m_lockActions.TurnMonitorOff();
        // Lets WakeScreen turn the screen on when the face comes back.
        m_bScreenOff = true;
        break;
    default:
        // Sleep, hibernate and any other mechanism value.
        SetSuspendState(m_settings.nLockMechanism);
        break;
    }
}

void CFaceAwayCountdown::SetSuspendState(int nMechanism)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::SetSuspendState");
    // Every mechanism other than hibernate sleeps.
    const BOOLEAN hibernate = nMechanism == LOCK_MECHANISM_HIBERNATE;
    FaceAwayTrace(hibernate ? L"S4:Hibernate" : L"S3:Sleep");
    // Without SetSuspendState, only the trace line is written and no action is reported.
    if (!m_pfnSetSuspendState)
        return;
    ReportAction(hibernate ? LOCK_MECHANISM_HIBERNATE : LOCK_MECHANISM_SLEEP);
    m_lockActions.SetSuspendState(m_pfnSetSuspendState, hibernate, TRUE, TRUE);
}

void CFaceAwayCountdown::StartTelemetry(const std::wstring& programFolder)
{
    // With an empty folder there is no telemetry, and LogAPEvent returns FALSE.
    if (!programFolder.empty())
        m_pTELOWrapper = std::make_unique<CTELOWrapper>(programFolder.c_str());
}

BOOL CFaceAwayCountdown::LogAPEvent()
{
    FaceAwayTrace(L"%S(Event Name = %s, Value = %s)", "CFaceAwayModule::LogAPEvent", kUsageEvent, L"");
    if (!m_pTELOWrapper)
        return FALSE;
    // Logged only when telemetry started and the EnableCEIP setting is nonzero.
    if (!SettingsReader().Number(setting::EnableCEIP))
        return FALSE;
    return m_pTELOWrapper->TELOLog(kUsageEvent, L"");
}
