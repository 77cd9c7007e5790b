// The face-away module's parts each on their own: the countdown against a
// recorded monitor, the window router against recorded events, the
// face-login session against the simulator with a sink of the test's own.
#include "FaceAwayFixture.h"

#include "common/Messages.h"
#include "tests/support/Windows.h"

#include <dbt.h>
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

// Records each call as text: "policy N", or "hint" followed by both flags as digits, so "hint 10"
// means enabled with no face.
class RecordingMonitor final : public IFaceMonitorControl {
public:
    HRESULT StartFaceMonitorByPolicy(int nPolicy) override
    {
        calls.push_back("policy " + std::to_string(nPolicy));
        return S_OK;
    }
    HRESULT EnableDrawHintRectFrame(BOOL bEnable, BOOL bHasFace) override
    {
        calls.push_back("hint " + std::to_string(bEnable) + std::to_string(bHasFace));
        return S_OK;
    }
    std::vector<std::string> calls;
};

// A plain hidden window of this thread, for the countdown's timers.
class TimerWindow : public fw::Window {
public:
    // A zero-size popup of the test window class that is never shown; it only receives the
    // countdown's timer messages.
    TimerWindow()
    {
        CreateEx(0, testsupport::TestWindowClass(), L"timers", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    }
};

TEST(FaceAwayCountdownAlone, AnAbsencePlaysOutToTheLockWithoutAComponent)
{
    ScopedGdiplus gdiplus;
    TimerWindow timers;
    RecordingMonitor monitor;
    RecordingLockActions lock;
    CCountdownGate gate(timers, SystemSmartLockSignals());
    CFaceAwayCountdown countdown(timers, monitor, lock, gate);
    ASSERT_HRESULT_SUCCEEDED(countdown.CreateFaceAwayWindow());
    // With these settings the absence that begins at 11000 reaches the countdown at 13000, which
    // is 2000 later, and the countdown starts at 3 as checked below.
    countdown.SetSettings({3000, 2000, LOCK_MECHANISM_SCREEN_OFF});
    CameraAppRunning camera;

    const struct {
        LONGLONG time;
        long face;
        std::vector<std::string> calls;
    } events[] = {
        {10000, 1, {"hint 11", "policy 2"}}, // the first face counts as one come back
        {11000, 0, {"hint 10", "policy 1"}}, // gone: the absence starts
        {12000, 0, {"hint 10"}},
        {13000, 0, {"hint 10", "policy 3"}}, // away for the detect time: the countdown
    };
    // The recorded calls are cleared before each event, so each row sees only the calls made for
    // it.
    for (const auto& e : events) {
        monitor.calls.clear();
        countdown.CheckFaceAwayStatus(e.time, e.face);
        EXPECT_EQ(monitor.calls, e.calls) << "event at " << e.time;
    }
    EXPECT_TRUE(countdown.IsShown());
    EXPECT_EQ(countdown.Window().CountDown(), 3);
    // Three ticks run the countdown out. The window hides, and the screen-off mechanism records a
    // monitor-off instead of a lock.
    for (int tick = 0; tick < 3; ++tick)
        countdown.OnCountDownTimer();
    EXPECT_FALSE(countdown.IsShown());
    EXPECT_EQ(lock.actions, std::vector<std::string>{"monitor off"});
    MSG msg;
    // Drains the countdown events that were posted to the thread queue, so none reaches a later
    // test.
    while (::PeekMessageW(&msg, nullptr, FACEAWAY_COUNT_DOWN_EVENT, FACEAWAY_COUNT_DOWN_EVENT, PM_REMOVE)) {
    }
}

// Records one name per handler. The three handlers that return a value use distinct ones (7, TRUE,
// 42), so the table below can tell that the router passes each result back.
class RecordingEvents final : public IFaceAwayWindowEvents {
public:
    void OnWindowCreated(HWND) override { calls.push_back("created"); }
    void OnCloseRequest() override { calls.push_back("close"); }
    void OnSessionEnd() override { calls.push_back("session end"); }
    void OnDisableCommand() override { calls.push_back("disable"); }
    void OnCountDownTimer() override { calls.push_back("countdown tick"); }
    void OnFaceBackTimer() override { calls.push_back("face back"); }
    void OnSpeedUpTimer() override { calls.push_back("speed-up"); }
    void OnUnlockWaitTimer() override { calls.push_back("unlock wait"); }
    void OnPauseTimer() override { calls.push_back("pause over"); }
    void OnCaptureDeviceRemoved(const wchar_t* devicePath) override
    {
        calls.push_back("removed " + Narrow(devicePath));
    }
    void OnConsoleConnect() override { calls.push_back("connect"); }
    void OnSessionLockOrDisconnect() override { calls.push_back("lock"); }
    void OnSessionUnlockEvent() override { calls.push_back("unlock"); }
    void OnMonitorPower(LPARAM state) override { calls.push_back("monitor power " + std::to_string(state)); }
    LRESULT OnChangeToLockMode() override
    {
        calls.push_back("lock mode");
        return 7;
    }
    void OnReloadSettings() override { calls.push_back("reload settings"); }
    void OnReloadDatabase() override { calls.push_back("reload database"); }
    void OnLanguageChanged() override { calls.push_back("language changed"); }
    LRESULT OnSmartLockPause(WPARAM request) override
    {
        calls.push_back("pause " + std::to_string(request));
        return TRUE;
    }
    LRESULT OnSmartLockState() override
    {
        calls.push_back("pause state");
        return 42;
    }
    std::vector<std::string> calls;
};

TEST(FaceAwayRouterAlone, EachMessageBecomesOneCallAndOthersNone)
{
    // The class must be registered before Create. OnWindowCreated fires during Create, which is
    // why it is the only call so far.
    ASSERT_TRUE(RegisterFaceAwayModuleClass());
    RecordingEvents events;
    CFaceAwayWindowRouter router(events);
    ASSERT_TRUE(router.Create());
    EXPECT_EQ(events.calls, std::vector<std::string>{"created"});

    // A capture-interface removal as the system broadcasts it.
    const std::wstring device = L"\\\\?\\camera";
    // Sized for the name plus its terminator at two bytes per wchar_t, with dbcc_size matching, as
    // a well-formed broadcast.
    std::vector<BYTE> removal(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (device.size() + 1) * 2);
    auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(removal.data());
    header->dbcc_size = static_cast<DWORD>(removal.size());
    header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header->dbcc_classguid = kCaptureCategory;
    std::memcpy(header->dbcc_name, device.c_str(), (device.size() + 1) * 2);
    COPYDATASTRUCT disable = {FL_COPYDATA_DISABLEFACEAWAY, 0, nullptr};
    COPYDATASTRUCT other = {0x3005, 0, nullptr};

    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* call; // null: none
        // The expected return value of SendMessageW. It is nonzero only for the three messages
        // whose handlers return a value.
        LRESULT result;
    } cases[] = {
        {WM_TIMER, IDT_TIMER_COUNTDOWN, 0, "countdown tick", 0},
        {WM_TIMER, IDT_TIMER_FACEBACK, 0, "face back", 0},
        {WM_TIMER, IDT_TIMER_SPEEDUP, 0, "speed-up", 0},
        {WM_TIMER, IDT_TIMER_UNLOCKWAIT, 0, "unlock wait", 0},
        {WM_TIMER, IDT_TIMER_SMARTLOCK_PAUSE, 0, "pause over", 0},
        {WM_TIMER, 9, 0, nullptr, 0},
        {WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0, "connect", 0},
        {WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0, "lock", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0, "lock", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0, "unlock", 0},
        {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0, nullptr, 0},
        {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&disable), "disable", 0},
        {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other), nullptr, 0},
        {WM_COPYDATA, 0, 0, nullptr, 0},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(removal.data()), "removed \\\\?\\camera", 0},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(removal.data()), nullptr, 0},
        {WM_SYSCOMMAND, SC_MONITORPOWER, 2, "monitor power 2", 0},
        {WM_SYSCOMMAND, SC_MONITORPOWER | 2, -1, "monitor power -1", 0},
        {WM_FL_CHANGETOLOCKMODE, 0, 0, "lock mode", 7},
        {WM_FL_RELOADSETTINGS, 0, 0, "reload settings", 0},
        {WM_FL_RELOADDATABASE, 0, 0, "reload database", 0},
        {kModuleLanguageChanged, 0, 0, "language changed", 0},
        {SMARTLOCK_PAUSE, 60, InProcessMessageKey(), "pause 60", TRUE},
        {SMARTLOCK_STATE, 0, InProcessMessageKey(), "pause state", 42},
        {SMARTLOCK_PAUSE, 60, 0, nullptr, 0}, // from another program
        {SMARTLOCK_STATE, 0, 0, nullptr, 0},
        {WM_ENDSESSION, FALSE, 0, "session end", 0},
        {WM_CLOSE, 0, 0, "close", 0},
    };
    for (const auto& c : cases) {
        // Cleared for each message, so each row sees only what its own message caused.
        events.calls.clear();
        EXPECT_EQ(::SendMessageW(router.GetSafeHwnd(), c.message, c.wParam, c.lParam), c.result)
            << "message 0x" << std::hex << c.message << " " << c.wParam;
        EXPECT_EQ(events.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << "message 0x" << std::hex << c.message << " " << c.wParam;
    }
}

