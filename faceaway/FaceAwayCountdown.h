// The countdown of the face-away lock: on every face-monitoring event it
// moves the presence state machine, shows the countdown window once the face
// has been away for the detect time while the camera application runs,
// counts down once a second and finally performs the lock action and sends
// the usage event; a returning face cancels it a second later. Whether a
// countdown runs is kept here, never read from its window: any program can
// hide that window (its title is public), and the count goes on regardless.
// Everything runs on the module's thread; its timers are the module window's.
#pragma once

#include "common/EventLog.h"
#include "faceaway/CountdownGate.h"
#include "faceaway/DimOverlay.h"
#include "faceaway/FaceAwayWindow.h"
#include "faceaway/FaceLoginSession.h"
#include "faceaway/LockActions.h"
#include "framework/Handles.h"
#include "framework/Window.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class CTELOWrapper;

// The usage event of a completed countdown, sent with an empty value.
inline constexpr wchar_t kUsageEvent[] = L"Std_FaceOut_Succeed";

inline constexpr Gdiplus::ARGB kFrameColorNoFace = 0xFFFF0000;
inline constexpr Gdiplus::ARGB kFrameColorFace = 0xFF4F81BD;

// The video area inside the countdown window: x, y, width, height.
inline constexpr RECT kCountDownVideoArea = {20, 62, 271, 204};

// The camera application runs, in this or another session.
BOOL IsGraphRunningInOtherSession();

class CFaceAwayCountdown {
public:
    // timerWindow: the module window, whose timers drive the countdown.
    // monitor: told of presence changes. lockActions: what a finished
    // countdown does to the machine. gate: whether a countdown may start.
    // All four outlive the countdown. events: where a lock action is recorded.
    CFaceAwayCountdown(const fw::Window& timerWindow, IFaceMonitorControl& monitor, ILockActions& lockActions,
                       CCountdownGate& gate, CServiceEvents events = {});
    ~CFaceAwayCountdown();
    CFaceAwayCountdown(const CFaceAwayCountdown&) = delete;
    CFaceAwayCountdown& operator=(const CFaceAwayCountdown&) = delete;

    // The countdown window, hidden, centred at the top of the desktop.
    HRESULT CreateFaceAwayWindow();
    void DestroyWindow();
    HWND WindowHandle() const noexcept { return m_wndFaceAway.GetSafeHwnd(); }
    // What the window shows; it is passive and only this writes to it.
    const CFaceAwayWindow& Window() const noexcept { return m_wndFaceAway; }
    // The video area (kCountDownVideoArea) at the window's dpi.
    RECT VideoArea() const noexcept;
    // Called after the window moved to a screen of another dpi.
    void SetDpiChangedHandler(std::function<void()> handler);
    bool IsShown() const noexcept { return ::IsWindowVisible(WindowHandle()) != FALSE; }
    // A countdown counts: from its start to zero or its end without a lock,
    // whether or not its window is on screen.
    bool IsRunning() const noexcept { return m_bRunning; }

    // One face-monitoring event.
    void CheckFaceAwayStatus(LONGLONG llContinueTime, long lHasFace);
    // Starts the countdown and shows it, or ends it and hides it; TRUE when
    // it already ran, or did not.
    BOOL ShowWindow(BOOL bShow);
    void OnCountDownTimer();
    void OnFaceBackTimer();
    // Ends a running countdown without a lock and hides it (the session
    // locked or ended, a reload); the next event without a face starts a new absence.
    void StopIfRunning();
    // Ends a running countdown without a lock, as a returning face does but
    // at once (reason is traced); the absence goes on. TRUE when one ran.
    BOOL Cancel(const wchar_t* reason);
    // With FaceAwayCancelOnInput, keyboard or mouse input since the countdown
    // was shown cancels it. TRUE when it did.
    BOOL CancelOnInput();
    // Forgets the absence and any countdown shown for it.
    void ResetPresence() noexcept;

