// What the service finds around it may be wrong: registry values of every
// wrong type and size, a malformed or oversized DriverConfig.ini, missing
// folders, outside libraries missing, lacking an export, not libraries at
// all, or failing each call. The service must start its modules, answer,
// stop by itself with exit code 0, raise no exception and release every
// face-login object it created.
#include "RobustService.h"

#include "faceaway/FaceAwayModule.h"
#include "mirage/MirageModule.h"
#include "tests/support/CameraSim.h"
#include "tests/support/Files.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"
#include "tests/support/Text.h"
#include "tests/support/Windows.h"

#include <shlobj.h>
#include <wtsapi32.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace testsupport;
using robustness::Report;

namespace {

constexpr const wchar_t* kTeloPath = L"subsys\\Starfold\\Runtime\\TELO.dll";
// Read by the telemetry simulator the service loads; cleared after each case.
constexpr const wchar_t* kTeloFailInit = L"LUMORA_TELO_FAIL_INIT";
// Absences come and go so that the countdown paths run too.
constexpr char kBaseScript[] = "requirefiles=0\ntick=50\nstep=1000\nloop=1\ntimeline=F---FFFFFFFFFFFFFFFFFFFFFFFFF\n";

struct SetupCase {
    const char* name;
    std::function<void(TestInstall&)> prepare;
    std::string script = ""; // appended to kBaseScript
    const char* failingCall = nullptr;
    // What the running service is sent so that it makes the failing call.
    std::function<void(HWND faceAwayWindow)> drive = nullptr;
    // The face database's folder exists, so that the component is given it.
    bool databaseFolder = false;
};

// The face database's folder below the common documents, while it lives.
class DatabaseFolder {
public:
    explicit DatabaseFolder(bool create)
    {
        wchar_t documents[MAX_PATH] = {};
        if (!create || !::SHGetSpecialFolderPathW(nullptr, documents, CSIDL_COMMON_DOCUMENTS, FALSE))
            return;
        m_folder = std::wstring(documents) + L"\\" + kFaceLoginDataFolder;
        ::SHCreateDirectoryExW(nullptr, m_folder.c_str(), nullptr);
    }
    ~DatabaseFolder()
    {
        if (!m_folder.empty())
            ::RemoveDirectoryW(m_folder.c_str());
    }
    DatabaseFolder(const DatabaseFolder&) = delete;
    DatabaseFolder& operator=(const DatabaseFolder&) = delete;

private:
    std::wstring m_folder;
};

// The simulator logs a failed call as "Method(arguments) = 0x80004005".
bool ReachedFailure(const std::vector<std::string>& log, const std::string& method)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind(method + "(", 0) == 0 && line.ends_with(" = 0x80004005");
    });
}

// One service run with a case laid out; the face-login calls it made.
std::vector<std::string> RunCase(const SetupCase& setup)
{
    robustness::ResetSettings({});
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", 60000);
    const DatabaseFolder databaseFolder(setup.databaseFolder);
    const FaceLoginSimSession sim(kBaseScript + setup.script);
    CameraSim camera;
    robustness::UseInstanceName(camera);
    EXPECT_TRUE(camera.Start());

    robustness::RobustService service;
    if (setup.prepare)
        setup.prepare(service.Install());
    EXPECT_TRUE(service.Start());
    const HWND faceAway = service.WaitForModuleWindow(kFaceAwayModuleClass);
    EXPECT_NE(faceAway, nullptr);
    if (setup.drive && faceAway)
        setup.drive(faceAway);
    if (setup.failingCall)
        PumpUntil([&] { return ReachedFailure(sim.Log(), setup.failingCall); }, 5000);
    EXPECT_TRUE(service.Answers());
    EXPECT_TRUE(service.Stop());
    ::SetEnvironmentVariableW(kTeloFailInit, nullptr);

    const std::vector<std::string> log = sim.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Created"), std::count(log.begin(), log.end(), "Destroyed"))
        << "a face-login object was not released";
    return log;
}

void RunCases(const char* kind, const std::vector<SetupCase>& cases)
{
    ASSERT_TRUE(RegisterFaceLoginSim());
    int reached = 0;
    for (const SetupCase& setup : cases) {
        SCOPED_TRACE(setup.name);
        const std::vector<std::string> log = RunCase(setup);
        if (!setup.failingCall)
            continue;
        // A failure that is never reached tests nothing.
        EXPECT_TRUE(ReachedFailure(log, setup.failingCall)) << setup.failingCall << " never failed";
        reached += ReachedFailure(log, setup.failingCall) ? 1 : 0;
    }
    robustness::ExpectNoExceptions();
    Report("fault cases (%s): %zu, failing calls reached: %d", kind, cases.size(), reached);
}

