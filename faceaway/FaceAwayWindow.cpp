#include "FaceAwayWindow.h"

#include "common/ProgramFolder.h"
#include "faceaway/CountdownLayout.h"
#include "faceaway/FaceAwayTrace.h"
#include "faceaway/ShapeRegion.h"
#include "framework/Dpi.h"
#include "framework/Handles.h"
#include "framework/Resources.h"

#include <windowsx.h>

#include <cwchar>
#include <exception>
#include <iterator>

namespace {

using Gdiplus::GpFont;
using Gdiplus::GpGraphics;
using Gdiplus::GpStringFormat;
using Gdiplus::GpSolidFill;

constexpr Gdiplus::ARGB kTextColor = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kCountColor = 0xFFFF0000;
constexpr Gdiplus::ARGB kNoImageBackground = 0xFF000000;
constexpr float kFramePenWidth = 2.0f;
constexpr float kTitleFontSize = 16.0f;
constexpr float kTextFontSize = 14.0f;
constexpr float kCountFontSize = 20.0f;
constexpr float kTitleLeft = 16.0f;
constexpr float kTextMargins = 14.0f; // 7 on each side
constexpr float kHintLeft = 7.0f;
constexpr float kHintTop = 350.0f;
constexpr float kHintWidth = 297.0f;

// "Segoe UI" is the face the window is drawn for. Where it is missing, GDI+'s
// generic sans-serif family may be missing too (as under Wine), so common
// installed faces follow: text must never silently vanish.
gdip::FontFamilyPtr CreateTextFamily()
{
    Gdiplus::GpFontFamily* family = nullptr;
    if (gdip::GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, &family) == Gdiplus::Ok && family)
        return gdip::FontFamilyPtr(family);
    family = nullptr;
    if (gdip::GdipGetGenericFontFamilySansSerif(&family) == Gdiplus::Ok && family)
        return gdip::FontFamilyPtr(family);
    for (const wchar_t* face : {L"Liberation Sans", L"DejaVu Sans", L"Arial"}) {
        family = nullptr;
        if (gdip::GdipCreateFontFamilyFromName(face, nullptr, &family) == Gdiplus::Ok && family)
            return gdip::FontFamilyPtr(family);
    }
    return nullptr;
}

gdip::FontPtr CreatePixelFont(const Gdiplus::GpFontFamily* family, float size)
{
    GpFont* font = nullptr;
    gdip::GdipCreateFont(family, size, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font);
    return gdip::FontPtr(font);
}

gdip::SolidBrushPtr CreateBrush(Gdiplus::ARGB color)
{
    GpSolidFill* brush = nullptr;
    gdip::GdipCreateSolidFill(color, &brush);
    return gdip::SolidBrushPtr(brush);
}

gdip::StringFormatPtr CreateFormat(Gdiplus::StringAlignment alignment)
{
    GpStringFormat* format = nullptr;
    if (gdip::GdipCreateStringFormat(0, LANG_NEUTRAL, &format) == Gdiplus::Ok)
        gdip::GdipSetStringFormatAlign(format, alignment);
    return gdip::StringFormatPtr(format);
}

