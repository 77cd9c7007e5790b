/*
 * Waiting helpers that keep dispatching this thread's messages, so windows owned by the test
 * thread stay responsive. Window searches share EnumWindows callbacks that stop at the first
 * match. Shell and accessibility queries inspect windows from outside, as another process would.
 */
#include "Windows.h"

#include <oleacc.h>
#include <shellapi.h>

#include <cstddef>
#include <string>

namespace testsupport {

namespace {

void DispatchPending()
{
    MSG msg;
    // Drains every queued message of the thread; TranslateMessage turns key presses into character
    // messages first.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

struct WindowQuery {
    const wchar_t* className;
    const wchar_t* windowName;
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM param)
{
    auto* query = reinterpret_cast<WindowQuery*>(param);
    wchar_t text[256] = {};
    ::GetClassNameW(hWnd, text, 256);
    // Class names are compared exactly, case included.
    if (::lstrcmpW(text, query->className) != 0)
        return TRUE;
    if (query->windowName) {
        // Cleared so a window without a title compares as an empty string rather than its class
        // name.
        text[0] = L'\0';
        ::GetWindowTextW(hWnd, text, 256);
        if (::lstrcmpW(text, query->windowName) != 0)
            return TRUE;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    // A pid of 0 accepts any process.
    if (query->pid && pid != query->pid)
        return TRUE;
    query->found = hWnd;
    // Returning FALSE stops EnumWindows at the first match.
    return FALSE;
}

} // namespace

const wchar_t* TestWindowClass()
{
    static constexpr wchar_t kName[] = L"LumoraTestWindow";
    fw::WindowClass windowClass;
    windowClass.name = kName;
    // Null when fw::RegisterWindowClass reports failure.
    return fw::RegisterWindowClass(windowClass) ? kName : nullptr;
}

bool WaitPumping(HANDLE handle, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        // With a 100 ms timeout, after 120 ms left is 0, so one last poll runs before returning.
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0)
            return true;
        // WAIT_OBJECT_0 + 1 means input arrived. A timeout or failure returns false.
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        DispatchPending();
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // Dispatches before checking, so the condition sees what the messages caused, and it is
        // checked at least once even with a timeout of 0.
        DispatchPending();
        if (done())
            return true;
        if (::GetTickCount64() >= deadline)
            return false;
        // Wakes for any message, else re-checks the condition every 20 ms.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

HWND WaitForWindow(const wchar_t* className, const wchar_t* windowName, DWORD pid, DWORD timeoutMs)
{
    WindowQuery query = {className, windowName, pid, nullptr};
    PumpUntil(
        [&] {
            ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&query));
            return query.found != nullptr;
        },
        timeoutMs);
    // Still null when the window did not appear in time.
    return query.found;
}

HWND FindTopLevelWindow(DWORD pid, const std::function<bool(HWND)>& match)
{
    struct Query {
        DWORD pid;
        // A reference is enough because EnumWindows calls back synchronously before this function
        // returns.
        const std::function<bool(HWND)>& match;
        HWND found;
    } query = {pid, match, nullptr};
    ::EnumWindows(
        [](HWND hWnd, LPARAM param) -> BOOL {
            auto* q = reinterpret_cast<Query*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hWnd, &owner);
            if ((q->pid && owner != q->pid) || !q->match(hWnd))
                return TRUE;
            q->found = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&query));
    return query.found;
}

bool ShellHasIcon(HWND hWnd, UINT id)
{
    NOTIFYICONDATAW nid = {};
    // The size of the structure up to hBalloonIcon.
    nid.cbSize = static_cast<DWORD>(offsetof(NOTIFYICONDATAW, hBalloonIcon));
    nid.hWnd = hWnd;
    nid.uID = id;
    // NIM_MODIFY with no flags changes nothing, but the shell fails it for an icon it does not
    // have. A null hWnd is false without asking.
    return hWnd && ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

HWND FindTrayIconWindow(DWORD pid)
{
    return FindTopLevelWindow(pid, [](HWND hWnd) {
        wchar_t className[64] = {};
        ::GetClassNameW(hWnd, className, 64);
        // rfind at position 0 is a starts-with test on the class name.
        return std::wstring(className).rfind(L"Afx:", 0) == 0 &&
               (::GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) && ::GetWindowTextLengthW(hWnd) == 0;
    });
}

std::wstring AccessibleName(HWND hWnd)
{
    IAccessible* accessible = nullptr;
    // {618736E0-3C3D-11CF-810C-00AA00389B71}, as the contract gives it: the
    // import library's IID_IAccessible is not data under this toolchain.
    static constexpr IID kIIDAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    const HRESULT hr = ::AccessibleObjectFromWindow(hWnd, static_cast<DWORD>(OBJID_CLIENT), kIIDAccessible,
                                                    reinterpret_cast<void**>(&accessible));
    if (FAILED(hr) || !accessible)
        return L"<no object: " + std::to_wstring(static_cast<unsigned long>(hr)) + L">";
    VARIANT self = {};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text = L"<no name>";
    // get_accName may succeed with a null name, which keeps "<no name>". SysFreeString accepts
    // null.
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name)
        text = name;
    ::SysFreeString(name);
    accessible->Release();
    return text;
}

} // namespace testsupport
