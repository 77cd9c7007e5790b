/*
 * Keeps the virtual camera driver's device open and starts the camera application when some
 * program begins to use that device. InitInstance creates a hidden window and makes the first load
 * attempt. Every attempt goes through TryLoadDriver, and FollowLoadResult then chooses one of
 * three outcomes: nothing more, a wait for the running camera application to end, or a retry timer
 * whose period doubles. Two worker threads wait on the driver's events and the shared stop event,
 * and each hands the driver the other's event, so "in use" arms "freed" and "freed" arms "in use"
 * again. WM_CLOSE and the destructor stop the timer, the end wait and the threads before the
 * members go.
 */
#include "MirageModule.h"

#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "common/ProgramFolder.h"
#include "common/Settings.h"
#include "mirage/DevicePath.h"
#include "mirage/MirageTrace.h"

#include <objbase.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdio.h>
#include <utility>

namespace {

// Narrow strings, so every trace line formats them with %S.
constexpr char kCtorName[] = "CMirageModule::CMirageModule";
constexpr char kDtorName[] = "CMirageModule::~CMirageModule";
constexpr char kRunName[] = "CMirageModule::Run";
constexpr char kAbortName[] = "CMirageModule::Abort";
constexpr char kNotifyName[] = "CMirageModule::OnNotify";
constexpr char kInitName[] = "CMirageModule::InitInstance";
constexpr char kLoadName[] = "CMirageModule::LoadDriverFile";

// A Win32 failure as an HRESULT; a call that failed without saying why still fails.
HRESULT LastErrorResult() noexcept
{
    const DWORD error = ::GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Waits without a time-out, so the stop must already be signalled, as StopThreads does. Resetting
// the handle is what lets StartThread create a new thread later.
void JoinThread(fw::UniqueHandle& thread) noexcept
{
    if (thread) {
        ::WaitForSingleObject(thread.get(), INFINITE);
        thread.reset();
    }
}

} // namespace

// Delegates to the other constructor with the system driver and the program's own folder.
CMirageModule::CMirageModule(ModuleContext context)
    : CMirageModule(SystemMirageDriver(), GetProgramFolder(), std::move(context))
{
}

CMirageModule::CMirageModule(IMirageDriver& driver, const std::wstring& serviceFolder, ModuleContext context)
    : CModuleSkeleton(kMirageModule, std::move(context), &MirageTraceV), m_driver(driver)
{
    // Manual-reset and initially clear: one SetEvent wakes both watchers and stays set until
    // LoadDriverFile resets it before starting new threads.
    m_hStopEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));

    MirageTrace(L"%S Begin", kCtorName);
    // A marker left by an earlier run must not outlive it.
    DeleteSuspendStatusFile();

    // Zero-initialised, so any field ReadDriverConfig does not fill copies as an empty string;
    // lstrcpynW cuts each copy to MAX_PATH - 1 characters.
    DriverConfigValues settings = {};
    ReadDriverConfig(DriverConfigPath(serviceFolder).c_str(), settings);
    ::lstrcpynW(m_szDriverFriendlyName, settings.szDriverFriendlyName, MAX_PATH);
    ::lstrcpynW(m_szDriverGUID, settings.szDriverGUID, MAX_PATH);
    ::lstrcpynW(m_szAppPath, CameraAppPathIn(serviceFolder, settings.szAppExe).c_str(), MAX_PATH);
    // IsCameraAppRunning looks for this name to tell whether the application runs.
    FormatAppMutexName(m_szAppMutexName, settings.szInstanceName);

    fw::WindowClass windowClass;
    windowClass.name = kMirageWindowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // The Win32 convention for a system colour brush is the colour index plus one.
    windowClass.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.windowExtra = 8;
    // A failed registration is only traced, and the constructor still completes.
    if (!fw::RegisterWindowClass(windowClass))
        MirageTrace(L"%S - Register Mirage Window Class failed.", kCtorName);
    MirageTrace(L"%S End", kCtorName);
}

CMirageModule::~CMirageModule()
{
    MirageTrace(L"%S Begin", kDtorName);
    // Normally ended by WM_CLOSE; whatever still runs ends before the members go.
    m_appEndWait.Stop();
    // Joined before the driver closes and before the events the threads wait on are closed below.
    StopThreads();
    // Released before the device handle it was registered for.
    m_hDevNotify.reset();
    CloseDriver();
    MirageTrace(L"%S End", kDtorName);
    // Closed last: by now the driver handle is closed and no thread waits on these events.
    m_hFreedEvent.reset();
    m_hInUseEvent.reset();
}

