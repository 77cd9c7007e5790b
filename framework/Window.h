// Window base with message dispatch, in place of a class library's window
// class. A C++ object is attached to its window while CreateWindowExW runs
// (through a thread-local CBT hook, so WM_NCCREATE and WM_CREATE already reach
// the object), whatever window procedure the class was registered with; the
// object pointer lives in GWLP_USERDATA and one static procedure forwards to
// the virtual WindowProc. Messages the object does not handle go to the
// class's own procedure. No exception crosses the window procedure.
#pragma once

#include <windows.h>

namespace fw {

class Window {
public:
    Window() noexcept = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND GetSafeHwnd() const noexcept { return m_hWnd; }

    // Creates the window and attaches this object to it. FALSE when
    // CreateWindowExW fails, including when WM_CREATE returned -1.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, LPVOID param);

    BOOL DestroyWindow() noexcept;

protected:
    // Override to handle messages; call DefaultProc for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    // Called after WM_NCDESTROY, once the object is detached; may delete this.
    virtual void PostNcDestroy() {}

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK StaticWindowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    void Attach(HWND hWnd) noexcept;
    void Detach() noexcept;

    WNDPROC m_pfnSuper = nullptr;
};

} // namespace fw
