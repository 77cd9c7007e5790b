// The module object: construction, Run with its start-up, Abort, the reload
// of databases and settings, and teardown.
#include "FaceAwayModule.h"

#include "common/ProgramFolder.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayTrace.h"
#include "framework/Application.h"
#include "telemetry/TELOWrapper.h"

#include <dbt.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wtsapi32.h>

#include <cwchar>
#include <string>

namespace {

constexpr RECT kCountDownRect = {0, 0, 311, 400};
constexpr DWORD kCountDownStyle = 0x82080000;  // WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU
constexpr DWORD kCountDownExStyle = 0x00000088; // WS_EX_TOPMOST | WS_EX_TOOLWINDOW
constexpr int kCountDownTop = 100;
// The video area inside the countdown window, and the frame 2 pixels around it.
constexpr RECT kVideoArea = {20, 62, 271, 204}; // x, y, width, height
const Gdiplus::Rect kVideoFrame(18, 60, 275, 208);
constexpr UINT kSpeedUpMs = 30000;

HRESULT HResultFromLastError() noexcept
{
    return HRESULT_FROM_WIN32(::GetLastError());
}

bool IsExistingFolder(const wchar_t* path) noexcept
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// folder(csidl) + "Veltrix\VXFaceLogin10\" + fileName, or empty.
void FaceLoginDataPath(int csidl, const wchar_t* fileName, wchar_t (&out)[MAX_PATH]) noexcept
{
    out[0] = L'\0';
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE))
        return;
    if (::PathAppendW(path, kFaceLoginDataFolder) && ::PathAppendW(path, fileName))
        ::wcscpy_s(out, path);
}

// Trace a failed step and tell the caller to stop.
bool Failed(HRESULT hr, const wchar_t* text) noexcept
{
    if (SUCCEEDED(hr))
        return false;
    FaceAwayTraceFailure(text, hr);
    return true;
}

template <typename T>
HRESULT Query(const fw::ComPtr<IWebcamFaceLogin>& from, fw::ComPtr<T>& to, REFIID iid) noexcept
{
    return from.As(to, iid);
}

} // namespace

BOOL g_bHintFrameEnabled = FALSE;

// Class registration

CAutoRegisterFaceAwayWindowClass::CAutoRegisterFaceAwayWindowClass() noexcept
{
    m_wc.cbSize = sizeof(m_wc);
    m_wc.style = CS_HREDRAW | CS_VREDRAW;
    m_wc.lpfnWndProc = &CFaceAwayModule::FaceAwayWndProc;
    m_wc.cbWndExtra = 8;
    m_wc.hInstance = fw::Application::InstanceHandle();
    m_wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    m_wc.lpszClassName = kFaceAwayModuleClass;
    if (::RegisterClassExW(&m_wc)) {
        m_hInstance = m_wc.hInstance;
        m_hr = S_OK;
    } else {
        m_hr = HResultFromLastError();
    }
}

CAutoRegisterFaceAwayWindowClass::~CAutoRegisterFaceAwayWindowClass()
{
    if (SUCCEEDED(m_hr) && m_hInstance) {
        ::UnregisterClassW(kFaceAwayModuleClass, m_hInstance);
        m_hInstance = nullptr;
    }
}

// Construction and destruction

CFaceAwayModule::CFaceAwayModule(ILockActions* lockActions)
    : m_lockActions(lockActions ? *lockActions : SystemLockActions())
{
    CFaceAwayTraceScope trace("CFaceAwayModule::CFaceAwayModule");
    m_bAutoDelete = TRUE;
    m_dwModuleID = MODULE_ID_FACEAWAY;
    m_szDatabasePath[0] = L'\0';
    m_szUserDatabasePath[0] = L'\0';
    m_szUserName[0] = L'\0';

    if (FAILED(m_oAutoRegisterFaceAwayWindowClass.m_hr))
        FaceAwayTrace(L"%S - Register FaceAway Window Class failed.", "CFaceAwayModule::CFaceAwayModule");

    // From the system folder only: a "powrprof.dll" anywhere else is not ours to run.
    m_hPowrProf = LoadSystemLibrary(L"powrprof.dll");
    if (m_hPowrProf)
        m_pfnSetSuspendState = reinterpret_cast<PFN_SetSuspendState>(
            reinterpret_cast<void*>(::GetProcAddress(m_hPowrProf.get(), "SetSuspendState")));
}

