// The module window's events: session lock, unlock and console changes, the
// commands of other programs, the turn-off command through the host frame,
// and capture-device removal broadcasts, including malformed ones.
#include "FaceAwayFixture.h"

#include "common/RegistryPaths.h"
#include "framework/Registry.h"
#include "host/LumoraFrame.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <dbt.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;
using namespace faceawaytest;

namespace {

// The lock handler's opening trace line; counting it shows whether the disconnect that follows the
// lock ran the lock path a second time.
const std::string kLockTrace = "CFaceAwayModule::OnSessionLock Begin";

// Sends a session change straight to the module window through the fixture's synchronous Send,
// with the event code as wParam and no lParam.
class FaceAwayEventsTest : public FaceAwayTest {
protected:
    void Session(WPARAM code) { Send(WM_WTSSESSION_CHANGE, code); }
};

// The router maps both a lock and a console disconnect to the same handler, so the second event
// arrives while the session is already locked and must not stop the monitor again. The preview
// stays up throughout, and both states of m_bSessionLock are traced.
TEST_F(FaceAwayEventsTest, LockThenDisconnectStopsMonitoringOnce)
{
    Start();
    Session(WTS_SESSION_LOCK);
    Session(WTS_CONSOLE_DISCONNECT);
    EXPECT_TRUE(Module().IsSessionLocked());
    EXPECT_EQ(Calls("StopFaceMonitor("), std::vector<std::string>{"StopFaceMonitor() = 0x00000000"});
    EXPECT_TRUE(Calls("StopPreview(").empty()) << "the preview keeps running";
    EXPECT_EQ(CountTraced(kLockTrace), 1u);
    EXPECT_TRUE(Traced("m_bSessionLock: 0"));
    EXPECT_TRUE(Traced("m_bSessionLock: 1"));
}

TEST_F(FaceAwayEventsTest, LockHidesARunningCountdown)
{
    // A detect time of 1000 in HKLM lets the two delivered events put the countdown on screen, as
    // asserted below.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 1000);
    // Holds the camera application's named mutex for the rest of the test, so the module finds
    // that application running.
    CameraAppRunning camera;
    Start("tick=10\nstep=1000\ntimeline=-\n");
    ASSERT_TRUE(Deliver(2));
    ASSERT_TRUE(CountDownVisible());
    Session(WTS_SESSION_LOCK);
    EXPECT_FALSE(CountDownVisible());
    // TimerWasRunning also kills the timer, so false here means the lock had already stopped the
    // countdown timer.
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_COUNTDOWN));
    // No lock, suspend or screen-off was recorded: the lock cancelled the countdown instead of
    // letting it finish.
    EXPECT_TRUE(m_lock.actions.empty());
}

TEST_F(FaceAwayEventsTest, UnlockRestartsMonitoringOnlyOnceTheCameraApplicationRuns)
{
    Start("tick=10\nstep=1000\ntimeline=-\n");
    ASSERT_TRUE(Deliver(1));
    Session(WTS_SESSION_LOCK);
    Session(WTS_SESSION_UNLOCK);
    // Two wait ticks without the camera application's mutex each trace False and leave the session
    // locked. Monitoring stays at the one start made by Start.
    Tick(IDT_TIMER_UNLOCKWAIT, 2);
    EXPECT_EQ(CountTraced("IsGraphRunningInOtherSession == False"), 2u);
    EXPECT_TRUE(Module().IsSessionLocked());
    EXPECT_EQ(Calls("StartFaceMonitor(").size(), 1u);

    // From here the mutex exists, so the next wait tick finds the camera application running.
    CameraAppRunning camera;
    Tick(IDT_TIMER_UNLOCKWAIT);
    EXPECT_TRUE(Traced("IsGraphRunningInOtherSession == True"));
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_UNLOCKWAIT));
    EXPECT_FALSE(Module().IsSessionLocked());
    EXPECT_EQ(Countdown().MonitorState(), 0);
    EXPECT_EQ(Countdown().AwayStart(), 0);
    // The restart is in mode 0 with the user's identity, for example StartFaceMonitor(1000, 0,
    // "user", "sam") as built by MonitorCall.
    EXPECT_EQ(Calls("StartFaceMonitor(").back(), MonitorCall(0, true));
    EXPECT_EQ(Calls("StartFaceMonitor(").size(), 2u);
}

