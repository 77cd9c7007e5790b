// The always-on-top countdown popup of the face-away lock. It is passive: the
// face-away module sets the count and the frame on the window's own thread,
// repaints it, shows, hides and finally destroys it. The face-login component
// renders the live picture into it as a child window. Other programs find it
// by its title, kFaceAwayCountDownWindowTitle (common/Messages.h).
#pragma once

#include "common/Messages.h"
#include "faceaway/CountdownAccessible.h"
#include "framework/GdiPlus.h"
#include "framework/Window.h"

#include <windows.h>

#include <functional>
#include <memory>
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

// The window's texts in the current language.
struct CountdownTexts {
    std::wstring title = kFaceAwayTitleText;
    std::wstring lockIn = kFaceAwayLockInText;
    std::wstring seconds = kFaceAwaySecondsText;
    std::wstring minutes = kFaceAwayMinutesText;
    std::wstring hint = kFaceAwayHintText;
};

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

    // The seconds left, as shown from the next paint; assistive technology
    // is told at once.
    void SetCountDown(int seconds);
    int CountDown() const noexcept { return m_nCountDown; }
    // The frame round the video area, in window coordinates at 96 dpi.
    void SetFrameRect(const Gdiplus::Rect& rect) noexcept { m_rcFrame = rect; }
    void SetFrameColor(Gdiplus::ARGB color) noexcept { m_clrFrame = color; }
    void ShowFrame(bool show) noexcept { m_bShowFrame = show; }
    Gdiplus::ARGB FrameColor() const noexcept { return m_clrFrame; }
    bool IsFrameShown() const noexcept { return m_bShowFrame; }
    // Where the background image is loaded from when the window is created:
    // below the program's folder, or empty (no image) when that is unknown.
    void SetImageFolder(std::wstring folder) { m_strImageFolder = std::move(folder); }
    const std::wstring& ImageFolder() const noexcept { return m_strImageFolder; }
    // Drawn from the next paint; the window's shape stays as it is.
    void SetBackgroundImage(gdip::BitmapPtr image) noexcept { m_pBkImage = std::move(image); }
    bool HasBackgroundImage() const noexcept { return m_pBkImage != nullptr; }
    const CountdownTexts& Texts() const noexcept { return m_texts; }
    // Of the screen the window is on.
    UINT Dpi() const noexcept { return m_uDpi; }
    // The client area's accessible name: the lock-in text and the time left, as drawn.
    const std::wstring& AccessibleName() const noexcept { return m_accName->text; }

protected:
    // The system's high-contrast mode: system colours, no background image
    // and no shape. A seam: Wine cannot switch it on.
    virtual bool IsHighContrast() const noexcept;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate();
    // The five texts from the current language, English where it lacks one.
    void LoadTexts();
    void ApplyShape();
    void UpdateAccessibleName();
    // Follows a switch of high contrast: shape and colours.
    void CheckHighContrast();
    LRESULT OnNcHitTest(LPARAM lParam);
    void OnPaint(HDC hdcGiven);
    void PaintBuffered(HDC target, const RECT& area);

    static constexpr int kCaptionHeight = 34; // the drag band, at 96 dpi

    std::wstring m_strImageFolder;
    gdip::BitmapPtr m_pBkImage;
    int m_nCountDown = 10;
    CountdownTexts m_texts;
    Gdiplus::Rect m_rcFrame{0, 0, 0, 0};
    Gdiplus::ARGB m_clrFrame = 0xFFFF0000;
    bool m_bShowFrame = true;
    UINT m_uDpi = 96;
    SIZE m_sizeAt96 = {0, 0};
    unsigned m_nTextsGeneration = 0;
    bool m_bHighContrast = false;
    const std::shared_ptr<CountdownAccessibleName> m_accName = std::make_shared<CountdownAccessibleName>();
    std::function<void()> m_onDpiChanged;
};
