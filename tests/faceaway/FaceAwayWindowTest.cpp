// The countdown window on a real window of this process, created the way the
// face-away module creates it, with a stand-in language library installed as
// the current resource handle. What it draws is checked from the pixels of
// the window painted into a bitmap.
#include "faceaway/FaceAwayTrace.h"
#include "faceaway/FaceAwayWindow.h"
#include "faceaway/ShapeRegion.h"
#include "framework/Handles.h"
#include "framework/Resources.h"
#include "tests/support/Bitmaps.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Simulators.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The countdown window's size at 96 dpi. At 144 dpi it becomes 467 by 600, which is 311 and 400
// times 1.5, rounded.
constexpr int kWidth = 311;
constexpr int kHeight = 400;
// The frame colour as painted. It matches the 0xFF4F81BD given to SetFrameColor, with the opaque
// alpha byte dropped.
constexpr COLORREF kBlue = RGB(0x4F, 0x81, 0xBD);
// The key colour that the shape code cuts out of the image's border strips.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// The tolerances let slightly blended edge pixels of the count still count as red.
bool IsRed(COLORREF c)
{
    return GetRValue(c) >= 200 && GetGValue(c) <= 60 && GetBValue(c) <= 60;
}

bool IsWhite(COLORREF c)
{
    return GetRValue(c) >= 200 && GetGValue(c) >= 200 && GetBValue(c) >= 200;
}

// Counts matching pixels in area as half-open bounds: rows top up to bottom - 1 and columns left
// up to right - 1.
int CountPixels(const Canvas& canvas, const RECT& area, const std::function<bool(COLORREF)>& match)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x)
            count += match(canvas.Pixel(x, y)) ? 1 : 0;
    }
    return count;
}

// The smallest rectangle holding every matching pixel of the rows top to bottom.
RECT Extent(const Canvas& canvas, const std::function<bool(COLORREF)>& match, LONG top = 0, LONG bottom = LONG_MAX)
{
    // The extent starts inverted so that every match can only widen it. If nothing matches, it
    // stays {width, height, 0, 0} with left greater than right.
    RECT extent = {canvas.Width(), canvas.Height(), 0, 0};
    // Rows are clamped to the canvas, so the default LONG_MAX bottom means every row down to the
    // last.
    for (int y = std::max<LONG>(top, 0); y < std::min<LONG>(bottom, canvas.Height()); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            if (match(canvas.Pixel(x, y)))
                extent = {std::min<LONG>(extent.left, x), std::min<LONG>(extent.top, y),
                          std::max<LONG>(extent.right, x + 1), std::max<LONG>(extent.bottom, y + 1)};
        }
    }
    return extent;
}

std::wstring ProgramFolder()
{
    std::wstring folder = BuiltProgram(L"");
    folder.pop_back(); // the trailing backslash
    return folder;
}

// Each test runs with GDI+ started and the test string library installed as the resource handle,
// so texts come from that library. previousResources keeps the earlier handle, and tests switch
// back to it for the English texts.
class CountdownWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gdiplus.Started());
        strings.reset(::LoadLibraryW(BuiltProgram(L"faceaway_test_strings.dll").c_str()));
        ASSERT_TRUE(strings);
        previousResources = fw::SetResourceHandle(strings.get());
    }
    // TearDown runs before the fixture's members are destroyed. The old handle is therefore back
    // in place before strings releases the library.
    void TearDown() override { fw::SetResourceHandle(previousResources); }

    // As the face-away module creates it.
    static HWND Create(CFaceAwayWindow& window)
    {
        const RECT rect = {0, 0, kWidth, kHeight};
        // The title is how other programs find the window. The style and extended style values are
        // the same ones the creation test checks bit by bit.
        return window.Create(nullptr, rect, kFaceAwayCountDownWindowTitle, 0x82080000, 0x88);
    }

    // A window with no image: its folder exists but holds no "bg_FAL.png".
    static HWND CreateWithoutImage(CFaceAwayWindow& window)
    {
        window.SetImageFolder(ProgramFolder());
        return Create(window);
    }

    // Without an image, a blue frame round the video area, 45 seconds left.
    static HWND CreateCountingDown(CFaceAwayWindow& window)
    {
        // Gdiplus::Rect takes x, y, width and height, so the frame spans 18 to 293 across and 60
        // to 268 down.
        window.SetFrameRect(Gdiplus::Rect(18, 60, 275, 208));
        window.SetFrameColor(0xFF4F81BD);
        window.SetCountDown(45);
        return CreateWithoutImage(window);
    }

    // The device context travels in wParam. The window must draw into that context for both
    // WM_PRINTCLIENT and WM_PAINT.
    static void Render(HWND hWnd, const Canvas& canvas, UINT message = WM_PRINTCLIENT)
    {
        ::SendMessageW(hWnd, message, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    }

    ScopedGdiplus gdiplus;
    fw::UniqueModule strings;
    HINSTANCE previousResources = nullptr;
};

