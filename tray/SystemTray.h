// One notification-area icon. A hidden popup window of its own is the icon's
// window as far as the shell is concerned; the icon's callback message is
// passed on synchronously to another window. The icon comes back by itself
// when the shell restarts. Used from one thread: the one that added the icon.
#pragma once

#include "framework/Window.h"

#include <windows.h>
#include <shellapi.h>

#include <cstddef>

class CSystemTray : public fw::Window {
public:
    CSystemTray() noexcept;
    ~CSystemTray() override;

    // Adds the icon, removing it first when it is shown; the window is
    // created on the first call. false while the notify window or the
    // callback message is missing, or when the shell refuses the icon.
    bool AddIcon();
    // Always true; the shell's answer is not kept.
    bool RemoveIcon();
    // Only for a shown icon; a hidden one keeps nothing for later.
    bool ShowBalloon(const wchar_t* text, const wchar_t* title);
    // Empties the balloon text, which takes a balloon down.
    void ClearBalloon();
    // The tip, cut to fit; a shown icon takes it at once, a hidden one when added.
    void SetTip(const wchar_t* tip);

    // The icon and its id; kept for every later AddIcon.
    void SetIcon(HICON icon, UINT id) noexcept;
    // Where the icon's callback message, never 0 for an icon, is passed on to.
    void SetNotifyWindow(HWND window, UINT callbackMessage) noexcept;
    bool IconShown() const noexcept { return m_bIconAdded; }
    // What the shell is told about the icon, its tip and balloon included.
    const NOTIFYICONDATAW& Record() const noexcept { return m_nid; }
    static constexpr size_t kTipCapacity = ARRAYSIZE(NOTIFYICONDATAW{}.szTip);

    // "TaskbarCreated", registered once per process.
    static UINT TaskbarCreatedMessage() noexcept;

    // Everything up to and including guidItem; hBalloonIcon is not used.
    static constexpr DWORD kNotifyIconDataSize = offsetof(NOTIFYICONDATAW, hBalloonIcon);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
    void CreateIconWindow();

    NOTIFYICONDATAW m_nid;
    bool m_bIconAdded = false;
    HWND m_hNotifyWnd = nullptr;
    UINT m_uCallbackMessage = 0;
};
