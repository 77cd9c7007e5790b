/*
 * Prepares and drives the service under test. ResetSettings writes the module switches before a
 * start, and the constructor builds an install whose DriverConfig.ini names a per-process
 * instance. Start launches LumoraService.exe, optionally under a DebuggedProcess, and records the
 * frame window that Answers and Stop then message. m_frame stays null until Start succeeds.
 * ExpectFlat compares a start and an end measurement against the header's tolerances.
 */
#include "RobustService.h"

#include "tests/support/Registry.h"
#include "tests/support/Windows.h"
#include "tools/ProcessWindow.h"

#include <cstdarg>
#include <cstdio>

using namespace testsupport;

namespace robustness {

void ResetSettings(const ModuleSet& modules)
{
    ResetLumoraRegistry();
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableMirage", modules.mirage ? 1 : 0);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", modules.tray ? 1 : 0);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableFaceAway", modules.faceAway ? 1 : 0);
}

std::string InstanceName()
{
    // The process id keeps test processes running side by side apart; pid 4242, for example, gives
    // "LumoraRobust_4242".
    return "LumoraRobust_" + std::to_string(::GetCurrentProcessId());
}

void UseInstanceName(CameraSim& camera)
{
    const std::string name = InstanceName();
    // Widening char by char holds because the name is only ASCII letters, digits and an
    // underscore.
    camera.Set(L"InstanceName", std::wstring(name.begin(), name.end()));
}

RobustService::RobustService()
{
    m_install.AddProgram(L"LumoraService.exe");
    m_install.WriteText(L"DriverConfig.ini", "[Lumora]\r\nLumoraInstanceName=" + InstanceName() + "\r\n");
}

::testing::AssertionResult RobustService::Start(testsupport::DebuggedProcess* debugger)
{
    const std::wstring program = m_install.PathOf(L"LumoraService.exe");
    bool started = false;
    if (debugger) {
        started = debugger->Start(program, L"", true);
        // Under a debugger, the debugger creates the process and m_process is taken from it with
        // OpenChild. Either way m_process.Pid() then scopes the window search below.
        m_process = debugger->OpenChild();
    } else {
        started = m_process.Start(program, L"", true);
    }
    if (!started)
        return ::testing::AssertionFailure() << "the service did not start, error " << ::GetLastError();
    m_frame = WaitForWindow(L"LMR10_LumoraService", L"LumoraService Window", m_process.Pid(), 20000);
    if (!m_frame)
        return ::testing::AssertionFailure() << "the frame window never appeared";
    return ::testing::AssertionSuccess();
}

HWND RobustService::WaitForModuleWindow(const wchar_t* className, DWORD timeoutMs) const
{
    HWND found = nullptr;
    // The lambda assigns found on every poll, so if PumpUntil times out, found is still null and
    // the caller gets nullptr.
    PumpUntil([&] { return (found = FindProcessWindow(className, m_process.Pid())) != nullptr; }, timeoutMs);
    return found;
}

bool RobustService::Answers(DWORD timeoutMs) const
{
    DWORD_PTR ignored = 0;
    // With SMTO_ABORTIFHUNG, the call returns early when the frame's thread is judged hung instead
    // of waiting out the whole bound.
    return ::SendMessageTimeoutW(m_frame, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &ignored) != 0;
}

::testing::AssertionResult RobustService::Stop()
{
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(m_frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 20000, &ignored);
    // Every module thread is joined before the process returns from its
    // message loop: one left behind shows as a process that does not end.
    if (!m_process.WaitForExit(20000))
        return ::testing::AssertionFailure() << "the service did not end after WM_CLOSE";
    if (m_process.ExitCode() != 0)
        return ::testing::AssertionFailure() << "the service ended with exit code " << m_process.ExitCode();
    return ::testing::AssertionSuccess();
}

void ExpectNoExceptions()
{
    for (const std::string& line : ExceptionLines())
        ADD_FAILURE() << "exception inside the service: " << line;
}

void Report(const char* format, ...)
{
    std::fputs("[robustness] ", stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ReportObjects(const char* run, const char* when, const ProcessObjects& objects)
{
    Report("%s %s: handles %ld, threads %ld, GDI objects %ld, windows %ld, working set %zu KB, private %zu KB "
           "(GetProcessMemoryInfo: VmRSS and RssAnon of the Unix process under Wine)",
           run, when, objects.handles, objects.threads, objects.gdi, objects.windows, objects.workingSetKb,
           objects.privateKb);
}

void ExpectFlat(const ProcessObjects& start, const ProcessObjects& end)
{
    // A negative start figure means the table could not be read, which would make the comparisons
    // below meaningless.
    EXPECT_GE(start.handles, 0) << "the system handle table could not be read";
    EXPECT_GE(start.gdi, 0) << "the GDI handle table could not be read";
    // Threads and windows may not grow at all, while handles, GDI objects and memory may exceed
    // their start by a tolerance; against 100 starting handles, 110 passes and 111 fails.
    EXPECT_LE(end.handles, start.handles + kHandleTolerance);
    EXPECT_LE(end.threads, start.threads);
    EXPECT_LE(end.gdi, start.gdi + kObjectTolerance);
    EXPECT_LE(end.windows, start.windows);
    EXPECT_LE(end.workingSetKb, start.workingSetKb + kMemoryToleranceKb);
    EXPECT_LE(end.privateKb, start.privateKb + kMemoryToleranceKb);
}

} // namespace robustness
