#include "ModuleTray.h"

#include "common/CameraApp.h"
#include "common/HostTrace.h"
#include "common/MessageFilter.h"
#include "common/Messages.h"
#include "common/Settings.h"
#include "framework/Application.h"
#include "framework/Resources.h"
#include "res/resource.h"

#include <shlobj.h>

#include <cstring>
#include <exception>

namespace {

// The 32-bit value of a copy-data code that carries one; false when the
// payload is missing or too short to hold it.
bool ReadCopyDataValue(const COPYDATASTRUCT& data, DWORD& value)
{
    if (!data.lpData || data.cbData < sizeof(DWORD))
        return false;
    std::memcpy(&value, data.lpData, sizeof(DWORD));
    return true;
}

// Messages whose handling may use the pipe or destroy the tray window.
bool UsesPipeOrWindow(UINT message)
{
    switch (message) {
    case NM_SYSTEMTRAY_NOTIFY:
    case NM_CONNECT_PIPE:
    case NM_DISCONNECT_PIPE:
    case WM_TIMER:
    case WM_CLOSE:
        return true;
    default:
        return false;
    }
}

} // namespace

CModuleTray::CModuleTray(const ModuleContext& context) : CModuleSkeleton(kTrayModule, context, &TrayTraceV)
{
    // A class that cannot be registered shows when the window cannot be created.
    fw::WindowClass trayClass;
    trayClass.name = kTrayWndClass;
    trayClass.style = CS_HREDRAW | CS_VREDRAW;
    trayClass.icon = ::LoadIconW(fw::Application::InstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    trayClass.cursor = ::LoadCursorW(nullptr, IDC_ARROW);
    trayClass.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    fw::RegisterWindowClass(trayClass);
}

CModuleTray::~CModuleTray()
{
    m_tray.RemoveIcon();
}

void CModuleTray::TraceStep(ModuleStep step, const char* function, BOOL value) const
{
    switch (step) {
    case ModuleStep::RunBegin:
        HostTrace(L"[LMRTray] %S Begin\n", "CModuleTray::Run");
        break;
    case ModuleStep::RunEnd:
        HostTrace(L"[LMRTray] %S End, Return BOOL(%d)\n", "CModuleTray::Run", value);
        break;
    case ModuleStep::InitFailed:
        break;
    case ModuleStep::StrayQuit:
        HostTrace(L"[LMRTray] %S, WM_QUIT ignored\n", "CModuleTray::Run");
        break;
    case ModuleStep::AbortBegin:
        HostTrace(L"[LMRTray] %S Begin\n", "CModuleTray::Abort");
        break;
    case ModuleStep::AbortEnd:
        HostTrace(L"[LMRTray] %S End\n", "CModuleTray::Abort");
        break;
    case ModuleStep::Caught:
        HostTrace(L"[LMRTray] CModuleTray::%S, exception caught\n", function);
        break;
    }
}

BOOL CModuleTray::OnNotify(WORD /*wCode*/, void* /*pData*/)
{
    HostTrace(L"[LMRTray] %S Begin\n", "CModuleTray::OnNotify");
    HostTrace(L"[LMRTray] %S End, Return BOOL(%d)\n", "CModuleTray::OnNotify", TRUE);
    return TRUE;
}

BOOL CModuleTray::InitInstance()
{
    if (!m_window.CreateEx(0, kTrayWndClass, nullptr, 0, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                           nullptr)) {
        HostTrace(L"[LMRTray] %S End, CreateWindow failed, GLE=0x%x\n", "CModuleTray::InitInstance",
                  ::GetLastError());
        return FALSE;
    }
    const HWND hWnd = Window();
    ::ShowWindow(hWnd, SW_HIDE);
    ::UpdateWindow(hWnd);
    AttachWindow(hWnd);

    // Elevated, the camera application's copy-data would be filtered out.
    if (::IsUserAnAdmin() && AllowMessageFromLowerIntegrity(hWnd, WM_COPYDATA))
        HostTrace(L"[LMRTray] %S, ChangeWindowMessageFilter Success\n", "CModuleTray::InitInstance");

    SetupTrayIcon();
    return TRUE;
}

void CModuleTray::SetupTrayIcon()
{
    m_tray.SetIconResource(IDI_LUMORA_TRAY, kTrayIconId);
    m_smartLock.Refresh();
    m_tray.SetNotifyWindow(Window(), NM_SYSTEMTRAY_NOTIFY);

    // Started silently at log-on while the camera application does not start
    // with it: no icon and no pipe until the application asks for them.
    if (Context().bSilentStart && !IsLaunchLumoraAtStartup())
        return;
    m_tray.AddIcon();
    m_pipe.ConnectPipe();
}

LRESULT CModuleTray::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The system's dispatcher must not be unwound, and what went wrong must show.
    try {
        return Dispatch(hWnd, message, wParam, lParam);
    } catch (const std::exception& e) {
        HostTrace(L"[LMRTray] %S caught 0x%04X: %S\n", "CModuleTray::WindowProc", message, e.what());
    } catch (...) {
        HostTrace(L"[LMRTray] %S caught 0x%04X: unknown exception\n", "CModuleTray::WindowProc", message);
    }
    return 0;
}

