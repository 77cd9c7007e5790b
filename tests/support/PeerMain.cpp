// A stand-in for "another program" in the user's session: sends the messages
// that other programs send to the service's windows. The exit code carries
// the message result, or kNotFound when no window of that class exists.
//
//   lumora_peer copydata <class> <dwData, hex> <payload>
//       payload: "empty" (cbData 0, lpData null), "hex:<bytes>" or
//       "text:<wide text>"
//   lumora_peer close <class>
//   lumora_peer warmup       creates and destroys one window
//   lumora_peer window <class>
//       shows a top-level window of that class until the window is closed
//   lumora_peer inherited <handle> <done event>
//       sets the event <handle> when that value is a handle this process
//       was handed by its parent, then sets the named done event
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

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

int ShowWindowOfClass(const wchar_t* className)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &StandInProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    if (!::RegisterClassW(&wc) ||
        !::CreateWindowExW(0, className, L"stand-in", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr))
        return 1;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&msg);
    return 0;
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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 5 && std::wcscmp(argv[1], L"copydata") == 0)
        return SendCopyData(argv[2], argv[3], argv[4]);
    if (argc >= 3 && std::wcscmp(argv[1], L"close") == 0)
        return Close(argv[2]);
    if (argc >= 4 && std::wcscmp(argv[1], L"inherited") == 0)
        return ReportInherited(argv[2], argv[3]);
    if (argc >= 3 && std::wcscmp(argv[1], L"window") == 0)
        return ShowWindowOfClass(argv[2]);
    if (argc >= 2 && std::wcscmp(argv[1], L"warmup") == 0)
        return WarmUp();
    return kBadArguments;
}
