// A small program whose faults the test instruments must see from outside.
//
//   lumora_process_fixture leave-thread     starts a thread and returns from
//                                           main while it still runs
//   lumora_process_fixture join-thread      the same thread, stopped and
//                                           joined before main returns
//   lumora_process_fixture hold-memory <MB> <event>
//                                           once the named event is set,
//                                           commits and writes MB megabytes
//                                           and keeps them until ended
#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

constexpr int kBadArguments = 0x101;

DWORD WINAPI WaitForStop(LPVOID stop)
{
    ::WaitForSingleObject(static_cast<HANDLE>(stop), INFINITE);
    return 0;
}

int RunThread(bool join)
{
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = ::CreateThread(nullptr, 0, &WaitForStop, stop, 0, nullptr);
    if (!stop || !thread)
        return 1;
    if (join) {
        ::SetEvent(stop);
        ::WaitForSingleObject(thread, INFINITE);
    }
    ::CloseHandle(thread);
    ::CloseHandle(stop);
    return 0;
}

int HoldMemory(const wchar_t* megabytes, const wchar_t* eventName)
{
    const SIZE_T bytes = static_cast<SIZE_T>(std::wcstoul(megabytes, nullptr, 10)) << 20;
    const HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, eventName);
    if (!go || ::WaitForSingleObject(go, INFINITE) != WAIT_OBJECT_0)
        return 1;
    void* const block = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block)
        return 1;
    std::memset(block, 0x5A, bytes);
    ::Sleep(INFINITE);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && std::wcscmp(argv[1], L"leave-thread") == 0)
        return RunThread(false);
    if (argc >= 2 && std::wcscmp(argv[1], L"join-thread") == 0)
        return RunThread(true);
    if (argc >= 4 && std::wcscmp(argv[1], L"hold-memory") == 0)
        return HoldMemory(argv[2], argv[3]);
    return kBadArguments;
}
