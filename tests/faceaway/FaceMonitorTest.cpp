// Monitoring, the countdown and the lock actions with the face-login
// simulator: time moves only with the simulator's time stamps (one second
// per event) and with the WM_TIMERs the test sends.
#include "FaceAwayFixture.h"

#include "common/Messages.h"
#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;
using namespace faceawaytest;

namespace {

const std::string kTeloEvent = "TELO_Log(\"Std_FaceOut_Succeed\", \"\") = 0";
// Ten-millisecond events stamped one second apart, from 10000 on.
const std::string kFastEvents = "tick=10\nstep=1000\n";

size_t CountOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class FaceMonitorTest : public FaceAwayTest {
protected:
    // The broadcast the countdown start posts, taken from this thread's queue.
    bool TakeCountDownBroadcast()
    {
        MSG msg;
        bool found = false;
        while (::PeekMessageW(&msg, ModuleWindow(), FACEAWAY_COUNT_DOWN_EVENT, FACEAWAY_COUNT_DOWN_EVENT, PM_REMOVE))
            found = true;
        return found;
    }

    // With the camera application running and nobody there, a countdown of
    // countDownMs on screen once the absence has lasted detectMs.
    void ShowCountdown(DWORD detectMs, DWORD countDownMs)
    {
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", detectMs);
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayWndCountDownTime", countDownMs);
        Start(kFastEvents + "timeline=-\n");
        ASSERT_TRUE(Deliver(detectMs / 1000 + 1));
        ASSERT_TRUE(CountDownVisible());
    }
};

TEST_F(FaceMonitorTest, DefaultsShowSixtySecondsThirtySecondsIntoTheAbsenceAndLockAtTheLastTick)
{
    CameraAppRunning camera;
    ASSERT_TRUE(camera.Holds());
    Start(kFastEvents + "timeline=-\n");
    EXPECT_EQ(Calls("StartFaceMonitor("), std::vector<std::string>{MonitorCall(0, true)});

    // The first absent event starts the absence at 10000; 39000 is still short of 30 s.
    ASSERT_TRUE(Deliver(30));
    EXPECT_FALSE(CountDownVisible());
    EXPECT_EQ(Countdown().AwayStart(), 10000);
    EXPECT_FALSE(TakeCountDownBroadcast());

    ASSERT_TRUE(Deliver(1)); // 40000
    EXPECT_TRUE(CountDownVisible());
    EXPECT_TRUE(Countdown().IsCountingDown());
    EXPECT_EQ(Countdown().Window().CountDown(), 60);
    EXPECT_TRUE(TakeCountDownBroadcast());
    EXPECT_EQ(Calls("StartFaceMonitor(").back(), MonitorCall(1, true));

    // Events while the window is up change nothing.
    ASSERT_TRUE(Deliver(2));
    EXPECT_TRUE(CountDownVisible());
    EXPECT_FALSE(TakeCountDownBroadcast());

    Tick(IDT_TIMER_COUNTDOWN, 59);
    EXPECT_EQ(Countdown().Window().CountDown(), 1);
    EXPECT_TRUE(CountDownVisible());
    EXPECT_TRUE(m_lock.actions.empty());
    EXPECT_TRUE(Traced("Current timer count: 1"));
    EXPECT_TRUE(m_events.log->Take().empty()) << "nothing in the Event Log while it counts";

    Tick(IDT_TIMER_COUNTDOWN);
    EXPECT_FALSE(CountDownVisible());
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_COUNTDOWN));
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"lock"});
    // Away from 10000 on, the countdown shown at 40000 and run for 60 s.
    EXPECT_EQ(m_events.log->Take(),
              (std::vector<LoggedEvent>{{EVENTLOG_INFORMATION_TYPE, kEventAbsenceLocked, {L"90", L"60"}}}));
    EXPECT_EQ(CountOf(TeloCalls(), kTeloEvent), 1u);
    EXPECT_TRUE(Traced("Lock Computer"));
    EXPECT_TRUE(Countdown().IsCountingDown());

    // The next absent event ends the old countdown and starts a new absence.
    ASSERT_TRUE(Deliver(1)); // 43000
    EXPECT_FALSE(Countdown().IsCountingDown());
    EXPECT_EQ(Countdown().AwayStart(), 43000);
    ASSERT_TRUE(Deliver(29));
    EXPECT_FALSE(CountDownVisible());
    EXPECT_EQ(m_lock.actions.size(), 1u);
    EXPECT_EQ(CountOf(TeloCalls(), kTeloEvent), 1u);
    EXPECT_TRUE(m_events.log->Take().empty());
}

