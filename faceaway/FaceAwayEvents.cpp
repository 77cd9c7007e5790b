// The module window's procedure: session changes, capture-device removal,
// the module's timers, the commands of other programs and the close request;
// the three session handlers and the pre-start of the camera application.
#include "FaceAwayModule.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayTrace.h"
#include "framework/Registry.h"

#include <dbt.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wtsapi32.h>

#include <cstddef>
#include <cwchar>

namespace {

// Period of the unlock-wait timer: after WTS_SESSION_UNLOCK, OnTimer checks once a second whether
// the camera application runs before monitoring is restarted.
constexpr UINT kUnlockWaitMs = 1000;

// A string value of the given key into out (MAX_PATH characters): only
// REG_SZ or REG_EXPAND_SZ (not expanded), a whole number of characters that
// ends with its terminator. False leaves out empty.
bool ReadRegString(HKEY key, const wchar_t* name, wchar_t (&out)[MAX_PATH]) noexcept
{
    // Cleared first, so every false return below leaves out as the empty string the contract
    // promises.
    out[0] = L'\0';
    wchar_t value[MAX_PATH] = {};
    DWORD type = REG_NONE;
    // On input the buffer's capacity in bytes, on output the size stored. A longer value fails the
    // query with an error, and that returns false.
    DWORD bytes = sizeof(value);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS)
        return false;
    // An odd byte count would end in half a character, so it is refused like any other value type.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes % sizeof(wchar_t) != 0)
        return false;
    // Example: bytes = 12 gives chars = 6, and value[5] must be the terminator. A zero-byte value
    // skips the check; value is zero-filled, so out becomes empty and true is returned.
    const size_t chars = bytes / sizeof(wchar_t);
    if (chars > 0 && value[chars - 1] != L'\0')
        return false;
    ::wcscpy_s(out, value);
    return true;
}

// The device name of a capture-interface removal, or null when the broadcast
// is anything else or does not hold a whole, terminated name within its size.
const wchar_t* RemovedCaptureDevice(WPARAM event, LPARAM data) noexcept
{
    // Only a completed removal with a broadcast attached goes on. Arrivals and other device events
    // return null here.
    if (event != DBT_DEVICEREMOVECOMPLETE || !data)
        return nullptr;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    constexpr DWORD kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The size must cover the fixed part plus at least one name character before any interface
    // field is read. Broadcasts of other device types stop here.
    if (header->dbch_size < kNameOffset + sizeof(wchar_t) || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    if (!::IsEqualGUID(device->dbcc_classguid, kCaptureCategory))
        return nullptr;
    // Example: dbch_size = kNameOffset + 20 gives 10 characters. The name is returned only when
    // its terminator lies within those 10.
    const size_t maxChars = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
    return ::wmemchr(device->dbcc_name, L'\0', maxChars) ? device->dbcc_name : nullptr;
}

} // namespace

// Links the window to its module through GWLP_USERDATA, so the static procedure can hand messages
// to the module's members.
LRESULT CALLBACK CFaceAwayModule::FaceAwayWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        // Only traced. The message still goes through the normal dispatch below.
        if (message == FACEAWAY_COUNT_DOWN_EVENT)
            FaceAwayTrace(L"FACEAWAY_COUNT_DOWN_EVENT(Broadcast by LMRService)");

        // The module arrives as the lpCreateParams of the creation call. Without one, creation
        // still succeeds, but nothing is stored, so every later message reaches only
        // DefWindowProcW.
        if (message == WM_CREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            auto* const module = create ? static_cast<CFaceAwayModule*>(create->lpCreateParams) : nullptr;
            if (!module)
                return 0;
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(module));
            module->OnCreateWindow(hWnd);
            return 1;
        }

        // The module is read before WM_NCDESTROY clears the pointer. That last message still
        // reaches WindowProc, and nothing after it finds the module.
        auto* const module = reinterpret_cast<CFaceAwayModule*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (message == WM_NCDESTROY)
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        if (module)
            return module->WindowProc(hWnd, message, wParam, lParam);

        // Before WM_CREATE has stored the module nothing depends on it.
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the system's dispatcher.
        return 0;
    }
}

// m_hWnd is set and m_bAbortRequested is read under the same lock, m_csWindow.
void CFaceAwayModule::OnCreateWindow(HWND hWnd)
{
    fw::CsLock lock(m_csWindow);
    m_hWnd = hWnd;
    // An Abort that came before the window existed had nothing to close.
    if (m_bAbortRequested)
        ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
}

// Runs on WM_NCDESTROY, so m_hWnd is null only once the window is gone.
void CFaceAwayModule::OnDestroyWindow()
{
    fw::CsLock lock(m_csWindow);
    m_hWnd = nullptr;
}