CFaceAwayModule::~CFaceAwayModule()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::~CFaceAwayModule");
    if (m_hWnd) {
        ::KillTimer(m_hWnd, IDT_TIMER_COUNTDOWN);
        ::KillTimer(m_hWnd, IDT_TIMER_FACEBACK);
        ::KillTimer(m_hWnd, IDT_TIMER_SPEEDUP);
    }
    // Normally gone already: Run releases the component before leaving COM.
    m_spIWebcamFaceLogin.reset();
    m_pfnSetSuspendState = nullptr;
    m_hPowrProf.reset();
    m_hDevNotify.reset();
    m_pTELOWrapper.reset();
}

// CModuleBase

BOOL CFaceAwayModule::Run()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::Run");
    const HRESULT hrCom = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (InitInstance()) {
        MSG msg;
        // -1 is an error, not a message: it ends the loop as 0 does.
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    } else {
        FaceAwayTrace(L"InitInstance() failed.");
    }
    ReleaseComponent();
    if (SUCCEEDED(hrCom))
        ::CoUninitialize();
    return TRUE;
}

void CFaceAwayModule::Abort()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::Abort");
    fw::CsLock lock(m_csWindow);
    m_bAbortRequested = TRUE;
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

BOOL CFaceAwayModule::OnNotify(WORD /*wCode*/, void* /*pData*/)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnNotify");
    return TRUE;
}

// The sink's IUnknown: not reference counted, it lives with the module.

HRESULT CFaceAwayModule::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!::IsEqualIID(riid, IID_IUnknown) && !::IsEqualIID(riid, IID__IWebcamFaceLoginEvents))
        return E_NOINTERFACE;
    *ppv = static_cast<_IWebcamFaceLoginEvents*>(this);
    AddRef();
    return S_OK;
}

ULONG CFaceAwayModule::AddRef()
{
    return 1;
}

ULONG CFaceAwayModule::Release()
{
    return 2;
}

// Set-up

