#include "CameraAppEndWait.h"

#include "common/CameraApp.h"

#include <utility>

BOOL CCameraAppEndWait::Start(HWND window) noexcept
{
    Stop();
    const HWND app = ::FindWindowW(kCameraDummyWndClass, nullptr);
    DWORD pid = 0;
    if (!app || !::GetWindowThreadProcessId(app, &pid) || pid == ::GetCurrentProcessId())
        return FALSE;
    fw::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process)
        return FALSE;
    if (!::RegisterWaitForSingleObject(&m_wait, process.get(), &OnProcessEnded, window, INFINITE,
                                       WT_EXECUTEONLYONCE)) {
        m_wait = nullptr;
        return FALSE;
    }
    m_process = std::move(process);
    return TRUE;
}

void CCameraAppEndWait::Stop() noexcept
{
    if (m_wait) {
        // INVALID_HANDLE_VALUE: wait until a callback already running has returned.
        ::UnregisterWaitEx(m_wait, INVALID_HANDLE_VALUE);
        m_wait = nullptr;
    }
    m_process.reset();
}

VOID CALLBACK CCameraAppEndWait::OnProcessEnded(PVOID window, BOOLEAN /*timedOut*/) noexcept
{
    ::PostMessageW(static_cast<HWND>(window), kCameraAppEndedMessage, 0, 0);
}