// Size of text laid out without a width limit and without a format.
LayoutSize Measure(GpGraphics* graphics, const std::wstring& text, const GpFont* font)
{
    const Gdiplus::RectF unlimited(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF bounds(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics, text.c_str(), static_cast<INT>(text.size()), font, &unlimited, nullptr,
                            &bounds, nullptr, nullptr);
    return {bounds.Width, bounds.Height};
}

void Draw(GpGraphics* graphics, const std::wstring& text, const GpFont* font, const Gdiplus::RectF& box,
          const GpStringFormat* format, const GpSolidFill* brush)
{
    gdip::GdipDrawString(graphics, text.c_str(), static_cast<INT>(text.size()), font, &box, format, brush);
}

Gdiplus::RectF ToRectF(const LayoutRect& r)
{
    return Gdiplus::RectF(r.x, r.y, r.width, r.height);
}

void LoadText(UINT id, const wchar_t* english, std::wstring& text)
{
    text = fw::LoadResString(id);
    if (text.empty())
        text = english;
}

bool RegisterFaceAwayWindowClass()
{
    fw::WindowClass countdownClass;
    countdownClass.name = kFaceAwayWindowClass;
    countdownClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    countdownClass.cursor = ::LoadCursorW(nullptr, IDC_ARROW);
    countdownClass.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    return fw::RegisterWindowClass(countdownClass) != FALSE;
}

// The rectangle WM_DPICHANGED suggests is the window's rectangle scaled to the
// new dpi. Anyone may send the message, so only a rectangle of the size the
// window takes (a pixel or two of rounding aside) that lies on a screen is one.
bool IsSuggestionFor(const RECT* suggested, SIZE size)
{
    constexpr LONGLONG kRounding = 2;
    if (!suggested || suggested->right <= suggested->left || suggested->bottom <= suggested->top)
        return false;
    const LONGLONG width = static_cast<LONGLONG>(suggested->right) - suggested->left;
    const LONGLONG height = static_cast<LONGLONG>(suggested->bottom) - suggested->top;
    if (width < size.cx - kRounding || width > size.cx + kRounding || height < size.cy - kRounding ||
        height > size.cy + kRounding)
        return false;
    return ::MonitorFromRect(suggested, MONITOR_DEFAULTTONULL) != nullptr;
}

// A system colour as GDI+ takes it, opaque.
Gdiplus::ARGB SystemColor(int index)
{
    const COLORREF color = ::GetSysColor(index);
    return 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(color)) << 16) |
           (static_cast<Gdiplus::ARGB>(GetGValue(color)) << 8) | GetBValue(color);
}

bool IsExistingFile(const wchar_t* path)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

CFaceAwayWindow::CFaceAwayWindow()
{
    // Without the program's folder there is no image folder either.
    const std::wstring folder = GetProgramFolder();
    if (!folder.empty() && folder.size() + std::size(kFaceAwayImageSubfolder) <= MAX_PATH)
        m_strImageFolder = folder + kFaceAwayImageSubfolder;
}

CFaceAwayWindow::~CFaceAwayWindow() = default;

HWND CFaceAwayWindow::Create(HWND hWndParent, const RECT& rect, LPCWSTR windowName, DWORD style, DWORD exStyle,
                             HMENU menu)
{
    if (!RegisterFaceAwayWindowClass())
        return nullptr;
    m_sizeAt96 = {rect.right - rect.left, rect.bottom - rect.top};
    if (!CreateEx(exStyle, kFaceAwayWindowClass, windowName, style, rect.left, rect.top, m_sizeAt96.cx,
                  m_sizeAt96.cy, hWndParent, menu, nullptr))
        return nullptr;
    const UINT dpi = fw::WindowDpi(m_hWnd);
    if (dpi != m_uDpi)
        ApplyDpi(dpi);
    return m_hWnd;
}

void CFaceAwayWindow::SetCountDown(int seconds)
{
    m_nCountDown = seconds;
    UpdateAccessibleName();
}

void CFaceAwayWindow::UpdateAccessibleName()
{
    const CountdownText text = MakeCountdownText(m_nCountDown, m_texts.seconds, m_texts.minutes);
    std::wstring name = m_texts.lockIn + L" " + text.count + *text.unit;
    if (name == m_accName->text)
        return;
    m_accName->text = std::move(name);
    // A screen reader reads the name again when told it changed.
    if (m_hWnd)
        ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, m_hWnd, OBJID_CLIENT, CHILDID_SELF);
}

bool CFaceAwayWindow::IsHighContrast() const noexcept
{
    HIGHCONTRASTW state = {sizeof(state), 0, nullptr};
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(state), &state, 0) &&
           (state.dwFlags & HCF_HIGHCONTRASTON);
}

