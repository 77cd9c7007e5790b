/*
 * Runs a program under a debug loop on a thread of its own and builds a DebugReport from the
 * loop's debug events. Start creates the two manual-reset events, starts Loop and blocks until
 * Loop sets m_started, which happens after the process is created or creation fails. Loop updates
 * m_report under m_mutex, and Report copies it out from there; the lock is released before each
 * ContinueDebugEvent. At the initial breakpoint OnException writes a one-byte breakpoint at
 * RtlExitUserProcess. When a thread hits it, exitCalled is set, so later thread exits count as
 * killed by the exit, and the saved byte is written back. m_ended is set when the process exits or
 * cannot be created, and also by the destructor to stop a loop that is still waiting.
 */
#include "DebuggedProcess.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {

namespace {

// Timeout of WaitForDebugEvent: even with no events the loop checks m_ended at least every 200 ms,
// so a stop request from the destructor is seen within that time.
constexpr DWORD kPollMs = 200;

// Lowercase hex with a 0x prefix, so 255 gives "0xff"; 32 chars hold any 64-bit value.
std::string Hex(ULONG_PTR value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The size of the image mapped at base in process, from its PE headers.
ULONG_PTR ImageSize(HANDLE process, ULONG_PTR base)
{
    // The DOS header gives e_lfanew, the offset of the NT headers from base. A failed read or a
    // wrong signature gives 0, which makes m_imageEnd equal m_imageBase, so no created thread
    // counts as inImage.
    IMAGE_DOS_HEADER dos = {};
    IMAGE_NT_HEADERS nt = {};
    if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(base), &dos, sizeof(dos), nullptr) ||
        !::ReadProcessMemory(process, reinterpret_cast<const void*>(base + dos.e_lfanew), &nt, sizeof(nt), nullptr) ||
        nt.Signature != IMAGE_NT_SIGNATURE)
        return 0;
    // With base 0x140000000 and SizeOfImage 0x5000, the image range is [0x140000000, 0x140005000).
    return nt.OptionalHeader.SizeOfImage;
}

std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    const size_t charSize = info.fUnicode ? sizeof(wchar_t) : 1;
    // nDebugStringLength counts characters, so a 6-char wide string needs 12 bytes.
    std::vector<char> bytes(static_cast<size_t>(info.nDebugStringLength) * charSize);
    SIZE_T read = 0;
    ::ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &read);
    // Keeps only the bytes actually read: a failed read leaves read at 0 and gives "".
    bytes.resize(read);
    if (!info.fUnicode)
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
    const auto* wide = reinterpret_cast<const wchar_t*>(bytes.data());
    // Whole wchar_t only, cut at the first NUL.
    const std::wstring text(wide, std::find(wide, wide + bytes.size() / sizeof(wchar_t), L'\0'));
    std::string narrow;
    // Each non-ASCII character becomes '?', so L"é1" gives "?1".
    for (const wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

} // namespace

// A thread is left behind when it never ended, or when its exit came after exitCalled was set.
std::vector<DebuggedThread> DebugReport::LeftBehind() const
{
    std::vector<DebuggedThread> left;
    for (const DebuggedThread& thread : threads) {
        if (thread.inImage && !thread.main && !thread.endedBeforeExit)
            left.push_back(thread);
    }
    return left;
}

// Counts the main thread too, unlike LeftBehind.
size_t DebugReport::ImageThreads() const
{
    return static_cast<size_t>(
        std::count_if(threads.begin(), threads.end(), [](const DebuggedThread& t) { return t.inImage; }));
}

