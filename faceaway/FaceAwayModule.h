// CFaceAwayModule, the face-away lock ("Lumora Smart Lock"): on its own
// thread it drives the face-login component, follows the user's presence
// through the component's events and, when the face has been away for the
// detect time while the camera application runs, shows the countdown window
// and finally locks, sleeps, hibernates or switches the screen off. Its hidden
// window "LMR10_FaceAway" takes the session, device and timer events and the
// commands of other programs.
#pragma once

#include "faceaway/FaceAwayWindow.h"
#include "faceaway/FaceLoginInterfaces.h"
#include "faceaway/LockActions.h"
#include "framework/ComPtr.h"
#include "framework/CriticalSection.h"
#include "framework/Handles.h"
#include "host/ModuleExecutor.h"

#include <windows.h>

#include <memory>
#include <string>

class CTELOWrapper;

inline constexpr wchar_t kFaceAwayModuleClass[] = L"LMR10_FaceAway";
inline constexpr wchar_t kFaceAwayModuleTitle[] = L"LMR FaceAway";
inline constexpr wchar_t kFaceAwayReloadEventName[] = L"Lumora10_FaceAwayReload";
// Below the common documents folder and the local application data folder.
inline constexpr wchar_t kFaceLoginDataFolder[] = L"Veltrix\\VXFaceLogin10\\";
inline constexpr wchar_t kFaceDatabaseFile[] = L"WFLDB.bin";
inline constexpr wchar_t kUserDatabaseFile[] = L"WFLUDB.bin";
// Left in the common face-login folder when another program turns the lock off.
inline constexpr wchar_t kFaceAwayDisabledMarkerFile[] = L"00C985A0-0F0F-44b8-A44F-14AB3629CBE7.bin";

// The usage event of a completed countdown, sent with an empty value.
inline constexpr wchar_t kUsageEvent[] = L"Std_FaceOut_Succeed";
// Friendly names of the capture drivers the lock works with, in order of preference.
inline constexpr const wchar_t* kAcceptedDrivers[] = {L"Veltrix Lumora 10", L"Brava Webcam Splitter"};

// KSCATEGORY_CAPTURE {65E8773D-8F56-11D0-A3B9-00A0C9223196}: video capture devices.
inline constexpr GUID kCaptureCategory = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Timers of the module window.
enum : UINT_PTR {
    IDT_TIMER_COUNTDOWN = 1,  // 1000 ms: one second of the countdown
    IDT_TIMER_FACEBACK = 2,   // 1000 ms once: the face came back, cancel the countdown
    IDT_TIMER_SPEEDUP = 3,    // 30000 ms once: pre-start the camera application
    IDT_TIMER_UNLOCKWAIT = 4, // 1000 ms until the camera application runs after an unlock
};

// Commands other programs send to the module window.
enum : UINT {
    WM_FL_CHANGETOLOCKMODE = 0x07EE,
    WM_FL_RELOADSETTINGS = 0x07EF,
    WM_FL_RELOADDATABASE = 0x0BD1,
};
inline constexpr ULONG_PTR FL_COPYDATA_DISABLEFACEAWAY = 0x3006;

// Argument of StartFaceMonitorByPolicy.
enum FaceMonitorPolicy : int {
    FMP_START = 0,
    FMP_HASFACE_TO_NOFACE = 1,
    FMP_NOFACE_TO_HASFACE = 2,
    FMP_COUNT_DOWN = 3,
};

// m_nLockMechanism
enum : int {
    LOCK_MECHANISM_LOCK = 0,
    LOCK_MECHANISM_SLEEP = 1,
    LOCK_MECHANISM_HIBERNATE = 2,
    LOCK_MECHANISM_SCREEN_OFF = 3,
};

inline constexpr Gdiplus::ARGB kFrameColorNoFace = 0xFFFF0000;
inline constexpr Gdiplus::ARGB kFrameColorFace = 0xFF4F81BD;
inline constexpr DWORD kHintColorFace = 0xFF0080FF;
inline constexpr DWORD kHintColorNoFace = 0xFFFFFF00;

// The component is drawing its hint rectangle.
extern BOOL g_bHintFrameEnabled;

// Registers the module window class for as long as it lives.
class CAutoRegisterFaceAwayWindowClass {
public:
    CAutoRegisterFaceAwayWindowClass() noexcept;
    ~CAutoRegisterFaceAwayWindowClass();
    CAutoRegisterFaceAwayWindowClass(const CAutoRegisterFaceAwayWindowClass&) = delete;
    CAutoRegisterFaceAwayWindowClass& operator=(const CAutoRegisterFaceAwayWindowClass&) = delete;

    WNDCLASSEXW m_wc = {};
    HINSTANCE m_hInstance = nullptr;
    HRESULT m_hr = E_FAIL;
};

class CFaceAwayModule : public CModuleBase, public _IWebcamFaceLoginEvents {
public:
    // lockActions: what a finished countdown does to the machine (the real
    // actions when null); it must outlive the module.
    explicit CFaceAwayModule(ILockActions* lockActions = nullptr);
    ~CFaceAwayModule() override;

