#include "Window.h"

#include "Application.h"
#include "CriticalSection.h"

namespace fw {

namespace {

// The object whose window of one of our classes this thread is creating; the
// window's WM_NCCREATE takes it.
thread_local Window* t_pWindowInit = nullptr;

// Under Wine a class that one thread is registering can be, for a moment,
// neither registrable nor found by another: registrations take turns.
CriticalSection& RegistrationLock()
{
    static CriticalSection s_lock;
    return s_lock;
}

} // namespace

BOOL RegisterWindowClass(const WindowClass& windowClass) noexcept
{
    const HINSTANCE instance = Application::InstanceHandle();
    CsLock lock(RegistrationLock());
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (::GetClassInfoExW(instance, windowClass.name, &wc)) {
        if (wc.lpfnWndProc == &Window::StaticWindowProc)
            return TRUE;
        ::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return FALSE;
    }
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = windowClass.style;
    wc.lpfnWndProc = &Window::StaticWindowProc;
    wc.cbWndExtra = windowClass.windowExtra;
    wc.hInstance = instance;
    wc.hIcon = windowClass.icon;
    wc.hCursor = windowClass.cursor;
    wc.hbrBackground = windowClass.background;
    wc.lpszClassName = windowClass.name;
    if (::RegisterClassExW(&wc))
        return TRUE;
    // Registered meanwhile by code that does not take turns here.
    const DWORD error = ::GetLastError();
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    if (error == ERROR_CLASS_ALREADY_EXISTS && ::GetClassInfoExW(instance, windowClass.name, &existing) &&
        existing.lpfnWndProc == &Window::StaticWindowProc)
        return TRUE;
    ::SetLastError(error);
    return FALSE;
}

int RunMessageLoop(HWND window, const std::function<void()>& onStrayQuit) noexcept
{
    MSG msg;
    for (;;) {
        const BOOL result = ::GetMessageW(&msg, nullptr, 0, 0);
        if (result == 0) {
            if (!window || !::IsWindow(window))
                return static_cast<int>(msg.wParam);
            if (onStrayQuit)
                onStrayQuit();
            continue;
        }
        if (result == -1)
            return -1;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

Window::~Window()
{
    if (const HWND hWnd = m_hWnd) {
        // The object goes first: the window ends without it.
        Detach();
        ::DestroyWindow(hWnd);
    }
}

BOOL Window::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menu, LPVOID param)
{
    if (m_hWnd)
        return FALSE;

    // Only a window of one of our classes can take the object at its creation.
    const HINSTANCE instance = Application::InstanceHandle();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (!::GetClassInfoExW(instance, className, &wc) || wc.lpfnWndProc != &Window::StaticWindowProc) {
        ::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }

    Window* const previous = t_pWindowInit;
    t_pWindowInit = this;
    const HWND hWnd =
        ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
    const DWORD error = ::GetLastError();
    t_pWindowInit = previous;
    if (!hWnd) {
        ::SetLastError(error);
        return FALSE;
    }
    return m_hWnd == hWnd;
}

BOOL Window::DestroyWindow() noexcept
{
    const HWND hWnd = m_hWnd;
    return hWnd ? ::DestroyWindow(hWnd) : FALSE;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultProc(message, wParam, lParam);
}

LRESULT Window::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void Window::Attach(HWND hWnd) noexcept
{
    m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Window::Detach() noexcept
{
    const HWND hWnd = m_hWnd;
    if (!hWnd)
        return;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    m_hWnd = nullptr;
}

LRESULT CALLBACK Window::StaticWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!window && message == WM_NCCREATE && t_pWindowInit) {
        // Windows created from inside the object's own creation stay plain.
        window = t_pWindowInit;
        t_pWindowInit = nullptr;
        window->Attach(hWnd);
    }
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
