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
#include "module/ModuleBase.h"
#include "mirage/MirageDriver.h"

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <string>

inline constexpr wchar_t kMirageWindowClass[] = L"LMR Mirage";
inline constexpr UINT_PTR TIMER_ID_CHECK_DRIVER_LOADED = 500;
inline constexpr UINT kCheckDriverLoadedPeriodMs = 500;

// The module's settings from the driver configuration file, each cut at 259
// characters; a missing file or key gives the default.
struct MirageSettings {
    wchar_t szDriverFriendlyName[MAX_PATH];
    wchar_t szDriverGUID[MAX_PATH];
    wchar_t szAppExe[MAX_PATH];
    wchar_t szInstanceName[MAX_PATH];
};
void ReadMirageSettings(const wchar_t* configPath, MirageSettings& settings) noexcept;

class CMirageModule : public CModuleBase {
public:
    // The real driver; settings from the file beside the executable.
    CMirageModule();
    // The given driver; settings from serviceFolder (a full path ending with a
    // backslash), where the camera application is also looked for.
    CMirageModule(IMirageDriver& driver, const std::wstring& serviceFolder);
    ~CMirageModule() override;

    BOOL Run() override;
    void Abort() override;
    BOOL OnNotify(WORD wCode, void* pData) override;

    // The registration for events on the open device, for whoever must name
    // it in a device event (null while none is registered).
    HDEVNOTIFY DeviceNotification() const noexcept { return m_hDevNotify.get(); }

private:
    BOOL InitInstance();
    HRESULT LoadDriverFile();
    HRESULT SetInUseNotification();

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
    // Abort before the window exists: Run closes the window as soon as it has one.
    std::atomic<bool> m_bAborted{false};
};