TEST_F(CountdownWindowTest, CreatesAHiddenTopmostPopupFoundByItsTitleWithTextsFromTheResourceLibrary)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);

    EXPECT_EQ(::FindWindowW(nullptr, L"LMR10_FaceAwayCountDownDlg"), hWnd);
    wchar_t className[64] = {};
    ::GetClassNameW(hWnd, className, 64);
    EXPECT_STREQ(className, L"CFaceAwayWindowClass");
    // The class style must be exactly these three flags, with no others.
    EXPECT_EQ(::GetClassLongPtrW(hWnd, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hWnd, GWL_STYLE));
    // Only the given bits are checked, so the window may carry further style bits.
    EXPECT_EQ(style & 0x82080000u, 0x82080000u);
    EXPECT_FALSE(style & WS_VISIBLE);
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(hWnd, GWL_EXSTYLE)) & 0x88u, 0x88u);
    RECT rect = {};
    ::GetWindowRect(hWnd, &rect);
    EXPECT_EQ(rect.right - rect.left, kWidth);
    EXPECT_EQ(rect.bottom - rect.top, kHeight);

    // Title, lock-in and hint come from the German test library. The seconds and minutes strings
    // are missing from it, so the window falls back to its built-in English.
    EXPECT_EQ(window.Texts().title, L"Intelligente Sperre");
    EXPECT_EQ(window.Texts().lockIn, L"Ihr Computer wird gesperrt in:");
    EXPECT_EQ(window.Texts().hint, L"Gesicht in den Kamerarahmen halten, um die Sperre abzubrechen");
    // Not in the library: the English texts stay.
    EXPECT_EQ(window.Texts().seconds, L"second(s)");
    EXPECT_EQ(window.Texts().minutes, L"minute(s)");
    EXPECT_FALSE(window.HasBackgroundImage());
}

TEST_F(CountdownWindowTest, PaintsBlackBackgroundFrameRedCountAndWhiteTextWithoutAnImage)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateCountingDown(window);
    ASSERT_NE(hWnd, nullptr);

    Canvas shown(kWidth, kHeight);
    Render(hWnd, shown);
    // Sample points away from the frame and the text must be plain black.
    for (const POINT p : {POINT{2, 2}, POINT{150, 150}, POINT{305, 290}, POINT{3, 396}})
        EXPECT_EQ(shown.Pixel(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;

    // The 2-pixel pen straddles each edge of the frame rectangle.
    const RECT frameEdges[] = {{16, 150, 21, 151}, {291, 150, 296, 151}, {150, 58, 151, 63}, {150, 266, 151, 271}};
    const auto isFrame = [](COLORREF c) { return c == kBlue; };
    for (const RECT& edge : frameEdges)
        EXPECT_GT(CountPixels(shown, edge, isFrame), 0) << edge.left << "," << edge.top;

    // The count's band. Any red outside it would show that some other element is drawn in the
    // count's colour.
    const RECT countBand = {7, 290, 305, 345};
    EXPECT_GT(CountPixels(shown, countBand, IsRed), 20);
    EXPECT_EQ(CountPixels(shown, {0, 0, kWidth, kHeight}, IsRed), CountPixels(shown, countBand, IsRed))
        << "red only in the count";
    // The title, lock-in and hint bands must each contain enough white to be text rather than a
    // stray pixel.
    EXPECT_GT(CountPixels(shown, {0, 0, kWidth, 34}, IsWhite), 20) << "title";
    EXPECT_GT(CountPixels(shown, {7, 300, 305, 325}, IsWhite), 20) << "lock-in text";
    EXPECT_GT(CountPixels(shown, {7, 350, 305, kHeight}, IsWhite), 20) << "hint";

    // The module's repaint path (WM_PAINT with a device context) and PrintWindow draw the same.
    Canvas painted(kWidth, kHeight);
    Render(hWnd, painted, WM_PAINT);
    EXPECT_TRUE(painted.SameAs(shown));
    Canvas printed(kWidth, kHeight);
    EXPECT_TRUE(::PrintWindow(hWnd, printed.Dc(), PW_CLIENTONLY));
    EXPECT_TRUE(printed.SameAs(shown));

    // With the frame switched off, none of the four edge probes may contain a frame pixel.
    window.ShowFrame(false);
    Canvas hidden(kWidth, kHeight);
    Render(hWnd, hidden);
    for (const RECT& edge : frameEdges)
        EXPECT_EQ(CountPixels(hidden, edge, isFrame), 0) << edge.left << "," << edge.top;
}

TEST_F(CountdownWindowTest, TextsFollowALanguageSwitchAtTheNextPaint)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    Canvas canvas(kWidth, kHeight);
    const struct {
        HINSTANCE library;
        const wchar_t* title;
        const wchar_t* lockIn;
    } switches[] = {
        {previousResources, L"Lumora Smart Lock", L"Your computer will be locked in:"},
        {strings.get(), L"Intelligente Sperre", L"Ihr Computer wird gesperrt in:"},
    };
    // The texts are read from the current resource handle when the window paints. Each switch
    // therefore needs a render before the texts are compared.
    for (const auto& s : switches) {
        fw::SetResourceHandle(s.library);
        Render(hWnd, canvas);
        EXPECT_EQ(window.Texts().title, s.title);
        EXPECT_EQ(window.Texts().lockIn, s.lockIn);
        EXPECT_EQ(window.Texts().seconds, L"second(s)") << "not in either: English";
    }
}

