// The always-on-top countdown popup of the face-away lock. It is passive: the
// face-away module writes the public members on the window's own thread,
// repaints it, shows, hides and finally destroys it. The face-login component
// renders the live picture into it as a child window. Other programs find it
// by its title, kFaceAwayCountDownWindowTitle (common/Messages.h).
#pragma once

#include "common/Messages.h"
#include "framework/GdiPlus.h"
#include "framework/Window.h"

#include <windows.h>

#include <functional>
#include <string>

inline constexpr wchar_t kFaceAwayWindowClass[] = L"CFaceAwayWindowClass";
// Below the program's folder.
inline constexpr wchar_t kFaceAwayImageSubfolder[] = L"Custom\\Skin\\Standard\\Webcam\\Media\\FaceLogin\\APP";
inline constexpr wchar_t kFaceAwayImageFile[] = L"bg_FAL.png";

// String resources of the window's texts.
enum : UINT {
    IDS_FACEAWAY_LOCKIN = 8030,
    IDS_FACEAWAY_SECONDS = 8031,
    IDS_FACEAWAY_MINUTES = 8032,
    IDS_FACEAWAY_HINT = 8034,
    IDS_FACEAWAY_TITLE = 8035,
};

// The English texts, kept where the language library lacks one.
inline constexpr wchar_t kFaceAwayTitleText[] = L"Lumora Smart Lock";
inline constexpr wchar_t kFaceAwayLockInText[] = L"Your computer will be locked in:";
inline constexpr wchar_t kFaceAwaySecondsText[] = L"second(s)";
inline constexpr wchar_t kFaceAwayMinutesText[] = L"minute(s)";
inline constexpr wchar_t kFaceAwayHintText[] = L"Place your face in the webcam frame to cancel smart lock";

class CFaceAwayWindow : public fw::Window {
public:
    static constexpr DWORD kStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU;
    static constexpr DWORD kExStyle = WS_EX_TOPMOST;

    CFaceAwayWindow();
    ~CFaceAwayWindow() override;

    // Registers the window class on first use. Returns the window, or null.
    // rect is the size at 96 dpi: the window takes the size for the dpi of
    // the screen it is on, and so does everything it draws.
    HWND Create(HWND hWndParent, const RECT& rect, LPCWSTR windowName, DWORD style = kStyle,
                DWORD exStyle = kExStyle, HMENU menu = nullptr);

    // Draws the whole window into hdc at the origin.
    void DoPaint(HDC hdc);

    // Takes dpi (kept within fw::kMinDpi to fw::kMaxDpi): the size for it,
    // the shape and what is drawn. suggested, a rectangle in screen
    // coordinates, places the window when it is one the system would give:
    // of that size (give or take rounding) and on a screen; else the window
    // keeps its place.
    void ApplyDpi(UINT dpi, const RECT* suggested = nullptr);
    // value, given for 96 dpi, at the window's dpi.
    int Scaled(int value) const noexcept;
    // Called after the window moved to a screen of another dpi (WM_DPICHANGED).
    void SetDpiChangedHandler(std::function<void()> handler) { m_onDpiChanged = std::move(handler); }

    wchar_t m_szImageFolder[MAX_PATH];
    gdip::BitmapPtr m_pBkImage;
    int m_nCaptionHeight = 34;
    int m_nCountDown = 10;
    std::wstring m_strTitle = kFaceAwayTitleText;
    std::wstring m_strLockIn = kFaceAwayLockInText;
    std::wstring m_strSeconds = kFaceAwaySecondsText;
    std::wstring m_strMinutes = kFaceAwayMinutesText;
    std::wstring m_strHint = kFaceAwayHintText;
    Gdiplus::Rect m_rcFrame{0, 0, 0, 0}; // around the video area, window coordinates
    Gdiplus::ARGB m_clrFrame = 0xFFFF0000;
    BOOL m_bShowFrame = TRUE;
    UINT m_uDpi = 96; // of the screen the window is on

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    LRESULT OnCreate();
    // The five texts from the current language, English where it lacks one.
    void LoadTexts();
    void ApplyShape();
    LRESULT OnNcHitTest(LPARAM lParam);
    void OnPaint(HDC hdcGiven);
    void PaintBuffered(HDC target, const RECT& area);

    SIZE m_sizeAt96 = {0, 0};
    unsigned m_nTextsGeneration = 0;
    std::function<void()> m_onDpiChanged;
};
