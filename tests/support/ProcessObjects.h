// What a process holds, counted from outside: kernel handles, GDI and USER
// objects, threads and memory. Header-only, so that the benchmarks use it
// without the test framework.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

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

struct ProcessObjects {
    long handles = -1;
    long threads = -1;
    DWORD gdi = 0;
    DWORD user = 0;
    SIZE_T workingSetKb = 0; // resident memory, as the system reports it to GetProcessMemoryInfo
    SIZE_T privateKb = 0;
};

// process must allow PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
inline ProcessObjects MeasureProcess(HANDLE process, DWORD pid)
{
    ProcessObjects objects;
    objects.handles = CountHandles(pid);
    objects.threads = CountThreads(pid);
    objects.gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
    objects.user = ::GetGuiResources(process, GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    if (::GetProcessMemoryInfo(process, &memory, sizeof(memory))) {
        objects.workingSetKb = memory.WorkingSetSize / 1024;
        objects.privateKb = memory.PagefileUsage / 1024;
    }
    return objects;
}

} // namespace testsupport
