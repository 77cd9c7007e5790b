// The module's start-up and reload against the face-login simulator: the
// databases in their folders, the settings from the component and the
// registry, remote sessions, the speed-up start of the camera application,
// and how Run ends whenever Abort comes.
#include "FaceAwayFixture.h"
#include "tests/support/MessageFilterRecorder.h"

#include "host/ModuleExecutor.h"
#include "tests/support/CameraSim.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
using namespace faceawaytest;

namespace {

// Adds nothing to FaceAwayTest. It gives these tests their own suite name and reuses the fixture's
// Start, Stop, simulator log and trace helpers.
class FaceAwaySetupTest : public FaceAwayTest {};

// Without its component the lock cannot work: an error in the Event Log says
// why, once; the window and its events still start.
TEST_F(FaceAwaySetupTest, AComponentThatCannotBeCreatedIsAnErrorInTheEventLog)
{
    // Each case sets the component's registration and the simulator script, then lists the Event
    // Log entries one start must produce. A working component logs none. An unregistered class
    // logs 0x80040154, the class-not-registered code. A refused IFaceIdentifyDatabase logs
    // 0x80004002, the no-interface code.
    const struct {
        const char* name;
        bool registered;
        const char* script;
        std::vector<LoggedEvent> events;
    } cases[] = {
        {"working", true, "", {}},
        {"not registered", false, "", {{EVENTLOG_ERROR_TYPE, kEventFaceLoginNotRegistered, {L"0x80040154"}}}},
        {"an interface refused", true, "missing=IFaceIdentifyDatabase\n",
         {{EVENTLOG_ERROR_TYPE, kEventFaceLoginFailed, {L"0x80004002"}}}},
    };
    // Registration is changed before Start because the component is created during start-up. Stop
    // ends the module before the next case changes the registration again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unregistering here also affects the cases that follow. That is why the "working" case
        // registers explicitly rather than relying on an earlier state.
        ASSERT_TRUE(c.registered ? RegisterFaceLoginSim() : UnregisterFaceLoginSim());
        Start(c.script);
        EXPECT_EQ(m_events.log->Take(), c.events);
        Stop();
    }
}

TEST_F(FaceAwaySetupTest, StartsTheComponentInOrderAndMonitorsWhenAllowed)
{
    // With true, the database folder and its files exist, so the loads succeed under
    // requirefiles=1. The false and absent variants further down show what breaks without them.
    CreateFaceLoginData(true);
    Start("requirefiles=1\n");
    const HWND window = ModuleWindow();
    // One 64-character buffer serves both the class name and the title. Each Get call overwrites
    // it from the start.
    wchar_t text[64] = {};
    ::GetClassNameW(window, text, 64);
    EXPECT_STREQ(text, L"LMR10_FaceAway");
    ::GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"LMR FaceAway");
    EXPECT_FALSE(::IsWindowVisible(window));
    // A hidden tool window has no taskbar button, although the module still needs it to receive
    // messages.
    EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);

    // Other programs find the countdown window by its title alone. The lookup must land on the
    // module's own countdown window.
    EXPECT_EQ(::FindWindowW(nullptr, L"LMR10_FaceAwayCountDownDlg"), CountDownWindow());
    EXPECT_FALSE(CountDownVisible());
    RECT rect = {};
    ::GetWindowRect(CountDownWindow(), &rect);
    // The window sits 100 pixels from the top and is 311 pixels wide, the same width as kWidth in
    // the window tests.
    EXPECT_EQ(rect.top, 100);
    EXPECT_EQ(rect.right - rect.left, 311);

    // The calls the module must make, in this order. SetDatabasePath receives FaceDatabasePath cut
    // at its last backslash, which is the folder holding the face database.
    const std::vector<std::string> expected = {
        "SetPreferredVideoRenderer(0) = 0x00000000",
        "SetVideoWindowParent(window) = 0x00000000",
        "SetWindowPosition(20, 62, 271, 204) = 0x00000000",
        "LoadDatabase(\"" + Narrow(FaceDatabasePath()) + "\") = 0x00000000",
        "LoadUserDatabase(\"" + Narrow(UserDatabasePath()) + "\") = 0x00000000",
        "SetDatabasePath(\"" + Narrow(FaceDatabasePath().substr(0, FaceDatabasePath().rfind(L'\\'))) +
            "\") = 0x00000000",
        "get_AllowFaceLogout() = 0x00000000",
        "SelectVideoDevice(0) = 0x00000000",
        "SetVideoCap(1, 333333) = 0x00000000",
        "Advise(1) = 0x00000000",
        "StartPreview() = 0x00000000",
        MonitorCall(0, true),
        "get_MoniterThreshold() = 0x00000000",
        "SetMonitorThresholdToFI(0.5) = 0x00000000",
    };
    // Only log lines equal to an expected call are kept. Other calls may appear anywhere in the
    // log, but the expected ones must occur in exactly this order and count. A call made twice
    // shows up twice and fails the comparison.
    std::vector<std::string> seen;
    for (const std::string& line : m_sim->Log()) {
        for (const std::string& call : expected) {
            if (line == call)
                seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(FaceLogin().IsLockAllowed());
    EXPECT_TRUE(Countdown().HasTelemetry());
    // Once the databases load and monitoring starts, the speed-up timer stays off. In the failure
    // cases below it is expected to be running.
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_SPEEDUP));
    EXPECT_TRUE(Traced("Monitor threshold: 0.500000"));
}

