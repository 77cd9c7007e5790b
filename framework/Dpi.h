// Dots per inch of the screen a window is on: 96 is 100 %, 144 is 150 %.
// The program declares itself per-monitor aware in its manifest, so it
// scales what it draws itself; nothing is stretched for it.
#pragma once

#include <windows.h>

#include <algorithm>

namespace fw {

inline constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI; // 96
// What screens have, 50 % to 1000 %. A dpi from outside (a message any
// program may send) is kept within it.
inline constexpr UINT kMinDpi = 48;
inline constexpr UINT kMaxDpi = 960;

inline UINT ClampDpi(UINT dpi) noexcept
{
    return std::clamp(dpi, kMinDpi, kMaxDpi);
}

// GetDpiForWindow where the system has it (Windows 10 1607 on), else
// GetDpiForMonitor of the window's monitor (Windows 8.1 on), else the
// screen's LOGPIXELSY; 96 when none answers. Looked up at run time.
UINT WindowDpi(HWND window) noexcept;

// The small-icon size (SM_CXSMICON) at dpi: GetSystemMetricsForDpi where the
// system has it (Windows 10 1607 on), else the system's size scaled from the
// screen's dpi. Looked up at run time.
int SmallIconSize(UINT dpi) noexcept;

// value (given for 96 dpi) at dpi, rounded to the nearest pixel.
inline int ScaleForDpi(int value, UINT dpi) noexcept
{
    return ::MulDiv(value, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

} // namespace fw
