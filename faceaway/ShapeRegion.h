// The countdown window's shape: the background image's rectangle less the
// colour-keyed pixels found in its border strips.
#pragma once

#include "framework/GdiPlus.h"

#include <windows.h>

inline constexpr COLORREF kShapeColorKey = RGB(255, 0, 255);

// Pixels equal to key in rect (right and bottom exclusive) of the bitmap
// selected into hdc, as one region of row runs; empty for an empty rect.
// Null only when a region cannot be created.
HRGN ScanColorKeyRegion(HDC hdc, COLORREF key, const RECT& rect);

// The bitmap's full rectangle less the key-coloured pixels of its top and
// bottom 8 rows, left 8 columns and right 32 columns; key-coloured pixels
// elsewhere stay. Null when no memory context can be made.
HRGN CreateRegionFromBitmap(HBITMAP hBitmap);

// A new region the caller owns: a copy of the process-wide shape, which the
// first call builds from image and which is never rebuilt, scaled from the
// image's pixels (the window's size at 96 dpi) to dpi. Null when there is no
// shape (it could not be built), so the window stays rectangular.
HRGN GetShapeRegion(Gdiplus::GpBitmap* image, UINT dpi = 96);
