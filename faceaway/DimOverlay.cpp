/*
 * Show makes the layered window on first use, sets it fully clear, stretches it over the virtual
 * screen, raises it to the top and starts a 33 ms frame timer. Each tick runs OnFrame, which takes
 * the input baseline on the first frame, hides the overlay on any later input, and otherwise steps
 * the alpha along the fade. Hide stops the timer and clears the alpha, so the next Show fades in
 * from nothing. If the window cannot be made, m_bUnavailable is set and no later Show tries again.
 */
#include "DimOverlay.h"

#include "faceaway/FaceAwayTrace.h"

#include <exception>

namespace {

// The id belongs to the overlay's own window, so it cannot clash with timers on other windows.
constexpr UINT_PTR kFrameTimer = 1;

} // namespace

CDimOverlay::~CDimOverlay()
{
    DestroyWindow();
}

BOOL CDimOverlay::SetAlpha(BYTE alpha) noexcept
{
    return ::SetLayeredWindowAttributes(m_hWnd, 0, alpha, LWA_ALPHA);
}

BOOL CDimOverlay::LastInput(DWORD& tick) noexcept
{
    LASTINPUTINFO info = {sizeof(info), 0};
    if (!::GetLastInputInfo(&info))
        return FALSE;
    tick = info.dwTime;
    return TRUE;
}

// The black brush fills the window, so the alpha alone decides how dark it is. It is made with
// zero size; CoverVirtualScreen sizes it.
bool CDimOverlay::CreateOverlay()
{
    fw::WindowClass overlayClass;
    overlayClass.name = kDimOverlayClass;
    overlayClass.background = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    if (!fw::RegisterWindowClass(overlayClass) ||
        !CreateEx(kExStyle, kDimOverlayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr))
        return false;
    // Fully clear before it is ever shown: a window whose alpha cannot be set
    // would be opaque black, so it goes again unseen.
    if (!SetAlpha(0)) {
        DestroyWindow();
        return false;
    }
    return true;
}

// The virtual screen spans every monitor, and its origin can be negative.
void CDimOverlay::CoverVirtualScreen() noexcept
{
    ::SetWindowPos(m_hWnd, nullptr, ::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                   ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CDimOverlay::Show()
{
    if (m_bShown)
        return true;
    if (m_bUnavailable)
        return false;
    // A window left from an earlier Show is used again.
    if (!m_hWnd && !CreateOverlay()) {
        m_bUnavailable = true;
        FaceAwayTrace(L"Dimming not available, error code: %u", ::GetLastError());
        return false;
    }
    // Starting from zero, including when shown again after Hide.
    m_alpha = 0;
    SetAlpha(0);
    CoverVirtualScreen();
    // The input to compare with is taken at the first frame: a window that
    // appears under the pointer can itself count as pointer input (so under
    // Wine), and must not take the dimming away.
    m_bInputBaselinePending = true;
    m_bWatchInput = false;
    m_ullShownAt = ::GetTickCount64();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::SetTimer(m_hWnd, kFrameTimer, kFrameMs, nullptr);
    m_bShown = true;
    FaceAwayTrace(L"Screens dimmed.");
    return true;
}

void CDimOverlay::KeepBelow(HWND window) noexcept
{
    if (m_bShown && window)
        ::SetWindowPos(m_hWnd, window, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CDimOverlay::Hide() noexcept
{
    if (!m_bShown)
        return;
    m_bShown = false;
    ::KillTimer(m_hWnd, kFrameTimer);
    ::ShowWindow(m_hWnd, SW_HIDE);
    m_alpha = 0;
    SetAlpha(0);
}

void CDimOverlay::OnFrame()
{
    if (!m_bShown)
        return;
    DWORD input = 0;
    if (m_bInputBaselinePending) {
        m_bInputBaselinePending = false;
        m_bWatchInput = LastInput(m_dwInputAtShow) != FALSE;
    } else if (m_bWatchInput && LastInput(input) && input != m_dwInputAtShow) {
        Hide();
        if (m_onInput)
            m_onInput();
        return;
    }
    // Once fully dimmed, each frame only watches the input.
    if (m_alpha >= kDimAlpha)
        return;
    const ULONGLONG elapsed = ::GetTickCount64() - m_ullShownAt;
    // At 400 ms, alpha = 128 * 400 / 800 = 64. From 800 ms on, it stays at 128.
    const BYTE alpha =
        elapsed >= kFadeMs ? kDimAlpha : static_cast<BYTE>(kDimAlpha * elapsed / kFadeMs);
    // m_alpha only advances when the call succeeds, so a failed step is tried again on the next
    // frame.
    if (alpha != m_alpha && SetAlpha(alpha))
        m_alpha = alpha;
}

LRESULT CDimOverlay::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        // The mouse goes through to the windows below.
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_TIMER:
            if (wParam == kFrameTimer) {
                OnFrame();
                return 0;
            }
            break;
        // Monitors or resolution changed: the overlay is stretched again over the new virtual
        // screen.
        case WM_DISPLAYCHANGE:
            CoverVirtualScreen();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        FaceAwayTrace(L"%S caught 0x%04X: %S", "CDimOverlay::WindowProc", message, e.what());
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}
