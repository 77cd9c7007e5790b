/*
 * Reads and writes whole files through Win32 handles, and makes and removes Unix symbolic links by
 * running /bin/ln and /bin/rm. Paths are translated with kernel32 exports that exist only under
 * Wine. No Unix process exit can be waited on, so RunUnix polls a condition instead, here whether
 * the link exists.
 */
#include "Files.h"

#include "framework/Handles.h"

#include <windows.h>

#include <functional>
#include <vector>

namespace testsupport {

namespace {

template <typename Fn>
Fn WineExport(const char* name)
{
    // Null when kernel32 lacks the export, as outside Wine; callers treat that as failure.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

// A path as Unix programs see it under Wine; empty outside Wine.
std::wstring UnixPath(const std::wstring& path)
{
    const auto unixName = WineExport<char*(CDECL*)(LPCWSTR)>("wine_get_unix_file_name");
    char* const name = unixName ? unixName(path.c_str()) : nullptr;
    if (!name)
        return {};
    // The UTF-8 name from Wine is converted, then freed from the process heap.
    wchar_t wide[MAX_PATH * 4] = {};
    ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH * 4);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return wide;
}

// Runs a Unix program and waits, up to ten seconds, until done() says that it
// has had its effect (Wine gives no exit of a Unix process to wait on).
bool RunUnix(const char* program, const std::vector<std::wstring>& arguments, const std::function<bool()>& done)
{
    const auto dosName = WineExport<WCHAR*(CDECL*)(LPCSTR)>("wine_get_dos_file_name");
    WCHAR* const dosProgram = dosName ? dosName(program) : nullptr;
    if (!dosProgram)
        return false;
    std::wstring commandLine = L"\"" + std::wstring(dosProgram) + L"\"";
    ::HeapFree(::GetProcessHeap(), 0, dosProgram);
    for (const std::wstring& argument : arguments) {
        // An empty argument, such as UnixPath gives outside Wine, aborts before anything runs, so
        // ln or rm never get a missing path.
        if (argument.empty())
            return false;
        commandLine += L" \"" + argument + L"\"";
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    // The handles are only closed; completion is judged by done().
    const fw::UniqueHandle process(info.hProcess);
    const fw::UniqueHandle thread(info.hThread);
    // 1000 polls of 10 ms, about ten seconds; the last done() decides the result.
    for (int i = 0; i < 1000 && !done(); ++i)
        ::Sleep(10);
    return done();
}

bool IsLink(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::wstring& path)
{
    const fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    if (!file)
        return bytes;
    char chunk[4096];
    DWORD read = 0;
    // Stops at end of file (read 0) or on error, keeping what was read so far.
    while (::ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    return bytes;
}

std::wstring ReadFileUtf16(const std::wstring& path)
{
    const std::string bytes = ReadFileBytes(path);
    // An odd last byte is dropped: 5 bytes give 2 characters.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates an existing file.
    const fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A short write also gives false.
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::wstring ScratchFolder(const wchar_t* name)
{
    // GetTempPathW ends its path with a backslash, so name is appended directly; CreateDirectoryW
    // failing on an existing folder is ignored.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + name;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

FolderLink::FolderLink(const std::wstring& link, const std::wstring& target) : m_link(link)
{
    // The outcome is not returned; callers check Exists().
    RunUnix("/bin/ln", {L"-s", UnixPath(target), UnixPath(link)}, [this] { return Exists(); });
}

FolderLink::~FolderLink()
{
    // rm without -r takes the link, never what it leads to.
    if (Exists())
        RunUnix("/bin/rm", {UnixPath(m_link)}, [this] { return !Exists(); });
}

bool FolderLink::Exists() const
{
    // Only a reparse point counts, so a plain folder at the link's path gives false.
    return IsLink(m_link);
}

} // namespace testsupport
