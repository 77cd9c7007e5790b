// Tells what of the Lumora Service runs in this session: the frame window and
// the window of each module that is up. Support staff run it as
//   LumoraStatus            report and exit (1 when the service is not running)
//   LumoraStatus /wait N    wait up to N seconds for the frame first
//   LumoraStatus /close     ask the service to end, as closing its frame does
#include "ProcessWindow.h"
#include "module/ModuleTable.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

HWND FindFrame(DWORD waitSeconds)
{
    const ULONGLONG deadline = ::GetTickCount64() + waitSeconds * 1000ull;
    for (;;) {
        if (const HWND frame = ::FindWindowW(L"LMR10_LumoraService", L"LumoraService Window"))
            return frame;
        if (::GetTickCount64() >= deadline)
            return nullptr;
        ::Sleep(100);
    }
}

int Close(HWND frame)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(frame, &pid);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 30000, &ignored);
    const bool ended = process && ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    if (process)
        ::CloseHandle(process);
    std::wprintf(ended ? L"Lumora Service ended.\n" : L"Lumora Service did not end within 30 s.\n");
    return ended ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD waitSeconds = 0;
    bool close = false;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/wait") == 0 && i + 1 < argc)
            waitSeconds = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        else if (_wcsicmp(argv[i], L"/close") == 0)
            close = true;
    }

    const HWND frame = FindFrame(waitSeconds);
    if (!frame) {
        std::wprintf(L"Lumora Service is not running in this session.\n");
        return 1;
    }
    if (close)
        return Close(frame);

    DWORD pid = 0;
    ::GetWindowThreadProcessId(frame, &pid);
    std::wprintf(L"Lumora Service is running (process %lu).\n", pid);
    std::wprintf(L"  frame window \"LumoraService Window\" of class \"LMR10_LumoraService\"\n");
    for (const ModuleDescription* module : kServiceModules) {
        const bool up = FindProcessWindow(module->windowClass, pid) != nullptr;
        std::wprintf(L"  %-32ls %ls\n", module->displayName, up ? L"up" : L"not running");
    }
    return 0;
}
