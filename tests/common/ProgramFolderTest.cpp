// Loading outside libraries by full path only.
#include "common/ProgramFolder.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace {

// Paths are compared without regard to case, because module paths may come back in a different
// case.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring ModulePath(HMODULE module)
{
    // The buffer is zeroed, so a failed lookup yields an empty string and the comparison fails
    // rather than reading garbage.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

TEST(ProgramFolder, IsTheExecutablesFolder)
{
    // GetProgramFolder must end with a backslash, because the file name is appended directly.
    EXPECT_EQ(Lower(GetProgramFolder() + L"settings_tests.exe"), Lower(testsupport::BuiltProgram(L"settings_tests.exe")));
}

TEST(ProgramFolder, SystemLibrariesComeFromTheSystemFolderOnly)
{
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const fw::UniqueModule powrprof = LoadSystemLibrary(L"powrprof.dll");
    ASSERT_TRUE(powrprof);
    EXPECT_EQ(Lower(ModulePath(powrprof.get())), Lower(std::wstring(system) + L"\\powrprof.dll"));

    // A relative name, a drive-relative name, a name containing a slash and an empty name are each
    // refused. The name's length identifies the failing case.
    for (const wchar_t* name : {L"..\\powrprof.dll", L"C:powrprof.dll", L"sub/powrprof.dll", L""})
        EXPECT_FALSE(LoadSystemLibrary(name)) << std::wstring(name).size();
}

TEST(ProgramFolder, LibrariesLoadOnlyFromAFullFolder)
{
    EXPECT_FALSE(LoadLibraryFrom(L"", L"powrprof.dll"));
    EXPECT_FALSE(LoadLibraryFrom(L"system32\\", L"powrprof.dll"));
    EXPECT_FALSE(LoadLibraryFrom(L"\\windows\\system32\\", L"powrprof.dll"));
    // Only an absolute folder ending in a backslash is accepted, as the final call shows.
    EXPECT_FALSE(LoadLibraryFrom(L"C:\\windows\\system32", L"powrprof.dll")) << "no trailing backslash";
    EXPECT_TRUE(LoadLibraryFrom(L"C:\\windows\\system32\\", L"powrprof.dll"));
}

} // namespace