TEST_F(FaceMonitorTest, FaceBackDuringTheCountdownTurnsTheFrameBlueAndCancelsItOneTickLater)
{
    CameraAppRunning camera;
    Start(kFastEvents + "timeline=" + std::string(31, '-') + "F\n");
    ASSERT_TRUE(Deliver(31));
    ASSERT_TRUE(CountDownVisible());
    EXPECT_EQ(Countdown().Window().FrameColor(), kFrameColorNoFace);

    // A reload asked for while the countdown is on screen waits, once.
    Send(WM_FL_RELOADDATABASE);
    Send(WM_FL_RELOADDATABASE);
    EXPECT_TRUE(Module().IsReloadPending());
    EXPECT_TRUE(Calls("StopPreview(").empty());

    ASSERT_TRUE(Deliver(1)); // the face
    EXPECT_EQ(Countdown().MonitorState(), 1);
    EXPECT_EQ(Countdown().Window().FrameColor(), kFrameColorFace);
    EXPECT_TRUE(Countdown().Window().IsFrameShown());
    EXPECT_TRUE(CountDownVisible());
    EXPECT_TRUE(Countdown().IsCountingDown());
    EXPECT_EQ(Calls("StartFaceMonitor(").back(), MonitorCall(0, false));

    Tick(IDT_TIMER_FACEBACK);
    EXPECT_FALSE(CountDownVisible());
    EXPECT_FALSE(Countdown().IsCountingDown());
    EXPECT_EQ(Countdown().Window().FrameColor(), kFrameColorNoFace);
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_FACEBACK));
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_COUNTDOWN));
    EXPECT_FALSE(Module().IsReloadPending());
    EXPECT_EQ(Calls("StopPreview(").size(), 1u);
    EXPECT_TRUE(m_lock.actions.empty());
    EXPECT_TRUE(TeloCalls().empty());
}

// Events come every few milliseconds here, so the face is gone again long
// before the face-back timer would fire: it must not cancel the countdown then.
TEST_F(FaceMonitorTest, FaceGoneAgainBeforeTheFaceBackTimerKeepsTheCountdown)
{
    CameraAppRunning camera;
    Start(kFastEvents + "timeline=" + std::string(31, '-') + "F-\n");
    ASSERT_TRUE(Deliver(31));
    ASSERT_TRUE(CountDownVisible());

    ASSERT_TRUE(Deliver(2)); // the face, then none again
    EXPECT_EQ(Countdown().MonitorState(), 2);
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_FACEBACK));
    EXPECT_EQ(Countdown().Window().FrameColor(), kFrameColorNoFace);
    EXPECT_TRUE(CountDownVisible());
    EXPECT_TRUE(Countdown().IsCountingDown());

    Tick(IDT_TIMER_COUNTDOWN, 60);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"lock"});
}

// The countdown window's title is public: any program may hide it. The
// countdown goes on regardless, shows itself again at its next tick and locks.
TEST_F(FaceMonitorTest, ACountdownWhoseWindowIsHiddenGoesOnAndLocksAtZero)
{
    CameraAppRunning camera;
    ASSERT_NO_FATAL_FAILURE(ShowCountdown(2000, 5000));

    for (int left = 4; left > 0; --left) {
        SCOPED_TRACE(left);
        ::ShowWindow(CountDownWindow(), SW_HIDE);
        ASSERT_TRUE(Deliver(2)); // absent events while it is hidden
        // A reload still waits for the countdown: it would end it.
        Send(WM_FL_RELOADDATABASE);
        EXPECT_TRUE(Module().IsReloadPending());
        Tick(IDT_TIMER_COUNTDOWN);
        EXPECT_TRUE(CountDownVisible());
        EXPECT_EQ(Countdown().Window().CountDown(), left);
    }
    ::ShowWindow(CountDownWindow(), SW_HIDE);
    Tick(IDT_TIMER_COUNTDOWN);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"lock"});
    EXPECT_FALSE(CountDownVisible());
    EXPECT_TRUE(Calls("StopPreview(").empty());
}

TEST_F(FaceMonitorTest, WithoutTheCameraApplicationTheAbsenceRestartsAndNoCountdownStarts)
{
    Start(kFastEvents + "timeline=-\n");
    ASSERT_TRUE(Deliver(31)); // 40000: long enough, but nothing runs
    EXPECT_EQ(Countdown().AwayStart(), 40000);
    ASSERT_TRUE(Deliver(30)); // 70000
    EXPECT_EQ(Countdown().AwayStart(), 70000);
    EXPECT_FALSE(CountDownVisible());
    EXPECT_FALSE(Countdown().IsCountingDown());
    EXPECT_EQ(Calls("StartFaceMonitor(").size(), 1u);
}