LRESULT CFaceAwayModule::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Posts WM_QUIT to this thread, ending the message loop that pumps the window.
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        OnDestroyWindow();
        return 0;
    case WM_CLOSE:
        OnCloseWindow(hWnd);
        return 0;
    case WM_ENDSESSION:
        FaceAwayTrace(L"WM_ENDSESSION occurred.");
        OnSessionEnd();
        return 0;
    case WM_COPYDATA: {
        // Only the code counts; the payload is never read.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != FL_COPYDATA_DISABLEFACEAWAY)
            return 0;
        // Marks the lock disabled and posts WM_CLOSE; the sender always gets 0.
        return OnDisableCommand(hWnd);
    }
    case WM_TIMER:
        OnTimer(hWnd, wParam);
        return 0;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return 0;
    case WM_WTSSESSION_CHANGE:
        OnSessionChange(wParam);
        return 0;
    // Returns 1 only when the mode actually switched. It returns 0 when the lock is disabled or
    // already locks the workstation.
    case WM_FL_CHANGETOLOCKMODE:
        if (!m_bFaceAwayEnable || m_nLockMechanism == LOCK_MECHANISM_LOCK)
            return 0;
        m_nLockMechanism = LOCK_MECHANISM_LOCK;
        FaceAwayTrace(L"Change to LOCK mode.");
        return 1;
    // Settings are reread only while the lock is enabled; otherwise the message is ignored.
    case WM_FL_RELOADSETTINGS:
        if (m_bFaceAwayEnable) {
            FaceAwayTrace(L"Reload settings.");
            LoadRegSetting();
        }
        return 0;
    case WM_FL_RELOADDATABASE:
        // Not under the user's eyes: a countdown on screen finishes first.
        if (::IsWindowVisible(m_wndFaceAway.GetSafeHwnd()))
            m_bReloadPending = TRUE;
        else
            OnReLoadDatabase(FALSE);
        return 0;
    default:
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

// Session notification is registered against this window, so it is undone before DestroyWindowW.
// That call then sends WM_DESTROY (quit) and WM_NCDESTROY (OnDestroyWindow).
void CFaceAwayModule::OnCloseWindow(HWND hWnd)
{
    ::KillTimer(hWnd, IDT_TIMER_COUNTDOWN);
    m_wndFaceAway.DestroyWindow();
    if (m_bSessionNotify) {
        ::WTSUnRegisterSessionNotification(hWnd);
        m_bSessionNotify = FALSE;
    }
    ::DestroyWindow(hWnd);
}

void CFaceAwayModule::OnTimer(HWND hWnd, UINT_PTR id)
{
    switch (id) {
    case IDT_TIMER_COUNTDOWN:
        OnCountDownTimer();
        break;
    case IDT_TIMER_FACEBACK:
        OnFaceBackTimer();
        break;
    // One-shot: the timer is killed before launching, so the camera application is started once.
    case IDT_TIMER_SPEEDUP:
        FaceAwayTrace(L"SpeedUp run.");
        ::KillTimer(hWnd, IDT_TIMER_SPEEDUP);
        LaunchCameraApp(kCameraArgSpeedUp);
        break;
    // While the lock is enabled and the camera application is not running, the timer keeps firing
    // every kUnlockWaitMs. With the lock disabled, the first tick goes straight through.
    case IDT_TIMER_UNLOCKWAIT:
        // Monitoring restarts only once the camera application runs again.
        if (m_bFaceAwayEnable && !IsGraphRunningInOtherSession()) {
            FaceAwayTrace(L"IsGraphRunningInOtherSession == False");
            break;
        }
        if (m_bFaceAwayEnable)
            FaceAwayTrace(L"IsGraphRunningInOtherSession == True");
        ::KillTimer(hWnd, IDT_TIMER_UNLOCKWAIT);
        // The unlock runs first; then comes a reload that was held back while a countdown was on
        // screen.
        OnSessionUnLock();
        RunPendingReload();
        break;
    default:
        break;
    }
}

void CFaceAwayModule::OnSessionChange(WPARAM code)
{
    switch (code) {
    // A console connect resumes at once, without the unlock wait.
    case WTS_CONSOLE_CONNECT:
        FaceAwayTrace(L"WTS_CONSOLE_CONNECT occurred.");
        OnSessionUnLock();
        RunPendingReload();
        break;
    case WTS_CONSOLE_DISCONNECT:
    case WTS_SESSION_LOCK:
        FaceAwayTrace(code == WTS_SESSION_LOCK ? L"WTS_SESSION_LOCK occurred." : L"WTS_CONSOLE_DISCONNECT occurred.");
        FaceAwayTrace(L"m_bSessionLock: %d", m_bSessionLock);
        // Lock and disconnect share one handler. The flag keeps a second of them from stopping
        // monitoring again.
        if (!m_bSessionLock)
            OnSessionLock();
        break;
    case WTS_SESSION_UNLOCK:
        FaceAwayTrace(L"WTS_SESSION_UNLOCK occurred.");
        ::SetTimer(m_hWnd, IDT_TIMER_UNLOCKWAIT, kUnlockWaitMs, nullptr);
        break;
    default:
        break;
    }
}

void CFaceAwayModule::RunPendingReload()
{
    if (!m_bReloadPending)
        return;
    // The flag is cleared before the reload, so each pending request reloads once.
    m_bReloadPending = FALSE;
    OnReLoadDatabase(FALSE);
}

