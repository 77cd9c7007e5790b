// The Mirage module's own diagnostic channel: each line goes to the debugger
// output ("[LMRService][Mirage] ...", off unless HKLM ...\Lumora10\Mirage
// "DumpMsg" is non-zero) and to a UTF-16 log file under the user's local
// application data (on unless HKLM ...\Lumora10 "DumpLogToFile" is 0). Both
// switches and the file are fixed at process start.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

extern bool g_bMirageDumpMsg;
extern bool g_bMirageDumpLogToFile;

// Process start: reads the switches and, when the file log is on, opens the
// log file. StopMirageLog closes it at process exit.
void StartMirageLog() noexcept;
void StopMirageLog() noexcept;

// Wide printf-style format ("%S" takes an 8-bit string); the channel adds the
// line end. Messages longer than 519 characters are cut.
void MirageTrace(const wchar_t* format, ...) noexcept;

// "<local app data>\Veltrix\Lumora10\Log\yymmdd-hhmmss-Mirage.txt", named
// after the first call, which also creates the Log folder (not its parents).
const wchar_t* GetMirageLogFilePath() noexcept;

// The pieces, for a given local time.
inline constexpr size_t kMirageMessageChars = 520;
void FormatMirageLogFileName(wchar_t* out, size_t chars, const wchar_t* folder, const SYSTEMTIME& time) noexcept;
void FormatMirageTimeStamp(wchar_t* out, size_t chars, const SYSTEMTIME& time) noexcept;

// Opens path for writing at its end; a new or empty file gets the byte-order
// mark first. Empty when it cannot be opened.
fw::UniqueHandle OpenMirageLogFile(const wchar_t* path) noexcept;

// The file the lines go to from now on (none: no file lines); returns the
// one they went to before. Set at process start and exit, while one thread runs.
fw::UniqueHandle SetMirageLogFile(fw::UniqueHandle file) noexcept;
