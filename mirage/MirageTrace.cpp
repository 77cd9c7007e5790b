#include "MirageTrace.h"

#include "common/ProcessToken.h"
#include "common/Settings.h"

#include <shlobj.h>

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <iterator>
#include <utility>

std::atomic<bool> g_bMirageDumpMsg{false};
bool g_bMirageDumpLogToFile = true;

namespace {

// Made on first use, so that it outlives whatever closes the log at exit.
fw::UniqueHandle& LogFile() noexcept
{
    static fw::UniqueHandle s_file;
    return s_file;
}

constexpr size_t kDebugLineChars = 780;
constexpr size_t kTimeStampChars = 100;
constexpr size_t kFileLineChars = 4300;
constexpr wchar_t kLineEnd[] = L"\r\n";

// Formats into out, cutting what does not fit; FALSE when it was cut.
BOOL FormatCut(wchar_t* out, size_t chars, const wchar_t* format, va_list args) noexcept
{
    const int written = _vsnwprintf(out, chars - 1, format, args);
    out[chars - 1] = L'\0';
    return written >= 0 && static_cast<size_t>(written) <= chars - 1;
}

BOOL FormatText(wchar_t* out, size_t chars, const wchar_t* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const BOOL whole = FormatCut(out, chars, format, args);
    va_end(args);
    return whole;
}

// Lines of this process's threads are written one at a time: appends that
// overlap can land at the same end of the file (Wine shows it) and lose lines.
SRWLOCK g_appendLock = SRWLOCK_INIT;

// Every write goes to the end of the file, so two processes started in the
// same second share one file without overwriting each other.
void AppendToLog(HANDLE file, const void* data, DWORD bytes) noexcept
{
    OVERLAPPED atEnd = {};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    ::WriteFile(file, data, bytes, &written, &atEnd);
}

thread_local CMirageTraceHold* t_hold = nullptr;

// "yymmdd-hhmmss-Mirage.txt": only files this log named itself are ever deleted.
bool IsMirageLogName(const std::wstring& name) noexcept
{
    constexpr wchar_t kSuffix[] = L"-Mirage.txt";
    constexpr size_t kStampChars = 13;
    if (name.size() != kStampChars + std::size(kSuffix) - 1 || name.compare(kStampChars, std::wstring::npos, kSuffix) != 0)
        return false;
    for (size_t i = 0; i < kStampChars; ++i) {
        const bool digit = name[i] >= L'0' && name[i] <= L'9';
        if (i == 6 ? name[i] != L'-' : !digit)
            return false;
    }
    return true;
}

// A plain folder (folder true) or a plain file: readable, of that kind, and
// no link of any kind.
bool IsPlain(DWORD attributes, bool folder) noexcept
{
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

DWORD AttributesOf(HANDLE handle) noexcept
{
    FILE_ATTRIBUTE_TAG_INFO info = {};
    return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info)) ? info.FileAttributes
                                                                                          : INVALID_FILE_ATTRIBUTES;
}

// The path the handle really leads to, links resolved; empty when it cannot
// be read. Only compared with another such path.
std::wstring FinalPathOf(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length);
        length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return path;
}

void WriteMessage(const wchar_t* message) noexcept
{
    if (g_bMirageDumpMsg) {
        wchar_t line[kDebugLineChars];
        FormatText(line, kDebugLineChars, L"[LMRService][Mirage] %s\n", message);
        ::OutputDebugStringW(line);
    }

    const HANDLE file = LogFile().get();
    if (g_bMirageDumpLogToFile && file) {
        SYSTEMTIME now = {};
        ::GetLocalTime(&now);
        wchar_t stamp[kTimeStampChars];
        FormatMirageTimeStamp(stamp, kTimeStampChars, now);
        // Line and line end in one write, so lines of different threads never cut into each other.
        wchar_t line[kFileLineChars];
        FormatText(line, kFileLineChars, L"%s [Mirage] %s%s", stamp, message, kLineEnd);
        ::AcquireSRWLockExclusive(&g_appendLock);
        AppendToLog(file, line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)));
        ::ReleaseSRWLockExclusive(&g_appendLock);
    }
}