void CFaceAwayWindow::CheckHighContrast()
{
    const bool highContrast = IsHighContrast();
    if (highContrast == m_bHighContrast)
        return;
    m_bHighContrast = highContrast;
    ApplyShape();
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CFaceAwayWindow::Scaled(int value) const noexcept
{
    return fw::ScaleForDpi(value, m_uDpi);
}

void CFaceAwayWindow::ApplyDpi(UINT dpi, const RECT* suggested)
{
    m_uDpi = fw::ClampDpi(dpi);
    const SIZE size = {Scaled(m_sizeAt96.cx), Scaled(m_sizeAt96.cy)};
    constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (IsSuggestionFor(suggested, size))
        ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, kFlags);
    else
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, kFlags | SWP_NOMOVE);
    ApplyShape();
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CFaceAwayWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The system's dispatcher must not be unwound, and what went wrong must show.
    try {
        return Dispatch(message, wParam, lParam);
    } catch (const std::exception& e) {
        FaceAwayTrace(L"%S caught 0x%04X: %S", "CFaceAwayWindow::WindowProc", message, e.what());
    } catch (...) {
        FaceAwayTrace(L"%S caught 0x%04X: unknown exception", "CFaceAwayWindow::WindowProc", message);
    }
    return 0;
}

LRESULT CFaceAwayWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate();
    case WM_NCHITTEST:
        return OnNcHitTest(lParam);
    case WM_KEYDOWN:
        return 0;
    case WM_ERASEBKGND:
        return 1; // painting covers everything
    case WM_SYSCOMMAND:
        // The low four bits are the system's own; Alt+F4 and the menu's Close do nothing.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            return 0;
        break;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        // A language switch reaches the texts at the next paint: a countdown
        // on screen repaints every second.
        if (m_nTextsGeneration != fw::ResourceGeneration())
            LoadTexts();
        CheckHighContrast();
        OnPaint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETOBJECT:
        if (const LRESULT object = AnswerCountdownGetObject(m_hWnd, wParam, lParam, m_accName))
            return object;
        break;
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
        CheckHighContrast();
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        break;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        if (m_onDpiChanged)
            m_onDpiChanged();
        return 0;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

void CFaceAwayWindow::PostNcDestroy()
{
    m_pBkImage.reset();
}

void CFaceAwayWindow::LoadTexts()
{
    m_nTextsGeneration = fw::ResourceGeneration();
    LoadText(IDS_FACEAWAY_TITLE, kFaceAwayTitleText, m_texts.title);
    LoadText(IDS_FACEAWAY_LOCKIN, kFaceAwayLockInText, m_texts.lockIn);
    LoadText(IDS_FACEAWAY_SECONDS, kFaceAwaySecondsText, m_texts.seconds);
    LoadText(IDS_FACEAWAY_MINUTES, kFaceAwayMinutesText, m_texts.minutes);
    LoadText(IDS_FACEAWAY_HINT, kFaceAwayHintText, m_texts.hint);
    UpdateAccessibleName();
}

void CFaceAwayWindow::ApplyShape()
{
    // In high contrast the window is a plain rectangle in system colours.
    if (m_bHighContrast) {
        ::SetWindowRgn(m_hWnd, nullptr, TRUE);
        return;
    }
    if (!m_pBkImage)
        return;
    if (HRGN shape = GetShapeRegion(m_pBkImage.get(), m_uDpi)) {
        if (!::SetWindowRgn(m_hWnd, shape, TRUE))
            ::DeleteObject(shape); // the window owns it only on success
    }
}

LRESULT CFaceAwayWindow::OnCreate()
{
    LoadTexts();
    m_bHighContrast = IsHighContrast();

    // No folder means no image: an empty folder must not turn into the drive's root.
    if (!m_strImageFolder.empty()) {
        std::wstring path = m_strImageFolder;
        if (path.back() != L'\\')
            path += L'\\';
        path += kFaceAwayImageFile;
        if (path.size() < MAX_PATH && IsExistingFile(path.c_str())) {
            Gdiplus::GpBitmap* image = nullptr;
            const Gdiplus::GpStatus status = gdip::GdipCreateBitmapFromFile(path.c_str(), &image);
            gdip::BitmapPtr owned(image);
            if (status == Gdiplus::Ok && owned) {
                m_pBkImage = std::move(owned);
                ApplyShape();
            }
        }
    }

    if (HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        ::DeleteMenu(systemMenu, SC_MAXIMIZE, MF_BYCOMMAND);
        ::DeleteMenu(systemMenu, SC_SIZE, MF_BYCOMMAND);
    }
    return 0;
}

