/*
 * Keeps the face-away module's hidden window and turns each of its messages into one call on
 * IFaceAwayWindowEvents. RegisterFaceAwayModuleClass must succeed before Create, whose CreateEx
 * runs the WM_CREATE case. WindowProc wraps Route, and any exception becomes a trace and a zero
 * result. Route refuses SMARTLOCK_PAUSE and SMARTLOCK_STATE from other processes before
 * dispatching them. Timers and session changes go through OnTimer and OnSessionChange.
 */
#include "FaceAwayWindowRouter.h"

#include "common/Messages.h"
#include "module/ModuleBase.h"
#include "faceaway/FaceAwayTrace.h"

#include <dbt.h>
#include <wtsapi32.h>

#include <cstddef>
#include <cwchar>

// Every check must pass before the name is trusted. The name is returned only when it has a
// terminator inside the size the broadcast claims for itself.
const wchar_t* RemovedCaptureDevice(WPARAM event, LPARAM data) noexcept
{
    if (event != DBT_DEVICEREMOVECOMPLETE || !data)
        return nullptr;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    constexpr DWORD kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The size must reach at least one wchar_t past the start of dbcc_name. It is checked before
    // the type is read as a device-interface record, so a short header of another type is never
    // read past its end.
    if (header->dbch_size < kNameOffset + sizeof(wchar_t) || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    if (!::IsEqualGUID(device->dbcc_classguid, kCaptureCategory))
        return nullptr;
    // The bytes after the name's offset, counted in characters: a dbch_size 10 bytes past
    // kNameOffset gives 5, and wmemchr looks for L'\0' only in those 5.
    const size_t maxChars = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
    return ::wmemchr(device->dbcc_name, L'\0', maxChars) ? device->dbcc_name : nullptr;
}

BOOL RegisterFaceAwayModuleClass() noexcept
{
    fw::WindowClass moduleClass;
    moduleClass.name = kFaceAwayModuleClass;
    moduleClass.style = CS_HREDRAW | CS_VREDRAW;
    moduleClass.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    moduleClass.windowExtra = 8;
    return fw::RegisterWindowClass(moduleClass);
}

BOOL CFaceAwayWindowRouter::Create()
{
    // WS_EX_TOOLWINDOW keeps it off the taskbar, and without WS_VISIBLE the window is never shown.
    // It serves only as a target for messages and timers.
    return CreateEx(WS_EX_TOOLWINDOW, kFaceAwayModuleClass, kFaceAwayModuleTitle, WS_POPUP, CW_USEDEFAULT, 0,
                    CW_USEDEFAULT, 0, nullptr, nullptr, nullptr);
}

LRESULT CFaceAwayWindowRouter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return Route(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the system's dispatcher; the module goes on.
        FaceAwayTrace(L"%S caught 0x%04X.", "CFaceAwayWindowRouter::WindowProc", message);
        return 0;
    }
}

LRESULT CFaceAwayWindowRouter::Route(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == FACEAWAY_COUNT_DOWN_EVENT)
        FaceAwayTrace(L"FACEAWAY_COUNT_DOWN_EVENT(Broadcast by LMRService)");
    // Registered numbers, known only at run time (0 when registration failed).
    // Only the tray of this service may pause the lock or ask about it.
    if (message && (message == SMARTLOCK_PAUSE || message == SMARTLOCK_STATE) && !IsInProcessMessage(lParam)) {
        FaceAwayTrace(L"%S, a smart lock message from another program refused.", "CFaceAwayWindowRouter::WindowProc");
        return 0;
    }
    if (message && message == SMARTLOCK_PAUSE)
        return m_events.OnSmartLockPause(wParam);
    if (message && message == SMARTLOCK_STATE)
        return m_events.OnSmartLockState();

    switch (message) {
    case WM_CREATE:
        m_events.OnWindowCreated(m_hWnd);
        return 1;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        m_events.OnCloseRequest();
        // DefaultProc is not called, so the window is not destroyed here.
        return 0;
    case kModuleLanguageChanged:
        m_events.OnLanguageChanged();
        return 0;
    case WM_ENDSESSION:
        FaceAwayTrace(L"WM_ENDSESSION occurred.");
        m_events.OnSessionEnd();
        return 0;
    case WM_COPYDATA: {
        // Only the code counts; the payload is never read.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->dwData == FL_COPYDATA_DISABLEFACEAWAY)
            m_events.OnDisableCommand();
        return 0;
    }
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_DEVICECHANGE:
        if (const wchar_t* const lost = RemovedCaptureDevice(wParam, lParam))
            m_events.OnCaptureDeviceRemoved(lost);
        return 0;
    case WM_WTSSESSION_CHANGE:
        OnSessionChange(wParam);
        return 0;
    case WM_SYSCOMMAND:
        // Seen on the way only: the command itself is the system's.
        if ((wParam & 0xFFF0) == SC_MONITORPOWER)
            m_events.OnMonitorPower(lParam);
        // Passed on so that the system still carries out the power change.
        return DefaultProc(message, wParam, lParam);
    case WM_FL_CHANGETOLOCKMODE:
        // The handler's result goes back to the sender as the message's answer.
        return m_events.OnChangeToLockMode();
    case WM_FL_RELOADSETTINGS:
        m_events.OnReloadSettings();
        return 0;
    case WM_FL_RELOADDATABASE:
        m_events.OnReloadDatabase();
        return 0;
    default:
        return DefaultProc(message, wParam, lParam);
    }
}

void CFaceAwayWindowRouter::OnTimer(UINT_PTR id)
{
    // A timer id not listed here is ignored.
    switch (id) {
    case IDT_TIMER_COUNTDOWN:
        m_events.OnCountDownTimer();
        break;
    case IDT_TIMER_FACEBACK:
        m_events.OnFaceBackTimer();
        break;
    case IDT_TIMER_SPEEDUP:
        m_events.OnSpeedUpTimer();
        break;
    case IDT_TIMER_UNLOCKWAIT:
        m_events.OnUnlockWaitTimer();
        break;
    case IDT_TIMER_SMARTLOCK_PAUSE:
        m_events.OnPauseTimer();
        break;
    default:
        break;
    }
}

void CFaceAwayWindowRouter::OnSessionChange(WPARAM code)
{
    // A console disconnect and a session lock call the same handler. Any other session change code
    // is ignored.
    switch (code) {
    case WTS_CONSOLE_CONNECT:
        FaceAwayTrace(L"WTS_CONSOLE_CONNECT occurred.");
        m_events.OnConsoleConnect();
        break;
    case WTS_CONSOLE_DISCONNECT:
        FaceAwayTrace(L"WTS_CONSOLE_DISCONNECT occurred.");
        m_events.OnSessionLockOrDisconnect();
        break;
    case WTS_SESSION_LOCK:
        FaceAwayTrace(L"WTS_SESSION_LOCK occurred.");
        m_events.OnSessionLockOrDisconnect();
        break;
    case WTS_SESSION_UNLOCK:
        FaceAwayTrace(L"WTS_SESSION_UNLOCK occurred.");
        m_events.OnSessionUnlockEvent();
        break;
    default:
        break;
    }
}
