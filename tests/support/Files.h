// Plain file helpers for tests: whole-file reads and writes through Win32
// paths, and a private scratch folder under the temporary folder.
#pragma once

#include <string>

namespace testsupport {

bool FileExists(const std::wstring& path);
// The whole file, or "" when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
// The file as UTF-16 text, byte-order mark included.
std::wstring ReadFileUtf16(const std::wstring& path);
// Replaces the file with bytes; false when it cannot be written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// "<temp>\<name>", created when missing; earlier contents stay.
std::wstring ScratchFolder(const wchar_t* name);

} // namespace testsupport