LRESULT CModuleTray::Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CNamedPipeClient::IsWaiting() && UsesPipeOrWindow(message)) {
        // Sent while this thread waits on the pipe (the shell sends the icon's
        // events): handled inside that wait, it would start a second pipe call
        // or close the window under the first. Run after it instead.
        HostTrace(L"[LMRTray] %S Deferred 0x%04X until the pipe call ends\n", "CModuleTray::WindowProc", message);
        ::PostMessageW(hWnd, message, wParam, lParam);
        return 0;
    }

    if (message == FACEAWAY_COUNT_DOWN_EVENT) {
        // A countdown is starting: the popup must not stand in front of it.
        if (m_menu.IsOpen())
            ::PostMessageW(hWnd, WM_CANCELMODE, 0, 0);
        return 1;
    }
    if (message == SMARTLOCK_STATE) {
        // A pause began or ended; from another program it means nothing.
        if (IsInProcessMessage(lParam))
            m_smartLock.Refresh();
        return 0;
    }

    switch (message) {
    case NM_SYSTEMTRAY_NOTIFY:
        OnSystemTrayNotify(lParam);
        return 0;
    case WM_DESTROY:
        DetachWindow();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 1;
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_NCDESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        if (wParam == IDT_TRAY_CLICK) {
            KillClickTimer();
            m_menu.Show();
        } else if (wParam == IDT_SMARTLOCK_PAUSE_END) {
            m_smartLock.Refresh();
        }
        return 1;
    case NM_CONNECT_PIPE:
        m_pipe.ConnectPipe();
        if (wParam == 1)
            m_tray.AddIcon();
        return 1;
    case NM_DISCONNECT_PIPE:
        m_pipe.DisconnectPipe();
        if (wParam == 1)
            m_tray.RemoveIcon();
        return 1;
    case NM_DISPLAY_BALLOON_TIP:
        HostTrace(L"[%s] NM_DISPLAY_BALLOON_TIP.\n", L"CModuleTray::WindowProc");
        m_tray.ShowBalloon(fw::LoadResString(IDS_TRAY_BALLOON_TEXT).c_str(), GetAppDisplayName().c_str());
        return 1;
    case NM_SHOW_TRAY_ICON:
        if (wParam == 1) {
            if (!m_tray.IconShown())
                m_tray.AddIcon();
        } else {
            m_tray.RemoveIcon();
        }
        return 1;
    case kModuleLanguageChanged:
        // Installed again on another thread: the tip and the balloon's title follow.
        Context().Trace(L"Language changed.");
        ReloadAppDisplayName();
        m_smartLock.UpdateTip();
        return 0;
    case NM_LANGUAGE_CHANGED:
        OnLanguageChanged();
        return 1;
    default:
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

BOOL CModuleTray::OnCopyData(const COPYDATASTRUCT* data)
{
    // Each code only posts its message: the work is done after the sender
    // has been released.
    struct Route {
        ULONG_PTR code;
        UINT message;
        bool carriesValue;
    };
    static constexpr Route kRoutes[] = {
        {COPYDATA_TRAY_CONNECT_PIPE, NM_CONNECT_PIPE, true},
        {COPYDATA_TRAY_DISPLAY_BALLOON_TIP, NM_DISPLAY_BALLOON_TIP, false},
        {COPYDATA_TRAY_DISCONNECT_PIPE, NM_DISCONNECT_PIPE, true},
        {COPYDATA_TRAY_SHOW_ICON, NM_SHOW_TRAY_ICON, true},
        {COPYDATA_TRAY_LANGUAGE_CHANGED, NM_LANGUAGE_CHANGED, false},
    };
    if (!data)
        return FALSE;
    for (const Route& route : kRoutes) {
        if (route.code != data->dwData)
            continue;
        DWORD value = 0;
        if (route.carriesValue && !ReadCopyDataValue(*data, value))
            return FALSE;
        if (route.code == COPYDATA_TRAY_DISPLAY_BALLOON_TIP)
            HostTrace(L"[%s] COPYDATA_TRAY_DISPLAY_BALLOON_TIP.\n", L"CModuleTray::OnCopyData");
        ::PostMessageW(Window(), route.message, value, 0);
        return TRUE;
    }
    return FALSE;
}

void CModuleTray::OnClose()
{
    KillClickTimer();
    m_smartLock.StopTimer();
    m_tray.RemoveIcon();
    m_tray.DestroyWindow();
    m_window.DestroyWindow();
}

void CModuleTray::KillClickTimer()
{
    if (m_uClickTimer) {
        ::KillTimer(Window(), m_uClickTimer);
        m_uClickTimer = 0;
    }
}

void CModuleTray::OnSystemTrayNotify(LPARAM lParam)
{
    switch (LOWORD(lParam)) {
    case WM_MOUSEMOVE:
        // The pointer is on the icon: its tip is about to show, so it must
        // be right, also about a face-away module that started since.
        m_smartLock.RefreshIfDue();
        break;
    case WM_LBUTTONDOWN:
        // The popup waits for the double-click time, so a double click does not open it.
        KillClickTimer();
        m_uClickTimer = ::SetTimer(Window(), IDT_TRAY_CLICK, kTrayClickDelayMs, nullptr);
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClkTray();
        break;
    case WM_RBUTTONUP:
        // The popup's modal loop runs until a choice is made: a program that
        // sent the callback is released first, not held for as long.
        if (::InSendMessage())
            ::ReplyMessage(0);
        m_menu.Show();
        break;
    case NIN_BALLOONTIMEOUT:
        HostTrace(L"[%s] NIN_BALLOONTIMEOUT.\n", L"CModuleTray::OnSystemTrayNotify");
        m_tray.ClearBalloon();
        break;
    case NIN_BALLOONUSERCLICK:
        HostTrace(L"[%s] NIN_BALLOONUSERCLICK.\n", L"CModuleTray::OnSystemTrayNotify");
        OnLButtonDblClkTray();
        m_tray.ClearBalloon();
        break;
    default:
        break;
    }
}

void CModuleTray::OnLButtonDblClkTray()
{
    KillClickTimer();
    m_menu.OnDoubleClick();
}

void CModuleTray::OnLanguageChanged()
{
    m_tray.RemoveIcon();
    if (Context().reloadLanguage)
        Context().reloadLanguage();
    // The tip and the balloon's title follow the new language, not only the menu.
    ReloadAppDisplayName();
    m_smartLock.UpdateTip();
    // The icon comes back whether or not a language library could be installed.
    m_tray.AddIcon();
}