// Every value the service reads, in both hives, as one wrong kind of value.
std::function<void(TestInstall&)> EveryValueAs(DWORD type, std::vector<BYTE> data)
{
    return [type, data](TestInstall&) {
        static constexpr const wchar_t* kNames[] = {
            L"EnableMirage", L"EnableFaceAway", L"EnableCEIP", L"FaceAwayDetectTime", L"FaceAwayWndCountDownTime",
            L"FaceAwayLockMechanism", L"CaptureDevicePath", L"InstallApp", L"InstallPath", L"FirstLaunchLMRService",
            L"DumpLogToFile", L"DumpMsg"};
        for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            for (const wchar_t* name : kNames)
                SetLumoraValue(root, name, type, data.data(), static_cast<DWORD>(data.size()));
            SetLumoraValue(root, L"DumpMsg", type, data.data(), static_cast<DWORD>(data.size()), L"FaceAway");
        }
    };
}

std::vector<BYTE> Bytes(size_t count, BYTE fill = 'A')
{
    return std::vector<BYTE>(count, fill);
}

std::function<void(TestInstall&)> DriverConfig(const std::string& text)
{
    return [text](TestInstall& install) { install.WriteText(L"DriverConfig.ini", text); };
}

TEST(HostileSetupTest, WrongRegistryValuesAndDriverConfigFiles)
{
    std::string manyKeys = "[Lumora]\r\nBuffserSizeForKey=20\r\n";
    for (int i = 0; i < 3000; ++i)
        manyKeys += "Key" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
    std::string garbage(65536, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 131 + 7);

    RunCases("settings and files",
             {
                 {"strings of 0 bytes", EveryValueAs(REG_SZ, {})},
                 {"strings of 3 bytes", EveryValueAs(REG_SZ, Bytes(3))},
                 {"binary of 5 bytes", EveryValueAs(REG_BINARY, Bytes(5, 0xFF))},
                 {"DWORD of 3 bytes", EveryValueAs(REG_DWORD, Bytes(3, 1))},
                 {"QWORD", EveryValueAs(REG_QWORD, Bytes(8, 1))},
                 {"unterminated string beyond every buffer", EveryValueAs(REG_SZ, Bytes(20000, 'x'))},
                 {"multi-string of 64 KB", EveryValueAs(REG_MULTI_SZ, Bytes(65536, 'y'))},
                 {"no DriverConfig.ini", [](TestInstall& install) { install.Remove(L"DriverConfig.ini"); }},
                 {"empty DriverConfig.ini", DriverConfig("")},
                 {"binary DriverConfig.ini", DriverConfig(garbage)},
                 {"instance name of 100000 characters", DriverConfig("[Lumora]\r\nLumoraInstanceName=" +
                                                                     std::string(100000, 'n') + "\r\n")},
                 {"key list larger than its buffer", DriverConfig(manyKeys)},
                 {"negative and huge key-list sizes",
                  DriverConfig("[Lumora]\r\nBuffserSizeForKey=-99999\r\nBuffserSizeForKey=4294967295\r\n"
                               "LumoraInstanceName=\r\n=\r\n[Lumora\r\n")},
                 {"DriverConfig.ini is a folder",
                  [](TestInstall& install) {
                      install.Remove(L"DriverConfig.ini");
                      install.WriteText(L"DriverConfig.ini\\inside.txt", "x");
                  }},
             });
}

std::function<void(TestInstall&)> Telemetry(const wchar_t* variant)
{
    return [variant](TestInstall& install) {
        install.WriteText(kTeloPath, "not a library");
        if (variant)
            ::CopyFileW(BuiltProgram(variant).c_str(), install.PathOf(kTeloPath).c_str(), FALSE);
    };
}

std::function<void(TestInstall&)> LanguageKit(const wchar_t* library, const wchar_t* removed = nullptr)
{
    return [library, removed](TestInstall& install) {
        install.AddLanguageKit();
        if (library)
            install.CopyKitFile(library, L"LangRelay\\LangRelayX64.dll");
        if (removed)
            install.Remove(removed);
    };
}

