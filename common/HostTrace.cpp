/*
 * Writes trace lines to the debugger output. The setting read by ReadHostTraceSwitch controls
 * whether any line is written.
 */
#include "HostTrace.h"

#include "common/Settings.h"

#include <stdarg.h>
#include <stdio.h>

// Atomic because it is set by ReadHostTraceSwitch and read by tracing calls on any thread.
std::atomic<bool> g_bDumpMsg{false};

void ReadHostTraceSwitch() noexcept
{
    g_bDumpMsg = SettingsReader().Number(setting::DumpMsg) != 0;
}

void OutputTraceLineV(const wchar_t* lineFormat, size_t messageChars, size_t lineChars, const wchar_t* format,
                      va_list args) noexcept
{
    constexpr size_t kMaxChars = 1024;
    if (messageChars > kMaxChars)
        messageChars = kMaxChars;
    if (lineChars > kMaxChars)
        lineChars = kMaxChars;

    wchar_t message[kMaxChars];
    // Both buffers are cut at 1024 characters, and the terminator is written explicitly because
    // _vsnwprintf leaves none when the text is truncated.
    _vsnwprintf(message, messageChars - 1, format, args);
    message[messageChars - 1] = L'\0';

    wchar_t line[kMaxChars];
    _snwprintf(line, lineChars - 1, lineFormat, message);
    line[lineChars - 1] = L'\0';
    ::OutputDebugStringW(line);
}

void TrayTraceV(const wchar_t* format, va_list args) noexcept
{
    if (g_bDumpMsg)
        OutputTraceLineV(L"[LMRSRV] [LMRTray] %s\n", 1024, 1024, format, args);
}

void HostTrace(const wchar_t* format, ...) noexcept
{
    if (!g_bDumpMsg)
        return;

    constexpr size_t kChars = 1024;
    va_list args;
    va_start(args, format);
    // Unlike TrayTraceV, this line format adds no newline, so callers supply their own.
    OutputTraceLineV(L"[LMRSRV] %s", kChars, kChars, format, args);
    va_end(args);
}