TEST_F(FaceMonitorTest, FirstEventWithAFaceCountsAsTheFaceComingBack)
{
    Start(kFastEvents + "timeline=F\n");
    ASSERT_TRUE(Deliver(1));
    EXPECT_EQ(Countdown().MonitorState(), 1);
    EXPECT_EQ(Countdown().AwayStart(), 10000);
    EXPECT_EQ(Countdown().Window().FrameColor(), kFrameColorFace);
    EXPECT_EQ(Calls("StartFaceMonitor(").back(), MonitorCall(0, false));
    EXPECT_TRUE(TimerWasRunning(IDT_TIMER_FACEBACK));
    EXPECT_EQ(Calls("SetHintRectFrameColor(").back(), "SetHintRectFrameColor(0xFF0080FF) = 0x00000000");
    EXPECT_EQ(Calls("EnableDrawHintRectFrame(").back(), "EnableDrawHintRectFrame(1) = 0x00000000");

    // More faces only re-colour the hint.
    ASSERT_TRUE(Deliver(1));
    EXPECT_EQ(Calls("StartFaceMonitor(").size(), 2u);
    EXPECT_FALSE(TimerWasRunning(IDT_TIMER_FACEBACK));
}

struct PolicyCase {
    DWORD policy;
    // The identity passed at start, face back, face gone and countdown.
    std::vector<std::pair<long, bool>> calls;
};

TEST_F(FaceMonitorTest, FaceMonitorPolicyDecidesModeAndIdentity)
{
    const PolicyCase cases[] = {
        {0, {{0, true}, {0, false}, {0, true}, {1, true}}},
        {1, {{0, false}, {0, false}, {0, false}, {0, false}}},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE("FaceMonitorPolicy " + std::to_string(c.policy));
        ResetLumoraRegistry();
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceMonitorPolicy", c.policy);
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayDetectTime", 2000);
        CameraAppRunning camera;
        Start(kFastEvents + "timeline=F-\n");
        ASSERT_TRUE(Deliver(4)); // face, gone at 11000, 12000, countdown at 13000
        ASSERT_TRUE(CountDownVisible());
        std::vector<std::string> expected;
        for (const auto& [mode, identity] : c.calls)
            expected.push_back(MonitorCall(mode, identity));
        EXPECT_EQ(Calls("StartFaceMonitor("), expected);
        Stop();
    }
}

TEST_F(FaceMonitorTest, FaceMonitorPolicyTwoNeverStartsMonitoringAndEveryPolicyCallFails)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceMonitorPolicy", 2);
    Start();
    EXPECT_EQ(Calls("StartPreview(").size(), 1u);
    EXPECT_TRUE(Calls("StartFaceMonitor(").empty());
    EXPECT_TRUE(Traced("StartFaceMonitorByPolicy with FMP_START Failed, Failed with return code: 0x80004005"));
    EXPECT_TRUE(Traced("Fail to ReloadDataBase, Failed with return code: 0x80004005"));

    // The sink stays connected: events still move the state, and each policy call fails again.
    Module().OnFaceMonitored(10000, 1);
    Module().OnFaceMonitored(11000, 0);
    EXPECT_EQ(Countdown().MonitorState(), 2);
    EXPECT_TRUE(Calls("StartFaceMonitor(").empty());
    EXPECT_TRUE(Traced("StartFaceMonitorByPolicy with FMP_HASFACE_TO_NOFACE failed, error code: 0x80004005"));
}

struct LockCase {
    int mechanism;
    bool withExport;
    const char* trace;
    const char* action; // null: nothing happens
    DWORD event;        // the Event Log's entry for it, 0 for none
};

