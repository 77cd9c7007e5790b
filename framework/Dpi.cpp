/*
 * Finds a window's dpi by trying GetDpiForWindow, then GetDpiForMonitor from shcore.dll, then the
 * screen's LOGPIXELSY, and takes the first nonzero answer, or 96 when all of them fail. Newer
 * entry points are looked up once with GetProcAddress and kept in function-local statics, so the
 * program still loads on systems that lack them. The small-icon size uses the per-dpi metric when
 * it exists, and otherwise scales the system metric by the requested dpi over the screen dpi.
 */
#include "Dpi.h"

#include "Handles.h"

namespace fw {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
// shcore.dll; MDT_EFFECTIVE_DPI is 0.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

template <typename Fn>
Fn Export(HMODULE module, const char* name) noexcept
{
    // The cast through void* turns FARPROC into the typed pointer; a null module gives null
    // without calling GetProcAddress.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

UINT MonitorDpi(HWND window) noexcept
{
    // From the system folder only (where shcore.dll is, so is that flag), kept for the process.
    static const UniqueModule shcore(::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    static const auto getDpiForMonitor = Export<GetDpiForMonitorFn>(shcore.get(), "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    if (!getDpiForMonitor ||
        FAILED(getDpiForMonitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &x, &y)))
        return 0;
    // The vertical value is returned, to match the LOGPIXELSY fallback.
    return y;
}

UINT ScreenDpi() noexcept
{
    const HDC screen = ::GetDC(nullptr);
    if (!screen)
        return 0;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // A non-positive answer counts as unknown.
    return dpi > 0 ? static_cast<UINT>(dpi) : 0;
}

} // namespace

int SmallIconSize(UINT dpi) noexcept
{
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    static const auto forDpi =
        Export<GetSystemMetricsForDpiFn>(::GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi");
    // Keeps a dpi from outside within 48..960 before it is used.
    dpi = ClampDpi(dpi);
    if (forDpi) {
        if (const int size = forDpi(SM_CXSMICON, dpi); size > 0)
            return size;
    }
    const UINT screen = ScreenDpi();
    // A system size of 16 on a 96-dpi screen at dpi 144 gives MulDiv(16, 144, 96) = 24.
    return ::MulDiv(::GetSystemMetrics(SM_CXSMICON), static_cast<int>(dpi), static_cast<int>(screen ? screen : kDefaultDpi));
}

UINT WindowDpi(HWND window) noexcept
{
    static const auto getDpiForWindow = Export<GetDpiForWindowFn>(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    // Without a window both per-window queries are skipped and the screen dpi is used.
    UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    if (!dpi && window)
        dpi = MonitorDpi(window);
    if (!dpi)
        dpi = ScreenDpi();
    return dpi ? dpi : kDefaultDpi;
}

} // namespace fw
