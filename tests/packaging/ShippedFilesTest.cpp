// What the package ships besides the templates: every program carries the
// build's version (the one the package states), and DriverConfig.ini says
// what the service assumes when the file is missing.
#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "framework/Handles.h"
#include "tests/packaging/Xml.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Looks the name up only under the string block 040904B0, so a string stored under any other
// language and code page reads as "(none)". A failed query also gives "(none)", which can never
// equal a version or file name, so the comparisons below fail with a readable value.
std::wstring VersionString(const std::vector<BYTE>& data, const wchar_t* name)
{
    wchar_t* text = nullptr;
    UINT chars = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars) || !text)
        return L"(none)";
    // The pointer leads into the caller's version buffer; it is copied into the returned string
    // here, so it must not be kept after `data` is gone.
    return text;
}

TEST(ShippedPrograms, CarryTheBuildsVersion)
{
    // Putting the macro's literal next to L"" makes a single wide literal, so it compares directly
    // with the resource's UTF-16 strings.
    const std::wstring version = L"" LUMORA_VERSION_TEXT;
    unsigned major = 0, minor = 0, patch = 0;
    // The build's version must have exactly three numeric parts; "2.5.13", for example, gives
    // major 2, minor 5 and patch 13.
    ASSERT_EQ(std::swscanf(version.c_str(), L"%u.%u.%u", &major, &minor, &patch), 3);

    for (const wchar_t* program : {L"LumoraService.exe", L"LumoraStatus.exe", L"LumoraDebugView.exe"}) {
        SCOPED_TRACE(program);
        const std::wstring path = BuiltProgram(program);
        DWORD ignored = 0;
        // The size is 0 when the program has no version resource, which leaves the buffer empty
        // and stops the case at the next assertion.
        std::vector<BYTE> data(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(data.empty()) << "no version resource";
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
        // MAKELONG(low, high) puts major in the high word, so 2.5.13 must read 0x00020005 here and
        // 0x000D0000 below. The fourth part, the low word of the LS half, must be 0.
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(minor, major)));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, patch)));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
        EXPECT_EQ(VersionString(data, L"FileVersion"), version);
        EXPECT_EQ(VersionString(data, L"ProductVersion"), version);
        // The name must match exactly, with its case and extension.
        EXPECT_EQ(VersionString(data, L"OriginalFilename"), program);
    }
}

// Windows refuses to start a program whose manifest is not well-formed, and
// one with supportedOS entries would be told another Windows version.
TEST(ShippedPrograms, TheServiceCarriesAWellFormedManifestForPerMonitorDpi)
{
    // Mapping the program as a data file allows its resources to be read without running or
    // binding it; UniqueModule frees it when the test ends.
    const fw::UniqueModule service(
        ::LoadLibraryExW(BuiltProgram(L"LumoraService.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(service);
    const HRSRC found = ::FindResourceW(service.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no manifest";
    const HGLOBAL loaded = ::LoadResource(service.get(), found);
    // The locked bytes are not null-terminated, so their length comes from SizeofResource when
    // they are copied.
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    ASSERT_NE(bytes, nullptr);
    const std::wstring file = ScratchFolder(L"lumora-manifest") + L"\\LumoraService.manifest";
    ASSERT_TRUE(WriteFileBytes(file, std::string(bytes, ::SizeofResource(service.get(), found))));

    // LoadXmlFile needs COM on this thread. The inner block releases every XmlElement before
    // CoUninitialize runs.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        std::wstring error;
        const XmlElement manifest = LoadXmlFile(file, error);
        ASSERT_TRUE(manifest) << error;
        std::vector<std::wstring> seen;
        // Descendants walks depth first in document order, so the expected list also fixes the
        // order. Any extra matching element, such as a supportedOS entry, makes the comparison
        // fail.
        for (const XmlElement& element : manifest.Descendants()) {
            const std::wstring name = element.Name();
            // Name drops any namespace prefix, so prefixed dpiAware elements are still matched.
            if (name == L"requestedExecutionLevel")
                seen.push_back(L"level " + element.Attr(L"level"));
            else if (name == L"assemblyIdentity")
                seen.push_back(element.Attr(L"name") + L" " + element.Attr(L"version"));
            else if (name == L"dpiAware" || name == L"dpiAwareness" || name == L"supportedOS")
                seen.push_back(name + L" " + element.Text());
        }
        // The expected list has no supportedOS entry, so any one in the manifest fails the test.
        EXPECT_EQ(seen, (std::vector<std::wstring>{L"level asInvoker", L"Microsoft.Windows.Common-Controls 6.0.0.0",
                                                   L"dpiAware true/pm", L"dpiAwareness PerMonitorV2, PerMonitor"}));
    }
    ::CoUninitialize();
}

// A slip in the section or a key name would leave the face-away module
// without the camera application's instance name.
TEST(ShippedDriverConfig, NamesWhatTheServiceAssumesWithoutIt)
{
    // The file is found one folder above the built programs, in the packaging folder.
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
