// A live viewer of the debugger output of every program in the session, the
// way debug-output viewers listen (the DBWIN_BUFFER protocol): the service
// writes its diagnostics there when its "DumpMsg" switches are on.
//
//   LumoraDebugView [/tag TEXT]... [/pid N] [/seconds N]
//     /tag      show only lines that contain TEXT, e.g. /tag [LMRTray] (several: any of them)
//     /pid      show only lines of that process
//     /seconds  stop after N seconds (default: until Ctrl+C)
// Only one such listener can run in a session at a time.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD)
{
    ::SetEvent(g_stop);
    return TRUE;
}

struct Owned {
    HANDLE handle;
    ~Owned()
    {
        if (handle)
            ::CloseHandle(handle);
    }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> tags;
    DWORD pidFilter = 0;
    DWORD seconds = INFINITE;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (_wcsicmp(argv[i], L"/tag") == 0) {
            char tag[256] = {};
            ::WideCharToMultiByte(CP_ACP, 0, argv[i + 1], -1, tag, sizeof(tag) - 1, nullptr, nullptr);
            tags.emplace_back(tag);
        } else if (_wcsicmp(argv[i], L"/pid") == 0) {
            pidFilter = static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10));
        } else if (_wcsicmp(argv[i], L"/seconds") == 0) {
            seconds = static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10));
        } else {
            std::fwprintf(stderr, L"usage: LumoraDebugView [/tag TEXT]... [/pid N] [/seconds N]\n");
            return 2;
        }
    }

    const Owned stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    g_stop = stop.handle;
    const Owned bufferReady{::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")};
    const bool another = ::GetLastError() == ERROR_ALREADY_EXISTS;
    const Owned dataReady{::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")};
    const Owned mapping{
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER")};
    if (!stop.handle || !bufferReady.handle || !dataReady.handle || !mapping.handle || another) {
        std::fwprintf(stderr, another ? L"another debug-output viewer already listens in this session\n"
                                      : L"cannot listen to the debugger output (error %lu)\n",
                      ::GetLastError());
        return 1;
    }
    const char* view = static_cast<const char*>(::MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 4096));
    if (!view)
        return 1;
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

    const ULONGLONG started = ::GetTickCount64();
    const HANDLE waits[] = {dataReady.handle, stop.handle};
    for (;;) {
        ::SetEvent(bufferReady.handle);
        DWORD wait = INFINITE;
        if (seconds != INFINITE) {
            const ULONGLONG elapsed = ::GetTickCount64() - started;
            const ULONGLONG limit = seconds * 1000ull;
            if (elapsed >= limit)
                break;
            wait = static_cast<DWORD>(limit - elapsed);
        }
        if (::WaitForMultipleObjects(2, waits, FALSE, wait) != WAIT_OBJECT_0)
            break;
        DWORD pid = 0;
        std::memcpy(&pid, view, sizeof(pid));
        std::string text(view + sizeof(DWORD), strnlen(view + sizeof(DWORD), 4096 - sizeof(DWORD)));
        if (pidFilter && pid != pidFilter)
            continue;
        bool shown = tags.empty();
        for (const std::string& tag : tags)
            shown = shown || text.find(tag) != std::string::npos;
        if (!shown)
            continue;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        std::printf("%02u:%02u:%02u.%03u [%lu] %s\n", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, pid,
                    text.c_str());
        std::fflush(stdout);
    }
    ::UnmapViewOfFile(view);
    return 0;
}
