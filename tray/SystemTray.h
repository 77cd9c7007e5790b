// One notification-area icon. A hidden popup window of its own is the icon's
// window as far as the shell is concerned; the icon's callback message is
// passed on synchronously to another window. The icon comes back by itself
// when the shell restarts. Used from one thread: the one that added the icon.
#pragma once

#include "framework/Handles.h"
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
    // The icon resource resourceId at the small-icon size for the dpi of the
    // screen with the notification area (where the icon window is), loaded
    // again at another size when that dpi changes; and its id.
    void SetIconResource(UINT resourceId, UINT id) noexcept;
    // The size of the icon loaded from the resource, 0 before.
    int IconSize() const noexcept { return m_nIconSize; }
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
    // Loads the icon resource at the size for dpi unless it has that size;
    // a shown icon takes the new one at once.
    void LoadIconForDpi(UINT dpi) noexcept;

    NOTIFYICONDATAW m_nid;
    bool m_bIconAdded = false;
    HWND m_hNotifyWnd = nullptr;
    UINT m_uCallbackMessage = 0;
    UINT m_uIconResource = 0;
    fw::UniqueIcon m_ownedIcon; // outlives the icon shown with it
    int m_nIconSize = 0;
};
