// A stand-in for the face-away module's window as the tray reaches it: class
// "LMR10_FaceAway" on the creating thread, answering the pause and state
// messages the way the module does and recording the pauses it is sent. Its
// names and numbers are the contract's own text, not the product's constants.
#pragma once

#include <windows.h>

#include <vector>

class FaceAwayStandIn {
public:
    static constexpr wchar_t kClass[] = L"LMR10_FaceAway";
    static constexpr WPARAM kUntilSignIn = static_cast<WPARAM>(-1);
    static constexpr LRESULT kPausedUntilSignIn = -1;

    // The pause the module holds: seconds left, kPausedUntilSignIn, or 0.
    explicit FaceAwayStandIn(LRESULT pause = 0) : m_pause(pause)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        ::RegisterClassW(&wc);
        m_hWnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"LMR FaceAway", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   wc.hInstance, this);
    }

    ~FaceAwayStandIn()
    {
        if (m_hWnd)
            ::DestroyWindow(m_hWnd);
        ::UnregisterClassW(kClass, ::GetModuleHandleW(nullptr));
    }

    FaceAwayStandIn(const FaceAwayStandIn&) = delete;
    FaceAwayStandIn& operator=(const FaceAwayStandIn&) = delete;

    HWND Window() const { return m_hWnd; }

    LRESULT m_pause;
    std::vector<WPARAM> m_pauses; // every SMARTLOCK_PAUSE's wParam, in order

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<FaceAwayStandIn*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        static const UINT pauseMessage = ::RegisterWindowMessageW(L"LMR10_SmartLockPause");
        static const UINT stateMessage = ::RegisterWindowMessageW(L"LMR10_SmartLockState");
        if (self && message == stateMessage)
            return self->m_pause;
        if (self && message == pauseMessage) {
            self->m_pauses.push_back(wParam);
            self->m_pause = wParam == kUntilSignIn ? kPausedUntilSignIn : static_cast<LRESULT>(wParam) * 60;
            return TRUE;
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }

    HWND m_hWnd = nullptr;
};