// Maps the skeleton's steps to trace lines. Only RunEnd uses value, and only Caught uses function.
void CMirageModule::TraceStep(ModuleStep step, const char* function, BOOL value) const
{
    switch (step) {
    case ModuleStep::RunBegin:
        MirageTrace(L"%S Begin", kRunName);
        break;
    case ModuleStep::RunEnd:
        MirageTrace(L"%S End, return BOOL(%d)", kRunName, value ? 1 : 0);
        break;
    case ModuleStep::InitFailed:
        MirageTrace(L"%S - InitInstance() failed.", kRunName);
        break;
    case ModuleStep::StrayQuit:
        MirageTrace(L"%S - WM_QUIT ignored.", kRunName);
        break;
    case ModuleStep::AbortBegin:
        MirageTrace(L"%S Begin", kAbortName);
        break;
    case ModuleStep::AbortEnd:
        MirageTrace(L"%S End", kAbortName);
        break;
    case ModuleStep::Caught:
        MirageTrace(L"CMirageModule::%S - exception caught.", function);
        break;
    }
}

// Accepts every notification and does nothing besides tracing.
BOOL CMirageModule::OnNotify(WORD /*wCode*/, void* /*pData*/)
{
    MirageTrace(L"%S Begin", kNotifyName);
    MirageTrace(L"%S End, return BOOL(%d)", kNotifyName, 1);
    return TRUE;
}

BOOL CMirageModule::InitInstance()
{
    MirageTrace(L"%S Begin", kInitName);
    // The popup tool window stays hidden, and its title is the driver's identifier from the
    // settings.
    if (!m_window.CreateEx(WS_EX_TOOLWINDOW, kMirageWindowClass, m_szDriverGUID, WS_POPUP, CW_USEDEFAULT, 0,
                           CW_USEDEFAULT, 0, nullptr, nullptr, nullptr)) {
        MirageTrace(L"%S End, CreateWindow failed, return FALSE.", kInitName);
        return FALSE;
    }
    const HWND hWnd = m_window.GetSafeHwnd();
    AttachWindow(hWnd);
    ::ShowWindow(hWnd, SW_HIDE);
    ::UpdateWindow(hWnd);

    // Both events are auto-reset, so each signal releases one wait and then clears itself.
    m_hInUseEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hFreedEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));

    // The watcher's one job is starting the camera application; a missing
    // driver is not worth an entry (many machines have none), this is.
    if (::GetFileAttributesW(m_szAppPath) == INVALID_FILE_ATTRIBUTES)
        Context().events.CameraAppMissing(m_szAppPath);

    // The first attempt has no cause line. TRUE is returned even without a driver, because the
    // timer or the end wait carries on from here.
    FollowLoadResult(TryLoadDriver(nullptr));
    MirageTrace(L"%S End, return TRUE.", kInitName);
    return TRUE;
}