DebuggedProcess::~DebuggedProcess()
{
    // Start never ran, so there is no loop to stop.
    if (!m_thread.joinable())
        return;
    // Terminates only when the loop has not yet set m_ended, then gives the loop up to 10 s to see
    // the exit.
    if (m_process && ::WaitForSingleObject(m_ended.get(), 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(m_process.get(), 0xDEAD);
        ::WaitForSingleObject(m_ended.get(), 10000);
    }
    // Set here, it also stops a loop still waiting: a debugger thread that
    // ends kills the program it debugs.
    ::SetEvent(m_ended.get());
    // Joined only after m_ended is set, which the loop's poll checks, so the join cannot hang on
    // an idle loop.
    m_thread.join();
}

bool DebuggedProcess::Start(const std::wstring& program, const std::wstring& arguments, bool traceExceptions)
{
    m_started.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_ended.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Returns before starting the loop thread, so the destructor sees no joinable thread.
    if (!m_started || !m_ended)
        return false;
    // The thread that creates the process is its debugger: the loop runs there.
    m_thread = std::thread(&DebuggedProcess::Loop, this, program, QuotedCommandLine(program, arguments),
                           traceExceptions);
    ::WaitForSingleObject(m_started.get(), INFINITE);
    // The loop sets m_process before m_started, so it is visible here; it is empty when creation
    // failed.
    return static_cast<bool>(m_process);
}

// A duplicate, so the ChildProcess owns a handle separate from m_process; it is null when there is
// no process or duplication fails.
ChildProcess DebuggedProcess::OpenChild() const
{
    HANDLE duplicate = nullptr;
    if (m_process)
        ::DuplicateHandle(::GetCurrentProcess(), m_process.get(), ::GetCurrentProcess(), &duplicate, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
    return ChildProcess(fw::UniqueHandle(duplicate), m_pid);
}

bool DebuggedProcess::WaitForEnd(DWORD timeoutMs) const
{
    // m_ended is also set on failed creation and by the destructor, so only Report().ended proves
    // a real exit.
    return m_ended && ::WaitForSingleObject(m_ended.get(), timeoutMs) == WAIT_OBJECT_0 && Report().ended;
}

DebugReport DebuggedProcess::Report() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_report;
}

void DebuggedProcess::Loop(std::wstring program, std::wstring commandLine, bool traceExceptions)
{
    PROCESS_INFORMATION info = {};
    // Both events are set so Start returns and WaitForEnd does not wait out its timeout.
    if (!CreateChildProcess(program, commandLine, DEBUG_ONLY_THIS_PROCESS, traceExceptions, info)) {
        ::SetEvent(m_started.get());
        ::SetEvent(m_ended.get());
        return;
    }
    ::CloseHandle(info.hThread);
    // Set before m_started, which Start waits on.
    m_process.reset(info.hProcess);
    m_pid = info.dwProcessId;
    ::SetEvent(m_started.get());

    for (bool ended = false; !ended;) {
        DEBUG_EVENT event = {};
        if (!::WaitForDebugEvent(&event, kPollMs)) {
            // Asked to stop by the destructor once the process could not be ended.
            if (::WaitForSingleObject(m_ended.get(), 0) == WAIT_OBJECT_0)
                return;
            continue;
        }
        // OnException may replace this status; every other event is continued as handled.
        DWORD continueStatus = DBG_CONTINUE;
        std::unique_lock<std::mutex> lock(m_mutex);
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& created = event.u.CreateProcessInfo;
            // The image file handle is not needed, so it is closed.
            if (created.hFile)
                ::CloseHandle(created.hFile);
            m_imageBase = reinterpret_cast<ULONG_PTR>(created.lpBaseOfImage);
            m_imageEnd = m_imageBase + ImageSize(m_process.get(), m_imageBase);
            DebuggedThread thread;
            thread.id = event.dwThreadId;
            thread.start = reinterpret_cast<ULONG_PTR>(created.lpStartAddress);
            thread.inImage = true;
            thread.main = true;
            m_report.threads.push_back(thread);
            // Kept with its id so OnException can find the thread that hit the exit stop.
            m_threadHandles.emplace_back(event.dwThreadId, created.hThread);
            break;
        }
        case CREATE_THREAD_DEBUG_EVENT: {
            DebuggedThread thread;
            thread.id = event.dwThreadId;
            thread.start = reinterpret_cast<ULONG_PTR>(event.u.CreateThread.lpStartAddress);
            // Start inside [m_imageBase, m_imageEnd); always false when ImageSize returned 0.
            thread.inImage = thread.start >= m_imageBase && thread.start < m_imageEnd;
            m_report.threads.push_back(thread);
            m_threadHandles.emplace_back(event.dwThreadId, event.u.CreateThread.hThread);
            break;
        }
        case EXIT_THREAD_DEBUG_EVENT:
            // Thread ids are reused: the last thread of that id is the one ending.
            for (auto it = m_report.threads.rbegin(); it != m_report.threads.rend(); ++it) {
                // Takes the latest entry of that id that has not ended: with two entries for id
                // 100, the first already ended, the second is marked.
                if (it->id == event.dwThreadId && !it->ended) {
                    it->ended = true;
                    // False once exitCalled is set, which is how exit-killed threads are told
                    // apart.
                    it->endedBeforeExit = !m_report.exitCalled;
                    break;
                }
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            m_report.ended = true;
            m_report.exitCode = event.u.ExitProcess.dwExitCode;
            // Ends the loop after this event is continued.
            ended = true;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            // The writing thread is stopped until ContinueDebugEvent, so the string's memory is
            // still there to read.
            m_report.debugStrings.push_back(ReadDebugString(m_process.get(), event.u.DebugString));
            break;
        case EXCEPTION_DEBUG_EVENT:
            OnException(event, continueStatus);
            break;
        default:
            break;
        }
        lock.unlock();
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    ::SetEvent(m_ended.get());
}

// Runs from Loop with m_mutex held, so m_report may be changed here.
void DebuggedProcess::OnException(const DEBUG_EVENT& event, DWORD& continueStatus)
{
    const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
    // By default the exception goes back to the program unhandled.
    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
    if (!event.u.Exception.dwFirstChance) {
        // Stored as "code <hex> at <hex>".
        m_report.crashes.push_back("code " + Hex(record.ExceptionCode) + " at " +
                                   Hex(reinterpret_cast<ULONG_PTR>(record.ExceptionAddress)));
        return;
    }
    if (record.ExceptionCode != EXCEPTION_BREAKPOINT)
        return;
    // The first breakpoint is the loader's initial one; it is continued as handled so the program
    // does not see it.
    if (!m_initialBreakpointSeen) {
        // Every module the program imports is loaded by now.
        m_initialBreakpointSeen = true;
        ArmExitStop();
        continueStatus = DBG_CONTINUE;
        return;
    }
    // Breakpoints other than the armed exit stop are passed on.
    if (!m_exitStop || record.ExceptionAddress != m_exitStop)
        return;

    // Set before continuing, so the exit events of the threads that the exit kills see it.
    m_report.exitCalled = true;
    SIZE_T written = 0;
    ::WriteProcessMemory(m_process.get(), m_exitStop, &m_savedByte, 1, &written);
    ::FlushInstructionCache(m_process.get(), m_exitStop, 1);
    // Back to the restored first instruction: Wine leaves the instruction
    // pointer after the breakpoint, Windows on it.
    for (const auto& [id, handle] : m_threadHandles) {
        if (id != event.dwThreadId)
            continue;
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        if (::GetThreadContext(handle, &context)) {
            context.Rip = reinterpret_cast<DWORD64>(m_exitStop);
            ::SetThreadContext(handle, &context);
        }
    }
    // Cleared so the stop fires once; a later breakpoint at that address is passed on.
    m_exitStop = nullptr;
    continueStatus = DBG_CONTINUE;
}

void DebuggedProcess::ArmExitStop()
{
    // ntdll lies at the same address in every process of the session.
    void* const target =
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlExitUserProcess"));
    SIZE_T read = 0;
    // The address is taken from this process's ntdll, so the child's byte must match this
    // process's byte before anything is written.
    if (!target || !::ReadProcessMemory(m_process.get(), target, &m_savedByte, 1, &read) ||
        m_savedByte != *static_cast<const BYTE*>(target))
        return;
    // The one-byte x86 breakpoint instruction.
    const BYTE breakpoint = 0xCC;
    SIZE_T written = 0;
    if (!::WriteProcessMemory(m_process.get(), target, &breakpoint, 1, &written) || written != 1)
        return;
    ::FlushInstructionCache(m_process.get(), target, 1);
    m_exitStop = target;
    // Lets a test tell a missing exitCalled apart from a stop that could never be set.
    m_report.exitArmed = true;
}

} // namespace testsupport
