// Finding windows, pumping this thread's messages while waiting, and talking
// to windows the way another program does.
#pragma once

#include "framework/Window.h"

#include <windows.h>

#include <atomic>
#include <functional>

namespace testsupport {

// Waits for handle while dispatching this thread's messages; true when signalled.
bool WaitPumping(HANDLE handle, DWORD timeoutMs);
// Dispatches this thread's messages until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The first top-level window of className (and windowName, when given) that
// belongs to pid (0: any process); waits up to timeoutMs for it to appear.
HWND WaitForWindow(const wchar_t* className, const wchar_t* windowName, DWORD pid = 0, DWORD timeoutMs = 10000);

// The first top-level window of pid (0: any process) for which match holds; null when none.
HWND FindTopLevelWindow(DWORD pid, const std::function<bool(HWND)>& match);

// A plain window class of the test program's own, for fw::Window objects
// that only need a window; registered on first use.
const wchar_t* TestWindowClass();

// Whether the notification area holds the icon (hWnd, id): the shell accepts
// a change only to an icon it has.
bool ShellHasIcon(HWND hWnd, UINT id);

// The accessible name of hWnd's client area, as a screen reader reads it
// (AccessibleObjectFromWindow, OBJID_CLIENT); "<no object: hr>" or
// "<no name>" when there is none.
std::wstring AccessibleName(HWND hWnd);

// The tray icon's own window in process pid: a hidden tool window with no
// title; null while there is none.
HWND FindTrayIconWindow(DWORD pid);

// A window counting how often one message number reached it.
class MessageCounter : public fw::Window {
public:
    explicit MessageCounter(UINT message) noexcept : m_message(message) {}
    std::atomic<int> m_nReceived{0};

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == m_message)
            ++m_nReceived;
        return DefaultProc(message, wParam, lParam);
    }

private:
    const UINT m_message;
};

// Another program's top-level window, counting the countdown broadcasts. It
// registers the broadcast by its name itself, as such a program does.
class CountdownBroadcastCounter : public MessageCounter {
public:
    CountdownBroadcastCounter() noexcept
        : MessageCounter(::RegisterWindowMessageW(L"9C3B7978-C4CA-4CAB-88EA-A0280CE22980"))
    {
    }
};

} // namespace testsupport
