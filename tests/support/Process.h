// Starting and stopping the programs under test, with bounded waits, and
// reading what Wine reports about exceptions inside them.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Full path of a program built beside the running test executable.
std::wstring BuiltProgram(const wchar_t* fileName);

class ChildProcess {
public:
    ChildProcess() = default;
    // A process started elsewhere, through a handle of its own.
    ChildProcess(fw::UniqueHandle process, DWORD pid) : m_process(std::move(process)), m_pid(pid) {}
    ~ChildProcess(); // terminates a process still running
    ChildProcess(ChildProcess&&) = default;
    ChildProcess& operator=(ChildProcess&&) = default;

    // Starts program with arguments (appended after the quoted program path).
    // With traceExceptions, Wine reports every exception raised inside it to
    // the log that ExceptionLines() reads.
    bool Start(const std::wstring& program, const std::wstring& arguments = L"", bool traceExceptions = false);
    // Starts program with exactly commandLine, without the program path in
    // front, the way a caller of CreateProcessW with an application name does.
    bool StartExact(const std::wstring& program, const std::wstring& commandLine, bool traceExceptions = false);

    DWORD Pid() const { return m_pid; }
    HANDLE Handle() const { return m_process.get(); }
    bool IsRunning() const;
    // True when the process ended within timeoutMs.
    bool WaitForExit(DWORD timeoutMs = 20000) const;
    DWORD ExitCode() const;
    void Terminate();

private:
    fw::UniqueHandle m_process;
    DWORD m_pid = 0;
};

// "program" arguments: the command line Start gives a program.
std::wstring QuotedCommandLine(const std::wstring& program, const std::wstring& arguments);

// CreateProcessW with exactly commandLine and creationFlags; with
// traceExceptions, Wine reports every exception raised inside the new process
// to the log that ExceptionLines() reads.
bool CreateChildProcess(const std::wstring& program, const std::wstring& commandLine, DWORD creationFlags,
                        bool traceExceptions, PROCESS_INFORMATION& info);

// Runs program to its end and returns its exit code; ~0u when it could not
// start or did not end within timeoutMs. Pumps this thread's messages
// meanwhile, so the program may send messages to windows of this thread.
DWORD RunToExit(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 20000);

// Full paths of the modules (executable and DLLs) loaded in process pid.
std::vector<std::wstring> LoadedModules(DWORD pid);

// What Wine's debug channels wrote so far for this test program and the
// programs it started, line by line.
std::vector<std::string> WineLogLines();

// Exceptions Wine reported inside processes started with traceExceptions,
// other than those Wine raises for its own bookkeeping.
std::vector<std::string> ExceptionLines();

} // namespace testsupport
