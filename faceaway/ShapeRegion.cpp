/*
 * Builds a window region from a bitmap: the bitmap's full rectangle minus the runs of colour-key
 * pixels found in its border strips. GetShapeRegion builds that region once per process under a
 * mutex, from a GDI+ bitmap converted to an HBITMAP, and keeps it in a static owner. Each call
 * then returns a new region, either a plain copy at 96 dpi or one rebuilt from the region's
 * rectangle data scaled to the requested dpi.
 */
#include "ShapeRegion.h"

#include "framework/Dpi.h"
#include "framework/Handles.h"

#include <mutex>
#include <vector>

namespace {

// Depths of the border strips in bitmap pixels; key-coloured pixels further in stay part of the
// shape.
constexpr int kStripRows = 8;
constexpr int kLeftColumns = 8;
constexpr int kRightColumns = 32;

// Shared by every window and thread of the process; the mutex guards both built and region.
struct ProcessShape {
    std::mutex mutex;
    bool built = false;
    fw::UniqueGdiObject region; // deleted when the process exits
};

ProcessShape& Shape()
{
    static ProcessShape shape;
    return shape;
}

// A null scan result leaves target unchanged.
void SubtractKeyed(HRGN target, HDC hdc, const RECT& strip)
{
    const fw::UniqueGdiObject keyed(ScanColorKeyRegion(hdc, kShapeColorKey, strip));
    if (keyed)
        ::CombineRgn(target, target, static_cast<HRGN>(keyed.get()), RGN_DIFF);
}

HRGN CopyRegion(HRGN source)
{
    // Starts from an empty region because RGN_COPY needs an existing destination.
    HRGN copy = ::CreateRectRgn(0, 0, 0, 0);
    if (copy && ::CombineRgn(copy, source, nullptr, RGN_COPY) == ERROR) {
        ::DeleteObject(copy);
        copy = nullptr;
    }
    return copy;
}

// source with every rectangle scaled from 96 dpi to dpi. Scaling keeps the
// rectangles' order and neighbours, so the data stays a valid region.
HRGN ScaleRegion(HRGN source, UINT dpi)
{
    // Called with no buffer, GetRegionData returns the size needed for the header plus all
    // rectangles.
    const DWORD size = ::GetRegionData(source, 0, nullptr);
    if (size < sizeof(RGNDATAHEADER))
        return nullptr;
    std::vector<BYTE> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (::GetRegionData(source, size, data) != size)
        return nullptr;
    // The buffer holds rdh.nCount rectangles after the header.
    auto* rects = reinterpret_cast<RECT*>(data->Buffer);
    const auto scale = [dpi](RECT& r) {
        r = {fw::ScaleForDpi(r.left, dpi), fw::ScaleForDpi(r.top, dpi), fw::ScaleForDpi(r.right, dpi),
             fw::ScaleForDpi(r.bottom, dpi)};
    };
    for (DWORD i = 0; i < data->rdh.nCount; ++i)
        scale(rects[i]);
    // The bound is scaled as well so the header matches the rectangles, e.g. 0..40 at 144 dpi
    // becomes MulDiv(40, 144, 96) = 60.
    scale(data->rdh.rcBound);
    return ::ExtCreateRegion(nullptr, size, data);
}

} // namespace

HRGN ScanColorKeyRegion(HDC hdc, COLORREF key, const RECT& rect)
{
    // Runs are OR-ed into this empty region, so an empty rect gives an empty but non-null region.
    HRGN result = ::CreateRectRgn(0, 0, 0, 0);
    if (!result)
        return nullptr;
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        LONG runStart = -1;
        // x goes one past the right edge, where keyed is forced false, so a run touching the edge
        // is still closed; with right 10 and pixels 7..9 keyed, x = 10 adds the rectangle 7..10.
        for (LONG x = rect.left; x <= rect.right; ++x) {
            const bool keyed = x < rect.right && ::GetPixel(hdc, x, y) == key;
            if (keyed && runStart < 0) {
                runStart = x;
            } else if (!keyed && runStart >= 0) {
                // One row high, from runStart up to but not including x.
                const fw::UniqueGdiObject run(::CreateRectRgn(runStart, y, x, y + 1));
                if (run)
                    ::CombineRgn(result, result, static_cast<HRGN>(run.get()), RGN_OR);
                runStart = -1;
            }
        }
    }
    return result;
}

HRGN CreateRegionFromBitmap(HBITMAP hBitmap)
{
    // The memory DC is compatible with the display so the bitmap can be selected into it and read
    // with GetPixel.
    const fw::UniqueDc display(::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
    const fw::UniqueDc dc(::CreateCompatibleDC(display.get()));
    if (!dc)
        return nullptr;
    const HDC memory = dc.get();

    BITMAP info = {};
    // A null or unreadable bitmap is treated as 0 by 0, which yields an empty region.
    if (!hBitmap || !::GetObjectW(hBitmap, sizeof(info), &info))
        info.bmWidth = info.bmHeight = 0;
    const LONG w = info.bmWidth;
    // A top-down bitmap has a negative height; only its size is used.
    const LONG h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    const HGDIOBJ previous = ::SelectObject(memory, hBitmap);

    HRGN region = ::CreateRectRgn(0, 0, w, h);
    if (region) {
        // The strips overlap at the corners; removing a pixel twice changes nothing.
        SubtractKeyed(region, memory, {0, 0, w, kStripRows});
        SubtractKeyed(region, memory, {0, h - kStripRows, w, h});
        SubtractKeyed(region, memory, {0, 0, kLeftColumns, h});
        SubtractKeyed(region, memory, {w - kRightColumns, 0, w, h});
    }

    // Puts the DC's original bitmap back so hBitmap is not left selected when the DC is deleted.
    if (previous)
        ::SelectObject(memory, previous);
    return region;
}

HRGN GetShapeRegion(Gdiplus::GpBitmap* image, UINT dpi)
{
    ProcessShape& shape = Shape();
    std::lock_guard<std::mutex> lock(shape.mutex);
    if (!shape.built) {
        // Set before the attempt, so a failed build is never retried and region stays null.
        shape.built = true;
        HBITMAP converted = nullptr;
        // A failed conversion leaves no shape at all rather than an empty one,
        // which would make the window invisible.
        if (image && gdip::GdipCreateHBITMAPFromBitmap(image, &converted, 0x00000000) == Gdiplus::Ok && converted) {
            shape.region.reset(CreateRegionFromBitmap(converted));
            ::DeleteObject(converted);
        }
    }
    if (!shape.region)
        return nullptr;
    const HRGN region = static_cast<HRGN>(shape.region.get());
    // Both branches return a new region, so the shared one is never handed to a caller.
    return dpi == fw::kDefaultDpi ? CopyRegion(region) : ScaleRegion(region, dpi);
}
