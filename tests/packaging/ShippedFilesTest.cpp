// What the package ships besides the templates: every program carries the
// build's version (the one the package states), and DriverConfig.ini says
// what the service assumes when the file is missing.
#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

std::wstring VersionString(const std::vector<BYTE>& data, const wchar_t* name)
{
    wchar_t* text = nullptr;
    UINT chars = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars) || !text)
        return L"(none)";
    return text;
}

TEST(ShippedPrograms, CarryTheBuildsVersion)
{
    const std::wstring version = L"" LUMORA_VERSION_TEXT;
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::swscanf(version.c_str(), L"%u.%u.%u", &major, &minor, &patch), 3);

    for (const wchar_t* program : {L"LumoraService.exe", L"LumoraStatus.exe", L"LumoraDebugView.exe"}) {
        SCOPED_TRACE(program);
        const std::wstring path = BuiltProgram(program);
        DWORD ignored = 0;
        std::vector<BYTE> data(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(data.empty()) << "no version resource";
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(minor, major)));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, patch)));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
        EXPECT_EQ(VersionString(data, L"FileVersion"), version);
        EXPECT_EQ(VersionString(data, L"ProductVersion"), version);
        EXPECT_EQ(VersionString(data, L"OriginalFilename"), program);
    }
}

// A slip in the section or a key name would leave the face-away module
// without the camera application's instance name.
TEST(ShippedDriverConfig, NamesWhatTheServiceAssumesWithoutIt)
{
    const CFixedSessionIni ini(BuiltProgram(L"..\\packaging\\DriverConfig.ini"));
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } keys[] = {
        {kDriverConfigFriendlyName, kDefaultDriverFriendlyName},
        {kDriverConfigGUID, kDefaultDriverGUID},
        {kDriverConfigAppExe, kCameraAppExe},
        {kDriverConfigInstanceName, kCameraDefaultInstanceName},
    };
    for (const auto& k : keys)
        EXPECT_EQ(ini.GetValue(k.key), k.value) << k.key;
}

} // namespace
