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

struct ThreadEvents {
    HANDLE started;
    HANDLE stop;
};

DWORD WINAPI WaitForStop(LPVOID param)
{
    const auto* events = static_cast<const ThreadEvents*>(param);
    ::SetEvent(events->started);
    ::WaitForSingleObject(events->stop, INFINITE);
    return 0;
}

int RunThread(bool join)
{
    const HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static ThreadEvents events;
    events = {started, stop};
    const HANDLE thread = started && stop ? ::CreateThread(nullptr, 0, &WaitForStop, &events, 0, nullptr) : nullptr;
    if (!thread)
        return 1;
    // A loaded machine may not have run the thread yet: a thread that never
    // ran is not the thread left behind that the instruments must see.
    ::WaitForSingleObject(started, INFINITE);
    if (join) {
        ::SetEvent(stop);
        ::WaitForSingleObject(thread, INFINITE);
    }
    ::CloseHandle(thread);
    ::CloseHandle(started);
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
