// A stand-in for "another program" in the user's session: sends the messages
// that other programs send to the service's windows. The exit code carries
// the message result, or kNotFound when no window of that class exists.
//
//   lumora_peer copydata <class> <dwData, hex> <payload>
//       payload: "empty" (cbData 0, lpData null), "hex:<bytes>" or
//       "text:<wide text>"
//   lumora_peer close <class>
//   lumora_peer warmup       creates and destroys one window
//   lumora_peer hide <title> <period, ms> <stop event>
//       hides the top-level window of that title whenever it is visible,
//       looking once a period, until the named event is set (two minutes at
//       most); the exit code is how often it hid it
//   lumora_peer inherited <handle> <done event>
//       sets the event <handle> when that value is a handle this process
//       was handed by its parent, then sets the named done event
//   lumora_peer window <class> [<done event> [<message name>...]]
//       keeps a top-level window of <class> (a class of the service's own)
//       until it is closed or the named done event is set; the exit code is
//       how many of the registered messages named it received
//   lumora_peer message <class> <message name> <wParam, decimal>
//       sends the registered message, lParam 0, to the window of <class>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kNotFound = 0x100;
constexpr int kBadArguments = 0x101;

int SendCopyData(const wchar_t* className, const wchar_t* dwDataHex, const std::wstring& payload)
{
    const HWND target = ::FindWindowW(className, nullptr);
    if (!target)
        return kNotFound;

    std::vector<BYTE> bytes;
    COPYDATASTRUCT data = {};
    data.dwData = static_cast<ULONG_PTR>(std::wcstoull(dwDataHex, nullptr, 16));
    if (payload.rfind(L"hex:", 0) == 0) {
        for (size_t i = 4; i + 1 < payload.size(); i += 2)
            bytes.push_back(static_cast<BYTE>(std::wcstoul(payload.substr(i, 2).c_str(), nullptr, 16)));
    } else if (payload.rfind(L"text:", 0) == 0) {
        const std::wstring text = payload.substr(5);
        const BYTE* raw = reinterpret_cast<const BYTE*>(text.c_str());
        bytes.assign(raw, raw + (text.size() + 1) * sizeof(wchar_t));
    } else if (payload != L"empty") {
        return kBadArguments;
    }
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.empty() ? nullptr : bytes.data();
    return static_cast<int>(::SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

int Close(const wchar_t* className)
{
    const HWND target = ::FindWindowW(className, nullptr);
    if (!target)
        return kNotFound;
    ::SendMessageW(target, WM_CLOSE, 0, 0);
    return 0;
}

int WarmUp()
{
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"warm-up", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return 1;
    ::DestroyWindow(window);
    return 0;
}

int HideRepeatedly(const wchar_t* title, const wchar_t* periodText, const wchar_t* stopEventName)
{
    constexpr ULONGLONG kLongestMs = 120000;
    const DWORD period = std::wcstoul(periodText, nullptr, 10);
    const HANDLE stop = ::OpenEventW(SYNCHRONIZE, FALSE, stopEventName);
    if (!stop)
        return kNotFound;
    const ULONGLONG end = ::GetTickCount64() + kLongestMs;
    int hidden = 0;
    while (::WaitForSingleObject(stop, period) == WAIT_TIMEOUT && ::GetTickCount64() < end) {
        const HWND window = ::FindWindowW(nullptr, title);
        if (window && ::IsWindowVisible(window)) {
            ::ShowWindow(window, SW_HIDE);
            ++hidden;
        }
    }
    ::CloseHandle(stop);
    return hidden;
}

int ReportInherited(const wchar_t* handleText, const wchar_t* doneEventName)
{
    const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(handleText, nullptr, 10)));
    DWORD flags = 0;
    if (::GetHandleInformation(handle, &flags))
        ::SetEvent(handle);
    const HANDLE done = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, doneEventName);
    if (!done)
        return kNotFound;
    ::SetEvent(done);
    ::CloseHandle(done);
    return 0;
}

std::vector<UINT> g_counted;
int g_received = 0;

LRESULT CALLBACK CountingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    for (const UINT counted : g_counted)
        g_received += message == counted;
    if (message == WM_DESTROY)
        ::PostQuitMessage(0);
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

int KeepWindow(const wchar_t* className, const wchar_t* doneEventName, int count, wchar_t** messageNames)
{
    for (int i = 0; i < count; ++i)
        g_counted.push_back(::RegisterWindowMessageW(messageNames[i]));
    // Without an event the window stays until it is closed.
    const HANDLE done = doneEventName ? ::OpenEventW(SYNCHRONIZE, FALSE, doneEventName)
                                      : ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return kNotFound;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);
    const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                          wc.hInstance, nullptr);
    if (!window) {
        ::CloseHandle(done);
        return kBadArguments;
    }
    bool closed = false;
    while (!closed && ::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            closed = closed || msg.message == WM_QUIT;
            ::DispatchMessageW(&msg);
        }
    }
    if (!closed)
        ::DestroyWindow(window);
    ::CloseHandle(done);
    return g_received;
}

int SendRegistered(const wchar_t* className, const wchar_t* messageName, const wchar_t* wParamText)
{
    const HWND target = ::FindWindowW(className, nullptr);
    if (!target)
        return kNotFound;
    const UINT message = ::RegisterWindowMessageW(messageName);
    const auto wParam = static_cast<WPARAM>(std::wcstoll(wParamText, nullptr, 10));
    return static_cast<int>(::SendMessageW(target, message, wParam, 0));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 5 && std::wcscmp(argv[1], L"copydata") == 0)
        return SendCopyData(argv[2], argv[3], argv[4]);
    if (argc >= 3 && std::wcscmp(argv[1], L"close") == 0)
        return Close(argv[2]);
    if (argc >= 5 && std::wcscmp(argv[1], L"hide") == 0)
        return HideRepeatedly(argv[2], argv[3], argv[4]);
    if (argc >= 4 && std::wcscmp(argv[1], L"inherited") == 0)
        return ReportInherited(argv[2], argv[3]);
    if (argc >= 2 && std::wcscmp(argv[1], L"warmup") == 0)
        return WarmUp();
    if (argc >= 3 && std::wcscmp(argv[1], L"window") == 0)
        return KeepWindow(argv[2], argc >= 4 ? argv[3] : nullptr, argc >= 4 ? argc - 4 : 0, argv + 4);
    if (argc >= 5 && std::wcscmp(argv[1], L"message") == 0)
        return SendRegistered(argv[2], argv[3], argv[4]);
    return kBadArguments;
}
