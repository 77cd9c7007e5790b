// The screens dimmed while the face is away: one layered window over the
// whole virtual screen, black at a partial alpha, that takes neither input
// nor focus (transparent to the mouse, never activated, not in the task
// switcher). It fades in and goes at once. It only ever darkens: where a
// layered window cannot be had it is never shown, so an opaque black window
// can never stand between the user and the countdown or the lock.
#pragma once

#include "framework/Window.h"

#include <windows.h>

#include <functional>

inline constexpr wchar_t kDimOverlayClass[] = L"LMR10_FaceAwayDim";

class CDimOverlay : public fw::Window {
public:
    static constexpr DWORD kExStyle =
        WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    // About half the brightness.
    static constexpr BYTE kDimAlpha = 128;
    static constexpr UINT kFadeMs = 800;
    // One video frame at 30 a second: a step of the fade and a look at the input.
    static constexpr UINT kFrameMs = 33;

    CDimOverlay() = default;
    ~CDimOverlay() override;

    // Starts the fade in, the window created on first use. FALSE when the
    // dimming cannot be drawn here; traced once.
    bool Show();
    // Puts the dimming just below window (the countdown), which stays bright.
    void KeepBelow(HWND window) noexcept;
    // At once; nothing when not shown.
    void Hide() noexcept;
    bool IsShown() const noexcept { return m_bShown; }
    BYTE Alpha() const noexcept { return m_alpha; }
    // Keyboard or mouse input since the first frame has taken the dimming
    // away; the handler is told after the window went.
    void SetInputHandler(std::function<void()> handler) { m_onInput = std::move(handler); }

protected:
    // SetLayeredWindowAttributes; FALSE where layered windows are not drawn.
    virtual BOOL SetAlpha(BYTE alpha) noexcept;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool CreateOverlay();
    void CoverVirtualScreen() noexcept;
    void OnFrame();
    static BOOL LastInput(DWORD& tick) noexcept;

    bool m_bShown = false;
    bool m_bUnavailable = false;
    BYTE m_alpha = 0;
    ULONGLONG m_ullShownAt = 0;
    bool m_bInputBaselinePending = false;
    bool m_bWatchInput = false;
    DWORD m_dwInputAtShow = 0;
    std::function<void()> m_onInput;
};
