// A tray module inside the test process: run on a thread of its own the way
// its executor runs it, driven as the shell and the camera application drive
// it.
#pragma once

#include "common/CameraApp.h"
#include "common/HostTrace.h"
#include "framework/Handles.h"
#include "tests/tray/FaceAwayStandIn.h"
#include "tests/support/CameraSim.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"
#include "tray/ModuleTray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// A tray module that finds its siblings where the stand-ins put themselves.
class TestModuleTray : public CModuleTray {
public:
    explicit TestModuleTray(const ModuleContext& context = {}) : CModuleTray(Linked(context)) {}

private:
    // Siblings are found where the stand-ins put themselves, unless the test links its own.
    static ModuleContext Linked(ModuleContext context)
    {
        if (!context.links)
            context.links = TrayTestLinks();
        return context;
    }
};

// Traced as the tray begins to handle a balloon's time-out.
inline constexpr char kBalloonTimeoutLine[] = "[LMRSRV] [CModuleTray::OnSystemTrayNotify] NIN_BALLOONTIMEOUT.\n";

// Whether the shell holds the tray's icon of window hWnd.
inline bool ShellHasIcon(HWND hWnd)
{
    return testsupport::ShellHasIcon(hWnd, kTrayIconId);
}

// WM_COPYDATA as the camera application sends it: the code and, when given,
// payload bytes of value (4 bytes unless size says otherwise).
inline LRESULT SendTrayCopyData(HWND tray, ULONG_PTR code, std::optional<DWORD> value = std::nullopt,
                                DWORD size = sizeof(DWORD))
{
    DWORD payload = value.value_or(0);
    COPYDATASTRUCT data = {};
    data.dwData = code;
    if (value) {
        data.cbData = size;
        data.lpData = &payload;
    }
    return ::SendMessageW(tray, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// Its traces are switched on and read through capture: a posted message is
// known to be handled once the line it traces has arrived.
// Waits for a camera application that the module started with exactly
// commandLine, then until it has settled (serving, or ended as a second
// instance), so that the simulator's clean-up finds it. Wine gives a child
// started with an empty command line its quoted program path instead.
inline bool WaitForStartedApplication(const testsupport::CameraSim& sim, const std::string& commandLine)
{
    const std::wstring program = L"\"" + testsupport::BuiltProgram(L"Lumora10.exe") + L"\"";
    const std::string quoted(program.begin(), program.end());
    DWORD pid = 0;
    const bool started = sim.WaitForLog([&](const testsupport::CameraLogEntry& e) {
        if (e.event != "start" || e.fields.size() != 1)
            return false;
        if (e.fields[0] != commandLine && !(commandLine.empty() && e.fields[0] == quoted))
            return false;
        pid = e.pid;
        return true;
    });
    return started && sim.WaitForLog([&](const testsupport::CameraLogEntry& e) {
        return e.pid == pid && (e.event == "ready" || e.event == "already-running");
    });
}

class RunningTray {
public:
    // abortFirst: the host's Abort arrives before Run has begun.
    explicit RunningTray(const testsupport::DebugOutputCapture& capture, bool abortFirst = false,
                         const ModuleContext& context = {})
        : m_capture(capture), m_module(std::make_unique<TestModuleTray>(context))
    {
        g_bDumpMsg = true;
        if (abortFirst)
            m_module->Abort();
        m_ended.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_thread = std::thread([this] {
            m_result = m_module->Run();
            ::SetEvent(m_ended.get());
        });
    }

    ~RunningTray()
    {
        if (m_thread.joinable()) {
            m_module->Abort();
            m_thread.join();
        }
        // The pipe handle is process-wide: the next test starts closed.
        CNamedPipeClient().DisconnectPipe();
        g_bDumpMsg = false;
    }

    RunningTray(const RunningTray&) = delete;
    RunningTray& operator=(const RunningTray&) = delete;

    // Waits for the window and for the start-up to finish: the module may
    // handle sent messages while it starts, posted ones only in its loop.
    bool Started()
    {
        return testsupport::PumpUntil([&] { return m_module->Window() != nullptr || Ended(0); }, 20000) &&
               !Ended(0) && Flush();
    }

    TestModuleTray& Module() { return *m_module; }
    HWND Window() const { return m_module->Window(); }
    HWND IconWindow() const { return m_module->Icon().GetSafeHwnd(); }
    bool IconShown() const { return m_module->Icon().IconShown(); }

    // An icon event as the shell delivers it: the icon's callback message to
    // the icon's window. Sent returns once the module has handled it.
    LRESULT SendIconEvent(UINT event) const
    {
        return ::SendMessageW(IconWindow(), NM_SYSTEMTRAY_NOTIFY, kTrayIconId, event);
    }
    void PostIconEvent(UINT event) const { ::PostMessageW(IconWindow(), NM_SYSTEMTRAY_NOTIFY, kTrayIconId, event); }

    // Waits until the module has handled everything posted to it so far: a
    // posted balloon time-out traces a line as its handling begins (and
    // empties the balloon text), so the second of two such lines means the
    // first, and all before it, are done.
    bool Flush()
    {
        return testsupport::FlushPosted(m_capture, ::GetCurrentProcessId(), Window(), NM_SYSTEMTRAY_NOTIFY,
                                        kTrayIconId, NIN_BALLOONTIMEOUT, kBalloonTimeoutLine);
    }

    // Abort as the host does; true when Run returned within timeoutMs.
    bool Stop(DWORD timeoutMs = 20000)
    {
        m_module->Abort();
        if (::WaitForSingleObject(m_ended.get(), timeoutMs) != WAIT_OBJECT_0)
            return false;
        m_thread.join();
        return true;
    }
    bool Ended(DWORD timeoutMs) const { return ::WaitForSingleObject(m_ended.get(), timeoutMs) == WAIT_OBJECT_0; }
    BOOL Result() const { return m_result; }

private:
    const testsupport::DebugOutputCapture& m_capture;
    std::unique_ptr<TestModuleTray> m_module;
    fw::UniqueHandle m_ended;
    BOOL m_result = -1;
    std::thread m_thread;
};

// A tray and a simulator per test, with the session-wide state reset first.
class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ResetLumoraRegistry();
        ASSERT_TRUE(capture.IsListening());
    }

    void TearDown() override
    {
        tray.reset();
        sim.reset();
        for (const std::string& line : testsupport::ExceptionLines())
            ADD_FAILURE() << "exception inside the simulator: " << line;
    }

    // A fresh simulator and log, once the tray and the previous simulator
    // have gone (it takes its settings away from the environment).
    void NewSim()
    {
        tray.reset();
        sim.reset();
        sim = std::make_unique<testsupport::CameraSim>();
    }

    void StartTray(const ModuleContext& context = {})
    {
        tray = std::make_unique<RunningTray>(capture, false, context);
        ASSERT_TRUE(tray->Started());
    }

    // A fresh simulator serving the pipe with these states, then a tray that
    // connects to it at start-up.
    void StartConnected(const wchar_t* states = nullptr)
    {
        NewSim();
        if (states)
            sim->Set(L"States", states);
        ASSERT_TRUE(sim->Start());
        ASSERT_NO_FATAL_FAILURE(StartTray());
        ASSERT_TRUE(tray->Module().IsConnected());
    }

    // The simulator logs a connection on a thread of its own: wait for the count.
    bool ConnectsAre(int expected) const
    {
        return testsupport::PumpUntil([&] { return Connects() == expected; }, 10000);
    }

    int Connects() const
    {
        int count = 0;
        for (const testsupport::CameraLogEntry& entry : sim->Log())
            count += entry.event == "connect";
        return count;
    }

    bool Traced(const std::string& line) const
    {
        return capture.WaitForText(line, ::GetCurrentProcessId());
    }

    bool Flush() { return tray->Flush(); }

    testsupport::DebugOutputCapture capture;
    std::unique_ptr<testsupport::CameraSim> sim = std::make_unique<testsupport::CameraSim>();
    std::unique_ptr<RunningTray> tray;
};