TEST_F(FaceMonitorTest, EachLockMechanismAtTheLastTick)
{
    Start();
    const PFN_SetSuspendState exported = Countdown().SuspendExport();
    ASSERT_NE(exported, nullptr) << "powrprof.dll exports SetSuspendState";
    const LockCase cases[] = {
        {0, true, "Lock Computer", "lock", kEventAbsenceLocked},
        {1, true, "S3:Sleep", "suspend(0, 1, 1)", kEventAbsenceSlept},
        {2, true, "S4:Hibernate", "suspend(1, 1, 1)", kEventAbsenceHibernated},
        {3, true, "Screen off", "monitor off", kEventAbsenceScreenOff},
        {7, true, "S3:Sleep", "suspend(0, 1, 1)", kEventAbsenceSlept},
        {0, false, "Lock Computer", "lock", kEventAbsenceLocked},
        {1, false, "S3:Sleep", nullptr, 0},
        {2, false, "S4:Hibernate", nullptr, 0},
        {3, false, "Screen off", "monitor off", kEventAbsenceScreenOff},
        {7, false, "S3:Sleep", nullptr, 0},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE("mechanism " + std::to_string(c.mechanism) + (c.withExport ? "" : " without the export"));
        m_lock.actions.clear();
        m_capture.Clear();
        // A countdown of one second with that mechanism, run out.
        FaceAwaySettings settings = Countdown().Settings();
        settings.nCountDownTime = 1000;
        settings.nLockMechanism = c.mechanism;
        Countdown().SetSettings(settings);
        Countdown().SetSuspendExport(c.withExport ? exported : nullptr);
        ASSERT_FALSE(Countdown().ShowWindow(TRUE));
        Tick(IDT_TIMER_COUNTDOWN);
        EXPECT_EQ(m_lock.actions, c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{});
        EXPECT_EQ(CountTraced(c.trace), 1u);
        // What was done, not what was asked for: nothing done, nothing reported.
        const std::vector<LoggedEvent> events = m_events.log->Take();
        ASSERT_EQ(events.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(events[0].id, c.event);
        }
    }
    Countdown().SetSuspendExport(exported);
}

TEST_F(FaceMonitorTest, CountdownShorterThanASecondStillLocksAtTheFirstTick)
{
    CameraAppRunning camera;
    ASSERT_NO_FATAL_FAILURE(ShowCountdown(1000, 500));
    EXPECT_EQ(Countdown().Window().CountDown(), 1);
    Tick(IDT_TIMER_COUNTDOWN);
    EXPECT_EQ(m_lock.actions, std::vector<std::string>{"lock"});
    EXPECT_FALSE(CountDownVisible());
}

struct CeipCase {
    const char* name;
    bool userKey;
    bool writeValue;
    DWORD value;
    bool logged;
};

TEST_F(FaceMonitorTest, UsageEventFollowsEnableCeip)
{
    Start();
    ASSERT_TRUE(Countdown().HasTelemetry());
    const CeipCase cases[] = {
        {"no user key", false, false, 0, true},
        {"present and on", true, true, 1, true},
        {"present and 0", true, true, 0, false},
        {"missing from an existing key", true, false, 0, false},
    };
    for (const CeipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLumoraRegistry();
        if (c.writeValue)
            SetLumoraDword(HKEY_CURRENT_USER, L"EnableCEIP", c.value);
        else if (c.userKey)
            SetLumoraDword(HKEY_CURRENT_USER, L"Unrelated", 1);
        const size_t before = CountOf(TeloCalls(), kTeloEvent);
        EXPECT_EQ(Countdown().LogAPEvent(), c.logged ? TRUE : FALSE);
        EXPECT_EQ(CountOf(TeloCalls(), kTeloEvent) - before, c.logged ? 1u : 0u);
    }
    EXPECT_TRUE(Traced("CFaceAwayModule::LogAPEvent(Event Name = Std_FaceOut_Succeed, Value = )"));
}

TEST_F(FaceMonitorTest, NoAcceptedCaptureDriverLeavesThePreviewStopped)
{
    Start("devices=Integrated Camera|Other Webcam\n");
    EXPECT_TRUE(Calls("SelectVideoDevice(").empty());
    EXPECT_TRUE(Calls("StartPreview(").empty());
    EXPECT_TRUE(Traced("No Video Device Available, Failed with return code: 0x80004005"));
    EXPECT_TRUE(Traced("Not found webcam driver."));
}

TEST_F(FaceMonitorTest, PicksTheFirstAcceptedDriverIgnoringCaseAndTheFirst640By480Format)
{
    Start("devices=Integrated Camera|brava webcam splitter|Veltrix Lumora 10\nformats=320x240,640x480,640x480\n");
    EXPECT_EQ(Calls("SelectVideoDevice("), std::vector<std::string>{"SelectVideoDevice(1) = 0x00000000"});
    EXPECT_EQ(Calls("SetVideoCap("), std::vector<std::string>{"SetVideoCap(1, 333333) = 0x00000000"});
    EXPECT_EQ(Calls("Advise(").size(), 1u);
    EXPECT_EQ(Calls("StartPreview(").size(), 1u);
}

TEST_F(FaceMonitorTest, FailedPreviewDisconnectsTheSink)
{
    Start("fail=StartPreview\n");
    EXPECT_EQ(Calls("Advise(").size(), 1u);
    EXPECT_EQ(Calls("Unadvise(").size(), 1u);
    EXPECT_FALSE(FaceLogin().IsSinkConnected());
    EXPECT_TRUE(Calls("StartFaceMonitor(").empty());
    EXPECT_TRUE(Traced("StartPreview, Failed with return code: 0x80004005"));
}

} // namespace
