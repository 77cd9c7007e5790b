#include "SimLog.h"

namespace {

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

} // namespace

SimLog::SimLog(const std::wstring& path)
    // Read access only so that the file can be locked; writes still append.
    : m_file(::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

void SimLog::Write(const char* event, std::initializer_list<std::wstring> fields)
{
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "\t" + string.
    std::string line = std::to_string(::GetCurrentProcessId());
    line += '\t';
    line += event;
    for (const std::wstring& field : fields) {
        line += '\t';
        line += ToUtf8(field);
    }
    line += "\r\n";

    fw::CsLock lock(m_cs);
    if (!m_file)
        return;
    // Wine does not keep appends of several processes apart: a line written
    // at the same moment by another simulator could overwrite this one. The
    // writers take turns on a byte far beyond any log's end, which readers
    // never touch.
    OVERLAPPED turn = {};
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = ::LockFileEx(m_file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
    DWORD written = 0;
    ::WriteFile(m_file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (locked)
        ::UnlockFileEx(m_file.get(), 0, 1, 0, &turn);
}
