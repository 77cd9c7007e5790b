/*
 * Shared machinery for the face-away tests: a recorder that logs lock, suspend and screen-off
 * requests as strings instead of acting, a named mutex that makes the camera application look
 * running, the face-login data paths, and the fixture itself. SetUp resets the registry, switches
 * tracing on, clears the data and checks capture, GDI+, simulator registration and COM. Start then
 * replaces the simulator session and initialises a new module, and Stop closes its window before
 * releasing the component. Trace queries flush with a numbered marker before reading captured
 * debug output.
 */
#include "FaceAwayFixture.h"

#include "common/DriverConfig.h"
#include "faceaway/FaceAwayTrace.h"
#include "sim/common/CameraAppContract.h"
#include "tests/support/Registry.h"

#include <shlobj.h>

#include <algorithm>
#include <filesystem>

using namespace testsupport;

namespace faceawaytest {

namespace {

// Every captured trace line of the module starts with this prefix; Traces strips it.
const std::string kTracePrefix = "[LMRService][FaceAway] ";

std::wstring SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
    return path;
}

} // namespace

BOOL RecordingLockActions::LockWorkStation()
{
    actions.push_back("lock");
    return TRUE;
}

BOOLEAN RecordingLockActions::SetSuspendState(PFN_SetSuspendState pfn, BOOLEAN bHibernate, BOOLEAN bForce,
                                              BOOLEAN bWakeupEventsDisabled)
{
    // A null pfn is recorded differently, and the flags are recorded as numbers, for example
    // "suspend(0, 1, 0)".
    actions.push_back(std::string(pfn ? "suspend(" : "suspend without export(") + std::to_string(bHibernate) + ", " +
                      std::to_string(bForce) + ", " + std::to_string(bWakeupEventsDisabled) + ")");
    return TRUE;
}

BOOL RecordingLockActions::TurnMonitorOff()
{
    actions.push_back("monitor off");
    return TRUE;
}

std::wstring CameraInstanceName()
{
    const std::wstring name = GetLumoraInstanceName();
    // An empty instance name from the registry falls back to the camera application's default.
    return name.empty() ? cameraapp::kDefaultInstanceName : name;
}

// The mutex is created without initial ownership: its existence under that name is all the module
// checks. The handle closes with the object.
CameraAppRunning::CameraAppRunning()
    : m_mutex(::CreateMutexW(nullptr, FALSE, (cameraapp::kInstanceMutexPrefix + CameraInstanceName()).c_str()))
{
}

std::wstring FaceDatabasePath()
{
    return SpecialFolder(CSIDL_COMMON_DOCUMENTS) + L"\\" + kFaceLoginDataFolder + kFaceDatabaseFile;
}

std::wstring UserDatabasePath()
{
    return SpecialFolder(CSIDL_LOCAL_APPDATA) + L"\\" + kFaceLoginDataFolder + kUserDatabaseFile;
}

void RemoveFaceLoginData()
{
    std::error_code ignored;
    // Removes each file's whole parent folder, ignoring errors, so folders that do not exist are
    // fine.
    for (const std::wstring& file : {FaceDatabasePath(), UserDatabasePath()})
        std::filesystem::remove_all(std::filesystem::path(file).parent_path(), ignored);
}

void CreateFaceLoginData(bool withFiles)
{
    for (const std::wstring& file : {FaceDatabasePath(), UserDatabasePath()}) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        if (withFiles)
            WriteTextFile(file, "");
    }
}

void FaceAwayTest::SetUp()
{
    ResetLumoraRegistry();
    // DumpMsg is set before the switch is read, so trace output is on for every test. TearDown
    // clears the global switch again.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, L"FaceAway");
    ReadFaceAwayTraceSwitch();
    RemoveFaceLoginData();
    ASSERT_TRUE(m_capture.IsListening());
    ASSERT_TRUE(m_gdiplus.Started());
    ASSERT_TRUE(RegisterFaceLoginSim());
    ASSERT_TRUE(InstallTeloSim(L"TeloSim.dll"));
    // Remembered so TearDown uninitialises COM only after a successful initialisation.
    m_comInitialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_TRUE(m_comInitialized);
}

