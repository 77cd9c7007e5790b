// The module object: construction, Run with its start-up, Abort, the reload
// of databases and settings, what each event of its window does, and teardown.
#include "FaceAwayModule.h"

#include "common/CameraApp.h"
#include "common/MessageFilter.h"
#include "common/Messages.h"
#include "common/ProgramFolder.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayTrace.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <wtsapi32.h>

#include <cwchar>
#include <string>
#include <utility>

namespace {

constexpr UINT kSpeedUpMs = 30000;
constexpr UINT kUnlockWaitMs = 1000;

} // namespace

// Construction and destruction

CFaceAwayModule::CFaceAwayModule(ILockActions* lockActions, CSmartLockSignals* signals, ModuleContext context)
    : CModuleSkeleton(kFaceAwayModule, std::move(context), &FaceAwayTraceV),
      m_gate(m_window, signals ? *signals : SystemSmartLockSignals(), [this] { TellTrayPauseChanged(); },
             Context().events),
      m_countdown(m_window, m_session, lockActions ? *lockActions : SystemLockActions(), m_gate, Context().events)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::CFaceAwayModule");
    if (!RegisterFaceAwayModuleClass())
        FaceAwayTrace(L"%S - Register FaceAway Window Class failed.", "CFaceAwayModule::CFaceAwayModule");
}

CFaceAwayModule::~CFaceAwayModule()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::~CFaceAwayModule");
    if (const HWND hWnd = m_window.GetSafeHwnd()) {
        ::KillTimer(hWnd, IDT_TIMER_COUNTDOWN);
        ::KillTimer(hWnd, IDT_TIMER_FACEBACK);
        ::KillTimer(hWnd, IDT_TIMER_SPEEDUP);
        ::KillTimer(hWnd, IDT_TIMER_SMARTLOCK_PAUSE);
    }
    // Normally gone already: Run releases the component before leaving COM.
    m_session.Release();
    m_countdown.ReleaseLibraries();
}

// CModuleBase

void CFaceAwayModule::TraceStep(ModuleStep step, const char* function, BOOL /*value*/) const
{
    switch (step) {
    case ModuleStep::RunBegin:
        FaceAwayTrace(L"%S Begin", "CFaceAwayModule::Run");
        break;
    case ModuleStep::RunEnd:
        FaceAwayTrace(L"%S End", "CFaceAwayModule::Run");
        break;
    case ModuleStep::InitFailed:
        FaceAwayTrace(L"InitInstance() failed.");
        break;
    case ModuleStep::StrayQuit:
        FaceAwayTrace(L"%S, WM_QUIT ignored.", "CFaceAwayModule::Run");
        break;
    case ModuleStep::AbortBegin:
        FaceAwayTrace(L"%S Begin", "CFaceAwayModule::Abort");
        break;
    case ModuleStep::AbortEnd:
        FaceAwayTrace(L"%S End", "CFaceAwayModule::Abort");
        break;
    case ModuleStep::Caught:
        FaceAwayTrace(L"CFaceAwayModule::%S, exception caught.", function);
        break;
    }
}

BOOL CFaceAwayModule::OnNotify(WORD /*wCode*/, void* /*pData*/)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnNotify");
    return TRUE;
}

// The sink: not reference counted, it lives with the module.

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

HRESULT CFaceAwayModule::OnFaceTrained(long /*lResult*/)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnFaceTrained");
    return S_OK;
}

HRESULT CFaceAwayModule::OnFaceRecognized(long /*lResult*/)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnFaceRecognized");
    return S_OK;
}

HRESULT CFaceAwayModule::OnFaceMonitored(LONGLONG llContinueTime, long lHasFace)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnFaceMonitored");
    FaceAwayTrace(L"llContinueTime:%lld", llContinueTime);
    FaceAwayTrace(L"lHasFace:%ld", lHasFace);
    try {
        m_countdown.CheckFaceAwayStatus(llContinueTime, lHasFace);
    } catch (...) {
        // Nothing may unwind into the component.
        FaceAwayTrace(L"%S caught.", "CFaceAwayModule::OnFaceMonitored");
    }
    return S_OK;
}

// Set-up