TEST_F(FaceAwayEventsTest, UnlockWhileTheLockIsNotAllowedOnlyResetsTheState)
{
    // The script turns the lock off for this session, so unlock must only clear state and never
    // restart monitoring.
    Start("allow=0\n");
    // A locked session with a countdown shown for the absence before it.
    CameraAppRunning camera;
    // Two checks without a face, exactly the detect time apart, start the countdown asserted
    // below.
    Countdown().CheckFaceAwayStatus(10000, 0);
    Countdown().CheckFaceAwayStatus(10000 + Countdown().Settings().nDetectTime, 0);
    ASSERT_TRUE(Countdown().IsCountingDown());
    Session(WTS_SESSION_LOCK);
    ASSERT_TRUE(Module().IsSessionLocked());
    const size_t monitorCalls = Calls("StartFaceMonitor(").size();
    Session(WTS_SESSION_UNLOCK);
    // KillTimer succeeds only if the unlock set the wait timer. Killing it leaves the manual tick
    // below as its only firing.
    ASSERT_TRUE(::KillTimer(ModuleWindow(), IDT_TIMER_UNLOCKWAIT)) << "unlock sets the wait timer";
    Tick(IDT_TIMER_UNLOCKWAIT);
    EXPECT_FALSE(Module().IsSessionLocked());
    EXPECT_FALSE(Countdown().IsCountingDown());
    EXPECT_EQ(Calls("StartFaceMonitor(").size(), monitorCalls);
    EXPECT_FALSE(Traced("IsGraphRunningInOtherSession == True"));
}

TEST_F(FaceAwayEventsTest, ConsoleConnectRestartsMonitoringAndRunsAPendingReload)
{
    Start();
    // The disconnect marks the session locked, like a lock, so the connect below has something to
    // undo.
    Session(WTS_CONSOLE_DISCONNECT);
    // A reload asked for while a countdown was on screen waits for it.
    Countdown().ShowWindow(TRUE);
    Send(WM_FL_RELOADDATABASE);
    Countdown().ShowWindow(FALSE);
    ASSERT_TRUE(Module().IsReloadPending());
    Session(WTS_CONSOLE_CONNECT);
    EXPECT_FALSE(Module().IsSessionLocked());
    EXPECT_FALSE(Module().IsReloadPending());
    // The first test shows that a lock or disconnect leaves the preview alone, so this single stop
    // comes from the pending reload being run.
    EXPECT_EQ(Calls("StopPreview(").size(), 1u);
    EXPECT_TRUE(Traced("WTS_CONSOLE_CONNECT occurred."));
}

TEST_F(FaceAwayEventsTest, EndOfSessionStopsThePreview)
{
    Start();
    // wParam FALSE means the session is not actually ending, yet the preview is still stopped.
    Send(WM_ENDSESSION, FALSE);
    EXPECT_EQ(Calls("StopPreview(").size(), 1u);
    EXPECT_TRUE(Traced("WM_ENDSESSION occurred."));
}

// One row: whether the lock is allowed, the lock mechanism set beforehand, the expected answer to
// WM_FL_CHANGETOLOCKMODE and the mechanism expected afterwards.
struct LockModeCase {
    BOOL enabled;
    int mechanism;
    LRESULT result;
    int after;
};

TEST_F(FaceAwayEventsTest, ChangeToLockModeAnswersWhetherItChangedAnything)
{
    Start();
    // Allowed with mechanism 2: it switches to 0 and answers 1. Allowed and already 0: it answers
    // 0. Not allowed with 3: nothing changes and it answers 0. Only the first row traces, hence
    // the count of 1 below.
    const LockModeCase cases[] = {
        {TRUE, 2, 1, 0},
        {TRUE, 0, 0, 0},
        {FALSE, 3, 0, 3},
    };
    for (const LockModeCase& c : cases) {
        FaceLogin().SetLockAllowed(c.enabled);
        FaceAwaySettings settings = Countdown().Settings();
        settings.nLockMechanism = c.mechanism;
        Countdown().SetSettings(settings);
        EXPECT_EQ(Send(WM_FL_CHANGETOLOCKMODE), c.result) << c.enabled << " " << c.mechanism;
        EXPECT_EQ(Countdown().Settings().nLockMechanism, c.after);
    }
    EXPECT_EQ(CountTraced("Change to LOCK mode."), 1u);
}