LRESULT CFaceAwayWindow::OnNcHitTest(LPARAM lParam)
{
    RECT window = {};
    ::GetWindowRect(m_hWnd, &window);
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    if (window.left < x && x < window.right && window.top < y && y < window.top + Scaled(kCaptionHeight))
        return HTCAPTION;
    return HTCLIENT;
}

void CFaceAwayWindow::OnPaint(HDC hdcGiven)
{
    if (hdcGiven) {
        RECT client = {};
        ::GetClientRect(m_hWnd, &client);
        PaintBuffered(hdcGiven, client);
        return;
    }
    PAINTSTRUCT ps = {};
    if (HDC hdc = ::BeginPaint(m_hWnd, &ps)) {
        PaintBuffered(hdc, ps.rcPaint);
        ::EndPaint(m_hWnd, &ps);
    }
}

// Everything goes through one off-screen bitmap and one BitBlt, so the window
// never shows a half-drawn state.
void CFaceAwayWindow::PaintBuffered(HDC target, const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return;
    const fw::UniqueDc memory(::CreateCompatibleDC(target));
    if (!memory)
        return;
    const fw::UniqueGdiObject bitmap(::CreateCompatibleBitmap(target, width, height));
    if (bitmap) {
        const HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
        ::SetViewportOrgEx(memory.get(), -area.left, -area.top, nullptr);
        DoPaint(memory.get());
        ::BitBlt(target, area.left, area.top, width, height, memory.get(), area.left, area.top, SRCCOPY);
        ::SelectObject(memory.get(), previous);
    }
}

