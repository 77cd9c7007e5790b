// What a process holds, counted from outside: kernel handles, GDI and USER
// objects, threads and memory. Header-only, so that the benchmarks use it
// without the test framework.
#pragma once

#include <windows.h>
#include <winternl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <memory>
#include <vector>

namespace testsupport {

// Handles of process pid, from the system handle table: GetProcessHandleCount
// does not work under Wine 8. -1 when the table could not be read.
inline long CountHandles(DWORD pid)
{
    struct Entry {
        ULONG OwnerPid;
        BYTE ObjectType;
        BYTE HandleFlags;
        USHORT HandleValue;
        PVOID ObjectPointer;
        ACCESS_MASK AccessMask;
    };
    struct Table {
        ULONG Count;
        Entry Handles[1];
    };
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return -1;
    std::vector<BYTE> buffer(1 << 20);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(16 /* SystemHandleInformation */, buffer.data(), static_cast<ULONG>(buffer.size()),
                                  &needed);
        if (status == 0) {
            const auto* table = reinterpret_cast<const Table*>(buffer.data());
            long count = 0;
            for (ULONG i = 0; i < table->Count; ++i)
                count += table->Handles[i].OwnerPid == pid;
            return count;
        }
        buffer.resize(buffer.size() * 2);
    }
    return -1;
}

// Threads of process pid; -1 when no snapshot could be taken.
inline long CountThreads(DWORD pid)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    long count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == pid;
    ::CloseHandle(snapshot);
    return count;
}

// GDI objects of a process, from the GDI handle table its PEB points to.
// GetGuiResources is a stub under Wine 8 (always 0); the table is real there
// and on Windows. -1 when the table could not be read.
inline long CountGdiObjects(HANDLE process)
{
    struct Entry { // GDI_HANDLE_ENTRY, 64-bit layout
        ULONGLONG object;
        ULONG owner;
        USHORT unique;
        UCHAR type;
        UCHAR flags;
        ULONGLONG userPointer;
    };
    static_assert(sizeof(Entry) == 24);
    constexpr SIZE_T kPebGdiSharedHandleTable = 0xF8;
    constexpr SIZE_T kEntries = 0x10000;

    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0 ||
        !basic.PebBaseAddress)
        return -1;
    ULONGLONG table = 0;
    if (!::ReadProcessMemory(process, reinterpret_cast<const BYTE*>(basic.PebBaseAddress) + kPebGdiSharedHandleTable,
                             &table, sizeof(table), nullptr) ||
        !table)
        return -1;
    const auto entries = std::make_unique<Entry[]>(kEntries);
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.get(), kEntries * sizeof(Entry),
                             &read) &&
        read == 0)
        return -1;
    long count = 0;
    for (SIZE_T i = 0; i < read / sizeof(Entry); ++i)
        count += entries[i].type != 0;
    return count;
}

// Windows owned by the threads of process pid: top-level, their children and
// message-only windows. The USER object count Windows would give is not
// available under Wine; windows are the USER objects this service makes.
inline long CountWindows(DWORD pid)
{
    struct Counter {
        DWORD pid;
        long count;
    } counter = {pid, 0};
    const auto countOne = [](HWND window, LPARAM param) -> BOOL {
        auto* const state = reinterpret_cast<Counter*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == state->pid)
            ++state->count;
        return TRUE;
    };
    const auto countTree = [](HWND window, LPARAM param) -> BOOL {
        auto* const state = reinterpret_cast<Counter*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == state->pid) {
            ++state->count;
            ::EnumChildWindows(window, [](HWND, LPARAM p) -> BOOL {
                ++reinterpret_cast<Counter*>(p)->count;
                return TRUE;
            }, param);
        }
        return TRUE;
    };
    ::EnumWindows(countTree, reinterpret_cast<LPARAM>(&counter));
    for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
         window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr))
        countOne(window, reinterpret_cast<LPARAM>(&counter));
    return counter.count;
}

struct ProcessObjects {
    long handles = -1;
    long threads = -1;
    long gdi = -1;
    long windows = -1;
    // GetProcessMemoryInfo. Wine 8 reads it afresh from the Unix process's
    // /proc/<pid>/status on every call, for another process too: the working
    // set is VmRSS, the private figure RssAnon + VmSwap (resident, not the
    // commit charge Windows gives).
    SIZE_T workingSetKb = 0;
    SIZE_T privateKb = 0;
};

// process must allow PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
inline ProcessObjects MeasureProcess(HANDLE process, DWORD pid)
{
    ProcessObjects objects;
    objects.handles = CountHandles(pid);
    objects.threads = CountThreads(pid);
    objects.gdi = CountGdiObjects(process);
    objects.windows = CountWindows(pid);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    if (::GetProcessMemoryInfo(process, &memory, sizeof(memory))) {
        objects.workingSetKb = memory.WorkingSetSize / 1024;
        objects.privateKb = memory.PagefileUsage / 1024;
    }
    return objects;
}

} // namespace testsupport