    // With FaceAwayDimWhenAway the screens dim once the face has been away
    // for half the detect time; this takes the dimming away at once (reason
    // is traced).
    void Undim(const wchar_t* reason) noexcept;
    const CDimOverlay& Dimming() const noexcept { return m_dim; }
    // The screen went off (the screen-off action, a monitor power-off while
    // the session is unlocked) or came back on. With FaceAwayWakeOnReturn a
    // returning face turns it on again.
    void SetScreenOff(bool off) noexcept { m_bScreenOff = off; }
    bool IsScreenOff() const noexcept { return m_bScreenOff; }

    int MonitorState() const noexcept { return m_nMonitorState; }
    LONGLONG AwayStart() const noexcept { return m_llAwayStart; }
    // A countdown was shown for the current absence.
    BOOL IsCountingDown() const noexcept { return m_bCountDown; }

    // What applies: the component's times and action, each replaced by a
    // policy or preference that has one.
    const FaceAwaySettings& Settings() const noexcept { return m_settings; }
    // What the component gave.
    void SetSettings(const FaceAwaySettings& settings) noexcept { m_component = m_settings = settings; }
    // The registry overrides what the component gave; a switch to the
    // workstation lock ends here.
    void LoadRegSetting();
    // The registry again, at each decision: a policy changed meanwhile counts
    // from the next event on. Traced when something changed.
    void RefreshRegSetting();
    // Makes the lock action the workstation lock until the next reload;
    // FALSE when it already was.
    BOOL ChangeToLockMode() noexcept;

    // Usage events once a countdown has run out; from below programFolder.
    void StartTelemetry(const std::wstring& programFolder);
    bool HasTelemetry() const noexcept { return static_cast<bool>(m_pTELOWrapper); }
    BOOL LogAPEvent();

    // "SetSuspendState" of "powrprof.dll" from the system folder, null where
    // it is missing; replaceable, so a machine without it can be tried.
    PFN_SetSuspendState SuspendExport() const noexcept { return m_pfnSetSuspendState; }
    void SetSuspendExport(PFN_SetSuspendState pfn) noexcept { m_pfnSetSuspendState = pfn; }
    // Lets the telemetry and power libraries go.
    void ReleaseLibraries() noexcept;

private:
    void LockMachine();
    // The Event Log entry of the action a finished countdown carries out.
    void ReportAction(int nMechanism) const noexcept;
    void SetSuspendState(int nMechanism);
    void Repaint();
    void SetFrame(Gdiplus::ARGB color);
    void StopCountDown();
    // Dims when the absence is half the detect time old and a countdown could come.
    void DimIfAwayLongEnough(LONGLONG llContinueTime);
    // The face is back: a screen that went off is turned on as input would.
    void WakeScreen();
    HWND TimerWindow() const noexcept { return m_timerWindow.GetSafeHwnd(); }

    const fw::Window& m_timerWindow;
    IFaceMonitorControl& m_monitor;
    ILockActions& m_lockActions;
    CCountdownGate& m_gate;
    const CServiceEvents m_events;
    CFaceAwayWindow m_wndFaceAway;
    FaceAwaySettings RegistrySettings() const;
    void TraceTimes() const;

    FaceAwaySettings m_component;
    FaceAwaySettings m_settings;
    bool m_bLockModeForced = false;
    int m_nMonitorState = 0;
    LONGLONG m_llAwayStart = 0;
    // How long the face had been away when the running countdown began (ms).
    LONGLONG m_llAwayAtCountdown = 0;
    BOOL m_bCountDown = FALSE;
    bool m_bRunning = false;
    int m_nTimerCount = 0;
    int m_nCountdownLength = 0; // seconds, as the running countdown began
    CDimOverlay m_dim;
    bool m_bScreenOff = false;
    std::unique_ptr<CTELOWrapper> m_pTELOWrapper;
    fw::UniqueModule m_hPowrProf;
    PFN_SetSuspendState m_pfnSetSuspendState = nullptr;
};
