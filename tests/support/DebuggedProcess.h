// A program run under a debug loop of the test process, to see from outside
// which threads it starts and whether each of them has ended before the
// program begins to exit.
//
// The loop records every thread the program creates (its start address) and
// when it ends, and stops the program once, when one of its threads enters
// ntdll's RtlExitUserProcess (where ExitProcess and the C runtime's exit
// end). Threads killed by ExitProcess cannot be told apart otherwise: Wine 8
// reports an EXIT_THREAD_DEBUG_EVENT for each of them too, carrying the
// process's exit code, after the exiting thread has entered
// RtlExitUserProcess and before EXIT_PROCESS_DEBUG_EVENT.
//
// Under a debugger OutputDebugString goes to the debugger, not to DBWIN
// listeners: the loop keeps those lines. Exceptions other than the initial
// breakpoint and its own are passed back to the program unhandled; one that
// comes back a second time is a crash.
#pragma once

#include "Process.h"

#include "framework/Handles.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct DebuggedThread {
    DWORD id = 0;
    ULONG_PTR start = 0;
    bool inImage = false;       // started at an address inside the program's own image
    bool main = false;          // the process's first thread
    bool ended = false;
    bool endedBeforeExit = false; // ended before any thread entered RtlExitUserProcess
};

struct DebugReport {
    bool ended = false;       // the process is gone
    bool exitCalled = false;  // one of its threads entered RtlExitUserProcess
    bool exitArmed = false;   // the stop at RtlExitUserProcess could be set
    DWORD exitCode = STILL_ACTIVE;
    std::vector<DebuggedThread> threads;
    std::vector<std::string> debugStrings;
    std::vector<std::string> crashes; // second-chance exceptions: code and address

    // Threads the program started in its own image, other than its first,
    // that were still running when it began to exit.
    std::vector<DebuggedThread> LeftBehind() const;
    size_t ImageThreads() const;
};

class DebuggedProcess {
public:
    DebuggedProcess() = default;
    // Ends a program still running, then the loop.
    ~DebuggedProcess();
    DebuggedProcess(const DebuggedProcess&) = delete;
    DebuggedProcess& operator=(const DebuggedProcess&) = delete;

    // Starts program with arguments after its quoted path under the loop;
    // true once the loop has seen the process begin.
    bool Start(const std::wstring& program, const std::wstring& arguments = L"", bool traceExceptions = false);
    DWORD Pid() const { return m_pid; }
    // A handle of the test's own to the program, for waiting and measuring.
    ChildProcess OpenChild() const;

    // True once the loop has seen the process end within timeoutMs.
    bool WaitForEnd(DWORD timeoutMs = 20000) const;
    DebugReport Report() const;

private:
    void Loop(std::wstring program, std::wstring commandLine, bool traceExceptions);
    void OnException(const DEBUG_EVENT& event, DWORD& continueStatus);
    void ArmExitStop();

    fw::UniqueHandle m_process;
    DWORD m_pid = 0;
    fw::UniqueHandle m_started; // set once the process exists or could not be created
    fw::UniqueHandle m_ended;
    std::thread m_thread;

    // Used by the loop's thread only.
    bool m_initialBreakpointSeen = false;
    BYTE m_savedByte = 0;
    void* m_exitStop = nullptr;
    ULONG_PTR m_imageBase = 0;
    ULONG_PTR m_imageEnd = 0;
    std::vector<std::pair<DWORD, HANDLE>> m_threadHandles; // owned by the debug loop's system side

    mutable std::mutex m_mutex;
    DebugReport m_report;
};

} // namespace testsupport
