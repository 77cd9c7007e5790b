// A small program whose faults the test instruments must see from outside.
//
//   lumora_process_fixture leave-thread     starts a thread and returns from
//                                           main while it still runs
//   lumora_process_fixture join-thread      the same thread, stopped and
//                                           joined before main returns
#include <windows.h>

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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && std::wcscmp(argv[1], L"leave-thread") == 0)
        return RunThread(false);
    if (argc >= 2 && std::wcscmp(argv[1], L"join-thread") == 0)
        return RunThread(true);
    return kBadArguments;
}