BOOL CFaceAwayModule::InitInstance()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::InitInstance");

    if (!m_window.Create()) {
        FaceAwayTrace(L"m_oAutoRegisterFaceAwayWindowClass CreateWindow failed, error code: %X", ::GetLastError());
        return FALSE;
    }
    const HWND hWnd = m_window.GetSafeHwnd();
    if (!WatchSessionChanges(hWnd))
        FaceAwayTrace(L"WTSRegisterSessionNotification failed, error code: %X", ::GetLastError());
    if (!WatchDeviceInterfaces(hWnd, kCaptureCategory))
        FaceAwayTrace(L"RegisterDeviceNotification failed, error code: %X", ::GetLastError());

    ::ShowWindow(hWnd, SW_HIDE);
    ::UpdateWindow(hWnd);

    // A failing step traces and skips the rest of the component set-up; the
    // window and its events keep working without it.
    [this] {
        if (const HRESULT hr = m_session.Create(); FAILED(hr)) {
            // Without its component the lock cannot work: the administrator must know.
            Context().events.FaceLoginUnavailable(hr);
            return;
        }
        if (FaceAwayFailed(m_countdown.CreateFaceAwayWindow(), L"Fail to create Face away window") ||
            FAILED(m_session.ShowVideoIn(m_countdown.WindowHandle(), m_countdown.VideoArea())))
            return;
        // On a screen of another dpi the window takes another size, and the picture with it.
        m_countdown.SetDpiChangedHandler([this] { m_session.MoveVideo(m_countdown.VideoArea()); });
        m_session.FindUserAndDatabases();
        if (FaceAwayFailed(OnReLoadDatabase(TRUE), L"Fail to ReloadDataBase"))
            return;
        m_countdown.StartTelemetry(GetProgramFolder());
    }();

    AllowCommandsFromOtherPrograms();
    return TRUE;
}

void CFaceAwayModule::AllowCommandsFromOtherPrograms()
{
    // Elevated, the commands of non-elevated programs would be filtered out.
    if (!::IsUserAnAdmin())
        return;
    // On the module's window only: the countdown and every other window stay closed to them.
    const HWND window = m_window.GetSafeHwnd();
    if (AllowMessageFromLowerIntegrity(window, WM_FL_RELOADDATABASE))
        FaceAwayTrace(L"[CFaceAwayModule] %S, ChangeWindowMessageFilter with WM_FL_RELOADDATABASE Success\n",
                      "CFaceAwayModule::InitInstance");
    if (AllowMessageFromLowerIntegrity(window, WM_COPYDATA))
        FaceAwayTrace(L"[CFaceAwayModule] %S, ChangeWindowMessageFilter with WM_COPYDATA Success\n",
                      "CFaceAwayModule::InitInstance");
}

// Reload

HRESULT CFaceAwayModule::OnReLoadDatabase(BOOL bInit)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnReLoadDatabase");

    // Reset while the databases reload; whoever waits on it sees the end.
    const fw::UniqueHandle reloadEvent(::CreateEventW(nullptr, TRUE, FALSE, kFaceAwayReloadEventName));
    if (reloadEvent)
        ::ResetEvent(reloadEvent.get());

    HRESULT hr = S_OK;
    [&] {
        if (!m_session.HasComponent()) {
            hr = E_NOINTERFACE;
            FaceAwayTraceFailure(L"No m_spIWebcamFaceLogin interface.", hr);
            return;
        }
        if (!m_session.HasUserDatabase()) {
            hr = E_NOINTERFACE;
            FaceAwayTraceFailure(L"No m_spIWebcamFaceLoginUserDB interface.", hr);
            return;
        }
        if (!bInit) {
            hr = m_session.StopForReload();
            if (FAILED(hr))
                return;
            m_countdown.StopIfRunning();
            m_countdown.ResetPresence();
        }

        bool databasesLoaded = false;
        hr = m_session.LoadDatabases(databasesLoaded);
        if (!m_session.SetDatabaseFolder(hr))
            return;

        long allow = FALSE;
        if (databasesLoaded) {
            FaceAwaySettings settings = m_countdown.Settings();
            hr = m_session.ReadUserSettings(allow, settings);
            m_countdown.SetSettings(settings);
            if (FAILED(hr))
                return;
        }

        m_countdown.LoadRegSetting();

        if (allow) {
            m_session.SetLockAllowed(TRUE);
            hr = m_session.StartFaceMonitor(!IsRemoteSession());
            if (FaceAwayFailed(hr, L"StartFaceMonitor fail"))
                return;
            hr = m_session.ApplyMonitorThreshold();
        } else {
            m_session.SetLockAllowed(FALSE);
            FaceAwayTrace(L"Faceaway was disabled\n");
            if (bInit)
                ::SetTimer(m_window.GetSafeHwnd(), IDT_TIMER_SPEEDUP, kSpeedUpMs, nullptr);
        }
    }();

    if (reloadEvent)
        ::SetEvent(reloadEvent.get());
    return hr;
}