BOOL CFaceAwayModule::InitInstance()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::InitInstance");

    const HWND hWnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, kFaceAwayModuleClass, kFaceAwayModuleTitle, WS_POPUP,
                                        CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                                        m_oAutoRegisterFaceAwayWindowClass.m_hInstance, this);
    if (!hWnd) {
        FaceAwayTrace(L"m_oAutoRegisterFaceAwayWindowClass CreateWindow failed, error code: %X", ::GetLastError());
        return FALSE;
    }
    if (::WTSRegisterSessionNotification(m_hWnd, NOTIFY_FOR_THIS_SESSION))
        m_bSessionNotify = TRUE;
    else
        FaceAwayTrace(L"WTSRegisterSessionNotification failed, error code: %X", ::GetLastError());

    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kCaptureCategory;
    m_hDevNotify.reset(::RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    if (!m_hDevNotify)
        FaceAwayTrace(L"RegisterDeviceNotification failed, error code: %X", ::GetLastError());

    ::ShowWindow(m_hWnd, SW_HIDE);
    ::UpdateWindow(m_hWnd);

    // A failing step traces and skips the rest of the component set-up; the
    // window and its events keep working without it.
    [this] {
        if (Failed(::CoCreateInstance(CLSID_WebcamFaceLogin, nullptr, CLSCTX_ALL, IID_IWebcamFaceLogin,
                                      m_spIWebcamFaceLogin.put_void()),
                   L"Fail to create IWebcamFaceLogin instance"))
            return;
        if (Failed(Query(m_spIWebcamFaceLogin, m_spIWebcamFaceLoginDatabase, IID_IWebcamFaceLoginDatabase),
                   L"Fail to query interface : m_spIWebcamFaceLoginDatabase") ||
            Failed(Query(m_spIWebcamFaceLogin, m_spIWebcamFaceLoginUserDB, IID_IWebcamFaceLoginUserDB),
                   L"Fail to query interface : m_spIWebcamFaceLoginUserDB") ||
            Failed(Query(m_spIWebcamFaceLogin, m_spIEnumCaptureDevices, IID_IEnumCaptureDevices),
                   L"Fail to query interface : m_spIEnumCaptureDevices") ||
            Failed(Query(m_spIWebcamFaceLogin, m_spIVideoCaptureDeviceSettings, IID_IVideoCaptureDeviceSettings),
                   L"Fail to query interface : m_spIVideoCaptureDeviceSettings") ||
            Failed(Query(m_spIWebcamFaceLogin, m_spIVideoWindowSettings, IID_IVideoWindowSettings),
                   L"Fail to query interface : m_spIVideoWindowSettings") ||
            Failed(Query(m_spIWebcamFaceLogin, m_spIFaceIdentifyDatabase, IID_IFaceIdentifyDatabase),
                   L"Fail to query interface : m_spIFaceIdentifyDatabase"))
            return;
        if (Failed(m_spIWebcamFaceLogin->SetPreferredVideoRenderer(VRT_VR),
                   L"Fail to SetPreferredVideoRenderer with VRT_VR") ||
            Failed(CreateFaceAwayWindow(), L"Fail to create Face away window") ||
            Failed(m_spIVideoWindowSettings->SetVideoWindowParent(m_wndFaceAway.GetSafeHwnd()),
                   L"Fail to SetVideoWindowParent") ||
            Failed(m_spIVideoWindowSettings->SetWindowPosition(kVideoArea.left, kVideoArea.top, kVideoArea.right,
                                                               kVideoArea.bottom),
                   L"Fail to SetWindowPosition"))
            return;

        GetUserNameW(m_szUserName);
        FaceLoginDataPath(CSIDL_COMMON_DOCUMENTS, kFaceDatabaseFile, m_szDatabasePath);
        FaceLoginDataPath(CSIDL_LOCAL_APPDATA, kUserDatabaseFile, m_szUserDatabasePath);

        if (Failed(OnReLoadDatabase(TRUE), L"Fail to ReloadDataBase"))
            return;

        wchar_t program[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        if (length > 0 && length < MAX_PATH && ::PathRemoveFileSpecW(program) && ::PathAddBackslashW(program))
            m_pTELOWrapper = std::make_unique<CTELOWrapper>(program);
    }();

    // Elevated, the commands of non-elevated programs would be filtered out.
    if (::IsUserAnAdmin()) {
        using PFN_ChangeWindowMessageFilter = BOOL(WINAPI*)(UINT message, DWORD flag);
        const auto changeFilter = reinterpret_cast<PFN_ChangeWindowMessageFilter>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"USER32"), "ChangeWindowMessageFilter")));
        if (changeFilter) {
            constexpr DWORD kMsgFltAdd = 1;
            if (changeFilter(WM_FL_RELOADDATABASE, kMsgFltAdd))
                FaceAwayTrace(L"[CFaceAwayModule] %S, ChangeWindowMessageFilter with WM_FL_RELOADDATABASE Success\n",
                              "CFaceAwayModule::InitInstance");
            if (changeFilter(WM_COPYDATA, kMsgFltAdd))
                FaceAwayTrace(L"[CFaceAwayModule] %S, ChangeWindowMessageFilter with WM_COPYDATA Success\n",
                              "CFaceAwayModule::InitInstance");
        }
    }
    return TRUE;
}

HRESULT CFaceAwayModule::CreateFaceAwayWindow()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::CreateFaceAwayWindow");
    const HWND window =
        m_wndFaceAway.Create(nullptr, kCountDownRect, kFaceAwayCountDownWindowTitle, kCountDownStyle, kCountDownExStyle);
    if (!window) {
        HRESULT hr = HResultFromLastError();
        // No window is a failure even when the system left no error code.
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        FaceAwayTrace(L"Create face away window failed.");
        return hr;
    }
    FaceAwayTrace(L"Create face away window succeed.");

    RECT desktop = {};
    if (::GetWindowRect(::GetDesktopWindow(), &desktop)) {
        const int x = (desktop.right - desktop.left - (kCountDownRect.right - kCountDownRect.left)) / 2;
        ::SetWindowPos(window, nullptr, x, kCountDownTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    m_wndFaceAway.m_rcFrame = kVideoFrame;
    m_wndFaceAway.m_clrFrame = kFrameColorNoFace;
    m_wndFaceAway.m_bShowFrame = TRUE;
    Repaint();
    return S_OK;
}

void CFaceAwayModule::GetUserNameW(wchar_t* pszBuffer)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::GetUserNameW");
    if (!pszBuffer) {
        FaceAwayTrace(L"%s", L"Input parameter is null pointer");
        return;
    }
    pszBuffer[0] = L'\0';
    DWORD size = MAX_PATH;
    if (!::GetUserNameW(pszBuffer, &size)) {
        FaceAwayTrace(L"Get User Name fail, error code: %X", ::GetLastError());
        pszBuffer[0] = L'\0';
        return;
    }
    FaceAwayTrace(L"User Name: %s", pszBuffer);
}

