#include "Application.h"

namespace fw {

namespace {
Application* g_pApplication = nullptr;
}

Application::Application() noexcept
{
    g_pApplication = this;
}

Application::~Application()
{
    if (g_pApplication == this)
        g_pApplication = nullptr;
}

Application* Application::Current() noexcept
{
    return g_pApplication;
}

HINSTANCE Application::InstanceHandle() noexcept
{
    return ::GetModuleHandleW(nullptr);
}

int Application::MessageLoop()
{
    MSG msg;
    for (;;) {
        const BOOL result = ::GetMessageW(&msg, nullptr, 0, 0);
        if (result == 0)
            return static_cast<int>(msg.wParam);
        if (result == -1)
            return -1;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

int Application::RunToEnd()
{
    if (InitInstance())
        m_nExitCode = MessageLoop();
    return ExitInstance();
}

} // namespace fw
