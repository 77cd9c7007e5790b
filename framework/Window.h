// The one way this program makes its hidden windows, in place of a class
// library's window class: registering a window class, a C++ object per
// window with message dispatch, and the thread's message loop.
//
// A class registered with RegisterWindowClass gets the framework's window
// procedure. Window::CreateEx on such a class attaches the object when
// WM_NCCREATE arrives, so WM_NCCREATE, WM_CREATE and every later message
// reach WindowProc; the object pointer lives in GWLP_USERDATA and is taken
// away after WM_NCDESTROY. No exception crosses the window procedure.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace fw {

struct WindowClass {
    const wchar_t* name = nullptr;
    UINT style = 0;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windowExtra = 0; // bytes
};

// Registers the class in this program with the framework's window procedure
// unless it is registered already. TRUE when it exists so afterwards; FALSE,
// with the last error set, when the system refuses it or this program holds a
// class of that name with another window procedure.
BOOL RegisterWindowClass(const WindowClass& windowClass) noexcept;

// The calling thread's message loop for the owner of window: translates and
// dispatches until a WM_QUIT that comes once window is gone, and returns its
// exit code. Any program may post WM_QUIT to any window, so one that comes
// while window still exists is not a stop: onStrayQuit is told (it must not
// throw) and the loop goes on. Without a window the first WM_QUIT ends it. A
// GetMessageW failure (-1, never a message) ends the loop as well and returns
// -1: looping on would spin.
int RunMessageLoop(HWND window, const std::function<void()>& onStrayQuit) noexcept;

class Window {
public:
    Window() noexcept = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Any thread may read it; it is set and cleared on the window's own thread.
    HWND GetSafeHwnd() const noexcept { return m_hWnd; }

    // Creates a window of a class registered with RegisterWindowClass and
    // attaches this object to it. FALSE when the class is not one of those
    // or CreateWindowExW fails (its last error kept), including when
    // WM_CREATE returned -1. param reaches the window as lpCreateParams.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, LPVOID param);

    BOOL DestroyWindow() noexcept;

protected:
    // Override to handle messages; call DefaultProc for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    // Called after WM_NCDESTROY, once the object is detached; may delete this.
    virtual void PostNcDestroy() {}

    std::atomic<HWND> m_hWnd{nullptr};

private:
    friend BOOL RegisterWindowClass(const WindowClass& windowClass) noexcept;
    static LRESULT CALLBACK StaticWindowProc(HWND, UINT, WPARAM, LPARAM);
    void Attach(HWND hWnd) noexcept;
    void Detach() noexcept;
};

// A window that hands every message to a member function of the object that
// owns it, for objects that own a window rather than being one (a module).
// The handler answers what it does not handle with DefWindowProcW.
template <typename Owner>
class OwnedWindow : public Window {
public:
    using Handler = LRESULT (Owner::*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    OwnedWindow(Owner& owner, Handler handler) noexcept : m_owner(owner), m_handler(handler) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return (m_owner.*m_handler)(m_hWnd, message, wParam, lParam);
    }

private:
    Owner& m_owner;
    const Handler m_handler;
};

} // namespace fw
