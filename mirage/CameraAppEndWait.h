// Waits, without polling, for the running camera application to end: a
// thread of its own waits on the application's process and on a stop, and
// posts one message to a window when the process ends. (A wait registered
// with the system thread pool would do the same, but Wine's pool wakes every
// few seconds.)
#pragma once

#include "framework/Handles.h"

#include <windows.h>

// Posted to the window once the application's process has ended.
inline constexpr UINT kCameraAppEndedMessage = WM_APP + 1;

class CCameraAppEndWait {
public:
    CCameraAppEndWait() = default;
    ~CCameraAppEndWait() { Stop(); }
    CCameraAppEndWait(const CCameraAppEndWait&) = delete;
    CCameraAppEndWait& operator=(const CCameraAppEndWait&) = delete;

    // Finds the application's process through its dummy window and posts
    // kCameraAppEndedMessage to window once that process has ended. FALSE
    // when no such window is in this session, the window's process is not
    // the application (IsCameraAppProcess), or the wait cannot be set up.
    BOOL Start(HWND window) noexcept;
    // Ends the wait; returns only when its thread has ended.
    void Stop() noexcept;
    bool IsWaiting() const noexcept { return static_cast<bool>(m_thread); }

private:
    static DWORD WINAPI WaitProc(LPVOID param) noexcept;
    static bool IsCameraApp(HANDLE process) noexcept;

    fw::UniqueHandle m_process;
    fw::UniqueHandle m_stop;
    fw::UniqueHandle m_thread;
    HWND m_window = nullptr;
};