    // CModuleBase
    BOOL Run() override;
    void Abort() override;
    BOOL OnNotify(WORD wCode, void* pData) override;

    // _IWebcamFaceLoginEvents; the sink lives exactly as long as the module.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnFaceTrained(long lResult) override;
    HRESULT STDMETHODCALLTYPE OnFaceRecognized(long lResult) override;
    HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG llContinueTime, long lHasFace) override;

    // Set-up, reload and teardown.
    BOOL InitInstance();
    HRESULT CreateFaceAwayWindow();
    void GetUserNameW(wchar_t* pszBuffer);
    HRESULT OnReLoadDatabase(BOOL bInit);
    void LoadRegSetting();
    // Unadvises and releases every component interface; Run does it before
    // leaving COM, because the component's code may go with the apartment.
    void ReleaseComponent();

    // Monitoring, countdown and lock actions.
    HRESULT StartFaceMonitor(BOOL bStartMonitor);
    HRESULT enumAndSelectDevice();
    BOOL IsWebcamDriver(const wchar_t* pszName);
    HRESULT setCaprueSetting();
    HRESULT adviseWebcamFaceLoginEvent(BOOL bAdvise);
    HRESULT StartFaceMonitorByPolicy(int nPolicy);
    static std::wstring GetSamUserName();
    void CheckFaceAwayStatus(LONGLONG llContinueTime, long lHasFace);
    BOOL ShowWindow(BOOL bShow);
    void OnCountDownTimer();
    void OnFaceBackTimer();
    void SetSuspendState(int nMechanism);
    BOOL LogAPEvent();
    HRESULT EnableDrawHintRectFrame(BOOL bEnable, BOOL bHasFace);
    static BOOL IsGraphRunningInOtherSession();

    // Session and window events.
    void OnSessionLock();
    void OnSessionUnLock();
    void OnSessionEnd();
    static void LaunchCameraApp(const wchar_t* pszParameters);
    static LRESULT CALLBACK FaceAwayWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    wchar_t m_szDatabasePath[MAX_PATH];
    wchar_t m_szUserDatabasePath[MAX_PATH];
    wchar_t m_szUserName[MAX_PATH];
    fw::ComPtr<IWebcamFaceLogin> m_spIWebcamFaceLogin;
    fw::ComPtr<IWebcamFaceLoginDatabase> m_spIWebcamFaceLoginDatabase;
    fw::ComPtr<IWebcamFaceLoginUserDB> m_spIWebcamFaceLoginUserDB;
    fw::ComPtr<IEnumCaptureDevices> m_spIEnumCaptureDevices;
    fw::ComPtr<IVideoCaptureDeviceSettings> m_spIVideoCaptureDeviceSettings;
    fw::ComPtr<IVideoWindowSettings> m_spIVideoWindowSettings;
    fw::ComPtr<IFaceIdentifyDatabase> m_spIFaceIdentifyDatabase;
    DWORD m_dwAdviseCookie = 0;
    int m_nLockMechanism = LOCK_MECHANISM_LOCK;
    int m_nCountDownTime = 60000; // ms
    int m_nDetectTime = 30000;    // ms
    BOOL m_bCountDown = FALSE;
    BOOL m_bSessionLock = FALSE;
    BOOL m_bSessionNotify = FALSE;
    int m_nTimerCount = 0;
    LONGLONG m_llAwayStart = 0;
    CFaceAwayWindow m_wndFaceAway;
    int m_nMonitorState = 0;
    BOOL m_bFaceAwayEnable = FALSE;
    BOOL m_bReloadPending = FALSE;
    std::unique_ptr<CTELOWrapper> m_pTELOWrapper;
    CAutoRegisterFaceAwayWindowClass m_oAutoRegisterFaceAwayWindowClass;
    fw::UniqueModule m_hPowrProf;
    PFN_SetSuspendState m_pfnSetSuspendState = nullptr;
    HWND m_hWnd = nullptr; // written on the module's thread under m_csWindow
    fw::UniqueDevNotify m_hDevNotify;

protected:
    // SM_REMOTESESSION; a seam for tests.
    virtual BOOL IsRemoteSession() const;

private:
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreateWindow(HWND hWnd);
    void OnDestroyWindow();
    void OnCloseWindow(HWND hWnd);
    void OnTimer(HWND hWnd, UINT_PTR id);
    void OnSessionChange(WPARAM code);
    LRESULT OnDisableCommand(HWND hWnd);
    void OnDeviceChange(WPARAM event, LPARAM data);
    void RunPendingReload();
    void HideCountDown();
    void Repaint();
    void SetFrame(Gdiplus::ARGB color);
    void LockMachine();

    ILockActions& m_lockActions;
    // Abort comes from the main thread at any time, even before the window
    // exists: it and the window's creation meet under this lock, so that
    // whichever comes second closes the window.
    fw::CriticalSection m_csWindow;
    BOOL m_bAbortRequested = FALSE;
};
