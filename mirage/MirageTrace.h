// The Mirage module's own diagnostic channel: each line goes to the debugger
// output ("[LMRService][Mirage] ...", off unless HKLM ...\Lumora10\Mirage
// "DumpMsg" is non-zero) and to a UTF-16 log file under the user's local
// application data (on unless HKLM ...\Lumora10 "DumpLogToFile" is 0). The
// file switch and the file are fixed at process start.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

extern std::atomic<bool> g_bMirageDumpMsg; // set again when a policy changes
extern bool g_bMirageDumpLogToFile;

// Process start: reads the switches and, when the file log is on, opens the
// log file and removes old ones (RemoveOldMirageLogs), except in a process
// that runs elevated or whose token cannot tell: the folder is the user's,
// and a deletion there with an administrator's rights could be steered to
// files the user could not delete. StopMirageLog closes the file at exit.
void StartMirageLog() noexcept;
void StartMirageLog(bool elevated) noexcept;
void StopMirageLog() noexcept;
// Sets g_bMirageDumpMsg from its switch again (a policy changed); the log
// file stays as it is.
void ReadMirageTraceSwitch() noexcept;

// Wide printf-style format ("%S" takes an 8-bit string); the channel adds the
// line end. Messages longer than 519 characters are cut.
void MirageTrace(const wchar_t* format, ...) noexcept;
void MirageTraceV(const wchar_t* format, va_list args) noexcept;

// "<local app data>\Veltrix\Lumora10\Log\yymmdd-hhmmss-Mirage.txt", named
// after the first call, which also creates the Log folder (not its parents).
const wchar_t* GetMirageLogFilePath() noexcept;

// While it lives, the lines this thread traces are held back instead of
// written, so that the caller can decide whether they say anything new.
// Other threads write as usual.
class CMirageTraceHold {
public:
    CMirageTraceHold() noexcept;
    ~CMirageTraceHold(); // writes what was not taken
    CMirageTraceHold(const CMirageTraceHold&) = delete;
    CMirageTraceHold& operator=(const CMirageTraceHold&) = delete;

    // The messages held so far; they are no longer this hold's to write.
    std::vector<std::wstring> Take() noexcept;

private:
    friend void MirageTraceV(const wchar_t* format, va_list args) noexcept;
    std::vector<std::wstring> m_messages;
    CMirageTraceHold* m_outer;
};

// Writes a run of identical unsuccessful attempts once: the first in full,
// then, when something else happens, one line "<its last line> repeated N
// times" for the ones left out. Used by one thread.
class CMirageRepeatFilter {
public:
    // One attempt's messages; only those from `compareFrom` on decide whether
    // it repeats the last one (the lines before say what caused it).
    void Write(const std::vector<std::wstring>& messages, size_t compareFrom, bool succeeded) noexcept;
    // Writes the count of a run still open.
    void Flush() noexcept;

private:
    std::vector<std::wstring> m_last; // the compared part of the last unsuccessful attempt
    unsigned m_repeats = 0;
};

// Log files kept in the log folder, the one in use included.
inline constexpr size_t kMirageLogFilesKept = 10;

// The log folder while old files are deleted from it. Nothing is deleted
// through a link (a junction, a symbolic link, a mount point), whenever it
// appears: the folder must not be one and is held open meanwhile, and each
// file is opened without following a link at its end, must be a plain file
// whose final path lies in the folder, and is deleted through that handle.
class CMirageLogFolder {
public:
    explicit CMirageLogFolder(const wchar_t* folder) noexcept;
    CMirageLogFolder(const CMirageLogFolder&) = delete;
    CMirageLogFolder& operator=(const CMirageLogFolder&) = delete;

    // False when the folder is a link or cannot be opened: nothing is deleted.
    bool IsUsable() const noexcept { return !m_finalPath.empty(); }
    // The names of the "yymmdd-hhmmss-Mirage.txt" files beyond the `kept`
    // newest with current (a full path, never listed) among them, oldest first.
    std::vector<std::wstring> OldFiles(const wchar_t* current, size_t kept) const;
    // Deletes the log file of that name when it still is a plain file here.
    bool Delete(const std::wstring& name) const noexcept;

private:
    std::wstring m_path;
    std::wstring m_finalPath; // where the folder's handle leads; empty when unusable
    fw::UniqueHandle m_folder;
};

// Deletes the oldest log files in folder so that at most `kept` remain with
// current among them; current itself is never deleted.
void RemoveOldMirageLogs(const wchar_t* folder, const wchar_t* current, size_t kept = kMirageLogFilesKept) noexcept;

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
