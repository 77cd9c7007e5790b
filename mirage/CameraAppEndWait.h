// Waits, without polling, for the running camera application to end: a wait
// registered on its process posts one message to a window when it ends.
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
    // when no such window is in this session or the wait cannot be set up.
    BOOL Start(HWND window) noexcept;
    // Cancels the wait; returns only when its callback can no longer run.
    void Stop() noexcept;
    bool IsWaiting() const noexcept { return m_wait != nullptr; }

private:
    static VOID CALLBACK OnProcessEnded(PVOID window, BOOLEAN timedOut) noexcept;

    fw::UniqueHandle m_process;
    HANDLE m_wait = nullptr;
};