LRESULT CFaceAwayModule::OnDisableCommand(HWND hWnd)
{
    // The marker tells the face-login programs that the user turned the lock off.
    wchar_t path[MAX_PATH] = {};
    // The path is the common documents folder plus the data folder and a trailing backslash; every
    // step must succeed, or the marker is skipped.
    if (::SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, FALSE) &&
        ::PathAppendW(path, kFaceLoginDataFolder) && ::PathAddBackslashW(path)) {
        const DWORD attributes = ::GetFileAttributesW(path);
        const bool folderReady = (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ||
                                 EnsureFileWritable(path);
        if (folderReady && ::PathAppendW(path, kFaceAwayDisabledMarkerFile)) {
            // CREATE_ALWAYS leaves an empty marker, truncating any earlier one. Only its existence
            // matters; the handle is not used beyond this block.
            const fw::UniqueHandle marker(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }

    // EnableFaceAway is set to 0 under the user's key. If the key cannot be opened, the write is
    // skipped, but the module still closes.
    const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath, KEY_WRITE);
    if (key) {
        const DWORD disabled = 0;
        ::RegSetValueExW(key.get(), kRegEnableFaceAway, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&disabled),
                         sizeof(disabled));
    }
    // The module ends; the host does not start it again in this process.
    ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
    return 0;
}

void CFaceAwayModule::OnDeviceChange(WPARAM event, LPARAM data)
{
    // Only traces; a lost capture device changes no state here.
    const wchar_t* const lost = RemovedCaptureDevice(event, data);
    if (!lost)
        return;
    FaceAwayTrace(L"Lost device path: %s", lost);
    wchar_t current[MAX_PATH] = {};
    // If the key or value cannot be read, current stays empty.
    if (const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath, KEY_READ))
        ReadRegString(key.get(), kRegCaptureDevicePath, current);
    FaceAwayTrace(L"Current device path: %s", current);
    if (::lstrcmpiW(lost, current) == 0)
        FaceAwayTrace(L"Current capture device lost.");
}

// Session handlers

void CFaceAwayModule::OnSessionLock()
{
    // The flag is set first, so a following lock or disconnect is ignored. The countdown is hidden
    // even when the lock is disabled.
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSessionLock");
    m_bSessionLock = TRUE;
    if (::IsWindowVisible(m_wndFaceAway.GetSafeHwnd()))
        HideCountDown();
    if (!m_bFaceAwayEnable)
        return;
    if (!m_spIWebcamFaceLogin) {
        FaceAwayTrace(L"No m_spIWebcamFaceLogin interface");
        return;
    }
    // The preview keeps running: only the monitoring stops.
    const HRESULT hr = m_spIWebcamFaceLogin->StopFaceMonitor();
    if (FAILED(hr))
        FaceAwayTrace(L"m_spIWebcamFaceLogin::StopFaceMonitor failed, error code: 0x%08x", static_cast<unsigned>(hr));
}

void CFaceAwayModule::OnSessionUnLock()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSessionUnLock");
    // The absence is forgotten, so the first monitoring event after unlock starts from a state of
    // 0 with no away time.
    m_bCountDown = FALSE;
    m_bSessionLock = FALSE;
    m_llAwayStart = 0;
    m_nMonitorState = 0;
    if (!m_bFaceAwayEnable || !m_spIWebcamFaceLogin)
        return;
    const HRESULT hr = StartFaceMonitorByPolicy(FMP_START);
    if (FAILED(hr))
        FaceAwayTrace(L"StartFaceMonitorByPolicy with FMP_START failed, error code: 0x%08x", static_cast<unsigned>(hr));
}

// The session is ending, so the preview itself stops, not just the monitoring that a lock stops.
void CFaceAwayModule::OnSessionEnd()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnSessionEnd");
    if (::IsWindowVisible(m_wndFaceAway.GetSafeHwnd()))
        HideCountDown();
    if (!m_spIWebcamFaceLogin) {
        FaceAwayTrace(L"No m_spIWebcamFaceLogin interface.");
        return;
    }
    const HRESULT hr = m_spIWebcamFaceLogin->StopPreview();
    if (FAILED(hr))
        FaceAwayTrace(L"m_spIWebcamFaceLogin::StopPreview failed, error code: 0x%08x", static_cast<unsigned>(hr));
}

void CFaceAwayModule::LaunchCameraApp(const wchar_t* pszParameters)
{
    // The install path and application name come from HKLM; any missing piece, or a target that is
    // a folder, silently skips the launch.
    const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_LOCAL_MACHINE, kLumoraRegPath, KEY_READ);
    if (!key)
        return;
    wchar_t path[MAX_PATH] = {};
    wchar_t app[MAX_PATH] = {};
    if (!ReadRegString(key.get(), kRegInstallPath, path) || !ReadRegString(key.get(), kRegInstallApp, app))
        return;
    if (!::PathAppendW(path, app))
        return;
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", path, pszParameters, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32; anything else is a failure and is
    // traced.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        FaceAwayTrace(L"[FaceAway] Failed to open %s\n", path);
}
