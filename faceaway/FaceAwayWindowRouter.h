// The face-away module's hidden window "LMR10_FaceAway": its names, the
// messages and timers it takes, and the router that turns each message into
// one call on the module. The router decides nothing: which message means
// what is all it knows.
#pragma once

#include "framework/Window.h"
#include "module/ModuleTable.h"

#include <windows.h>

inline constexpr const wchar_t* kFaceAwayModuleClass = kFaceAwayModule.windowClass;
inline constexpr wchar_t kFaceAwayModuleTitle[] = L"LMR FaceAway";

// KSCATEGORY_CAPTURE {65E8773D-8F56-11D0-A3B9-00A0C9223196}: video capture devices.
inline constexpr GUID kCaptureCategory = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Timers of the module window.
enum : UINT_PTR {
    IDT_TIMER_COUNTDOWN = 1,  // 1000 ms: one second of the countdown
    IDT_TIMER_FACEBACK = 2,   // 1000 ms once: the face came back, cancel the countdown
    IDT_TIMER_SPEEDUP = 3,    // 30000 ms once: pre-start the camera application
    IDT_TIMER_UNLOCKWAIT = 4, // 1000 ms until the camera application runs after an unlock
    IDT_TIMER_SMARTLOCK_PAUSE = 5, // once, when a pause from the tray is over
};

// Commands other programs send to the module window.
enum : UINT {
    WM_FL_CHANGETOLOCKMODE = 0x07EE,
    WM_FL_RELOADSETTINGS = 0x07EF,
    WM_FL_RELOADDATABASE = 0x0BD1,
};
inline constexpr ULONG_PTR FL_COPYDATA_DISABLEFACEAWAY = 0x3006;

// What the module window's messages ask of the module, on its own thread.
class IFaceAwayWindowEvents {
public:
    virtual void OnWindowCreated(HWND hWnd) = 0;
    // WM_CLOSE: the module tears its window down and ends.
    virtual void OnCloseRequest() = 0;
    virtual void OnSessionEnd() = 0;
    virtual void OnDisableCommand() = 0;
    virtual void OnCountDownTimer() = 0;
    virtual void OnFaceBackTimer() = 0;
    virtual void OnSpeedUpTimer() = 0;
    virtual void OnUnlockWaitTimer() = 0;
    virtual void OnPauseTimer() = 0;
    // A capture device went away; devicePath is valid during the call only.
    virtual void OnCaptureDeviceRemoved(const wchar_t* devicePath) = 0;
    virtual void OnConsoleConnect() = 0;
    virtual void OnSessionLockOrDisconnect() = 0;
    virtual void OnSessionUnlockEvent() = 0;
    // SC_MONITORPOWER as broadcast when a monitor's power changes: lParam
    // -1 on, 1 low power, 2 off.
    virtual void OnMonitorPower(LPARAM state) = 0;
    // The result answers WM_FL_CHANGETOLOCKMODE.
    virtual LRESULT OnChangeToLockMode() = 0;
    virtual void OnReloadSettings() = 0;
    virtual void OnReloadDatabase() = 0;
    // The host installed the language library again.
    virtual void OnLanguageChanged() = 0;
    // SMARTLOCK_PAUSE and SMARTLOCK_STATE (common/Messages.h); the results answer them.
    virtual LRESULT OnSmartLockPause(WPARAM request) = 0;
    virtual LRESULT OnSmartLockState() = 0;

protected:
    ~IFaceAwayWindowEvents() = default;
};

// Registers the module window's class; TRUE when it exists afterwards.
BOOL RegisterFaceAwayModuleClass() noexcept;

class CFaceAwayWindowRouter : public fw::Window {
public:
    explicit CFaceAwayWindowRouter(IFaceAwayWindowEvents& events) noexcept : m_events(events) {}

    // The hidden window; FALSE (last error kept) when it cannot be created.
    BOOL Create();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT Route(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void OnTimer(UINT_PTR id);
    void OnSessionChange(WPARAM code);

    IFaceAwayWindowEvents& m_events;
};

// The device name of a capture-interface removal, or null when the broadcast
// is anything else or does not hold a whole, terminated name within its size.
const wchar_t* RemovedCaptureDevice(WPARAM event, LPARAM data) noexcept;
