// The host's diagnostic channel: one line per call to the debugger output,
// "[LMRSRV] " + message, only while HKLM\SOFTWARE\Veltrix\Lumora10 "DumpMsg"
// (or its policy) is non-zero. The switch is read at static initialisation and
// again when a policy changes.
#pragma once

#include <windows.h>

#include <atomic>

#include <stdarg.h>
#include <stddef.h>

// Atomic: a policy change sets it while module threads trace.
extern std::atomic<bool> g_bDumpMsg;

// Sets g_bDumpMsg from the machine-wide switch.
void ReadHostTraceSwitch() noexcept;

// printf-style wide format: %s takes a wide string, %S an 8-bit string.
// The message and the whole line are each cut at 1023 characters.
void HostTrace(const wchar_t* format, ...) noexcept;
// The tray's lines on the host's channel: "[LMRSRV] [LMRTray] " + message + line feed.
void TrayTraceV(const wchar_t* format, va_list args) noexcept;

// What every diagnostic channel does once its switch is on: formats the
// message into messageChars characters, puts it into lineFormat (one %s) cut
// at lineChars characters, and hands the line to the debugger output.
void OutputTraceLineV(const wchar_t* lineFormat, size_t messageChars, size_t lineChars, const wchar_t* format,
                      va_list args) noexcept;