// A sink of the test's own: the session hands it to the component.
class CountingSink final : public _IWebcamFaceLoginEvents {
public:
    // QueryInterface answers only IUnknown and the events interface. AddRef and Release return a
    // fixed 1 because the sink lives on the test's stack and is never deleted through its count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = ::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID__IWebcamFaceLoginEvents) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnFaceTrained(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFaceRecognized(long) override { return S_OK; }
    // Counts each monitoring event the component delivers through the session.
    HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG, long) override
    {
        ++monitored;
        return S_OK;
    }
    int monitored = 0;
};

using FaceLoginSessionAlone = FaceAwayTest;

TEST_F(FaceLoginSessionAlone, MonitorsIntoAnySinkAndReleaseDisconnectsBeforeLettingGo)
{
    // The simulator session is set up directly, since no module is started in this test.
    m_sim = std::make_unique<FaceLoginSimSession>("requirefiles=0\ntick=10\nstep=1000\ntimeline=F\n");
    CountingSink sink;
    CFaceLoginSession session(sink);
    ASSERT_HRESULT_SUCCEEDED(session.Create());
    session.SetLockAllowed(TRUE);
    ASSERT_HRESULT_SUCCEEDED(session.StartFaceMonitor(TRUE));
    EXPECT_TRUE(session.IsSinkConnected());
    // Two delivered events must each reach the test's own sink.
    ASSERT_TRUE(Deliver(2));
    EXPECT_EQ(sink.monitored, 2);

    // Release must unadvise the sink before the component is destroyed. The log must contain
    // Unadvise(1), and its last line must be Destroyed.
    session.Release();
    EXPECT_FALSE(session.IsSinkConnected());
    const std::vector<std::string> log = m_sim->Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "Destroyed");
    EXPECT_NE(std::find(log.begin(), log.end(), "Unadvise(1) = 0x00000000"), log.end());
}

} // namespace
