// The tray module: the product's icon in the notification area with its
// balloon tips and popup menu, and remote control of the camera application
// over its pipe. It owns one hidden window of class "LMR10_QUICKLAUNCHTRAY",
// which the camera application steers with WM_COPYDATA; everything else runs
// on the module's own thread.
#pragma once

#include "framework/Handles.h"
#include "framework/Window.h"
#include "module/ModuleSkeleton.h"
#include "tray/NamedPipeClient.h"
#include "tray/SmartLock.h"
#include "tray/SystemTray.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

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

// Fires just after a timed pause of the smart lock should have ended, in case
// the face-away module's own word of it does not come.
inline constexpr UINT_PTR IDT_SMARTLOCK_PAUSE_END = 0x8508;
// A face-away window that did not answer is not asked again on every mouse
// move over the icon for this long.
inline constexpr ULONGLONG kSmartLockRetryAfterMs = 5000;

class CModuleTray : public CModuleSkeleton {
public:
    explicit CModuleTray(const ModuleContext& context = {});
    ~CModuleTray() override;

    BOOL OnNotify(WORD wCode, void* pData) override;

    // Starts the camera application beside this program with exactly the
    // given command line; nothing when it is not there.
    static void ShellExeLumora(const wchar_t* arguments = L"");

protected:
    BOOL InitInstance() override;
    // The window's thread may be waiting for a camera application that never answers.
    void OnAbortRequested() override { m_pipe.AbandonExchanges(); }
    void TraceStep(ModuleStep step, const char* function, BOOL value) const override;
    void SetupTrayIcon();

    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Window() const noexcept { return m_window.GetSafeHwnd(); }
    BOOL OnCopyData(const COPYDATASTRUCT* data);
    void OnClose();
    void OnSystemTrayNotify(LPARAM lParam);
    void OnLButtonDblClkTray();
    void OnLanguageChanged();
    void KillClickTimer();
    void StopTimer(UINT_PTR& timer);

    // The popup: built from menu resource 244 and adjusted to the settings
    // and the states the camera application last reported; tracked apart,
    // so the built menu can be looked at without opening it.
    void ShowTrayMenu();
    fw::UniqueMenu BuildTrayMenu();
    void InsertDeviceSubmenu(HMENU popup);
    void InsertSmartLockSubmenu(HMENU popup);
    void OnTrayCommand(UINT_PTR id);

    // The smart lock's state on the icon's tip: asked of the face-away
    // module again, the tip set, and a timed pause's end timer armed.
    void RefreshSmartLock();
    void UpdateTip();
    void PauseSmartLock(WPARAM pause);

    fw::OwnedWindow<CModuleTray> m_window{*this, &CModuleTray::WindowProc};
    CNamedPipeClient m_pipe;
    fw::UniqueIcon m_hIcon; // outlives the icon shown with it
    CSystemTray m_tray;
    uint64_t m_nFirstResolutionID = 2000;
    uint64_t m_nFirstDeviceID = 2500;
    uint64_t m_nLastResolutionID = 2000;
    uint64_t m_nLastDeviceID = 2500;
    UINT_PTR m_uClickTimer = 0;
    HMENU m_pPopupMenu = nullptr;
    std::map<int, int> m_mapResolutionItems;
    SmartLockState m_smartLock;
    UINT_PTR m_uSmartLockTimer = 0;
    ULONGLONG m_ullSmartLockRetryTick = 0; // GetTickCount64 before which a mouse move asks nothing

private:
    const ModuleContext& m_context = Context();
};

// The product's name for the icon's tip and the balloon's title: string 160,
// loaded on first use and again while it is still empty.
const std::wstring& GetAppDisplayName();
// Loads it again, from the language library now installed.
void ReloadAppDisplayName();
