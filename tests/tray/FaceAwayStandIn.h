// A stand-in for the face-away module's window as the tray reaches it: class
// "LMR10_FaceAway" on the creating thread, put where the tray's siblings are
// found (TrayTestLinks), answering the pause and state messages of this
// process the way the module does and recording the pauses it is sent. Its
// names and numbers are the contract's own text, not the product's constants.
#pragma once

#include "common/Messages.h"
#include "module/ModuleLinks.h"

#include <windows.h>

#include <memory>
#include <vector>

// The links through which a tray under test reaches its siblings.
inline const std::shared_ptr<CModuleLinks>& TrayTestLinks()
{
    static const auto links = std::make_shared<CModuleLinks>();
    return links;
}

class FaceAwayStandIn {
public:
    static constexpr wchar_t kClass[] = L"LMR10_FaceAway";
    static constexpr WPARAM kUntilSignIn = static_cast<WPARAM>(-1);
    static constexpr LRESULT kPausedUntilSignIn = -1;

    static constexpr DWORD kFaceAwayModuleId = 4;

    // The pause the module holds: seconds left, kPausedUntilSignIn, or 0.
    // A stranger is a window of the same class that the tray is not linked to.
    explicit FaceAwayStandIn(LRESULT pause = 0, bool stranger = false) : m_pause(pause), m_bStranger(stranger)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        ::RegisterClassW(&wc);
        m_hWnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"LMR FaceAway", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   wc.hInstance, this);
        if (!m_bStranger)
            TrayTestLinks()->Publish(kFaceAwayModuleId, m_hWnd);
    }

    ~FaceAwayStandIn()
    {
        TrayTestLinks()->Withdraw(kFaceAwayModuleId, m_hWnd);
        if (m_hWnd)
            ::DestroyWindow(m_hWnd);
        ::UnregisterClassW(kClass, ::GetModuleHandleW(nullptr));
    }

    FaceAwayStandIn(const FaceAwayStandIn&) = delete;
    FaceAwayStandIn& operator=(const FaceAwayStandIn&) = delete;

    HWND Window() const { return m_hWnd; }

    LRESULT m_pause;
    std::vector<WPARAM> m_pauses; // every SMARTLOCK_PAUSE's wParam, in order
    int m_nReceived = 0;          // every pause or state message, taken or not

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
        if (self && (message == stateMessage || message == pauseMessage))
            ++self->m_nReceived;
        if (self && message == stateMessage)
            return IsInProcessMessage(lParam) ? self->m_pause : 0;
        if (self && message == pauseMessage) {
            if (!IsInProcessMessage(lParam))
                return FALSE;
            self->m_pauses.push_back(wParam);
            self->m_pause = wParam == kUntilSignIn ? kPausedUntilSignIn : static_cast<LRESULT>(wParam) * 60;
            return TRUE;
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }

    const bool m_bStranger;
    HWND m_hWnd = nullptr;
};
