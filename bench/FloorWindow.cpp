// The floor the service is measured against: the least a Win32 program with
// one hidden window costs to start, idle and close.
#include <windows.h>

namespace {

LRESULT CALLBACK FloorProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &FloorProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"LumoraBenchFloor";
    if (!::RegisterClassW(&wc))
        return 1;
    if (!::CreateWindowExW(0, wc.lpszClassName, L"Floor Window", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                           nullptr))
        return 1;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&msg);
    return 0;
}