void CFaceAwayWindow::DoPaint(HDC hdc)
{
    // Everything is laid out for 96 dpi and drawn through one scale, so that
    // at any dpi text and lines are drawn at the screen's own resolution.
    const float scale = static_cast<float>(m_uDpi) / static_cast<float>(fw::kDefaultDpi);
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    // One pixel more than the window each way, as the image has always been stretched.
    const float w = static_cast<float>(client.right - client.left) / scale + 1.0f;
    const float h = static_cast<float>(client.bottom - client.top) / scale + 1.0f;

    GpGraphics* rawGraphics = nullptr;
    if (gdip::GdipCreateFromHDC(hdc, &rawGraphics) != Gdiplus::Ok || !rawGraphics)
        return;
    const gdip::GraphicsPtr graphics(rawGraphics);
    GpGraphics* const g = graphics.get();
    const bool scaled = m_uDpi != fw::kDefaultDpi;

    gdip::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintAntiAliasGridFit);
    const gdip::FontFamilyPtr family = CreateTextFamily();
    const gdip::FontPtr titleFont = CreatePixelFont(family.get(), kTitleFontSize);
    const gdip::FontPtr textFont = CreatePixelFont(family.get(), kTextFontSize);
    const gdip::FontPtr countFont = CreatePixelFont(family.get(), kCountFontSize);
    // High contrast: the user's colours, and nothing drawn under the text.
    const bool highContrast = m_bHighContrast;
    const gdip::SolidBrushPtr white = CreateBrush(highContrast ? SystemColor(COLOR_WINDOWTEXT) : kTextColor);
    const gdip::SolidBrushPtr red = CreateBrush(highContrast ? SystemColor(COLOR_HIGHLIGHT) : kCountColor);
    const CountdownText text = MakeCountdownText(m_nCountDown, m_texts.seconds, m_texts.minutes);

    // Which line each part goes on is decided with the sizes the texts have
    // at 96 dpi, still without the scale: glyphs fitted to the pixels of a
    // larger size measure a pixel or two more or less, and a line that just
    // fits at 96 dpi must not wrap at 144.
    const auto measureLine = [&](LayoutSize& lockIn, LayoutSize& count, LayoutSize& unit) {
        lockIn = Measure(g, m_texts.lockIn, textFont.get());
        unit = Measure(g, *text.unit, textFont.get());
        count = Measure(g, text.count, countFont.get());
    };
    LayoutSize lockIn = {};
    LayoutSize count = {};
    LayoutSize unit = {};
    CountdownWrap wrap = CountdownWrap::OneLine;
    if (scaled) {
        measureLine(lockIn, count, unit);
        const float widthAt96 = m_sizeAt96.cx > 0 ? static_cast<float>(m_sizeAt96.cx) + 1.0f : w;
        wrap = ChooseCountdownWrap(widthAt96 - kTextMargins, lockIn, count, unit);
        gdip::GdipScaleWorldTransform(g, scale, scale, Gdiplus::MatrixOrderPrepend);
        gdip::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeHighQualityBicubic);
    }

    if (m_pBkImage && !highContrast) {
        gdip::GdipDrawImageRect(g, m_pBkImage.get(), 0.0f, 0.0f, w, h);
    } else {
        const gdip::SolidBrushPtr background =
            CreateBrush(highContrast ? SystemColor(COLOR_WINDOW) : kNoImageBackground);
        gdip::GdipFillRectangle(g, background.get(), 0.0f, 0.0f, w, h);
    }

    if (m_bShowFrame) {
        Gdiplus::GpPen* rawPen = nullptr;
        gdip::GdipCreatePen1(highContrast ? SystemColor(COLOR_HIGHLIGHT) : m_clrFrame, kFramePenWidth, Gdiplus::UnitWorld, &rawPen);
        const gdip::PenPtr pen(rawPen);
        gdip::GdipDrawRectangleI(g, pen.get(), m_rcFrame.X, m_rcFrame.Y, m_rcFrame.Width, m_rcFrame.Height);
    }

    const LayoutSize title = Measure(g, m_texts.title, titleFont.get());
    Draw(g, m_texts.title, titleFont.get(),
         Gdiplus::RectF(kTitleLeft, (static_cast<float>(kCaptionHeight) - title.height) * 0.5f, 0.0f, 0.0f),
         nullptr, white.get());

    // Placed with the sizes as drawn, so that the count follows the text it ends.
    measureLine(lockIn, count, unit);
    const float usable = w - kTextMargins;
    const CountdownLine line = scaled ? PlaceCountdownLine(wrap, usable, lockIn, count, unit)
                                      : LayoutCountdownLine(usable, lockIn, count, unit);
    const gdip::StringFormatPtr nearFormat = CreateFormat(Gdiplus::StringAlignmentNear);
    // The count and the unit are single words: scaled, their boxes may come out a
    // pixel short of them, and a word must neither break nor be cut there, so
    // they are drawn from the box's corner without a size, as the title is.
    const auto wordBox = [scaled](const LayoutRect& box) {
        return scaled ? Gdiplus::RectF(box.x, box.y, 0.0f, 0.0f) : ToRectF(box);
    };
    Draw(g, m_texts.lockIn, textFont.get(), ToRectF(line.lockIn), nearFormat.get(), white.get());
    Draw(g, text.count, countFont.get(), wordBox(line.count), nearFormat.get(), red.get());
    Draw(g, *text.unit, textFont.get(), wordBox(line.unit), nearFormat.get(), white.get());

    const gdip::StringFormatPtr centred = CreateFormat(Gdiplus::StringAlignmentCenter);
    const LayoutSize hint = Measure(g, m_texts.hint, textFont.get());
    // Room for two lines.
    Draw(g, m_texts.hint, textFont.get(), Gdiplus::RectF(kHintLeft, kHintTop, kHintWidth, 2.0f * hint.height),
         centred.get(), white.get());
}
