#include "MessageFilter.h"

BOOL AllowMessageFromLowerIntegrity(HWND window, UINT message) noexcept
{
    // Looked up at run time: older systems have only the process-wide filter.
    using ChangeWindowMessageFilterExFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    const auto allow = reinterpret_cast<ChangeWindowMessageFilterExFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"USER32"), "ChangeWindowMessageFilterEx")));
    constexpr DWORD kMsgFltAllow = 1;
    return allow && window ? allow(window, message, kMsgFltAllow, nullptr) : FALSE;
}
