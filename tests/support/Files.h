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

// A folder at `link` that leads to the folder `target`, removed (the link
// only) with the object. Wine 8 makes no junctions (FSCTL_SET_REPARSE_POINT
// and "mklink /J" fail): this is a Unix symbolic link, made with /bin/ln
// through Wine's mapping of drives. Wine follows it in every path that runs
// through it, reports it with FILE_ATTRIBUTE_REPARSE_POINT in the folder's
// attributes, and gives the target's path as a handle's final path.
class FolderLink {
public:
    FolderLink(const std::wstring& link, const std::wstring& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;

    bool Exists() const;

private:
    std::wstring m_link;
};

} // namespace testsupport