// Returns S_FALSE while the camera application runs, a failure HRESULT, or S_OK once the
// notifications are set and the threads have started.
HRESULT CMirageModule::LoadDriverFile()
{
    MirageTrace(L"%S Begin", kLoadName);
    if (IsCameraAppRunning(m_szAppMutexName)) {
        MirageTrace(L"%S End, OpenMutex failed, return S_FALSE.", kLoadName);
        return S_FALSE;
    }

    wchar_t devicePath[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    HRESULT hr = GetDevicePath(m_szDriverFriendlyName, devicePath, &length);
    // A handle that is already open is kept, so a repeat call only renews the registration, the
    // event hand-over and the threads.
    if (SUCCEEDED(hr) && m_hDriver == INVALID_HANDLE_VALUE) {
        const HANDLE device = m_driver.Open(devicePath);
        if (device == INVALID_HANDLE_VALUE)
            hr = E_HANDLE;
        else
            SetDriverHandle(device);
    }
    if (FAILED(hr)) {
        MirageTrace(L"%S End, return HRESULT(0x%08X)", kLoadName, static_cast<unsigned>(hr));
        return hr;
    }

    // The previous registration is dropped before one is made for the current handle.
    m_hDevNotify.reset();
    DEV_BROADCAST_HANDLE filter = {};
    filter.dbch_size = sizeof(filter);
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = m_hDriver;
    // Through this registration WM_DEVICECHANGE can deliver DBT_DEVICEQUERYREMOVE for this handle,
    // which OnDeviceChange matches.
    m_hDevNotify.reset(::RegisterDeviceNotificationW(m_window.GetSafeHwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    if (!m_hDevNotify) {
        hr = LastErrorResult();
        MirageTrace(L"%S - RegisterDeviceNotification failed.", kLoadName);
    } else if (FAILED(hr = SetInUseNotification())) {
        MirageTrace(L"%S - SetInUseNotification failed.", kLoadName);
        m_hDevNotify.reset();
    } else {
        MirageTrace(L"%S - succeeded.", kLoadName);
        // Cleared before the threads start, or WaitForDriverEvent would end at once.
        m_bStopThreads = FALSE;
        // Only ended threads have no handle, so no running thread misses a stop here.
        ::ResetEvent(m_hStopEvent.get());
        StartThread(m_hInUseThread, &DriverInUseProc, L"DriverInUseProc CreateThread failed, Err = 0x%x.\n");
        StartThread(m_hFreedThread, &DriverFreedProc, L"DriverFreedProc CreateThread failed, Err = 0x%x.\n");
    }

    // After a failure the device is closed, so the next attempt opens it anew.
    if (FAILED(hr)) {
        CloseDriver();
        MirageTrace(L"%S - failed.", kLoadName);
    }
    MirageTrace(L"%S End, return HRESULT(0x%08X)", kLoadName, static_cast<unsigned>(hr));
    return hr;
}

HRESULT CMirageModule::TryLoadDriver(const wchar_t* cause) noexcept
{
    std::vector<std::wstring> messages;
    HRESULT hr = S_OK;
    {
        // The hold gathers every trace line of this attempt on this thread. Take empties it, so
        // the hold's destructor writes nothing more.
        CMirageTraceHold hold;
        if (cause)
            MirageTrace(L"%s", cause);
        hr = LoadDriverFile();
        messages = hold.Take();
    }
    // Comparison starts after the cause line when there is one. S_FALSE counts as unsuccessful
    // here. Example: a failed timer attempt writes its lines and remembers those after the cause;
    // an identical next failure only raises the repeat count, which Flush later writes as a single
    // "repeated N times" line.
    m_loadLog.Write(messages, cause ? 1 : 0, hr == S_OK);
    return hr;
}

void CMirageModule::FollowLoadResult(HRESULT hr) noexcept
{
    // The end wait posts kCameraAppEndedMessage, which triggers the next attempt, so no timer is
    // needed. If the wait cannot start, the code falls through to the timer.
    if (hr == S_FALSE && m_appEndWait.Start(m_window.GetSafeHwnd())) {
        StopRetrying();
        return;
    }
    m_appEndWait.Stop();
    // The application in another session shows no window here: then the timer asks again.
    if (hr == S_OK)
        StopRetrying();
    else
        ScheduleRetry();
}

// Calling SetTimer again with the same identifier replaces the running timer's period. A failed
// call leaves m_retryTimerMs unchanged.
void CMirageModule::ScheduleRetry() noexcept
{
    if (::SetTimer(m_window.GetSafeHwnd(), TIMER_ID_CHECK_DRIVER_LOADED, m_retryPeriodMs, nullptr))
        m_retryTimerMs = m_retryPeriodMs;
}

void CMirageModule::StopRetrying() noexcept
{
    ::KillTimer(m_window.GetSafeHwnd(), TIMER_ID_CHECK_DRIVER_LOADED);
    // Zero marks "no timer", which RestartRetryPeriod and OnDeviceArrival test.
    m_retryTimerMs = 0;
}

void CMirageModule::RestartRetryPeriod() noexcept
{
    m_retryPeriodMs = kCheckDriverLoadedPeriodMs;
    // Reschedules only a running timer, so a loaded driver or an end wait is left alone.
    if (m_retryTimerMs)
        ScheduleRetry();
}

void CMirageModule::OnRetryTimer() noexcept
{
    const HRESULT hr = TryLoadDriver(L"Receive TIMER_ID_CHECK_DRIVER_LOADED");
    // A driver that stays away costs fewer and fewer wake-ups; an arrival still retries at once.
    m_retryPeriodMs = std::min(m_retryPeriodMs * 2, kCheckDriverLoadedLongestPeriodMs);
    FollowLoadResult(hr);
}

LRESULT CMirageModule::OnDeviceArrival(LPARAM data) noexcept
{
    const auto* const header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The number of bytes up to the end of the class GUID.
    constexpr DWORD kClassEnd = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) + sizeof(GUID);
    // The size first: nothing past what the sender gave is read.
    if (!header || header->dbch_size < kClassEnd || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return TRUE;
    const auto* const device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    // Acts only while the retry timer runs, not while the driver is loaded or the end wait is
    // running.
    if (device->dbcc_classguid == kVideoCaptureInterfaceClass && m_retryTimerMs)
        FollowLoadResult(TryLoadDriver(nullptr));
    return TRUE;
}

HRESULT CMirageModule::SetInUseNotification()
{
    return ControlDriver(IOCTL_SET_INUSE_EVENT, m_hInUseEvent.get());
}

HRESULT CMirageModule::ControlDriver(DWORD code, HANDLE event) noexcept
{
    // A watcher thread's control call and CloseDriver on the module's thread never overlap, and a
    // closed device gives E_FAIL.
    fw::CsLock lock(m_csDriver);
    if (m_hDriver == INVALID_HANDLE_VALUE)
        return E_FAIL;
    return m_driver.SetNotificationEvent(m_hDriver, code, event) ? S_OK : LastErrorResult();
}

void CMirageModule::SetDriverHandle(HANDLE device) noexcept
{
    fw::CsLock lock(m_csDriver);
    m_hDriver = device;
}

void CMirageModule::CloseDriver() noexcept
{
    fw::CsLock lock(m_csDriver);
    // Calling it again after the device is closed does nothing.
    if (m_hDriver != INVALID_HANDLE_VALUE) {
        m_driver.Close(m_hDriver);
        m_hDriver = INVALID_HANDLE_VALUE;
    }
}

void CMirageModule::StartThread(fw::UniqueHandle& thread, LPTHREAD_START_ROUTINE proc, const wchar_t* failure) noexcept
{
    // A thread whose handle is still held is not started again. A failed creation leaves the
    // handle empty and is only traced.
    if (thread)
        return;
    thread.reset(::CreateThread(nullptr, 0, proc, this, 0, nullptr));
    if (!thread)
        MirageTrace(failure, ::GetLastError());
}

void CMirageModule::StopThreads() noexcept
{
    // The flag is set before the event, so a watcher that wakes up finds it in its loop test.
    m_bStopThreads = TRUE;
    ::SetEvent(m_hStopEvent.get());
    JoinThread(m_hInUseThread);
    JoinThread(m_hFreedThread);
}

DWORD CMirageModule::RunWatcher(LPVOID param, void (CMirageModule::*watch)() noexcept, const wchar_t* endLine) noexcept
{
    auto* const module = static_cast<CMirageModule*>(param);
    // The pointer is the module passed by StartThread; null ends the thread with all bits set.
    if (!module)
        return 0xFFFFFFFF;
    (module->*watch)();
    MirageTrace(endLine);
    return 0;
}

DWORD WINAPI CMirageModule::DriverInUseProc(LPVOID param) noexcept
{
    return RunWatcher(param, &CMirageModule::WatchInUse, L"Thread DriverInUseProc() Terminated.");
}

DWORD WINAPI CMirageModule::DriverFreedProc(LPVOID param) noexcept
{
    return RunWatcher(param, &CMirageModule::WatchFreed, L"Thread DriverFreedProc() Terminated.");
}

bool CMirageModule::WaitForDriverEvent(HANDLE event) noexcept
{
    // The stop event comes first, so a stop wins over a driver event that is set at the same time.
    const HANDLE events[] = {m_hStopEvent.get(), event};
    // Waking on the stop event only loops back to this test. The flag ends the wait once
    // StopThreads has set it.
    while (!m_bStopThreads) {
        const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 + 1)
            return true;
        if (woke == WAIT_FAILED)
            return false;
    }
    return false;
}

void CMirageModule::WatchInUse() noexcept
{
    while (WaitForDriverEvent(m_hInUseEvent.get())) {
        // The application is started only when none of its windows exists. The freed event is then
        // handed over so that the end of use is noticed.
        if (!HasCameraAppWindow())
            StartCameraApplication();
        ControlDriver(IOCTL_SET_FREED_EVENT, m_hFreedEvent.get());
        MirageTrace(L"Receive InUse event");
        MirageTrace(L"%s", m_szAppPath);
    }
}

void CMirageModule::WatchFreed() noexcept
{
    while (WaitForDriverEvent(m_hFreedEvent.get())) {
        // Reset before the driver has the event again: an "in use" it sets from then on stays.
        ::ResetEvent(m_hInUseEvent.get());
        // The in-use event goes back to the driver, so the next use starts the application again.
        ControlDriver(IOCTL_SET_INUSE_EVENT, m_hInUseEvent.get());
        MirageTrace(L"Receive Freed event");
    }
}

void CMirageModule::StartCameraApplication() noexcept
{
    // A start that fails is not reported: the next "in use" tries again.
    StartCameraApp(m_szAppPath, kCameraArgVirtualCamera, CameraAppLaunch::CreateProcess);
}

void CMirageModule::OnLeaveSession() noexcept
{
    MirageTrace(L"Leave user session");
    // While the application runs, the watchers and the registration stay.
    if (IsCameraAppRunning(m_szAppMutexName)) {
        MirageTrace(L"LMR is still alive!");
        return;
    }
    MirageTrace(L"LMR had been closed!");
    // Without the registration, a later query-remove for this handle no longer matches in
    // OnDeviceChange.
    m_hDevNotify.reset();
    // The device stays open for the next session.
    StopThreads();
}

LRESULT CMirageModule::OnDeviceChange(HWND /*hWnd*/, WPARAM event, LPARAM data) noexcept
{
    if (event == DBT_DEVICEARRIVAL)
        return OnDeviceArrival(data);
    const auto* const header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (event != DBT_DEVICEQUERYREMOVE || !header)
        return 0;
    // Any program may send this: only the size it gives has been copied to
    // us, so nothing past the size is read before the size is known to cover it.
    constexpr DWORD kHandlesEnd = offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify) + sizeof(HDEVNOTIFY);
    if (header->dbch_size < kHandlesEnd || header->dbch_devicetype != DBT_DEVTYP_HANDLE)
        return 0;
    const auto* const device = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(data);
    // Only a query-remove for this module's own registration and open handle releases the device.
    if (device->dbch_hdevnotify != m_hDevNotify.get() || device->dbch_handle != m_hDriver)
        return 0;
    // Let the device go; the timer opens it again once it is back.
    CloseDriver();
    // Retrying starts again from the shortest period.
    m_retryPeriodMs = kCheckDriverLoadedPeriodMs;
    ScheduleRetry();
    return TRUE;
}

LRESULT CMirageModule::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_CREATE:
        WatchSessionChanges(hWnd);
        // Without it the timer alone finds the driver.
        WatchDeviceInterfaces(hWnd, kVideoCaptureInterfaceClass);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        ::BeginPaint(hWnd, &paint);
        ::EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_CLOSE:
        // The timer and the end wait stop first, so no new attempt starts. Held repeats are then
        // written, and the threads are joined before the window goes.
        StopRetrying();
        m_appEndWait.Stop();
        m_loadLog.Flush();
        StopThreads();
        DetachWindow();
        ::DestroyWindow(hWnd);
        return 0;
    case WM_NCDESTROY:
        ::DefWindowProcW(hWnd, message, wParam, lParam);
        return 0;
    case WM_TIMER:
        if (wParam == TIMER_ID_CHECK_DRIVER_LOADED)
            OnRetryTimer();
        return 0;
    case kCameraAppEndedMessage:
        // A message that arrives after the wait has stopped is ignored.
        if (m_appEndWait.IsWaiting()) {
            m_appEndWait.Stop();
            FollowLoadResult(TryLoadDriver(nullptr));
        }
        return 0;
    case WM_POWERBROADCAST:
        // The marker file exists only between suspend and resume.
        if (wParam == PBT_APMSUSPEND)
            CreateSuspendStatusFile();
        else if (wParam == PBT_APMRESUMESUSPEND)
            DeleteSuspendStatusFile();
        return 0;
    case WM_DEVICECHANGE:
        return OnDeviceChange(hWnd, wParam, lParam);
    case WM_WTSSESSION_CHANGE:
        OnSessionChange(wParam);
        return 0;
    default:
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

void CMirageModule::OnSessionChange(WPARAM code) noexcept
{
    switch (code) {
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
    case WTS_SESSION_LOGON:
    case WTS_SESSION_UNLOCK:
        MirageTrace(L"Enter user session");
        // The shorter period applies to a timer that is already running.
        RestartRetryPeriod();
        // A failure here is retried too: otherwise nothing would watch until the next session change.
        FollowLoadResult(TryLoadDriver(nullptr));
        break;
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
    case WTS_SESSION_LOGOFF:
    case WTS_SESSION_LOCK:
        // The retry timer keeps running across a leave; only the watchers and the registration may
        // end.
        RestartRetryPeriod();
        OnLeaveSession();
        break;
    default:
        break;
    }
}