// Reload

HRESULT CFaceAwayModule::OnReLoadDatabase(BOOL bInit)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnReLoadDatabase");

    // Reset while the databases reload; whoever waits on it sees the end.
    fw::UniqueHandle reloadEvent(::CreateEventW(nullptr, TRUE, FALSE, kFaceAwayReloadEventName));
    if (reloadEvent)
        ::ResetEvent(reloadEvent.get());

    HRESULT hr = S_OK;
    [&] {
        if (!m_spIWebcamFaceLogin) {
            hr = E_NOINTERFACE;
            FaceAwayTraceFailure(L"No m_spIWebcamFaceLogin interface.", hr);
            return;
        }
        if (!m_spIWebcamFaceLoginUserDB) {
            hr = E_NOINTERFACE;
            FaceAwayTraceFailure(L"No m_spIWebcamFaceLoginUserDB interface.", hr);
            return;
        }

        if (!bInit) {
            EnableDrawHintRectFrame(FALSE, TRUE);
            hr = m_spIWebcamFaceLogin->StopPreview();
            if (Failed(hr, L"m_spIWebcamFaceLogin::StopPreview"))
                return;
            hr = adviseWebcamFaceLoginEvent(FALSE);
            if (Failed(hr, L"adviseWebcamFaceLoginEvent"))
                return;
            if (::IsWindowVisible(m_wndFaceAway.GetSafeHwnd()))
                HideCountDown();
            m_llAwayStart = 0;
            m_nMonitorState = 0;
            m_bCountDown = FALSE;
        }

        bool databasesLoaded = true;
        const HRESULT hrDatabase = m_spIWebcamFaceLogin->LoadDatabase(m_szDatabasePath);
        if (FAILED(hrDatabase)) {
            FaceAwayTrace(L"Fail to load database %s 0x%08x\n", m_szDatabasePath, static_cast<unsigned>(hrDatabase));
            databasesLoaded = false;
        }
        hr = m_spIWebcamFaceLogin->LoadUserDatabase(m_szUserDatabasePath);
        if (FAILED(hr)) {
            FaceAwayTrace(L"Fail to load user database %s 0x%08x\n", m_szUserDatabasePath, static_cast<unsigned>(hr));
            databasesLoaded = false;
        }

        // The component takes the folder the face database lies in.
        wchar_t folder[MAX_PATH] = {};
        ::wcscpy_s(folder, m_szDatabasePath);
        ::PathRemoveFileSpecW(folder);
        if (IsExistingFolder(folder)) {
            BSTR bstrFolder = ::SysAllocString(folder);
            hr = bstrFolder ? m_spIWebcamFaceLogin->SetDatabasePath(bstrFolder) : E_OUTOFMEMORY;
            ::SysFreeString(bstrFolder);
            if (Failed(hr, L"Fail to SetDatabasePath"))
                return;
        }

        long allow = FALSE;
        if (m_spIWebcamFaceLoginUserDB && databasesLoaded) {
            long detect = m_nDetectTime;
            long countDown = m_nCountDownTime;
            long mechanism = m_nLockMechanism;
            hr = m_spIWebcamFaceLoginUserDB->get_AllowFaceLogout(&allow);
            if (Failed(hr, L"Fail to get_AllowFaceLogout"))
                return;
            hr = m_spIWebcamFaceLoginUserDB->get_TimeBeforeCountDown(&detect);
            if (Failed(hr, L"Fail to get_TimeBeforeCountDown"))
                return;
            m_nDetectTime = detect;
            hr = m_spIWebcamFaceLoginUserDB->get_FaceAwayCountDownTime(&countDown);
            if (Failed(hr, L"Fail to get_FaceAwayCountDownTime"))
                return;
            m_nCountDownTime = countDown;
            hr = m_spIWebcamFaceLoginUserDB->get_LockMechanism(&mechanism);
            if (Failed(hr, L"Fail to get_LockMechanism"))
                return;
            m_nLockMechanism = mechanism;
        }

        LoadRegSetting();

        if (allow) {
            m_bFaceAwayEnable = TRUE;
            hr = StartFaceMonitor(!IsRemoteSession());
            if (Failed(hr, L"StartFaceMonitor fail"))
                return;
            float threshold = 0.0f;
            hr = m_spIWebcamFaceLoginUserDB->get_MoniterThreshold(&threshold);
            if (Failed(hr, L"Fail to get_MoniterThreshold"))
                return;
            FaceAwayTrace(L"Monitor threshold: %f", static_cast<double>(threshold));
            if (m_spIFaceIdentifyDatabase) {
                hr = m_spIFaceIdentifyDatabase->SetMonitorThresholdToFI(threshold);
                Failed(hr, L"Fail to SetMonitorThresholdToFI");
            }
        } else {
            m_bFaceAwayEnable = FALSE;
            FaceAwayTrace(L"Faceaway was disabled\n");
            if (bInit)
                ::SetTimer(m_hWnd, IDT_TIMER_SPEEDUP, kSpeedUpMs, nullptr);
        }
    }();

    if (reloadEvent)
        ::SetEvent(reloadEvent.get());
    return hr;
}

