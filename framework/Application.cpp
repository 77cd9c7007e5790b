/*
 * Keeps a pointer to the most recently constructed Application in a file-level global, and runs
 * InitInstance, the message loop and ExitInstance in that order.
 */
#include "Application.h"

#include "Window.h"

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
    // Clears the global only when no later instance has replaced it.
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

int Application::RunToEnd()
{
    // When InitInstance fails the loop is skipped and m_nExitCode keeps its initial 0.
    if (InitInstance())
        m_nExitCode = RunMessageLoop(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, [this] { OnStrayQuit(); });
    return ExitInstance();
}

} // namespace fw