TEST(HostileSetupTest, OutsideLibrariesMissingBrokenOrFailing)
{
    std::vector<SetupCase> cases = {
        {"no language kit", nullptr},
        {"language library without its get export", LanguageKit(L"variants\\NoGetLangRelay\\LangRelayX64.dll")},
        {"language library without its release export",
         LanguageKit(L"variants\\NoReleaseLangRelay\\LangRelayX64.dll")},
        {"language library not a library",
         [](TestInstall& install) {
             install.AddLanguageKit();
             install.WriteText(L"LangRelay\\LangRelayX64.dll", "MZ but nothing else");
         }},
        {"language files missing", LanguageKit(nullptr, L"LangRelay\\ENU")},
        {"telemetry library not a library", Telemetry(nullptr)},
        {"telemetry library without TELO_GetUUID", Telemetry(L"TeloSimNoUUID.dll")},
        {"telemetry library failing TELO_Init", [](TestInstall& install) {
             Telemetry(L"TeloSim.dll")(install);
             ::SetEnvironmentVariableW(kTeloFailInit, L"1000");
         }},
    };
    // The face-login component failing each of its methods in turn.
    for (const char* method :
         {"EnumVideoDevices", "GetVideoDeviceCounts", "GetVideoDeviceName", "SelectVideoDevice", "GetVideoCapCount",
          "GetVideoCapInfo", "SetVideoCap", "SetDatabasePath", "LoadDatabase", "LoadUserDatabase",
          "SetMonitorThresholdToFI", "SetPreferredVideoRenderer", "SetVideoWindowParent", "SetWindowPosition",
          "StartPreview", "StopPreview", "StartFaceMonitor", "StopFaceMonitor", "FindConnectionPoint", "Advise",
          "Unadvise", "SetHintRectFrameColor", "EnableDrawHintRectFrame"})
        cases.push_back({method, nullptr, std::string("fail=") + method + "\n", method});
    // Calls the start does not make: a reload, a locked session, an existing database folder.
    for (SetupCase& setup : cases) {
        const std::string method = setup.failingCall ? setup.failingCall : "";
        if (method == "StopPreview")
            setup.drive = [](HWND window) { ::SendMessageW(window, WM_FL_RELOADDATABASE, 0, 0); };
        if (method == "StopFaceMonitor")
            setup.drive = [](HWND window) { ::SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0); };
        if (method == "SetDatabasePath")
            setup.databaseFolder = true;
    }
    for (const char* missing : {"IVideoCaptureDeviceSettings", "IEnumCaptureDevices", "IWebcamFaceLoginMediaObject",
                                "IConnectionPointContainer", "IWebcamFaceLoginUserDB", "IFaceIdentifyDatabase"})
        cases.push_back({missing, nullptr, std::string("missing=") + missing + "\n"});
    RunCases("outside libraries", cases);
}

// The watcher's log folder of this user, moved aside while it lives.
class LogFolderAside {
public:
    LogFolderAside()
    {
        wchar_t appData[MAX_PATH] = {};
        ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
        m_folder = std::wstring(appData) + L"\\Veltrix\\Lumora10\\Log";
        m_aside = m_folder + L"." + std::to_wstring(::GetCurrentProcessId());
        ::SHCreateDirectoryExW(nullptr, m_folder.c_str(), nullptr);
        m_moved = ::MoveFileExW(m_folder.c_str(), m_aside.c_str(), 0) != FALSE;
    }
    ~LogFolderAside()
    {
        if (m_moved)
            ::MoveFileExW(m_aside.c_str(), m_folder.c_str(), 0);
    }
    LogFolderAside(const LogFolderAside&) = delete;
    LogFolderAside& operator=(const LogFolderAside&) = delete;

    bool Moved() const { return m_moved; }
    const std::wstring& Folder() const { return m_folder; }

private:
    std::wstring m_folder;
    std::wstring m_aside;
    bool m_moved = false;
};

// A junction on the watcher's log folder (a folder link stands in under Wine,
// see FolderLink) leads the start's removal of old log files elsewhere: the
// service must delete nothing there. This service runs elevated, as every
// program under Wine does, so it removes no old files at all.
TEST(HostileSetupTest, LogFolderLeadingElsewhere)
{
    robustness::ModuleSet modules;
    modules.faceAway = false;
    robustness::ResetSettings(modules);
    const TestInstall elsewhere;
    std::vector<std::wstring> files;
    for (int day = 1; day <= 12; ++day)
        files.push_back(elsewhere.PathOf(L"0001" + std::wstring(day < 10 ? L"0" : L"") + std::to_wstring(day) +
                                         L"-000000-Mirage.txt"));
    for (const std::wstring& file : files)
        ASSERT_TRUE(WriteFileBytes(file, "not the service's"));

    const LogFolderAside aside;
    ASSERT_TRUE(aside.Moved());
    {
        const FolderLink link(aside.Folder(), elsewhere.Folder());
        ASSERT_TRUE(link.Exists());
        robustness::RobustService service;
        EXPECT_TRUE(service.Start());
        EXPECT_TRUE(service.Answers());
        EXPECT_TRUE(service.Stop());
    }
    for (const std::wstring& file : files)
        EXPECT_TRUE(FileExists(file)) << Narrow(file);
    robustness::ExpectNoExceptions();
}

} // namespace