void CFaceAwayModule::LoadRegSetting()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::LoadRegSetting");

    // 0 or missing keeps the times the component gave.
    DwordReg countDown(HKEY_LOCAL_MACHINE, kLumoraRegPath, kRegFaceAwayWndCountDownTime, 0);
    if (countDown.Read() && countDown.m_value)
        m_nCountDownTime = static_cast<int>(countDown.m_value);
    DwordReg detect(HKEY_LOCAL_MACHINE, kLumoraRegPath, kRegFaceAwayDetectTime, 0);
    if (detect.Read() && detect.m_value)
        m_nDetectTime = static_cast<int>(detect.m_value);
    DwordReg mechanism(HKEY_CURRENT_USER, kLumoraRegPath, kRegFaceAwayLockMechanism, 0);
    if (mechanism.Read() && mechanism.m_value <= LOCK_MECHANISM_SCREEN_OFF)
        m_nLockMechanism = static_cast<int>(mechanism.m_value);

    FaceAwayTrace(L"FaceAwayWndCountDownTime: %d", m_nCountDownTime);
    FaceAwayTrace(L"FaceAwayDetectTime: %d", m_nDetectTime);
}

void CFaceAwayModule::ReleaseComponent()
{
    // The component must not call a sink that is about to go.
    if (m_spIWebcamFaceLogin && m_dwAdviseCookie)
        adviseWebcamFaceLoginEvent(FALSE);
    m_spIWebcamFaceLogin.reset();
    m_spIFaceIdentifyDatabase.reset();
    m_spIVideoWindowSettings.reset();
    m_spIVideoCaptureDeviceSettings.reset();
    m_spIEnumCaptureDevices.reset();
    m_spIWebcamFaceLoginUserDB.reset();
    m_spIWebcamFaceLoginDatabase.reset();
}

BOOL CFaceAwayModule::IsRemoteSession() const
{
    return ::GetSystemMetrics(SM_REMOTESESSION) != 0;
}

// Repaint and frame helpers shared by the window and the monitor.

void CFaceAwayModule::Repaint()
{
    const HWND window = m_wndFaceAway.GetSafeHwnd();
    ::InvalidateRect(window, nullptr, TRUE);
    ::UpdateWindow(window);
}

void CFaceAwayModule::SetFrame(Gdiplus::ARGB color)
{
    m_wndFaceAway.m_bShowFrame = TRUE;
    m_wndFaceAway.m_clrFrame = color;
    Repaint();
}

void CFaceAwayModule::HideCountDown()
{
    ::KillTimer(m_hWnd, IDT_TIMER_COUNTDOWN);
    ::ShowWindow(m_wndFaceAway.GetSafeHwnd(), SW_HIDE);
}
