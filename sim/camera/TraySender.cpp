/*
 * Sends one WM_COPYDATA to the tray window found by class and logs what was sent and the tray's
 * answer.
 */
#include "TraySender.h"

#include "sim/common/CameraAppContract.h"

#include <cwchar>
#include <iterator>
#include <string>

int SendToTray(ULONG_PTR code, const DWORD* value, SimLog& log)
{
    // Copied into this frame; SendMessageW returns only after the tray has handled it, so lpData
    // stays valid throughout.
    DWORD payload = value ? *value : 0;
    COPYDATASTRUCT data = {};
    data.dwData = code;
    if (value) {
        data.cbData = sizeof(payload);
        data.lpData = &payload;
    }
    int result = kTrayNotFound;
    if (const HWND tray = ::FindWindowW(cameraapp::kTrayWindowClass, nullptr))
        result = static_cast<int>(::SendMessageW(tray, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));

    wchar_t codeText[16];
    // Prints at least four hex digits, for example 0x3005.
    std::swprintf(codeText, std::size(codeText), L"0x%04llX", static_cast<unsigned long long>(code));
    log.Write("send", {codeText, value ? std::to_wstring(payload) : L"-", std::to_wstring(result)});
    return result;
}
