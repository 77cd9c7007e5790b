/*
 * Sets up and tears down the programs under test and reads back what Wine logged about them. Every
 * start goes through CreateChildProcess, which can set WINEDEBUG for the child alone and retries
 * one kind of failed start. ChildProcess owns the new process's handle, closes the thread handle
 * at once, and terminates the process when destroyed if it still runs. WineLogLines reads the file
 * named by LUMORA_WINE_LOG. ExceptionLines filters those lines down to exceptions raised inside
 * the programs.
 */
#include "Process.h"

#include "Windows.h"

#include <tlhelp32.h>

#include <fstream>

namespace testsupport {

std::wstring BuiltProgram(const wchar_t* fileName)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // The folder keeps its trailing backslash, so "C:\t\tests.exe" with "peer.exe" gives
    // "C:\t\peer.exe".
    folder.erase(folder.find_last_of(L'\\') + 1);
    return folder + fileName;
}

ChildProcess::~ChildProcess()
{
    if (IsRunning())
        Terminate();
}

std::wstring QuotedCommandLine(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    return commandLine;
}

// The program path is quoted so that a path with spaces stays a single first argument.
bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments, bool traceExceptions)
{
    return StartExact(program, QuotedCommandLine(program, arguments), traceExceptions);
}

bool CreateChildProcess(const std::wstring& program, const std::wstring& exactCommandLine, DWORD creationFlags,
                        bool traceExceptions, PROCESS_INFORMATION& info)
{
    std::wstring commandLine = exactCommandLine;

    // Wine reads its debug channels from the child's environment block.
    wchar_t previous[256] = {};
    // The old value is saved so it can be put back after the start and only the child sees the
    // tracing setting.
    const bool hadPrevious = ::GetEnvironmentVariableW(L"WINEDEBUG", previous, 256) != 0;
    if (traceExceptions)
        ::SetEnvironmentVariableW(L"WINEDEBUG", L"-all,warn+seh");

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    info = {};
    // Passing FALSE for handle inheritance means the child gets none of this process's inheritable
    // handles.
    BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, creationFlags,
                                    nullptr, nullptr, &startup, &info);
    // Wine's own start of a process now and then fails on a loaded machine
    // (error 1359, about once in 1400 starts) before any of the program runs:
    // nothing of the program under test is seen in it, so it is started again.
    for (int again = 0; !started && ::GetLastError() == ERROR_INTERNAL_ERROR && again < 2; ++again) {
        ::Sleep(100);
        // CreateProcessW may write into the command-line buffer, so each retry starts from a fresh
        // copy.
        commandLine = exactCommandLine;
        started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, creationFlags,
                                   nullptr, nullptr, &startup, &info);
    }
    // The environment block is copied into the child when it is created, so restoring it now
    // leaves the child's copy as it was. Passing null removes the variable when it was not set
    // before.
    if (traceExceptions)
        ::SetEnvironmentVariableW(L"WINEDEBUG", hadPrevious ? previous : nullptr);
    return started != FALSE;
}

bool ChildProcess::StartExact(const std::wstring& program, const std::wstring& exactCommandLine, bool traceExceptions)
{
    PROCESS_INFORMATION info = {};
    if (!CreateChildProcess(program, exactCommandLine, 0, traceExceptions, info))
        return false;
    ::CloseHandle(info.hThread);
    // Only the process handle is kept; the thread handle was closed just above.
    m_process.reset(info.hProcess);
    m_pid = info.dwProcessId;
    return true;
}

bool ChildProcess::IsRunning() const
{
    // A zero wait only polls the handle; WAIT_TIMEOUT means the process has not yet ended.
    return m_process && ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(DWORD timeoutMs) const
{
    return m_process && WaitPumping(m_process.get(), timeoutMs);
}

DWORD ChildProcess::ExitCode() const
{
    // With no process, STILL_ACTIVE is returned, the same value GetExitCodeProcess gives for a
    // process that is still running.
    DWORD code = STILL_ACTIVE;
    if (m_process)
        ::GetExitCodeProcess(m_process.get(), &code);
    return code;
}

void ChildProcess::Terminate()
{
    // The exit code 0xDEAD marks a forced end. The wait of up to 10 s lets later counts and checks
    // see the process gone.
    if (m_process) {
        ::TerminateProcess(m_process.get(), 0xDEAD);
        ::WaitForSingleObject(m_process.get(), 10000);
    }
}

DWORD RunToExit(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs)
{
    ChildProcess child;
    // On a timeout, child's destructor terminates the process that overran.
    if (!child.Start(program, arguments) || !child.WaitForExit(timeoutMs))
        return ~0u;
    return child.ExitCode();
}

std::vector<std::wstring> LoadedModules(DWORD pid)
{
    std::vector<std::wstring> modules;
    // The result is empty when no snapshot can be taken, for instance when the process has already
    // ended.
    const fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snapshot)
        return modules;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Module32FirstW(snapshot.get(), &entry); more; more = ::Module32NextW(snapshot.get(), &entry))
        modules.push_back(entry.szExePath);
    return modules;
}

std::vector<std::string> WineLogLines()
{
    // The test runner sends this process's standard error (and so that of
    // its children) to the file named here, as a Unix path.
    std::vector<std::string> lines;
    char unixPath[MAX_PATH] = {};
    if (!::GetEnvironmentVariableA("LUMORA_WINE_LOG", unixPath, MAX_PATH))
        return lines;
    // The Unix path is reached through drive Z: with its slashes flipped, so "/tmp/w.log" becomes
    // "Z:\tmp\w.log".
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    // A log file that is missing or cannot be opened yields no lines.
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ExceptionLines()
{
    std::vector<std::string> found;
    for (const std::string& line : WineLogLines()) {
        // Only lines from the seh channel that report dispatch_exception count as exceptions.
        if (line.find(":seh:") == std::string::npos || line.find("dispatch_exception") == std::string::npos)
            continue;
        // Raised by Wine itself: debug strings, thread names, an RPC endpoint not yet up.
        if (line.find("code=6ba)") != std::string::npos || line.find("code=406d1388") != std::string::npos ||
            line.find('"') != std::string::npos)
            continue;
        found.push_back(line);
    }
    return found;
}

} // namespace testsupport