// Everything the window draws, at 96 dpi and at 144 (150 %).
TEST_F(CountdownWindowTest, OnAScreenOf144DpiEverythingIsOneAndAHalfTimesAsLargeAndDrawnAtThatSize)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateCountingDown(window);
    ASSERT_NE(hWnd, nullptr);
    int dpiChanges = 0;
    // The handler counts how often a dpi change reaches the owner of the window. Exactly one call
    // is expected per WM_DPICHANGED.
    window.SetDpiChangedHandler([&dpiChanges] { ++dpiChanges; });
    Canvas at96(kWidth, kHeight);
    Render(hWnd, at96);

    // Moved to a screen of 144 dpi: the system suggests the new rectangle.
    const RECT suggested = {100, 150, 100 + 467, 150 + 600};
    EXPECT_EQ(::SendMessageW(hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_EQ(dpiChanges, 1);
    EXPECT_EQ(window.Dpi(), 144u);
    RECT rect = {};
    ::GetWindowRect(hWnd, &rect);
    EXPECT_TRUE(::EqualRect(&rect, &suggested));

    Canvas at144(467, 600);
    Render(hWnd, at144);
    const auto isFrame = [](COLORREF c) { return c == kBlue; };
    // The frame at 27, 90, 412.5 by 312, its pen 3 pixels wide.
    for (const RECT& edge : {RECT{24, 225, 31, 226}, RECT{436, 225, 443, 226}, RECT{225, 87, 226, 94},
                             RECT{225, 399, 226, 406}})
        EXPECT_GE(CountPixels(at144, edge, isFrame), 2) << edge.left << "," << edge.top;
    // The 96-dpi band 7, 290, 305, 345 scaled by 1.5 and widened by a few pixels.
    const RECT countBand = {10, 435, 458, 518};
    EXPECT_GT(CountPixels(at144, countBand, IsRed), 45);
    EXPECT_EQ(CountPixels(at144, {0, 0, 467, 600}, IsRed), CountPixels(at144, countBand, IsRed));
    EXPECT_GT(CountPixels(at144, {10, 525, 458, 600}, IsWhite), 45) << "hint";
    // Text drawn at the larger size covers about 2.25 times the pixels.
    const double title96 = CountPixels(at96, {0, 0, kWidth, 34}, IsWhite);
    // The 34-row title band becomes 51 rows at 144 dpi.
    const double title144 = CountPixels(at144, {0, 0, 467, 51}, IsWhite);
    EXPECT_GT(title144, 1.8 * title96);
    EXPECT_LT(title144, 2.8 * title96);

    // The drag band is 51 pixels high.
    EXPECT_EQ(::SendMessageW(hWnd, WM_NCHITTEST, 0, MAKELPARAM(rect.left + 100, rect.top + 45)), HTCAPTION);
    EXPECT_EQ(::SendMessageW(hWnd, WM_NCHITTEST, 0, MAKELPARAM(rect.left + 100, rect.top + 51)), HTCLIENT);

    // Back at 96 dpi without a suggestion: the original size where it is, the same picture.
    window.ApplyDpi(96);
    ::GetWindowRect(hWnd, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.right - rect.left, kWidth);
    EXPECT_EQ(rect.bottom - rect.top, kHeight);
    Canvas again(kWidth, kHeight);
    Render(hWnd, again);
    // A round trip from 96 to 144 and back must reproduce the first picture pixel for pixel.
    EXPECT_TRUE(again.SameAs(at96));

    // The count sits where it sits at 96 dpi, one and a half times as far in,
    // also for a line that only just fits at 96 dpi (the English one with one
    // digit, under Wine's fonts).
    fw::SetResourceHandle(previousResources);
    for (const int countDown : {45, 6}) {
        SCOPED_TRACE(countDown);
        window.SetCountDown(countDown);
        window.ApplyDpi(96);
        Canvas small(kWidth, kHeight);
        Render(hWnd, small);
        window.ApplyDpi(144);
        Canvas large(467, 600);
        Render(hWnd, large);
        // The red extent is the count's box, which should scale by 1.5 between the two pictures.
        const RECT count96 = Extent(small, IsRed);
        const RECT count144 = Extent(large, IsRed);
        // It follows the text as drawn, which may come out a few pixels longer.
        EXPECT_NEAR(count144.left, 1.5 * count96.left, 8);
        EXPECT_NEAR(count144.top, 1.5 * count96.top, 4);
        EXPECT_NEAR(count144.bottom, 1.5 * count96.bottom, 4);
        // The unit ends the count's line, whole: not a pixel of its last letter cut.
        const RECT line96 = Extent(small, IsWhite, count96.top, count96.bottom);
        const RECT line144 = Extent(large, IsWhite, count144.top, count144.bottom);
        EXPECT_GE(line144.right, 1.5 * line96.right - 1);
        EXPECT_LE(line144.right, 1.5 * line96.right + 8);
    }
}

// Any program may send WM_DPICHANGED: a dpi no screen has, and a suggested
// rectangle that is missing, empty, of another size or on no screen, are not taken.
TEST_F(CountdownWindowTest, ADpiChangeTakesOnlyASensibleDpiAndSuggestion)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    const RECT fits = {200, 150, 200 + 467, 150 + 600};
    const RECT empty = {200, 150, 200, 150};
    // Left and top lie beyond right and bottom, so the width and height come out negative.
    const RECT inverted = {667, 750, 200, 150};
    const RECT huge = {0, 0, 100000, 100000};
    const RECT nowhere = {-100000, -100000, -100000 + 467, -100000 + 600};
    // A rejected suggestion leaves the window at 100, 100 and only resizes it to 467 by 600.
    const RECT kept = {100, 100, 100 + 467, 100 + 600}; // where it was, at the size for 144 dpi
    const struct {
        const char* name;
        WORD dpi;
        const RECT* suggested;
        UINT dpiTaken;
        RECT expected;
    } cases[] = {
        {"as the system suggests", 144, &fits, 144, fits},
        {"no suggestion", 144, nullptr, 144, kept},
        {"empty", 144, &empty, 144, kept},
        {"inverted", 144, &inverted, 144, kept},
        {"far larger than the window", 144, &huge, 144, kept},
        {"on no screen", 144, &nowhere, 144, kept},
        {"dpi 0", 0, nullptr, 48, {100, 100, 100 + 156, 100 + 200}},
        {"dpi 65535", 65535, nullptr, 960, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from 96 dpi at 100, 100, so the cases do not build on one another.
        window.ApplyDpi(96);
        ::SetWindowPos(hWnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_EQ(::SendMessageW(hWnd, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(c.suggested)),
                  0);
        EXPECT_EQ(window.Dpi(), c.dpiTaken);
        // The 960 case checks only the dpi it takes, not the size it gives the window.
        if (::IsRectEmpty(&c.expected))
            continue;
        RECT rect = {};
        ::GetWindowRect(hWnd, &rect);
        EXPECT_TRUE(::EqualRect(&rect, &c.expected))
            << rect.left << "," << rect.top << " - " << rect.right << "," << rect.bottom;
    }
}

TEST_F(CountdownWindowTest, AnExceptionInsideAHandlerIsTracedOnTheModulesChannel)
{
    const DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    window.SetDpiChangedHandler([] { throw std::runtime_error("handler failed"); });
    // The flag is raised only around this one message and lowered at once, so later tests run with
    // it off.
    g_bFaceAwayDumpMsg = true;
    // The lParam is 0, meaning no suggestion. The message still returns 0: the handler's exception
    // is caught inside WindowProc and does not reach the caller.
    EXPECT_EQ(::SendMessageW(hWnd, WM_DPICHANGED, MAKEWPARAM(120, 120), 0), 0);
    g_bFaceAwayDumpMsg = false;
    // 0x02E0 is the value of WM_DPICHANGED, so the trace names the message that was being handled.
    EXPECT_TRUE(capture.WaitForText("[LMRService][FaceAway] CFaceAwayWindow::WindowProc caught 0x02E0: handler failed\n",
                                    ::GetCurrentProcessId()));
    EXPECT_EQ(window.Dpi(), 120u) << "the change before the handler is kept";
}

TEST_F(CountdownWindowTest, DrawsTheShippedImageStretchedAndSavesAPicture)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    // Given after creation, so this process's shape stays unbuilt for the shape test.
    const std::wstring shipped = ProgramFolder() + L"\\" + kFaceAwayImageSubfolder + L"\\bg_FAL.png";
    Gdiplus::GpBitmap* image = nullptr;
    ASSERT_EQ(gdip::GdipCreateBitmapFromFile(shipped.c_str(), &image), Gdiplus::Ok);
    // The window takes ownership of the bitmap through BitmapPtr.
    window.SetBackgroundImage(gdip::BitmapPtr(image));
    window.SetFrameRect(Gdiplus::Rect(18, 60, 275, 208));
    window.SetCountDown(45);

    Canvas canvas(kWidth, kHeight);
    Render(hWnd, canvas);
    EXPECT_EQ(canvas.Pixel(150, 150), RGB(8, 12, 16)) << "the image's picture area";
    // The picture is kept as an artifact for looking at and is not compared with anything.
    EXPECT_TRUE(canvas.SavePng(ArtifactFolder() + L"\\countdown_window.png"));
}

TEST_F(CountdownWindowTest, ShapeCutsKeyColouredPixelsOfTheBorderStripsOnly)
{
    // An image with the key colour in each strip, next to the strips and in the middle.
    Gdiplus::GpBitmap* raw = nullptr;
    // The image has no alpha, so the only thing that can shape the window is the magenta key
    // colour.
    ASSERT_EQ(gdip::GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat24bppRGB, nullptr, &raw), Gdiplus::Ok);
    const gdip::BitmapPtr image(raw);
    Gdiplus::GpGraphics* rawGraphics = nullptr;
    ASSERT_EQ(gdip::GdipGetImageGraphicsContext(image.get(), &rawGraphics), Gdiplus::Ok);
    {
        const gdip::GraphicsPtr graphics(rawGraphics);
        Gdiplus::GpSolidFill* rawBrush = nullptr;
        gdip::GdipCreateSolidFill(0xFF406080, &rawBrush);
        gdip::SolidBrushPtr grey(rawBrush);
        gdip::GdipFillRectangleI(graphics.get(), grey.get(), 0, 0, kWidth, kHeight);
        gdip::GdipCreateSolidFill(0xFFFF00FF, &rawBrush);
        gdip::SolidBrushPtr key(rawBrush);
        // The first five blocks touch the outer rows or columns and are cut. The blocks at 8, 100
        // and 200, 8 lie further in, and the one at 150, 150 sits in the middle; those three stay
        // in the window.
        const RECT keyed[] = {{0, 0, 3, 3},       {100, 2, 110, 4},   {50, 394, 60, 396}, {1, 200, 4, 210},
                              {285, 150, 300, 160}, {150, 150, 160, 160}, {8, 100, 10, 102}, {200, 8, 202, 10}};
        for (const RECT& r : keyed)
            gdip::GdipFillRectangleI(graphics.get(), key.get(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    const TempFile folder(L"fai");
    const std::wstring imagePath = folder.Path() + L"\\bg_FAL.png";
    // Deletes the image and then its folder when the test ends, including after a failed ASSERT.
    // RemoveDirectoryW removes only an empty folder, so the file has to go first.
    struct Cleanup {
        const std::wstring& image;
        const std::wstring& folder;
        ~Cleanup()
        {
            ::DeleteFileW(image.c_str());
            ::RemoveDirectoryW(folder.c_str());
        }
    } cleanup{imagePath, folder.Path()};
    ASSERT_TRUE(::CreateDirectoryW(folder.Path().c_str(), nullptr));
    ASSERT_TRUE(SaveImagePng(image.get(), imagePath));

    {
        CFaceAwayWindow window;
        window.SetImageFolder(folder.Path());
        const HWND hWnd = Create(window);
        ASSERT_NE(hWnd, nullptr);
        ASSERT_TRUE(window.HasBackgroundImage());

        const fw::UniqueGdiObject shape(::CreateRectRgn(0, 0, 0, 0));
        // COMPLEXREGION means the window has a shape that is not one rectangle: the key-coloured
        // pixels are cut from it.
        ASSERT_EQ(::GetWindowRgn(hWnd, static_cast<HRGN>(shape.get())), COMPLEXREGION);
        const HRGN region = static_cast<HRGN>(shape.get());
        for (const POINT p : {POINT{0, 0}, POINT{2, 2}, POINT{100, 2}, POINT{109, 3}, POINT{55, 395}, POINT{2, 205},
                              POINT{290, 155}})
            EXPECT_FALSE(::PtInRegion(region, p.x, p.y)) << "cut: " << p.x << "," << p.y;
        // 3, 3 and 100, 4 lie just past the keyed blocks. 8, 100 and 200, 8 are key-coloured but
        // lie inside the strips, so all of these stay.
        for (const POINT p : {POINT{155, 155}, POINT{8, 100}, POINT{200, 8}, POINT{3, 3}, POINT{100, 4},
                              POINT{278, 155}, POINT{310, 399}})
            EXPECT_TRUE(::PtInRegion(region, p.x, p.y)) << "kept: " << p.x << "," << p.y;

        Canvas canvas(kWidth, kHeight);
        Render(hWnd, canvas);
        // Key-coloured pixels outside the strips are drawn like any others, not made transparent.
        EXPECT_EQ(canvas.Pixel(155, 155), kMagenta) << "the key colour inside the image is drawn";

        // At 144 dpi the shape is the same, one and a half times as large.
        window.ApplyDpi(144);
        ASSERT_EQ(::GetWindowRgn(hWnd, region), COMPLEXREGION);
        RECT box = {};
        ::GetRgnBox(region, &box);
        EXPECT_EQ(box.right, 467);
        EXPECT_EQ(box.bottom, 600);
        // The cut points from 96 dpi times 1.5. For example, 290, 155 becomes 435, 232.5, and 55,
        // 395 becomes 82.5, 592.5.
        for (const POINT p : {POINT{0, 0}, POINT{3, 3}, POINT{150, 3}, POINT{83, 593}, POINT{435, 233}})
            EXPECT_FALSE(::PtInRegion(region, p.x, p.y)) << "cut at 144: " << p.x << "," << p.y;
        for (const POINT p : {POINT{233, 233}, POINT{12, 150}, POINT{300, 12}, POINT{466, 599}})
            EXPECT_TRUE(::PtInRegion(region, p.x, p.y)) << "kept at 144: " << p.x << "," << p.y;

        ASSERT_TRUE(window.DestroyWindow());
        // The image is released together with the window.
        EXPECT_FALSE(window.HasBackgroundImage()) << "released with the window";
    }
}

TEST_F(CountdownWindowTest, ShippedImageIsInstalledAndCutsItsCorners)
{
    const CFaceAwayWindow window;
    const std::wstring expectedFolder = ProgramFolder() + L"\\Custom\\Skin\\Standard\\Webcam\\Media\\FaceLogin\\APP";
    // The comparison ignores case, because Windows paths do not depend on it.
    EXPECT_EQ(::lstrcmpiW(window.ImageFolder().c_str(), expectedFolder.c_str()), 0) << "folder below the program";

    Gdiplus::GpBitmap* raw = nullptr;
    ASSERT_EQ(gdip::GdipCreateBitmapFromFile((expectedFolder + L"\\bg_FAL.png").c_str(), &raw), Gdiplus::Ok);
    const gdip::BitmapPtr image(raw);
    UINT width = 0;
    UINT height = 0;
    gdip::GdipGetImageWidth(image.get(), &width);
    gdip::GdipGetImageHeight(image.get(), &height);
    // The shipped image is exactly the window's size at 96 dpi.
    EXPECT_EQ(width, static_cast<UINT>(kWidth));
    EXPECT_EQ(height, static_cast<UINT>(kHeight));

    HBITMAP converted = nullptr;
    ASSERT_EQ(gdip::GdipCreateHBITMAPFromBitmap(image.get(), &converted, 0), Gdiplus::Ok);
    const fw::UniqueGdiObject bitmap(converted);
    const fw::UniqueGdiObject shape(CreateRegionFromBitmap(converted));
    ASSERT_TRUE(shape);
    const HRGN region = static_cast<HRGN>(shape.get());
    // The four corners are cut, while the middles of the edges and the centre stay.
    for (const POINT p : {POINT{0, 0}, POINT{310, 0}, POINT{0, 399}, POINT{310, 399}})
        EXPECT_FALSE(::PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
    for (const POINT p : {POINT{155, 0}, POINT{0, 200}, POINT{310, 200}, POINT{155, 399}, POINT{155, 200}})
        EXPECT_TRUE(::PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
}

TEST_F(CountdownWindowTest, NoImageFolderMeansNoImageRatherThanTheDriveRoot)
{
    wchar_t previousFolder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previousFolder);
    // The working folder becomes the drive root, where a copy of the image is placed. An empty
    // folder that resolved to a relative name would then find that copy.
    ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
    const std::wstring rootImage = L"C:\\bg_FAL.png";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"\\" + kFaceAwayImageSubfolder + L"\\bg_FAL.png").c_str(),
                            rootImage.c_str(), FALSE));
    {
        CFaceAwayWindow window;
        window.SetImageFolder(L""); // as when the program's path cannot be read
        EXPECT_NE(Create(window), nullptr);
        // An empty folder must mean that no image is loaded at all.
        EXPECT_FALSE(window.HasBackgroundImage());
    }
    ::DeleteFileW(rootImage.c_str());
    ::SetCurrentDirectoryW(previousFolder);
}

TEST_F(CountdownWindowTest, DraggedByTheTopBandOnlyInsideItsEdges)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    // Left of the primary screen, so the coordinates are negative.
    ::SetWindowPos(hWnd, nullptr, -100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r = {};
    ::GetWindowRect(hWnd, &r);
    ASSERT_EQ(r.left, -100);

    const struct {
        const char* name;
        LONG x, y;
        LRESULT expected;
    } cases[] = {
        {"inside the band", r.left + 1, r.top + 1, HTCAPTION},
        {"band, last row", r.left + 150, r.top + 33, HTCAPTION},
        {"band, last column", r.right - 1, r.top + 10, HTCAPTION},
        {"left edge", r.left, r.top + 10, HTCLIENT},
        {"right edge", r.right, r.top + 10, HTCLIENT},
        {"top edge", r.left + 150, r.top, HTCLIENT},
        {"top + 34", r.left + 150, r.top + 34, HTCLIENT},
        {"below the band", r.left + 150, r.top + 200, HTCLIENT},
    };
    for (const auto& c : cases) {
        // The x value goes through SHORT and WORD so that a negative coordinate keeps its 16-bit
        // two's-complement form. Reading it back as a signed x restores -100 and the other values.
        const LPARAM point = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(c.x)), static_cast<WORD>(c.y));
        EXPECT_EQ(::SendMessageW(hWnd, WM_NCHITTEST, 0, point), c.expected) << c.name;
    }
}

