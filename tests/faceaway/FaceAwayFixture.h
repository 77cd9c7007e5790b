// The face-away module on the test's own thread with the face-login simulator
// as its component and a recorder behind the lock seam. Nothing dispatches
// this thread's messages by itself: component events come from
// DeliverFaceLoginEvents, and the module's timers only when a test sends the
// WM_TIMER, so no test waits for real seconds.
#pragma once

#include "faceaway/FaceAwayModule.h"
#include "framework/Handles.h"
#include "tests/support/Bitmaps.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/EventLogRecorder.h"
#include "tests/support/Simulators.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace faceawaytest {

// What the module would have done to the machine.
class RecordingLockActions : public ILockActions {
public:
    BOOL LockWorkStation() override;
    BOOLEAN SetSuspendState(PFN_SetSuspendState pfn, BOOLEAN bHibernate, BOOLEAN bForce,
                            BOOLEAN bWakeupEventsDisabled) override;
    BOOL TurnMonitorOff() override;

    std::vector<std::string> actions;
};

// The system as the smart lock sees it, with a clock a test moves on and the
// shell states Wine never reports; input and windows stay real.
class TestSmartLockSignals : public CSmartLockSignals {
public:
    ULONGLONG Now() const noexcept override { return CSmartLockSignals::Now() + ullAdvanced; }
    QUERY_USER_NOTIFICATION_STATE NotificationState() const noexcept override { return state; }

    ULONGLONG ullAdvanced = 0;
    QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
};

class TestFaceAwayModule : public CFaceAwayModule {
public:
    TestFaceAwayModule(ILockActions* lockActions, CSmartLockSignals* signals, ModuleContext context = {})
        : CFaceAwayModule(lockActions, signals, std::move(context))
    {
    }
    BOOL m_bRemote = FALSE;

protected:
    BOOL IsRemoteSession() const override { return m_bRemote; }
};

// The camera application's instance name as the module finds it.
std::wstring CameraInstanceName();

// Holds "Global\" + the instance name, as the running camera application does.
class CameraAppRunning {
public:
    CameraAppRunning();
    bool Holds() const { return static_cast<bool>(m_mutex); }

private:
    fw::UniqueHandle m_mutex;
};

// The face-login data files and their folders.
std::wstring FaceDatabasePath();
std::wstring UserDatabasePath();
void RemoveFaceLoginData();
// Folders and (withFiles) empty database files.
void CreateFaceLoginData(bool withFiles);

class FaceAwayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the module (InitInstance) with the simulator following script.
    // "requirefiles=0" comes first unless the script says otherwise.
    void Start(const std::string& script = "");
    // Ends it as Abort would: WM_CLOSE, then the component released.
    void Stop();

    CFaceAwayModule& Module() { return *m_module; }
    CFaceLoginSession& FaceLogin() { return m_module->Session(); }
    CFaceAwayCountdown& Countdown() { return m_module->Countdown(); }
    HWND ModuleWindow() const { return m_module->WindowHandle(); }
    HWND CountDownWindow() const { return m_module->Countdown().WindowHandle(); }
    bool CountDownVisible() const { return ::IsWindowVisible(CountDownWindow()) != FALSE; }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void Tick(UINT_PTR timer, int times = 1);
    bool Deliver(size_t events) { return testsupport::DeliverFaceLoginEvents(events); }
    // A timer of the module window was running (and is now stopped).
    bool TimerWasRunning(UINT_PTR timer);

    // Simulator log lines that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    // The module's trace lines so far, without the channel's prefix and line end.
    std::vector<std::string> Traces();
    bool Traced(const std::string& text);
    size_t CountTraced(const std::string& text);
    std::vector<std::string> TeloCalls() const { return testsupport::ReadLines(m_teloLog.Path()); }

    // "StartFaceMonitor(1000, mode, user, domain) = 0x00000000" as the simulator logs it.
    std::string MonitorCall(long mode, bool identity) const;

    RecordingLockActions m_lock;
    TestSmartLockSignals m_signals;
    // The module's Event Log entries.
    testsupport::RecordedEvents m_events;
    // Where the module finds its siblings and a test puts their stand-ins.
    const std::shared_ptr<CModuleLinks> m_links = std::make_shared<CModuleLinks>();
    testsupport::ScopedGdiplus m_gdiplus;
    testsupport::DebugOutputCapture m_capture;
    testsupport::TempFile m_teloLog{L"ftl"};
    testsupport::ScopedEnvironment m_teloVariable{L"LUMORA_TELO_LOG", m_teloLog.Path()};
    std::unique_ptr<testsupport::FaceLoginSimSession> m_sim;
    std::unique_ptr<TestFaceAwayModule> m_module;
    bool m_bRemote = false;

private:
    bool m_comInitialized = false;
    int m_nFlush = 0;
};

} // namespace faceawaytest
