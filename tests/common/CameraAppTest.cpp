// Whether the camera application runs, as every module asks it: its instance
// mutex exists, from any session, even where it may not be opened; asking
// never creates the name. Whether a process is the application.
#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "common/ProcessToken.h"
#include "framework/Handles.h"
#include "tests/support/CameraSim.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

#include <string>

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kGlobalName[] = L"Global\\LumoraTestProbe-5E1D";

TEST(CameraAppRunning, OnlyWhileItsMutexExistsAndAskingNeverCreatesIt)
{
    EXPECT_FALSE(IsCameraAppRunning(kGlobalName));
    // Had the question created the name, this would find it.
    fw::UniqueHandle application(::CreateMutexW(nullptr, FALSE, kGlobalName));
    ASSERT_TRUE(application);
    EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(IsCameraAppRunning(kGlobalName));
    application.reset();
    EXPECT_FALSE(IsCameraAppRunning(kGlobalName));
}

TEST(CameraAppRunning, AMutexThatMayNotBeOpenedCounts)
{
    // Everyone is denied the right to wait on it, so Windows denies opening the
    // name; Wine lets SYNCHRONIZE through all the same. Running, either way.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    fw::UniqueSid everyone;
    ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.put()));
    alignas(DWORD) BYTE aclBytes[128] = {};
    auto* const acl = reinterpret_cast<ACL*>(aclBytes);
    ASSERT_TRUE(::InitializeAcl(acl, sizeof(aclBytes), ACL_REVISION));
    ASSERT_TRUE(::AddAccessDeniedAce(acl, ACL_REVISION, SYNCHRONIZE | MUTEX_ALL_ACCESS, everyone.get()));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
    const fw::UniqueHandle locked(::CreateMutexW(&attributes, FALSE, kGlobalName));
    ASSERT_TRUE(locked);
    EXPECT_TRUE(IsCameraAppRunning(kGlobalName));
}

TEST(CameraAppStart, HandsTheApplicationNoHandleOfTheService)
{
    // An inheritable handle of ours: the started program sets it if it got it.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    const fw::UniqueHandle ours(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    const fw::UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, L"LumoraTestInheritedDone-5E1D"));
    ASSERT_TRUE(ours && done);
    const std::wstring arguments = L"lumora_peer inherited " +
                                   std::to_wstring(reinterpret_cast<ULONG_PTR>(ours.get())) +
                                   L" LumoraTestInheritedDone-5E1D";

    ASSERT_EQ(StartCameraApp(testsupport::BuiltProgram(L"lumora_peer.exe"), arguments.c_str(),
                             CameraAppLaunch::CreateProcess),
              S_OK);
    ASSERT_EQ(::WaitForSingleObject(done.get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(::WaitForSingleObject(ours.get(), 0), WAIT_TIMEOUT);
}

// Wine gives every process one token (session 1, high integrity) and
// changes no integrity level, so the level asked for moves around the
// application's own instead.
TEST(CameraAppProcess, NoLowerIntegrityLevelThanAskedFor)
{
    testsupport::CameraSim camera;
    ASSERT_TRUE(camera.Start());
    const fw::UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, camera.Process().Pid()));
    ASSERT_TRUE(process);
    DWORD level = 0;
    ASSERT_TRUE(ReadTokenIntegrity(process.get(), level));
    std::wstring image;
    EXPECT_TRUE(IsCameraAppProcess(process.get(), image)) << "as high as this process";
    const struct {
        DWORD minimum;
        BOOL accepted;
    } cases[] = {{SECURITY_MANDATORY_LOW_RID, TRUE}, {level, TRUE}, {level + 1, FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(IsCameraAppProcess(process.get(), c.minimum, image), c.accepted) << std::hex << c.minimum;
}

// APPExe of the driver configuration must name a file inside the service's folder.
TEST(CameraAppPath, StaysInsideTheServiceFolder)
{
    const std::wstring folder = L"C:\\Svc\\";
    const struct {
        const wchar_t* relative;
        const wchar_t* expected;
    } cases[] = {
        {L"Lumora10.exe", L"C:\\Svc\\Lumora10.exe"},
        {L"bin\\Cam.exe", L"C:\\Svc\\bin\\Cam.exe"},
        {L"..\\evil.exe", L""},
        {L"bin\\..\\..\\evil.exe", L""},
        {L"bin/../../evil.exe", L""},
        {L"... \\evil.exe", L""},
        {L"C:\\Windows\\evil.exe", L""},
        {L"C:evil.exe", L""},
        {L"\\\\server\\share\\evil.exe", L""},
        {L"\\evil.exe", L""},
        {L"Lumora10.exe:stream", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraAppPathIn(folder, c.relative), c.expected) << std::wstring(c.relative).size();
    EXPECT_EQ(CameraAppPathIn(L"Svc\\", L"Lumora10.exe"), L"") << "a relative folder";
    EXPECT_EQ(CameraAppPathIn(folder, std::wstring(MAX_PATH, L'x').c_str()), L"") << "too long";
}

// Every start's path comes from the one rule; the watcher's from the
// configuration beside the service, refused when it leaves the folder.
TEST(CameraAppPath, EachStartFromTheOneRule)
{
    const std::wstring folder = testsupport::ScratchFolder(L"lumora-camera-paths") + L"\\";
    const auto write = [&folder](const char* text) {
        const fw::UniqueHandle file(::CreateFileW(DriverConfigPath(folder).c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file && ::WriteFile(file.get(), text, static_cast<DWORD>(strlen(text)), &written, nullptr));
    };
    write("[Lumora]\r\nAPPExe=Cam\\Watch.exe\r\n");
    EXPECT_EQ(CameraAppPath(CameraAppStarter::Tray, folder), folder + L"Lumora10.exe");
    EXPECT_EQ(CameraAppPath(CameraAppStarter::Watcher, folder), folder + L"Cam\\Watch.exe");
    EXPECT_EQ(CameraAppPath(CameraAppStarter::FaceAway, folder), InstalledCameraAppPath());
    write("[Lumora]\r\nAPPExe=..\\Watch.exe\r\n");
    EXPECT_EQ(CameraAppPath(CameraAppStarter::Watcher, folder), L"");
    ::DeleteFileW(DriverConfigPath(folder).c_str());
    EXPECT_EQ(CameraAppPath(CameraAppStarter::Watcher, folder), folder + L"Lumora10.exe") << "the default";
}

} // namespace