TEST_F(CountdownWindowTest, KeysAltF4AndCloseLeaveItOpenAndTheMenuCannotSizeOrMaximize)
{
    CFaceAwayWindow window;
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    ::ShowWindow(hWnd, SW_SHOWNORMAL);

    // Each key returns 0 and leaves the window open; the assertions after the Alt+F4 checks
    // confirm this.
    for (const WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{VK_RETURN}, WPARAM{VK_SPACE}, WPARAM{VK_F4}})
        EXPECT_EQ(::SendMessageW(hWnd, WM_KEYDOWN, key, 1), 0) << key;
    // Alt+F4 as the system turns it into SC_CLOSE.
    ::SendMessageW(hWnd, WM_SYSKEYDOWN, VK_F4, 0x20000001);
    EXPECT_EQ(::SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    // The low four bits belong to the system and do not make it another command.
    EXPECT_EQ(::SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0), 0);
    EXPECT_TRUE(::IsWindow(hWnd));
    EXPECT_TRUE(::IsWindowVisible(hWnd));

    const HMENU menu = ::GetSystemMenu(hWnd, FALSE);
    ASSERT_NE(menu, nullptr);
    // GetMenuState returns -1 for a command the menu does not contain, so Size and Maximize have
    // been removed while Close and Move remain.
    EXPECT_EQ(::GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(::GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(::GetMenuState(menu, SC_MOVE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

} // namespace

namespace {

// High contrast as the system would report it; Wine cannot switch it on.
class HighContrastWindow : public CFaceAwayWindow {
public:
    // A public switch the test flips before each WM_SETTINGCHANGE. The window then reads it
    // through the overridden IsHighContrast.
    bool highContrast = true;

protected:
    bool IsHighContrast() const noexcept override { return highContrast; }
};

COLORREF SystemColor(int index)
{
    // The top byte is masked off so the value compares directly with the pixels read from the
    // canvas.
    return ::GetSysColor(index) & 0xFFFFFF;
}

// A global, because the WinEvent callback receives no context pointer of its own.
std::vector<HWND> g_nameChanges;

void CALLBACK RecordNameChange(HWINEVENTHOOK, DWORD event, HWND hWnd, LONG object, LONG child, DWORD, DWORD)
{
    // Only name changes of the client object itself are recorded, not those of its children or
    // other objects.
    if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF)
        g_nameChanges.push_back(hWnd);
}

} // namespace

TEST_F(CountdownWindowTest, InHighContrastItDrawsInSystemColoursWithoutImageOrShape)
{
    HighContrastWindow window;
    window.SetFrameRect(Gdiplus::Rect(18, 60, 275, 208));
    window.SetCountDown(45);
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    const std::wstring shipped = ProgramFolder() + L"\\" + kFaceAwayImageSubfolder + L"\\bg_FAL.png";
    Gdiplus::GpBitmap* image = nullptr;
    ASSERT_EQ(gdip::GdipCreateBitmapFromFile(shipped.c_str(), &image), Gdiplus::Ok);
    window.SetBackgroundImage(gdip::BitmapPtr(image));
    // A shape from before high contrast came on.
    ASSERT_TRUE(::SetWindowRgn(hWnd, ::CreateRectRgn(10, 10, 100, 100), FALSE));
    // High contrast is reported off and then on, so it is the change to on that must remove the
    // earlier shape and drop the image.
    window.highContrast = false;
    ::SendMessageW(hWnd, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    window.highContrast = true;
    ::SendMessageW(hWnd, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);

    fw::UniqueGdiObject region(::CreateRectRgn(0, 0, 0, 0));
    // ERROR from GetWindowRgn means the window has no region at all.
    EXPECT_EQ(::GetWindowRgn(hWnd, static_cast<HRGN>(region.get())), ERROR) << "the window is a plain rectangle";
    Canvas canvas(kWidth, kHeight);
    Render(hWnd, canvas);
    EXPECT_EQ(canvas.Pixel(150, 150), SystemColor(COLOR_WINDOW)) << "no image under the text";
    EXPECT_EQ(canvas.Pixel(2, 2), SystemColor(COLOR_WINDOW));
    const COLORREF text = SystemColor(COLOR_WINDOWTEXT);
    const COLORREF highlight = SystemColor(COLOR_HIGHLIGHT);
    EXPECT_GT(CountPixels(canvas, {7, 350, 305, kHeight}, [text](COLORREF c) { return c == text; }), 20) << "hint";
    EXPECT_GT(CountPixels(canvas, {7, 290, 305, 345}, [highlight](COLORREF c) { return c == highlight; }), 20)
        << "count";
    EXPECT_GT(CountPixels(canvas, {16, 150, 21, 151}, [highlight](COLORREF c) { return c == highlight; }), 0)
        << "frame";
    // Neither the image's colours nor the red count may show through while high contrast is on.
    EXPECT_EQ(CountPixels(canvas, {0, 0, kWidth, kHeight}, IsRed), 0) << "none of the window's own colours";
    EXPECT_TRUE(canvas.SavePng(ArtifactFolder() + L"\\countdown_high_contrast.png"));

    // High contrast off again: the image is back.
    window.highContrast = false;
    ::SendMessageW(hWnd, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    Canvas normal(kWidth, kHeight);
    Render(hWnd, normal);
    // Turning high contrast off again brings back the image's pixel at the centre.
    EXPECT_EQ(normal.Pixel(150, 150), RGB(8, 12, 16));
}

TEST_F(CountdownWindowTest, TheClientAreasAccessibleNameIsTheTextWithTheTimeLeftAndAChangeIsAnnounced)
{
    // The module's thread is in an apartment; accessible objects are handed out through COM.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CFaceAwayWindow window;
    window.SetCountDown(45);
    const HWND hWnd = CreateWithoutImage(window);
    ASSERT_NE(hWnd, nullptr);
    g_nameChanges.clear();
    // An out-of-context hook for this process delivers its events through this thread's messages,
    // which is why the test pumps with PumpUntil.
    const HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
                                                 &RecordNameChange, ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);

    EXPECT_EQ(AccessibleName(hWnd), L"Ihr Computer wird gesperrt in: 45 second(s)");
    window.SetCountDown(44);
    EXPECT_EQ(AccessibleName(hWnd), L"Ihr Computer wird gesperrt in: 44 second(s)");
    window.SetCountDown(120);
    // 120 seconds are named in whole minutes, as drawn: 2 minute(s).
    EXPECT_EQ(window.AccessibleName(), L"Ihr Computer wird gesperrt in: 2 minute(s)") << "as drawn";
    // The value 45 was set before the hook existed. Only the changes to 44 and to 120 are
    // announced, so exactly two events arrive for this window.
    EXPECT_TRUE(PumpUntil([] { return g_nameChanges.size() >= 2; }, 5000));
    ::UnhookWinEvent(hook);
    EXPECT_EQ(std::count(g_nameChanges.begin(), g_nameChanges.end(), hWnd), 2);
    wchar_t title[64] = {};
    ::GetWindowTextW(hWnd, title, 64);
    // The accessible name changes, but the window text keeps the title that other programs use to
    // find the window.
    EXPECT_STREQ(title, L"LMR10_FaceAwayCountDownDlg") << "others find it by its title";
    window.DestroyWindow();
    ::CoUninitialize();
}