void WriteMessages(const std::vector<std::wstring>& messages) noexcept
{
    for (const std::wstring& message : messages)
        WriteMessage(message.c_str());
}

} // namespace

CMirageTraceHold::CMirageTraceHold() noexcept : m_outer(t_hold)
{
    t_hold = this;
}

CMirageTraceHold::~CMirageTraceHold()
{
    t_hold = m_outer;
    WriteMessages(m_messages);
}

std::vector<std::wstring> CMirageTraceHold::Take() noexcept
{
    return std::exchange(m_messages, {});
}

void CMirageRepeatFilter::Write(const std::vector<std::wstring>& messages, size_t compareFrom, bool succeeded) noexcept
{
    const auto compared = messages.begin() + static_cast<std::ptrdiff_t>(std::min(compareFrom, messages.size()));
    if (!succeeded && !m_last.empty() && std::equal(compared, messages.end(), m_last.begin(), m_last.end())) {
        ++m_repeats;
        return;
    }
    Flush();
    WriteMessages(messages);
    try {
        m_last.assign(succeeded ? messages.end() : compared, messages.end());
    } catch (...) {
        m_last.clear(); // without memory every attempt is written
    }
}

void CMirageRepeatFilter::Flush() noexcept
{
    if (m_repeats && !m_last.empty()) {
        wchar_t line[kMirageMessageChars];
        FormatText(line, kMirageMessageChars, L"%s repeated %u times", m_last.back().c_str(), m_repeats);
        WriteMessage(line);
    }
    m_repeats = 0;
}