TEST_F(FaceAwaySetupTest, OnAScreenOfAnotherDpiThePictureMovesWithTheCountdownWindow)
{
    Start();
    RECT suggested = {200, 150, 200 + 467, 150 + 600};
    ::SendMessageW(CountDownWindow(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    // The video position scales by 144/96 = 1.5 from 20, 62, 271, 204 to 30, 93, 406.5 and 306.
    // The 406.5 comes out as 407.
    EXPECT_EQ(Calls("SetWindowPosition(").back(), "SetWindowPosition(30, 93, 407, 306) = 0x00000000");
}

TEST_F(FaceAwaySetupTest, OnlyItsWindowAdmitsTheCommandsOfLowerIntegrityPrograms)
{
    // Wine runs every program as an administrator, so the module sets the filter.
    const testsupport::MessageFilterRecorder filters;
    // The recorder must be listening before Start, because the filter is set during the module's
    // start-up.
    ASSERT_TRUE(filters.IsRecording());
    CreateFaceLoginData(true);
    Start("requirefiles=1\n");
    using Call = testsupport::MessageFilterRecorder::Call;
    // There must be exactly two filter calls, both on the module window: one for the reload
    // message and one for WM_COPYDATA. No other message is opened.
    EXPECT_EQ(filters.Calls(), (std::vector<Call>{{ModuleWindow(), WM_FL_RELOADDATABASE, MSGFLT_ALLOW},
                                                  {ModuleWindow(), WM_COPYDATA, MSGFLT_ALLOW}}));
    EXPECT_TRUE(Traced("[CFaceAwayModule] CFaceAwayModule::InitInstance, ChangeWindowMessageFilter with "
                       "WM_FL_RELOADDATABASE Success\n"));
    EXPECT_TRUE(Traced("[CFaceAwayModule] CFaceAwayModule::InitInstance, ChangeWindowMessageFilter with "
                       "WM_COPYDATA Success\n"));
}

TEST_F(FaceAwaySetupTest, MissingDatabasesInAnExistingFolderDisableTheLockButKeepTelemetry)
{
    CreateFaceLoginData(false);
    Start("requirefiles=1\n");
    EXPECT_TRUE(Traced("Fail to load database " + Narrow(FaceDatabasePath()) + " 0x80070002\n"));
    EXPECT_TRUE(Traced("Fail to load user database " + Narrow(UserDatabasePath()) + " 0x80070002\n"));
    EXPECT_TRUE(Traced("Faceaway was disabled\n"));
    // SetDatabasePath is still called once even though both loads fail. The lock is then disabled,
    // so the allow query and the preview never happen.
    EXPECT_EQ(Calls("SetDatabasePath(").size(), 1u);
    EXPECT_TRUE(Calls("get_AllowFaceLogout(").empty());
    EXPECT_TRUE(Calls("StartPreview(").empty());
    EXPECT_FALSE(FaceLogin().IsLockAllowed());
    EXPECT_TRUE(Countdown().HasTelemetry()) << "the reload returned SetDatabasePath's success";
    EXPECT_TRUE(TimerWasRunning(IDT_TIMER_SPEEDUP));
}

TEST_F(FaceAwaySetupTest, MissingDatabaseFolderFailsTheFirstReloadWithoutTelemetry)
{
    Start("requirefiles=1\n");
    // Without the folder the reload stops before SetDatabasePath is called. 0x80070002 is the
    // file-not-found code as an HRESULT.
    EXPECT_TRUE(Calls("SetDatabasePath(").empty());
    EXPECT_TRUE(Traced("Fail to ReloadDataBase, Failed with return code: 0x80070002"));
    EXPECT_FALSE(Countdown().HasTelemetry());
    EXPECT_TRUE(TimerWasRunning(IDT_TIMER_SPEEDUP));
}

TEST_F(FaceAwaySetupTest, RemoteSessionStartsThePreviewButNotMonitoring)
{
    // The flag must be set before Start, because the session kind decides during start-up whether
    // monitoring begins.
    m_bRemote = true;
    Start();
    EXPECT_EQ(Calls("StartPreview(").size(), 1u);
    EXPECT_TRUE(Calls("StartFaceMonitor(").empty());
    EXPECT_TRUE(Calls("EnableDrawHintRectFrame(").empty());
    EXPECT_TRUE(FaceLogin().IsLockAllowed());
}

// A registry setup for one case: each entry writes a DWORD under its root. The three ints are the
// settings the module must end with when the component reports a countdown of 20000, detect 10000
// and lock 2.
struct SettingsCase {
    const char* name;
    std::vector<std::pair<HKEY, std::pair<const wchar_t*, DWORD>>> values;
    int countDown;
    int detect;
    int mechanism;
};

TEST_F(FaceAwaySetupTest, RegistryOverridesTheComponentsSettings)
{
    const HKEY machine = HKEY_LOCAL_MACHINE;
    const HKEY user = HKEY_CURRENT_USER;
    // The times are read only from the machine key, and 0 there leaves the component's values. The
    // mechanism is read from the per-user key: 0 and 3 are taken, while 7 falls back to the
    // component's 2.
    const SettingsCase cases[] = {
        {"component only", {}, 20000, 10000, 2},
        {"times from the machine key", {{machine, {L"FaceAwayWndCountDownTime", 5000}}, {machine, {L"FaceAwayDetectTime", 3000}}},
         5000, 3000, 2},
        {"per-user times are not read", {{user, {L"FaceAwayWndCountDownTime", 7000}}}, 20000, 10000, 2},
        {"zero keeps the times", {{machine, {L"FaceAwayWndCountDownTime", 0}}, {machine, {L"FaceAwayDetectTime", 0}}},
         20000, 10000, 2},
        {"mechanism 7 keeps the component's", {{user, {L"FaceAwayLockMechanism", 7}}}, 20000, 10000, 2},
        {"mechanism 0 forces the workstation lock", {{user, {L"FaceAwayLockMechanism", 0}}}, 20000, 10000, 0},
        {"mechanism 3", {{user, {L"FaceAwayLockMechanism", 3}}}, 20000, 10000, 3},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stop comes first so that the registry is reset and written while no module runs. The
        // next Start then reads the new values.
        Stop();
        ResetLumoraRegistry();
        for (const auto& [root, value] : c.values)
            SetLumoraDword(root, value.first, value.second);
        Start("countdown=20000\ndetect=10000\nlock=2\n");
        EXPECT_EQ(Countdown().Settings().nCountDownTime, c.countDown);
        EXPECT_EQ(Countdown().Settings().nDetectTime, c.detect);
        EXPECT_EQ(Countdown().Settings().nLockMechanism, c.mechanism);
    }
    // These trace checks run once after the loop. The component's times are the result in most of
    // the cases.
    EXPECT_TRUE(Traced("FaceAwayWndCountDownTime: 20000"));
    EXPECT_TRUE(Traced("FaceAwayDetectTime: 10000"));
}

TEST_F(FaceAwaySetupTest, SpeedUpTimerStartsTheCameraApplicationFromTheInstallFolder)
{
    CameraSim camera;
    // BuiltProgram(L"") ends in a backslash. It is removed so that InstallPath holds a plain
    // folder, which the module joins with InstallApp.
    std::wstring folder = BuiltProgram(L"");
    folder.pop_back();
    SetLumoraString(HKEY_LOCAL_MACHINE, L"InstallPath", folder);
    SetLumoraString(HKEY_LOCAL_MACHINE, L"InstallApp", L"Lumora10.exe");
    // With allow=0 the speed-up timer is running, as the assertion checks. Tick then fires it
    // directly instead of waiting for its period.
    Start("allow=0\n");
    ASSERT_TRUE(TimerWasRunning(IDT_TIMER_SPEEDUP));

    Tick(IDT_TIMER_SPEEDUP);
    // Once ready it is one of those the simulator's owner ends when it goes.
    ASSERT_TRUE(camera.WaitForEvent("ready"));
    const std::vector<CameraLogEntry> log = camera.Log();
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(log.front().fields.empty());
    // The first field of the simulator's first log entry is the command line it was started with.
    const std::string& commandLine = log.front().fields.front();
    EXPECT_NE(commandLine.find("Lumora10.exe"), std::string::npos) << commandLine;
    // "/d speedup" is 10 characters long, so the check requires the command line to end with
    // exactly that argument.
    EXPECT_EQ(commandLine.substr(commandLine.size() - 10), "/d speedup") << commandLine;
    EXPECT_TRUE(Traced("SpeedUp run."));
}

TEST_F(FaceAwaySetupTest, SpeedUpGivesUpWithoutBothValuesOrTheFile)
{
    CameraSim camera;
    std::wstring folder = BuiltProgram(L"");
    folder.pop_back();
    // Each case leaves out one requirement: the folder, the program name, or an existing program
    // file.
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> cases = {
        {nullptr, L"Lumora10.exe"},
        {folder.c_str(), nullptr},
        {folder.c_str(), L"NoSuchProgram.exe"},
    };
    // The module is never started here; LaunchCameraApp is called on it directly once per registry
    // setup.
    const TestFaceAwayModule module(&m_lock, &m_signals);
    for (const auto& [path, app] : cases) {
        ResetLumoraRegistry();
        if (path)
            SetLumoraString(HKEY_LOCAL_MACHINE, L"InstallPath", path);
        if (app)
            SetLumoraString(HKEY_LOCAL_MACHINE, L"InstallApp", app);
        module.LaunchCameraApp(L"/d speedup");
    }
    EXPECT_TRUE(camera.Log().empty());
    // A missing program file is skipped without tracing an open failure.
    EXPECT_FALSE(Traced("[FaceAway] Failed to open " + Narrow(folder) + "\\NoSuchProgram.exe\n"));
}

// Abort from the main thread may come at any point of Run, also before the
// module window exists; Run must end all the same, or the host waits forever.
TEST_F(FaceAwaySetupTest, RunEndsWhenAbortComesBeforeTheWindowExists)
{
    m_sim = std::make_unique<FaceLoginSimSession>("requirefiles=0\n");
    auto module = std::make_unique<TestFaceAwayModule>(&m_lock, &m_signals);
    // Abort comes before Run has even started on its thread, so Run must notice it from its very
    // first steps.
    module->Abort();
    const fw::UniqueHandle run(::CreateThread(
        nullptr, 0, [](void* param) -> DWORD { return static_cast<CFaceAwayModule*>(param)->Run(); }, module.get(), 0,
        nullptr));
    ASSERT_TRUE(run);
    // Gives Run 20 seconds. A timeout means Run hung after the early Abort.
    ASSERT_TRUE(WaitPumping(run.get(), 20000)) << "Run did not end after an early Abort";
    // No module window was ever created.
    EXPECT_EQ(module->WindowHandle(), nullptr);
    EXPECT_EQ(m_sim->Log().back(), "Destroyed") << "the component is released inside Run";
}

TEST_F(FaceAwaySetupTest, ExecutorStopsTheModuleBeforeAndAfterItsWindowExists)
{
    m_sim = std::make_unique<FaceLoginSimSession>("requirefiles=0\n");
    // The first pass stops the executor right after Start, possibly before the window exists. The
    // second pass waits until the window is there.
    for (const bool waitForWindow : {false, true}) {
        auto executor = std::make_unique<CModuleExecutor>();
        // Start receives a raw pointer and nothing in this test deletes it, so the executor owns
        // the module.
        executor->Start(new TestFaceAwayModule(&m_lock, &m_signals));
        if (waitForWindow) {
            ASSERT_NE(WaitForWindow(L"LMR10_FaceAway", L"LMR FaceAway", ::GetCurrentProcessId()), nullptr);
        }
        executor.reset(); // Abort, then a join without a time limit
        // After the executor is gone, no window of that class is left in the process.
        EXPECT_EQ(::FindWindowW(L"LMR10_FaceAway", nullptr), nullptr);
    }
}

} // namespace