TEST_F(FaceAwayEventsTest, ReloadSettingsOnlyWhileTheLockIsAllowed)
{
    Start();
    // A lock mechanism of 3 in HKCU is ignored while the lock is disallowed and picked up once it
    // is allowed; only the applied reload traces.
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayLockMechanism", 3);
    FaceLogin().SetLockAllowed(FALSE);
    Send(WM_FL_RELOADSETTINGS);
    EXPECT_EQ(Countdown().Settings().nLockMechanism, 0);
    FaceLogin().SetLockAllowed(TRUE);
    Send(WM_FL_RELOADSETTINGS);
    EXPECT_EQ(Countdown().Settings().nLockMechanism, 3);
    EXPECT_EQ(CountTraced("Reload settings."), 1u);
}

TEST_F(FaceAwayEventsTest, ReloadDatabaseRestartsMonitoringFromScratch)
{
    Start("tick=10\nstep=1000\ntimeline=-\n");
    ASSERT_TRUE(Deliver(2));
    Send(WM_FL_RELOADDATABASE);
    EXPECT_EQ(Countdown().MonitorState(), 0);
    EXPECT_EQ(Countdown().AwayStart(), 0);
    // After a reload the simulator should see the preview stop, the sink unadvised under cookie 1,
    // re-advised as cookie 2, and the preview start again, in that order. Only the last four
    // matching log lines are compared, so earlier starts from Start do not count.
    const std::vector<std::string> order = {"StopPreview() = 0x00000000", "Unadvise(1) = 0x00000000",
                                            "Advise(2) = 0x00000000", "StartPreview() = 0x00000000"};
    std::vector<std::string> seen;
    for (const std::string& line : m_sim->Log()) {
        if (std::find(order.begin(), order.end(), line) != order.end())
            seen.push_back(line);
    }
    EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()), order);
}

TEST_F(FaceAwayEventsTest, CopyDataOtherThanTheTurnOffCodeDoesNothing)
{
    Start();
    SetLumoraDword(HKEY_CURRENT_USER, L"EnableFaceAway", 1);
    // A separate peer process sends WM_COPYDATA to the LMR10_FaceAway window with codes other than
    // the turn-off command's and must exit 0. The window must survive, have no WM_CLOSE queued,
    // and leave the HKCU preference at 1.
    const std::wstring peer = BuiltProgram(L"lumora_peer.exe");
    for (const wchar_t* arguments : {L"copydata LMR10_FaceAway 3005 empty", L"copydata LMR10_FaceAway 13006 text:x"})
        EXPECT_EQ(RunToExit(peer, arguments), 0u);
    EXPECT_TRUE(::IsWindow(ModuleWindow()));
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, ModuleWindow(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    DWORD value = 0;
    fw::QueryRegDword(fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath).get(), L"EnableFaceAway", value);
    EXPECT_EQ(value, 1u);
}

// The module on its executor under the real frame, as the service runs it.
RecordingLockActions g_frameLock;
// The factory the frame calls for each module: it builds only the face-away module, wired to the
// global recorder, and returns null for every other id.
CModuleBase* CreateFaceAwayOnly(DWORD id, const ModuleContext&)
{
    return id == MODULE_ID_FACEAWAY ? new TestFaceAwayModule(&g_frameLock, nullptr) : nullptr;
}

// The disabled-marker file inside the face-login data folder under the common documents folder,
// built the same way as the fixture's database paths.
std::wstring MarkerPath()
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, FALSE);
    return std::wstring(path) + L"\\" + kFaceLoginDataFolder + kFaceAwayDisabledMarkerFile;
}

