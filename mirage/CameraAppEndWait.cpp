#include "CameraAppEndWait.h"

#include "common/CameraApp.h"

#include <string>
#include <utility>

BOOL CCameraAppEndWait::Start(HWND window) noexcept
{
    Stop();
    const HWND app = ::FindWindowW(kCameraDummyWndClass, nullptr);
    DWORD pid = 0;
    if (!app || !::GetWindowThreadProcessId(app, &pid) || pid == ::GetCurrentProcessId())
        return FALSE;
    m_process.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!m_stop)
        m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Any program may register the class: only the application is waited for.
    // The window still being that process's once the handle is held makes the
    // handle the window's process, not another that took its id.
    DWORD again = 0;
    if (!m_process || !m_stop || !::GetWindowThreadProcessId(app, &again) || again != pid ||
        !IsCameraApp(m_process.get())) {
        m_process.reset();
        return FALSE;
    }
    ::ResetEvent(m_stop.get());
    m_window = window;
    m_thread.reset(::CreateThread(nullptr, 0, &WaitProc, this, 0, nullptr));
    if (!m_thread) {
        m_process.reset();
        return FALSE;
    }
    return TRUE;
}

bool CCameraAppEndWait::IsCameraApp(HANDLE process) noexcept
{
    try {
        std::wstring image;
        return IsCameraAppProcess(process, image) != FALSE;
    } catch (...) {
        return false;
    }
}

void CCameraAppEndWait::Stop() noexcept
{
    if (m_thread) {
        ::SetEvent(m_stop.get());
        ::WaitForSingleObject(m_thread.get(), INFINITE);
        m_thread.reset();
    }
    m_process.reset();
}

DWORD WINAPI CCameraAppEndWait::WaitProc(LPVOID param) noexcept
{
    auto* const wait = static_cast<CCameraAppEndWait*>(param);
    // The stop comes first, so a stop wins over an end at the same time.
    const HANDLE handles[] = {wait->m_stop.get(), wait->m_process.get()};
    if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        ::PostMessageW(wait->m_window, kCameraAppEndedMessage, 0, 0);
    return 0;
}