void CFaceAwayModule::RunPendingReload()
{
    if (!m_bReloadPending)
        return;
    m_bReloadPending = FALSE;
    OnReLoadDatabase(FALSE);
}

BOOL CFaceAwayModule::IsRemoteSession() const
{
    return ::GetSystemMetrics(SM_REMOTESESSION) != 0;
}

// The window's events

void CFaceAwayModule::OnWindowCreated(HWND hWnd)
{
    AttachWindow(hWnd);
}

void CFaceAwayModule::OnCloseRequest()
{
    m_countdown.DestroyWindow();
    DetachWindow();
    m_window.DestroyWindow();
}

void CFaceAwayModule::OnSessionEnd()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSessionEnd");
    m_countdown.StopIfRunning();
    m_session.StopPreview();
}

void CFaceAwayModule::OnDisableCommand()
{
    // An administrator's policy keeps the lock on: the user cannot turn it off here.
    if (SettingsReader().IsForced(setting::EnableFaceAway)) {
        FaceAwayTrace(L"Disable command refused: the smart lock is managed by policy.");
        return;
    }
    // The marker tells the face-login programs that the user turned the lock off.
    wchar_t path[MAX_PATH] = {};
    if (::SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, FALSE) &&
        ::PathAppendW(path, kFaceLoginDataFolder) && ::PathAddBackslashW(path)) {
        const DWORD attributes = ::GetFileAttributesW(path);
        const bool folderReady = (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ||
                                 EnsureFileWritable(path);
        if (folderReady && ::PathAppendW(path, kFaceAwayDisabledMarkerFile)) {
            const fw::UniqueHandle marker(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }

    WriteUserSetting(setting::EnableFaceAway, 0);
    // The module ends; the host does not start it again in this process.
    ::PostMessageW(m_window.GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CFaceAwayModule::OnCountDownTimer()
{
    // Input is looked at once a second, on the module's own timer.
    if (m_countdown.CancelOnInput()) {
        RunPendingReload();
        return;
    }
    m_countdown.OnCountDownTimer();
}

void CFaceAwayModule::OnFaceBackTimer()
{
    m_countdown.OnFaceBackTimer();
    RunPendingReload();
}

void CFaceAwayModule::OnSpeedUpTimer()
{
    FaceAwayTrace(L"SpeedUp run.");
    ::KillTimer(m_window.GetSafeHwnd(), IDT_TIMER_SPEEDUP);
    LaunchCameraApp(kCameraArgSpeedUp);
}

void CFaceAwayModule::OnUnlockWaitTimer()
{
    // Monitoring restarts only once the camera application runs again.
    const BOOL allowed = m_session.IsLockAllowed();
    if (allowed && !IsGraphRunningInOtherSession()) {
        FaceAwayTrace(L"IsGraphRunningInOtherSession == False");
        return;
    }
    if (allowed)
        FaceAwayTrace(L"IsGraphRunningInOtherSession == True");
    ::KillTimer(m_window.GetSafeHwnd(), IDT_TIMER_UNLOCKWAIT);
    OnSessionUnLock();
    RunPendingReload();
}

void CFaceAwayModule::OnPauseTimer()
{
    m_gate.OnPauseTimer();
}

void CFaceAwayModule::OnCaptureDeviceRemoved(const wchar_t* devicePath)
{
    FaceAwayTrace(L"Lost device path: %s", devicePath);
    const std::wstring current = Context().Settings().Text(setting::CaptureDevicePath);
    FaceAwayTrace(L"Current device path: %s", current.c_str());
    if (::lstrcmpiW(devicePath, current.c_str()) == 0)
        FaceAwayTrace(L"Current capture device lost.");
}

void CFaceAwayModule::OnConsoleConnect()
{
    m_gate.OnSignIn();
    OnSessionUnLock();
    RunPendingReload();
}

void CFaceAwayModule::OnSessionLockOrDisconnect()
{
    FaceAwayTrace(L"m_bSessionLock: %d", m_bSessionLock);
    if (!m_bSessionLock)
        OnSessionLock();
}

void CFaceAwayModule::OnSessionUnlockEvent()
{
    m_gate.OnSignIn();
    ::SetTimer(m_window.GetSafeHwnd(), IDT_TIMER_UNLOCKWAIT, kUnlockWaitMs, nullptr);
}

void CFaceAwayModule::OnMonitorPower(LPARAM state)
{
    // Turned off while the user is signed in: a returning face may turn it on.
    if (state == 2 && !m_bSessionLock)
        m_countdown.SetScreenOff(true);
    else if (state == -1)
        m_countdown.SetScreenOff(false);
}

LRESULT CFaceAwayModule::OnChangeToLockMode()
{
    return m_session.IsLockAllowed() && m_countdown.ChangeToLockMode() ? 1 : 0;
}

void CFaceAwayModule::OnReloadSettings()
{
    if (!m_session.IsLockAllowed())
        return;
    FaceAwayTrace(L"Reload settings.");
    m_countdown.LoadRegSetting();
}

void CFaceAwayModule::OnLanguageChanged()
{
    // A countdown on screen shows the new texts now, not at its next second.
    const HWND countdown = m_countdown.Window().GetSafeHwnd();
    Context().Trace(L"Language changed%s.", countdown ? L", the countdown is drawn again" : L"");
    if (countdown)
        ::InvalidateRect(countdown, nullptr, FALSE);
}

void CFaceAwayModule::OnReloadDatabase()
{
    // Not under the user's eyes: a running countdown finishes first, on
    // screen or hidden (the reload would end it).
    if (m_countdown.IsRunning())
        m_bReloadPending = TRUE;
    else
        OnReLoadDatabase(FALSE);
}

LRESULT CFaceAwayModule::OnSmartLockPause(WPARAM request)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSmartLockPause");
    const BOOL taken = m_gate.Pause(request);
    // Who pauses the lock does not want the countdown on screen to lock.
    if (m_gate.IsPaused()) {
        m_countdown.Undim(L"smart lock paused");
        if (m_countdown.Cancel(L"smart lock paused"))
            RunPendingReload();
    }
    return taken;
}

LRESULT CFaceAwayModule::OnSmartLockState()
{
    return m_gate.PauseState();
}

void CFaceAwayModule::TellTrayPauseChanged() const
{
    if (const HWND tray = Context().SiblingWindow(MODULE_ID_TRAY))
        ::PostMessageW(tray, SMARTLOCK_STATE, 0, InProcessMessageKey());
}

// Session handlers

void CFaceAwayModule::OnSessionLock()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSessionLock");
    m_bSessionLock = TRUE;
    m_countdown.StopIfRunning();
    // Who signs in again has turned the screen on.
    m_countdown.SetScreenOff(false);
    if (m_session.IsLockAllowed())
        m_session.StopFaceMonitor();
}

void CFaceAwayModule::OnSessionUnLock()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSessionUnLock");
    m_countdown.ResetPresence();
    m_bSessionLock = FALSE;
    if (!m_session.IsLockAllowed() || !m_session.HasComponent())
        return;
    const HRESULT hr = m_session.StartFaceMonitorByPolicy(FMP_START);
    if (FAILED(hr))
        FaceAwayTrace(L"StartFaceMonitorByPolicy with FMP_START failed, error code: 0x%08x", static_cast<unsigned>(hr));
}

void CFaceAwayModule::LaunchCameraApp(const wchar_t* pszParameters) const
{
    std::wstring path;
    if (FAILED(Context().CameraApp().Start(CameraAppStarter::FaceAway, pszParameters, path)))
        FaceAwayTrace(L"[FaceAway] Failed to open %s\n", path.c_str());
}
