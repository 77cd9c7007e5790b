#include "Window.h"

#include "Application.h"

namespace fw {

namespace {

// The object whose window this thread is creating right now.
thread_local Window* t_pWindowInit = nullptr;

bool IsImeWindow(HWND hWnd) noexcept
{
    if (::GetClassLongPtrW(hWnd, GCL_STYLE) & CS_IME)
        return true;
    wchar_t className[16] = {};
    ::GetClassNameW(hWnd, className, 16);
    return ::lstrcmpiW(className, L"IME") == 0;
}

} // namespace

Window::~Window()
{
    if (m_hWnd) {
        // The object goes first: hand the window back to its class procedure.
        const HWND hWnd = m_hWnd;
        Detach();
        ::DestroyWindow(hWnd);
    }
}

BOOL Window::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menu, LPVOID param)
{
    if (m_hWnd)
        return FALSE;

    Window* const previous = t_pWindowInit;
    t_pWindowInit = this;
    HHOOK hook = ::SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId());
    if (!hook) {
        t_pWindowInit = previous;
        return FALSE;
    }
    const HWND hWnd = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent,
                                        menu, Application::InstanceHandle(), param);
    ::UnhookWindowsHookEx(hook);
    t_pWindowInit = previous;
    return hWnd != nullptr && m_hWnd == hWnd;
}

BOOL Window::DestroyWindow() noexcept
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultProc(message, wParam, lParam);
}

LRESULT Window::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void Window::Attach(HWND hWnd) noexcept
{
    m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StaticWindowProc)));
}

void Window::Detach() noexcept
{
    if (!m_hWnd)
        return;
    if (m_pfnSuper)
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

LRESULT CALLBACK Window::CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && t_pWindowInit) {
        const HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (!IsImeWindow(hWnd)) {
            Window* const window = t_pWindowInit;
            t_pWindowInit = nullptr; // windows created from inside WM_CREATE stay plain
            window->Attach(hWnd);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK Window::StaticWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* const window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!window)
        return ::DefWindowProcW(hWnd, message, wParam, lParam);

    try {
        const LRESULT result = window->WindowProc(message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            window->Detach();
            Application* const app = Application::Current();
            if (app && app->m_pMainWnd == window) {
                app->m_pMainWnd = nullptr;
                ::PostQuitMessage(0);
            }
            window->PostNcDestroy();
        }
        return result;
    } catch (...) {
        // Nothing may unwind into the system's dispatcher.
        return 0;
    }
}

} // namespace fw
