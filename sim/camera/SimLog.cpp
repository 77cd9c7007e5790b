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
    // Append-only access keeps whole lines of several processes apart.
    : m_file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

void SimLog::Write(const char* event, std::initializer_list<std::wstring> fields)
{
    std::string line = std::to_string(::GetCurrentProcessId()) + "\t" + event;
    for (const std::wstring& field : fields)
        line += "\t" + ToUtf8(field);
    line += "\r\n";

    fw::CsLock lock(m_cs);
    DWORD written = 0;
    if (m_file)
        ::WriteFile(m_file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
