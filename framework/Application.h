// The application object and the main message loop, in place of a class
// library's application class: one instance per process, InitInstance /
// message loop / ExitInstance, and the main window whose destruction ends
// the loop.
#pragma once

#include <windows.h>

namespace fw {

class Window;

class Application {
public:
    Application() noexcept;
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // TRUE keeps the process running with its message loop.
    virtual BOOL InitInstance() { return TRUE; }
    // Returns the process exit code: the WM_QUIT code of the loop, 0 if it never ran.
    virtual int ExitInstance() { return m_nExitCode; }

    // InitInstance, then the message loop when it succeeded, then ExitInstance.
    int RunToEnd();

    static Application* Current() noexcept;
    static HINSTANCE InstanceHandle() noexcept;

    // A WM_QUIT came while the main window still exists: not ours, ignored.
    virtual void OnStrayQuit() noexcept {}

    // Set after a successful start; cleared when that window is destroyed.
    Window* m_pMainWnd = nullptr;

protected:
    int m_nExitCode = 0;
};

} // namespace fw
