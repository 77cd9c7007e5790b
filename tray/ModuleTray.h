// The tray module: the product's icon in the notification area with its
// balloon tips and popup menu, and remote control of the camera application
// over its pipe. It owns one hidden window of class "LMR10_QUICKLAUNCHTRAY",
// which the camera application steers with WM_COPYDATA; everything else runs
// on the module's own thread. Its parts: the icon (CSystemTray), the popup
// (CTrayMenu), the smart lock and the tip (CTraySmartLock), the pipe client.
#pragma once

#include "framework/Handles.h"
#include "framework/Window.h"
#include "module/ModuleSkeleton.h"
#include "tray/NamedPipeClient.h"
#include "tray/SmartLock.h"
#include "tray/SystemTray.h"
#include "tray/TrayMenu.h"

#include <windows.h>


// Private messages of the hidden window.
enum : UINT {
    NM_SYSTEMTRAY_NOTIFY = 0x8500,   // the icon's callback message; lParam: mouse or balloon event
    NM_CONNECT_PIPE = 0x8501,        // wParam 1: also show the icon
    NM_DISCONNECT_PIPE = 0x8502,     // wParam 1: also hide the icon
    NM_DISPLAY_BALLOON_TIP = 0x8503,
    NM_SHOW_TRAY_ICON = 0x8504,      // wParam 1: show, anything else: hide
    NM_LANGUAGE_CHANGED = 0x8507,
};

// The click timer: a single click opens the popup once it fires, unless a
// double click came first.
inline constexpr UINT_PTR IDT_TRAY_CLICK = 0x8505;
inline constexpr UINT kTrayClickDelayMs = 500;

inline constexpr UINT kTrayIconId = 16;

class CModuleTray : public CModuleSkeleton {
public:
    explicit CModuleTray(const ModuleContext& context = {});
    ~CModuleTray() override;

    BOOL OnNotify(WORD wCode, void* pData) override;

    // The hidden window, once Run has created it.
    HWND Window() const noexcept { return m_window.GetSafeHwnd(); }
    bool IsConnected() const noexcept { return m_pipe.IsConnected(); }
    // A single click waits for the double-click time before the popup opens.
    bool IsClickPending() const noexcept { return m_uClickTimer != 0; }
    const CSystemTray& Icon() const noexcept { return m_tray; }
    const CTraySmartLock& SmartLock() const noexcept { return m_smartLock; }
    // Used on the module's thread, or before Run.
    CTrayMenu& Menu() noexcept { return m_menu; }

protected:
    BOOL InitInstance() override;
    // The window's thread may be waiting for a camera application that never answers.
    void OnAbortRequested() override { m_pipe.AbandonExchanges(); }
    void TraceStep(ModuleStep step, const char* function, BOOL value) const override;
    void SetupTrayIcon();

    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnCopyData(const COPYDATASTRUCT* data);
    void OnClose();
    void OnSystemTrayNotify(LPARAM lParam);
    void OnLButtonDblClkTray();
    void OnLanguageChanged();
    void KillClickTimer();

private:
    fw::OwnedWindow<CModuleTray> m_window{*this, &CModuleTray::WindowProc};
    CNamedPipeClient m_pipe;
    CSystemTray m_tray;
    CTraySmartLock m_smartLock{Context(), m_window, m_tray};
    CTrayMenu m_menu{m_window, m_pipe, m_tray, m_smartLock, Context().CameraApp()};
    UINT_PTR m_uClickTimer = 0;
};
