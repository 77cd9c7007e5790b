// CMirageModule watches the Lumora virtual camera driver while the camera
// application is not running: it opens the driver's device, hands the driver
// an "in use" and a "freed" event and waits on them on two threads. When some
// program starts using the virtual camera, it starts the camera application
// (with " /D") so that the application can feed it. It follows the user's
// session, suspend and resume, and the removal of the driver's device, on a
// hidden window of class "LMR Mirage" titled with the driver's identifier.
#pragma once

#include "common/CameraApp.h"
#include "framework/CriticalSection.h"
#include "framework/Handles.h"
#include "framework/Window.h"
#include "module/ModuleSkeleton.h"
#include "mirage/CameraAppEndWait.h"
#include "mirage/MirageDriver.h"
#include "mirage/MirageTrace.h"

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <string>

inline constexpr const wchar_t* kMirageWindowClass = kMirageModule.windowClass;
inline constexpr UINT_PTR TIMER_ID_CHECK_DRIVER_LOADED = 500;
// The retry starts at this period and doubles after each retry that fails,
// up to the longest period.
inline constexpr UINT kCheckDriverLoadedPeriodMs = 500;
inline constexpr UINT kCheckDriverLoadedLongestPeriodMs = 60000;
// Video capture devices: the virtual camera appears as one of them.
inline constexpr GUID kVideoCaptureInterfaceClass = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

class CMirageModule : public CModuleSkeleton {
public:
    // The real driver; settings from the file beside the executable.
    explicit CMirageModule(ModuleContext context = {});
    // The given driver; settings from serviceFolder (a full path ending with a
    // backslash), where the camera application is also looked for.
    CMirageModule(IMirageDriver& driver, const std::wstring& serviceFolder, ModuleContext context = {});
    ~CMirageModule() override;

    BOOL OnNotify(WORD wCode, void* pData) override;

    // The registration for events on the open device, for whoever must name
    // it in a device event (null while none is registered).
    HDEVNOTIFY DeviceNotification() const noexcept { return m_hDevNotify.get(); }
    // The period of the running retry timer; 0 while none runs.
    UINT RetryPeriodMs() const noexcept { return m_retryTimerMs; }

protected:
    BOOL InitInstance() override;
    void TraceStep(ModuleStep step, const char* function, BOOL value) const override;

private:
    HRESULT LoadDriverFile();
    HRESULT SetInUseNotification();

    // One LoadDriverFile, cause traced first when given; an unsuccessful
    // attempt that repeats the last one is counted instead of written.
    HRESULT TryLoadDriver(const wchar_t* cause) noexcept;
    // After a LoadDriverFile: watching needs nothing more; while the camera
    // application runs its end is awaited; otherwise the retry timer runs.
    void FollowLoadResult(HRESULT hr) noexcept;
    void ScheduleRetry() noexcept;
    void StopRetrying() noexcept;
    // Something changed: the next retry comes after the shortest period.
    void RestartRetryPeriod() noexcept;
    void OnRetryTimer() noexcept;
    LRESULT OnDeviceArrival(LPARAM data) noexcept;

    // Control calls and the closing of the device never overlap.
    HRESULT ControlDriver(DWORD code, HANDLE event) noexcept;
    void SetDriverHandle(HANDLE device) noexcept;
    void CloseDriver() noexcept;

    void StartThread(fw::UniqueHandle& thread, LPTHREAD_START_ROUTINE proc, const wchar_t* failure) noexcept;
    // Ends both threads and waits until each has really ended.
    void StopThreads() noexcept;
    // Waits for event or a stop; true when the event came.
    bool WaitForDriverEvent(HANDLE event) noexcept;
    void WatchInUse() noexcept;
    void WatchFreed() noexcept;
    void StartCameraApplication() noexcept;

    void OnLeaveSession() noexcept;
    LRESULT OnDeviceChange(HWND hWnd, WPARAM event, LPARAM data) noexcept;

    static DWORD RunWatcher(LPVOID param, void (CMirageModule::*watch)() noexcept, const wchar_t* endLine) noexcept;
    static DWORD WINAPI DriverInUseProc(LPVOID param) noexcept;
    static DWORD WINAPI DriverFreedProc(LPVOID param) noexcept;
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void OnSessionChange(WPARAM code) noexcept;

    fw::OwnedWindow<CMirageModule> m_window{*this, &CMirageModule::WindowProc};
    wchar_t m_szDriverGUID[MAX_PATH] = {};
    wchar_t m_szDriverFriendlyName[MAX_PATH] = {};
    wchar_t m_szAppPath[MAX_PATH] = {};
    wchar_t m_szAppMutexName[MAX_PATH] = {};
    HANDLE m_hDriver = INVALID_HANDLE_VALUE; // written on the module's thread under m_csDriver
    fw::UniqueHandle m_hInUseEvent;
    fw::UniqueHandle m_hFreedEvent;
    fw::UniqueDevNotify m_hDevNotify;
    fw::UniqueHandle m_hInUseThread;
    fw::UniqueHandle m_hFreedThread;
    std::atomic<BOOL> m_bStopThreads{FALSE};

    IMirageDriver& m_driver;
    fw::CriticalSection m_csDriver;
    // Set together with m_bStopThreads: wakes both threads at once, so that an
    // idle watcher needs no time-out to notice a stop.
    fw::UniqueHandle m_hStopEvent;
    CCameraAppEndWait m_appEndWait;
    CMirageRepeatFilter m_loadLog;
    UINT m_retryPeriodMs = kCheckDriverLoadedPeriodMs; // the next period, on the module's thread
    std::atomic<UINT> m_retryTimerMs{0};
};