void FaceAwayTest::TearDown()
{
    Stop();
    m_sim.reset();
    if (m_comInitialized)
        ::CoUninitialize();
    RemoveFaceLoginData();
    g_bFaceAwayDumpMsg = false;
}

void FaceAwayTest::Start(const std::string& script)
{
    // The old session first: it puts back the environment it found.
    m_sim.reset();
    // The default requirefiles=0 comes first, so a later line in script can override it.
    m_sim = std::make_unique<FaceLoginSimSession>("requirefiles=0\n" + script);
    ModuleContext context;
    context.links = m_links;
    context.events = m_events.events;
    m_module = std::make_unique<TestFaceAwayModule>(&m_lock, &m_signals, context);
    // Copied before InitInstance so IsRemoteSession answers the test's value from the very start.
    m_module->m_bRemote = m_bRemote ? TRUE : FALSE;
    ASSERT_TRUE(m_module->InitInstance());
    ASSERT_NE(ModuleWindow(), nullptr);
}

void FaceAwayTest::Stop()
{
    if (!m_module)
        return;
    if (const HWND window = ModuleWindow())
        ::SendMessageW(window, WM_CLOSE, 0, 0);
    // What the window left for this thread: its quit message and posts to it.
    MSG msg;
    // Only WM_QUIT messages are removed. A quit left on the queue would end the next message loop
    // run on this thread.
    while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // The component is released only after the window has closed, matching the order Abort uses.
    m_module->ReleaseComponent();
    m_module.reset();
}

LRESULT FaceAwayTest::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(ModuleWindow(), message, wParam, lParam);
}

void FaceAwayTest::Tick(UINT_PTR timer, int times)
{
    for (int i = 0; i < times; ++i)
        Send(WM_TIMER, timer);
}

bool FaceAwayTest::TimerWasRunning(UINT_PTR timer)
{
    // KillTimer returns nonzero only for a timer that existed, so this check also stops the timer.
    return ::KillTimer(ModuleWindow(), timer) != FALSE;
}

std::vector<std::string> FaceAwayTest::Calls(const std::string& prefix) const
{
    std::vector<std::string> calls;
    for (const std::string& line : m_sim->Log()) {
        // rfind at position 0 is a starts-with test.
        if (line.rfind(prefix, 0) == 0)
            calls.push_back(line);
    }
    return calls;
}

std::vector<std::string> FaceAwayTest::Traces()
{
    // Once the marker is through, every earlier line is.
    const int marker = ++m_nFlush;
    FaceAwayTrace(L"flush %d", marker);
    EXPECT_TRUE(m_capture.WaitForText(kTracePrefix + "flush " + std::to_string(marker) + "\n", ::GetCurrentProcessId()));
    std::vector<std::string> traces;
    for (std::string line : m_capture.TextsOf(::GetCurrentProcessId())) {
        if (line.rfind(kTracePrefix, 0) != 0)
            continue;
        line.erase(0, kTracePrefix.size());
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        traces.push_back(line);
    }
    return traces;
}

bool FaceAwayTest::Traced(const std::string& text)
{
    return CountTraced(text) > 0;
}

size_t FaceAwayTest::CountTraced(const std::string& text)
{
    const std::vector<std::string> traces = Traces();
    // Counts exact whole-line matches, not substrings.
    return static_cast<size_t>(std::count(traces.begin(), traces.end(), text));
}

std::string FaceAwayTest::MonitorCall(long mode, bool identity) const
{
    // For example, mode 0 with identity gives StartFaceMonitor(1000, 0, "name", "sam") =
    // 0x00000000, using the session's user name and the SAM name.
    std::string call = "StartFaceMonitor(1000, " + std::to_string(mode) + ", ";
    if (identity)
        call += "\"" + Narrow(m_module->Session().UserName()) + "\", \"" + Narrow(CFaceLoginSession::GetSamUserName()) + "\"";
    else
        call += "null, null";
    return call + ") = 0x00000000";
}

} // namespace faceawaytest