TEST_F(FaceAwayEventsTest, TurnOffCommandWritesTheSettingAndMarkerAndEndsTheModule)
{
    // The simulator session is created here rather than by Start, because the frame builds the
    // module itself.
    m_sim = std::make_unique<FaceLoginSimSession>("requirefiles=0\n");
    SetLumoraDword(HKEY_CURRENT_USER, L"EnableFaceAway", 1);
    ASSERT_TRUE(RegisterFrameClass());
    auto* frame = new CLumoraFrame(&CreateFaceAwayOnly);
    ASSERT_TRUE(frame->Create());
    const HWND frameWindow = frame->GetSafeHwnd();
    // The module window appears only after the frame's executor has created the module, so this
    // waits for it within this process.
    ASSERT_NE(WaitForWindow(L"LMR10_FaceAway", L"LMR FaceAway", ::GetCurrentProcessId()), nullptr);

    // Asks the frame about the module by sending WM_COPYDATA with dwData set to the module id. The
    // test expects TRUE while the module lives and FALSE once it has ended.
    const auto notify = [frameWindow] {
        COPYDATASTRUCT data = {MODULE_ID_FACEAWAY, 0, nullptr};
        return ::SendMessageW(frameWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    EXPECT_EQ(notify(), TRUE);

    const std::wstring peer = BuiltProgram(L"lumora_peer.exe");
    EXPECT_EQ(RunToExit(peer, L"copydata LMR10_FaceAway 3006 empty"), 0u);
    // The turn-off ends the module asynchronously, so the test pumps messages for up to 10000
    // until the frame stops answering TRUE.
    EXPECT_TRUE(PumpUntil([&] { return notify() == FALSE; }, 10000)) << "the module did not end";
    EXPECT_EQ(::FindWindowW(L"LMR10_FaceAway", nullptr), nullptr);

    DWORD value = 1;
    fw::QueryRegDword(fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath).get(), L"EnableFaceAway", value);
    EXPECT_EQ(value, 0u);
    EXPECT_NE(::GetFileAttributesW(MarkerPath().c_str()), INVALID_FILE_ATTRIBUTES);
    // Turning the feature off must not lock, suspend or turn off the screen.
    EXPECT_TRUE(g_frameLock.actions.empty());

    ::SendMessageW(frameWindow, WM_CLOSE, 0, 0);
    // Closing the frame destroys its window synchronously, which leaves nothing behind for later
    // tests.
    EXPECT_FALSE(::IsWindow(frameWindow));
}

TEST_F(FaceAwayEventsTest, TurnOffCommandIsRefusedWhileAPolicyKeepsTheLockOn)
{
    // With the policy value set, the disable command below must be refused.
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"EnableFaceAway", 1);
    Start();
    COPYDATASTRUCT disable = {FL_COPYDATA_DISABLEFACEAWAY, 0, nullptr};
    // The disable code is sent in-process straight to the module window, bypassing the frame.
    Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&disable));
    EXPECT_TRUE(Traced("Disable command refused: the smart lock is managed by policy."));
    // The window must still exist after 500 of pumping.
    EXPECT_FALSE(PumpUntil([this] { return !::IsWindow(ModuleWindow()); }, 500)) << "the module ended";
    // The value is preset to 7 so that any value actually written shows in the failure message.
    // The query itself must fail, meaning no HKCU preference exists.
    DWORD value = 7;
    EXPECT_NE(fw::QueryRegDword(fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath).get(), L"EnableFaceAway", value),
              ERROR_SUCCESS)
        << "a preference was written: " << value;
}

