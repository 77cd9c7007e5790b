/*
 * Lays out a throw-away install folder: the constructor makes a unique empty folder, and each Add
 * or Write method copies or writes files under it through PathOf. The destructor deletes the whole
 * tree. The std::filesystem calls outside the destructor throw on failure.
 */
#include "TestInstall.h"

#include "Process.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path KitFolder()
{
    return fs::path(BuiltProgram(L"LangRelayKit"));
}

void CopyFileCreatingFolders(const fs::path& from, const fs::path& to)
{
    // Makes missing parent folders so a nested target such as "LangRelay\ENU\IM.dll" can be
    // copied.
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

} // namespace

TestInstall::TestInstall()
{
    // Process id plus a counter keeps folders distinct across objects in one process and across
    // concurrent test processes.
    static std::atomic<unsigned> s_count{0};
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const fs::path folder = fs::path(temp) / (L"lumora-install-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                              std::to_wstring(++s_count));
    // Clears leftovers of an earlier run that got the same name.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The trailing backslash lets PathOf join relative paths by plain concatenation.
    m_folder = folder.wstring() + L"\\";
}

TestInstall::~TestInstall()
{
    // The error_code overload keeps the destructor from throwing when something inside is still in
    // use.
    std::error_code ignored;
    fs::remove_all(fs::path(m_folder), ignored);
}

void TestInstall::AddProgram(const wchar_t* fileName, const wchar_t* installedAs) const
{
    CopyFileCreatingFolders(BuiltProgram(fileName), PathOf(installedAs ? installedAs : fileName));
}

void TestInstall::AddLanguageKit() const
{
    fs::create_directories(PathOf(L"LangRelay"));
    fs::copy(KitFolder() / L"LangRelay", PathOf(L"LangRelay"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void TestInstall::CopyKitFile(const std::wstring& kitRelative, const std::wstring& relative) const
{
    CopyFileCreatingFolders(KitFolder() / kitRelative, PathOf(relative));
}

void TestInstall::WriteText(const std::wstring& relative, const std::string& text) const
{
    const fs::path path = PathOf(relative);
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

void TestInstall::Remove(const std::wstring& relative) const
{
    fs::remove_all(PathOf(relative));
}

} // namespace testsupport