CMirageLogFolder::CMirageLogFolder(const wchar_t* folder) noexcept
{
    try {
        m_path = folder;
        if (!IsPlain(::GetFileAttributesW(folder), true))
            return;
        // No FILE_SHARE_DELETE: while this is open the folder is neither moved nor deleted.
        m_folder.reset(::CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (m_folder && IsPlain(AttributesOf(m_folder.get()), true))
            m_finalPath = FinalPathOf(m_folder.get());
    } catch (...) {
        m_finalPath.clear();
    }
}

std::vector<std::wstring> CMirageLogFolder::OldFiles(const wchar_t* current, size_t kept) const
{
    std::vector<std::wstring> older;
    if (!IsUsable())
        return older;
    const std::wstring base = m_path + L"\\";
    WIN32_FIND_DATAW found = {};
    const fw::UniqueFind search(::FindFirstFileW((base + L"*-Mirage.txt").c_str(), &found));
    if (!search)
        return older;
    do {
        if (IsPlain(found.dwFileAttributes, false) && IsMirageLogName(found.cFileName) &&
            ::lstrcmpiW((base + found.cFileName).c_str(), current) != 0)
            older.push_back(found.cFileName);
    } while (::FindNextFileW(search.get(), &found));
    // The names are start times, so the newest sort last.
    std::sort(older.begin(), older.end());
    const size_t others = kept ? kept - 1 : 0;
    older.resize(older.size() > others ? older.size() - others : 0);
    return older;
}

bool CMirageLogFolder::Delete(const std::wstring& name) const noexcept
{
    try {
        if (!IsUsable() || !IsMirageLogName(name))
            return false;
        const fw::UniqueHandle file(::CreateFileW((m_path + L"\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file || !IsPlain(AttributesOf(file.get()), false))
            return false;
        // A link anywhere on the way would have led the open elsewhere.
        const std::wstring expected = m_finalPath + L"\\" + name;
        if (::CompareStringOrdinal(FinalPathOf(file.get()).c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL)
            return false;
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
    } catch (...) {
        return false;
    }
}

void RemoveOldMirageLogs(const wchar_t* folder, const wchar_t* current, size_t kept) noexcept
{
    try {
        const CMirageLogFolder logFolder(folder);
        for (const std::wstring& name : logFolder.OldFiles(current, kept))
            logFolder.Delete(name);
    } catch (...) {
        // Without memory the old files stay for the next start.
    }
}

void FormatMirageLogFileName(wchar_t* out, size_t chars, const wchar_t* folder, const SYSTEMTIME& time) noexcept
{
    if (!FormatText(out, chars, L"%s\\%02d%02d%02d-%02d%02d%02d-Mirage.txt", folder, time.wYear % 100, time.wMonth,
                    time.wDay, time.wHour, time.wMinute, time.wSecond))
        out[0] = L'\0'; // a cut name would be some other file
}

void FormatMirageTimeStamp(wchar_t* out, size_t chars, const SYSTEMTIME& time) noexcept
{
    FormatText(out, chars, L"%d-%d-%d %d:%d:%d.%d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
               time.wSecond, time.wMilliseconds);
}

const wchar_t* GetMirageLogFilePath() noexcept
{
    struct LogPath {
        wchar_t text[MAX_PATH] = {};
        LogPath() noexcept
        {
            SYSTEMTIME now = {};
            ::GetLocalTime(&now);
            wchar_t appData[MAX_PATH] = {};
            if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
                return;
            wchar_t folder[MAX_PATH] = {};
            if (!FormatText(folder, MAX_PATH, L"%s\\Veltrix\\Lumora10\\Log", appData))
                return;
            if (::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
                ::CreateDirectoryW(folder, nullptr);
            FormatMirageLogFileName(text, MAX_PATH, folder, now);
        }
    };
    static const LogPath s_path;
    return s_path.text;
}

fw::UniqueHandle OpenMirageLogFile(const wchar_t* path) noexcept
{
    fw::UniqueHandle file(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {};
    LARGE_INTEGER size = {};
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart == 0) {
        const BYTE bom[] = {0xFF, 0xFE};
        AppendToLog(file.get(), bom, sizeof(bom));
    }
    return file;
}

fw::UniqueHandle SetMirageLogFile(fw::UniqueHandle file) noexcept
{
    fw::UniqueHandle previous = std::move(LogFile());
    LogFile() = std::move(file);
    return previous;
}

void StartMirageLog() noexcept
{
    bool elevated = true;
    ReadTokenElevation(::GetCurrentProcess(), elevated);
    StartMirageLog(elevated);
}

void ReadMirageTraceSwitch() noexcept
{
    g_bMirageDumpMsg = SettingsReader().Number(setting::MirageDumpMsg) != 0;
}

void StartMirageLog(bool elevated) noexcept
{
    ReadMirageTraceSwitch();
    SetMirageLogFile({});
    g_bMirageDumpLogToFile = SettingsReader().Number(setting::DumpLogToFile) != 0;
    if (!g_bMirageDumpLogToFile)
        return;
    const wchar_t* const path = GetMirageLogFilePath();
    if (!*path)
        return;
    SetMirageLogFile(OpenMirageLogFile(path));
    if (elevated)
        return;
    // Each start makes a file: only the newest few stay.
    wchar_t folder[MAX_PATH];
    ::lstrcpynW(folder, path, MAX_PATH);
    if (wchar_t* const name = wcsrchr(folder, L'\\')) {
        *name = L'\0';
        RemoveOldMirageLogs(folder, path);
    }
}

void StopMirageLog() noexcept
{
    SetMirageLogFile({});
}

void MirageTrace(const wchar_t* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    MirageTraceV(format, args);
    va_end(args);
}

void MirageTraceV(const wchar_t* format, va_list args) noexcept
{
    if (!g_bMirageDumpMsg && !g_bMirageDumpLogToFile)
        return;

    wchar_t message[kMirageMessageChars];
    FormatCut(message, kMirageMessageChars, format, args);

    if (t_hold) {
        try {
            t_hold->m_messages.emplace_back(message);
            return;
        } catch (...) {
            // Without memory the line is written at once.
        }
    }
    WriteMessage(message);
}