// A device-interface broadcast placed so that its last byte is the last
// readable one: a read past dbch_size faults.
class GuardedBroadcast {
public:
    // Commits two pages and makes the second inaccessible. The bytes are then copied to the end of
    // the first page, so any read past them faults at once. This requires bytes.size() to be no
    // more than one page.
    explicit GuardedBroadcast(const std::vector<BYTE>& bytes)
    {
        SYSTEM_INFO info = {};
        ::GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<BYTE*>(::VirtualAlloc(nullptr, 2 * m_page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        ::VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
        m_data = m_base + m_page - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    // MEM_RELEASE with size 0 frees the whole two-page reservation made by the constructor.
    ~GuardedBroadcast() { ::VirtualFree(m_base, 0, MEM_RELEASE); }
    // Copying is deleted: two copies would free the same pages twice.
    GuardedBroadcast(const GuardedBroadcast&) = delete;
    GuardedBroadcast& operator=(const GuardedBroadcast&) = delete;
    LPARAM Param() const { return reinterpret_cast<LPARAM>(m_data); }

private:
    DWORD m_page = 0;
    BYTE* m_base = nullptr;
    BYTE* m_data = nullptr;
};

// dbch_size = size; the name is copied without its terminator when terminate is false.
std::vector<BYTE> DeviceBroadcast(const std::wstring& name, const GUID& category, DWORD deviceType, bool terminate,
                                  DWORD size = 0)
{
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The buffer is the header up to dbcc_name plus the name, with one more wchar_t if terminated.
    // For L"\\\\?\\camera", which is 10 characters, that is 28 + 11 × 2 = 50 bytes.
    std::vector<BYTE> bytes(nameOffset + (name.size() + (terminate ? 1 : 0)) * sizeof(wchar_t));
    auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    // A size of 0 means the real buffer length. A nonzero size lets a test claim a different
    // dbch_size than the bytes present.
    header->dbcc_size = size ? size : static_cast<DWORD>(bytes.size());
    header->dbcc_devicetype = deviceType;
    header->dbcc_classguid = category;
    // Only the characters are copied. When terminate is set, the terminator is the
    // zero-initialized last wchar_t of the vector.
    std::memcpy(bytes.data() + nameOffset, name.c_str(), name.size() * sizeof(wchar_t));
    return bytes;
}

TEST_F(FaceAwayEventsTest, CaptureDeviceRemovalOnlyTraces)
{
    const std::wstring device = L"\\\\?\\USB#VID_0001&PID_0002#CAM#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    // The stored path differs from the broadcast path only in letter case, yet the removal is
    // still recognised as the current device.
    SetLumoraString(HKEY_CURRENT_USER, L"CaptureDevicePath", L"\\\\?\\usb#vid_0001&pid_0002#cam#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL");
    Start();
    // A simulator log of unchanged length shows that the removal made no call to the component.
    const size_t logLines = m_sim->Log().size();
    const GuardedBroadcast broadcast(DeviceBroadcast(device, kCaptureCategory, DBT_DEVTYP_DEVICEINTERFACE, true));
    EXPECT_EQ(Send(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, broadcast.Param()), 0);
    EXPECT_TRUE(Traced("Lost device path: " + Narrow(device)));
    EXPECT_TRUE(Traced("Current capture device lost."));
    EXPECT_EQ(m_sim->Log().size(), logLines) << "monitoring goes on untouched";
}

TEST_F(FaceAwayEventsTest, MalformedOrOtherDeviceBroadcastsAreNotRead)
{
    Start();
    const std::wstring name = L"\\\\?\\camera";
    // An arbitrary class GUID that is not the capture category.
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A header that claims no more than itself.
    std::vector<BYTE> headerOnly = DeviceBroadcast(name, kCaptureCategory, DBT_DEVTYP_DEVICEINTERFACE, true,
                                                   sizeof(DEV_BROADCAST_HDR));
    // Trimmed to the bare header so the guard page starts right after it. Reading dbcc_classguid
    // or the name would fault.
    headerOnly.resize(sizeof(DEV_BROADCAST_HDR));
    struct Case {
        const char* name;
        WPARAM event;
        std::vector<BYTE> bytes;
    };
    // Each row must be rejected without a read past its claimed size. The rows are: an
    // unterminated name, a header-only size, a different class, a different device type, and an
    // arrival instead of a removal.
    const Case cases[] = {
        {"name without its terminator", DBT_DEVICEREMOVECOMPLETE,
         DeviceBroadcast(name, kCaptureCategory, DBT_DEVTYP_DEVICEINTERFACE, false)},
        {"size says header only", DBT_DEVICEREMOVECOMPLETE, headerOnly},
        {"another class", DBT_DEVICEREMOVECOMPLETE, DeviceBroadcast(name, other, DBT_DEVTYP_DEVICEINTERFACE, true)},
        {"another device type", DBT_DEVICEREMOVECOMPLETE,
         DeviceBroadcast(name, kCaptureCategory, DBT_DEVTYP_HANDLE, true)},
        {"arrival", DBT_DEVICEARRIVAL, DeviceBroadcast(name, kCaptureCategory, DBT_DEVTYP_DEVICEINTERFACE, true)},
    };
    for (const Case& c : cases) {
        const GuardedBroadcast broadcast(c.bytes);
        EXPECT_EQ(Send(WM_DEVICECHANGE, c.event, broadcast.Param()), 0) << c.name;
    }
    // A removal with a null lParam must also return 0 without being read.
    EXPECT_EQ(Send(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0), 0);
    // None of the broadcasts above may reach the removal trace.
    for (const std::string& line : Traces())
        EXPECT_EQ(line.find("Lost device path"), std::string::npos) << line;
}

} // namespace
