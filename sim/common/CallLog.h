// The simulators' call log: one UTF-8 line per call, appended to the file an
// environment variable names, so that a test in this or another process can
// read what the program under test asked. Nothing is written while the
// variable is unset.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace simlog {

inline std::wstring Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

inline void AppendLineV(const wchar_t* variable, const wchar_t* format, va_list args)
{
    const std::wstring path = Environment(variable);
    if (path.empty())
        return;
    wchar_t line[2048] = {};
    _vsnwprintf(line, 2046, format, args);
    std::wstring text = line;
    text += L'\n';
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                          nullptr);
    // Opened per line so that a reader never waits for a flush.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
}

inline void AppendLine(const wchar_t* variable, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendLineV(variable, format, args);
    va_end(args);
}

} // namespace simlog
