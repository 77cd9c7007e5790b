// The Mirage module on its real window and threads, run by the host's
// executor, with the simulated driver behind its device I/O and a fake video
// input device for the real device lookup. Its lines are read from the
// debugger output of this process.
#include "common/DriverConfig.h"
#include "host/ModuleExecutor.h"
#include "mirage/DevicePath.h"
#include "mirage/MirageModule.h"
#include "mirage/MirageTrace.h"
#include "tests/support/CameraSim.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/EventLogRecorder.h"
#include "tests/support/FakeVideoDevice.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/SimulatedMirageDriver.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// These values go into DriverConfig.ini in SetUp: the module finds its device by kFriendlyName,
// starts kAppExe from its folder and builds the application's mutex name from kInstanceName.
constexpr wchar_t kFriendlyName[] = L"Lumora Test Virtual Camera";
constexpr wchar_t kDevicePath[] = L"\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\lumoratest";
constexpr wchar_t kInstanceName[] = L"LumoraMirageTest_SingleInstance";
constexpr wchar_t kAppExe[] = L"RecordedLumora.exe";
// The GUID ReadDriverConfig returns when the file gives none; the module shows it as its window
// title.
constexpr wchar_t kDefaultDriverGUID[] = L"{AE7AA96C-E136-44a0-B41D-271098ADF865}";

// Cuts the shared documents folder at its last backslash to get its parent, then appends the
// marker's fixed relative path.
std::wstring SuspendMarkerPath()
{
    wchar_t documents[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, documents, CSIDL_COMMON_DOCUMENTS, FALSE);
    std::wstring folder = documents;
    folder.erase(folder.find_last_of(L'\\'));
    return folder + L"\\Veltrix\\VXFaceLogin\\IsSuspendStatus.txt";
}

// Every module trace line carries this prefix and ends in a newline, and WaitForLine, IndexOf and
// CountOf match whole lines built this way.
std::string Line(const std::string& text)
{
    return "[LMRService][Mirage] " + text + "\n";
}

// A top-level window of the camera application's dummy class, as the running application has.
class DummyAppWindow {
public:
    // The class name and title are the ones the module looks for to tell whether the camera
    // application is running; if creation fails, Exists() reports false.
    DummyAppWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LMR10_LumoraDummyWndClass";
        ::RegisterClassW(&wc);
        m_hWnd = ::CreateWindowExW(0, wc.lpszClassName, L"Lumora10", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   wc.hInstance, nullptr);
    }
    ~DummyAppWindow()
    {
        ::DestroyWindow(m_hWnd);
        ::UnregisterClassW(L"LMR10_LumoraDummyWndClass", ::GetModuleHandleW(nullptr));
    }
    DummyAppWindow(const DummyAppWindow&) = delete;
    DummyAppWindow& operator=(const DummyAppWindow&) = delete;
    bool Exists() const { return m_hWnd != nullptr; }

private:
    HWND m_hWnd = nullptr;
};

class MirageModuleTest : public ::testing::Test {
protected:
    // Trace lines go to the debugger output, where capture reads them, and not to a file.
    void SetUp() override
    {
        ResetLumoraRegistry();
        ASSERT_TRUE(capture.IsListening());
        g_bMirageDumpMsg = true;
        g_bMirageDumpLogToFile = false;

        m_folder = ScratchFolder(L"lumora-mirage-test") + L"\\";
        m_appPath = m_folder + kAppExe;
        m_notePath = m_appPath + L".cmdline.txt";
        ::DeleteFileW(m_notePath.c_str());
        // The copied program records its command line into m_notePath, one line per start, which
        // AppStarts counts.
        ASSERT_TRUE(::CopyFileW(BuiltProgram(L"lumora_record_cmdline.exe").c_str(), m_appPath.c_str(), FALSE));
        // The wide text is narrowed one character at a time, which holds because every value
        // written is ASCII.
        const std::wstring config = std::wstring(L"[Lumora]\r\nDriverFriendlyName=") + kFriendlyName +
                                    L"\r\nAPPExe=" + kAppExe + L"\r\nLumoraInstanceName=" + kInstanceName + L"\r\n";
        ASSERT_TRUE(WriteFileBytes(m_folder + L"DriverConfig.ini", std::string(config.begin(), config.end())));

        // The simulated driver answers the module's device I/O for kDevicePath and keeps its state
        // under the scratch folder.
        m_driver = std::make_unique<SimulatedMirageDriver>(kDevicePath, m_folder + L"simulated-device");
    }

    void TearDown() override
    {
        // The module is stopped before the fake device is removed and tracing is switched off, so
        // its threads end while both still exist.
        StopModule();
        g_bMirageDumpMsg = false;
        m_device.reset();
        ::DeleteFileW(m_notePath.c_str());
    }

    void RegisterDevice(const std::wstring& devicePath = kDevicePath)
    {
        // The old fake device is removed first, because the new one registers under the same
        // friendly name.
        m_device.reset();
        m_device = std::make_unique<FakeVideoDevice>(kFriendlyName, devicePath);
        ASSERT_TRUE(m_device->IsReady());
    }

    // Runs a new module the way the host does and waits until its start is done.
    void StartModule()
    {
        // Only the events are supplied, so Event Log entries land in m_events, where the tests
        // take them.
        ModuleContext context;
        context.events = m_events.events;
        // The executor receives the raw pointer and deletes the module when it is reset; m_module
        // is kept only to query the running module.
        m_module = new CMirageModule(*m_driver, m_folder, context);
        m_executor = std::make_unique<CModuleExecutor>();
        m_executor->Start(m_module);
        // The InitInstance end line marks that start-up is finished; the window is then found by
        // its class in this process.
        ASSERT_TRUE(WaitForLine("CMirageModule::InitInstance End, return TRUE."));
        m_hWnd = WaitForWindow(kMirageWindowClass, nullptr, ::GetCurrentProcessId());
        ASSERT_NE(m_hWnd, nullptr);
    }

    // Starts the module with the device present and waits until it watches.
    void StartWatching()
    {
        RegisterDevice();
        StartModule();
        ASSERT_TRUE(WaitForLine("CMirageModule::LoadDriverFile - succeeded."));
        // Watching means the module has handed the driver its in-use event once.
        ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 1));
    }

    // Aborts, joins and deletes the module, as the host does.
    void StopModule()
    {
        // Destroying the executor aborts, joins and deletes the module, so the raw pointer and the
        // window are cleared along with it.
        m_executor.reset();
        m_module = nullptr;
        m_hWnd = nullptr;
    }

    bool WaitForLine(const std::string& text, DWORD timeoutMs = 10000)
    {
        return capture.WaitForText(Line(text), ::GetCurrentProcessId(), timeoutMs);
    }

    std::vector<std::string> Lines() const { return capture.TextsOf(::GetCurrentProcessId()); }

    // Returns lines.size() when the line is absent. So EXPECT_LT(IndexOf(x), Lines().size())
    // checks presence, and comparing two indexes checks their order when both lines are present.
    size_t IndexOf(const std::string& text) const
    {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), Line(text)) - lines.begin();
    }

    // Waits for the camera application's start notes; each start adds one line.
    bool WaitForAppStarts(size_t count)
    {
        return PumpUntil([&] { return AppStarts().size() >= count; }, 10000);
    }

    std::vector<std::wstring> AppStarts() const
    {
        std::vector<std::wstring> starts;
        // Splits the note on '\n' and ignores any text after the last one; a note of " /D\n" gives
        // {" /D"}.
        const std::wstring text = ReadFileUtf16(m_notePath);
        for (size_t begin = 0, end; (end = text.find(L'\n', begin)) != std::wstring::npos; begin = end + 1)
            starts.push_back(text.substr(begin, end - begin));
        return starts;
    }

    // The module must act only when the notify handle, the device handle and the type all match
    // its own registration.
    LRESULT SendQueryRemove(HDEVNOTIFY notify, HANDLE device, DWORD deviceType = DBT_DEVTYP_HANDLE)
    {
        DEV_BROADCAST_HANDLE header = {};
        header.dbch_size = sizeof(header);
        header.dbch_devicetype = deviceType;
        header.dbch_handle = device;
        header.dbch_hdevnotify = notify;
        return ::SendMessageW(m_hWnd, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&header));
    }

    // An arrival that carries only the interface class, the field the module is shown to test.
    LRESULT SendArrival(const GUID& interfaceClass)
    {
        DEV_BROADCAST_DEVICEINTERFACE_W header = {};
        header.dbcc_size = sizeof(header);
        header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        header.dbcc_classguid = interfaceClass;
        return ::SendMessageW(m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&header));
    }

    // One retry, as the timer gives it; returns the period of the timer after it.
    UINT Tick()
    {
        ::SendMessageW(m_hWnd, WM_TIMER, TIMER_ID_CHECK_DRIVER_LOADED, 0);
        // A period of 0 means no retry is pending: either the driver was found or the module is
        // waiting for the application instead.
        return m_module->RetryPeriodMs();
    }

    // Retries until the period has reached a minute, each twice the one before.
    void TickUntilTheLongestPeriod()
    {
        // Starting from 500 ms after a reset, each tick must double the period up to the 60 s cap:
        // 500, 1000, 2000, 4000, 8000, 16000, 32000, then min(64000, 60000) = 60000.
        for (UINT period = Tick(); period != 60000;) {
            const UINT next = Tick();
            ASSERT_EQ(next, std::min(2 * period, 60000u));
            period = next;
        }
        // One more tick at the cap stays at 60 s.
        EXPECT_EQ(Tick(), 60000u);
    }

    size_t CountOf(const std::string& text) const
    {
        const std::vector<std::string> lines = Lines();
        return std::count(lines.begin(), lines.end(), Line(text));
    }

    // Declared first, so it listens before any module traces and is destroyed after every other
    // member.
    DebugOutputCapture capture;
    std::wstring m_folder; // the service's folder, with its backslash
    std::wstring m_appPath;
    std::wstring m_notePath;
    std::unique_ptr<FakeVideoDevice> m_device;
    std::unique_ptr<SimulatedMirageDriver> m_driver;
    std::unique_ptr<CModuleExecutor> m_executor;
    CMirageModule* m_module = nullptr;
    HWND m_hWnd = nullptr;
    RecordedEvents m_events;
};

// Its one job is starting the camera application: without it, an error in
// the Event Log names the path. Without the driver there is no entry: many
// machines have no virtual camera.
TEST_F(MirageModuleTest, AMissingCameraApplicationIsAnErrorAndAMissingDriverIsNot)
{
    // With the application present and no device, start-up logs nothing, so a missing driver is
    // not an error.
    StartModule();
    EXPECT_TRUE(m_events.log->Take().empty());
    StopModule();

    // Once the application file is gone, a new start logs exactly one error naming its path.
    ASSERT_TRUE(::DeleteFileW(m_appPath.c_str()));
    StartModule();
    EXPECT_EQ(m_events.log->Take(),
              (std::vector<LoggedEvent>{{EVENTLOG_ERROR_TYPE, kEventCameraAppMissing, {m_appPath}}}));
}

TEST_F(MirageModuleTest, CameraApplicationRunningAtStartIsAwaitedThenTheDriverIsWatched)
{
    // CameraSim acts as the running application under kInstanceName, so the module waits for it
    // without touching the driver.
    CameraSim camera;
    camera.Set(L"InstanceName", kInstanceName);
    ASSERT_TRUE(camera.Start());
    RegisterDevice();

    StartModule();
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, OpenMutex failed, return S_FALSE."));
    wchar_t title[MAX_PATH] = {};
    ::GetWindowTextW(m_hWnd, title, MAX_PATH);
    // The window title is the default driver GUID, because the ini gives none.
    EXPECT_STREQ(title, kDefaultDriverGUID);
    // Its end is awaited, not polled.
    EXPECT_EQ(m_module->RetryPeriodMs(), 0u);
    // No open has been attempted, successful or failed, while the application runs.
    EXPECT_EQ(m_driver->Snapshot().opens + m_driver->Snapshot().failedOpens, 0);

    // Stopping the application lets the module go on to the driver at once, with no timer and
    // without taking the session-entry path.
    camera.Stop();
    EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 1));
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile - succeeded."));
    EXPECT_EQ(CountOf("Enter user session"), 0u);
    EXPECT_EQ(m_module->RetryPeriodMs(), 0u);
}

TEST_F(MirageModuleTest, CameraApplicationWithoutAWindowHereIsAskedForByTheTimer)
{
    // Its mutex is seen; no window of its class here is the application's:
    // none (it runs in another session), or one of another program.
    for (const bool otherProgramsWindow : {false, true}) {
        SCOPED_TRACE(otherProgramsWindow ? "another program's window" : "no window");
        RegisterDevice();
        fw::UniqueHandle appMutex(
            ::CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + kInstanceName).c_str()));
        ASSERT_TRUE(appMutex);
        ChildProcess standIn;
        if (otherProgramsWindow) {
            ASSERT_TRUE(standIn.Start(BuiltProgram(L"lumora_peer.exe"), L"window LMR10_LumoraDummyWndClass"));
            ASSERT_NE(WaitForWindow(L"LMR10_LumoraDummyWndClass", nullptr, standIn.Pid()), nullptr);
        }
        // Clears earlier lines so WaitForLine sees only this round's; the snapshot makes the
        // driver counts relative to this round.
        capture.Clear();
        SimulatedMirageDriver::State before = m_driver->Snapshot();
        StartModule();
        EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, OpenMutex failed, return S_FALSE."));
        EXPECT_NE(m_module->RetryPeriodMs(), 0u);
        Tick();
        EXPECT_EQ(m_driver->Snapshot().opens + m_driver->Snapshot().failedOpens, before.opens + before.failedOpens);

        // With the mutex gone, the next tick finds the driver, ends the retries (period 0) and
        // registers the in-use event once more.
        appMutex.reset();
        EXPECT_EQ(Tick(), 0u);
        EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent,
                                           before.calls[SimulatedMirageDriver::kSetInUseEvent] + 1));
        StopModule();
    }
}

TEST_F(MirageModuleTest, AMinuteWithoutTheDriverLogsOneFailureAndThenItsCount)
{
    // With no device, the first lookup fails with E_FAIL.
    FakeVideoDevice::Remove(kFriendlyName);
    StartModule();
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, return HRESULT(0x80004005)"));
    // Adds each period before ticking until a minute is covered: 500 + 1000 + ... + 32000 = 63500
    // ms after seven ticks.
    for (UINT waited = 0; waited < 60000;) {
        waited += m_module->RetryPeriodMs();
        Tick();
    }

    RegisterDevice();
    EXPECT_EQ(Tick(), 0u);
    ASSERT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, return HRESULT(0x00000000)"));
    // The failure is written in full once; its repeats are then summed into a single "repeated N
    // times" line when the result changes.
    EXPECT_EQ(CountOf("CMirageModule::LoadDriverFile End, return HRESULT(0x80004005)"), 1u);
    const std::regex count(R"(\[LMRService\]\[Mirage\] CMirageModule::LoadDriverFile End, return HRESULT\(0x80004005\) repeated (\d+) times\n)");
    std::vector<int> repeats;
    std::smatch match;
    for (const std::string& line : Lines()) {
        if (std::regex_match(line, match, count))
            repeats.push_back(std::stoi(match[1]));
    }
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_GE(repeats[0], 7); // 0.5 + 1 + 2 + 4 + 8 + 16 + 32 s
    // The retry that found the driver is written in full.
    EXPECT_EQ(CountOf("Receive TIMER_ID_CHECK_DRIVER_LOADED"), 1u);
    EXPECT_LT(IndexOf("Receive TIMER_ID_CHECK_DRIVER_LOADED"), IndexOf("CMirageModule::LoadDriverFile - succeeded."));
}

TEST_F(MirageModuleTest, RetryPeriodDoublesToAMinuteAndStartsOverAfterAChange)
{
    FakeVideoDevice::Remove(kFriendlyName);
    StartModule();
    // Each of these session changes, made with the period at its 60 s cap, resets the period to
    // 500 ms.
    for (const WPARAM session : {WTS_SESSION_LOCK, WTS_SESSION_UNLOCK, WTS_REMOTE_CONNECT}) {
        TickUntilTheLongestPeriod();
        ::SendMessageW(m_hWnd, WM_WTSSESSION_CHANGE, session, 0);
        EXPECT_EQ(m_module->RetryPeriodMs(), 500u) << session;
    }

    TickUntilTheLongestPeriod();
    RegisterDevice();
    ASSERT_EQ(Tick(), 0u);
    // A query-remove of the device found later also restarts the period at 500 ms.
    m_driver->SetPresent(false);
    EXPECT_EQ(SendQueryRemove(m_module->DeviceNotification(), m_driver->Snapshot().device), TRUE);
    EXPECT_EQ(m_module->RetryPeriodMs(), 500u);
}

TEST_F(MirageModuleTest, ArrivalOfAVideoCaptureDeviceRetriesAtOnce)
{
    FakeVideoDevice::Remove(kFriendlyName);
    StartModule();
    TickUntilTheLongestPeriod(); // the timer is a minute away
    RegisterDevice();

    // Differs from videoCapture only in its last byte. Its arrival must change nothing, while a
    // video capture arrival opens the device at once and ends the retries.
    const GUID otherClass = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x97}};
    const GUID videoCapture = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    const struct {
        const GUID* interfaceClass;
        int opens;
        UINT period;
    } cases[] = {{&otherClass, 0, 60000}, {&videoCapture, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SendArrival(*c.interfaceClass), TRUE);
        EXPECT_EQ(m_driver->Snapshot().opens, c.opens);
        EXPECT_EQ(m_module->RetryPeriodMs(), c.period);
    }
    EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 1));
}

TEST_F(MirageModuleTest, DevicePathLongerThanTheBufferIsNotOpened)
{
    // The 304-character path is longer than the buffer the lookup is given, so the lookup fails,
    // nothing is opened and the retries go on.
    RegisterDevice(L"\\\\?\\" + std::wstring(300, L'x'));
    StartModule();
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, return HRESULT(0x80070006)"));
    EXPECT_EQ(m_driver->Snapshot().opens, 0);
    EXPECT_NE(m_module->RetryPeriodMs(), 0u);
}

TEST_F(MirageModuleTest, InUseStartsTheApplicationOnlyWhileItsWindowIsMissing)
{
    // While a window of the application exists, in-use only leads to waiting for freed; the window
    // is destroyed before freed is signalled.
    StartWatching();
    {
        const DummyAppWindow running;
        ASSERT_TRUE(running.Exists());
        ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
        ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetFreedEvent, 1));
    }
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetFreedEvent));
    ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 2));
    EXPECT_TRUE(WaitForLine("Receive Freed event"));

    // Now no window exists, so this in-use event starts the application once, with " /D" as its
    // only argument.
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetFreedEvent, 2));
    ASSERT_TRUE(WaitForAppStarts(1));
    const std::string appPath(m_appPath.begin(), m_appPath.end());
    // The module traces the path of the program it started.
    ASSERT_TRUE(WaitForLine(appPath));
    // Started once, by the second in-use event, with nothing but the switch as its command line.
    EXPECT_EQ(AppStarts(), std::vector<std::wstring>{L" /D"});

    // The driver holds one event at a time, in turn, always the same two.
    const SimulatedMirageDriver::State state = m_driver->Snapshot();
    // Open first, then the in-use and freed events handed to the driver in turn, one at a time.
    EXPECT_EQ(state.journal, (std::vector<std::string>{"open", "inuse", "freed", "inuse", "freed"}));
    EXPECT_LT(IndexOf("Receive InUse event"), IndexOf(appPath));
    // Presence check: IndexOf returns Lines().size() for a missing line.
    EXPECT_LT(IndexOf(appPath), Lines().size());
}

TEST_F(MirageModuleTest, InUseArrivingWhileTheDriverTakesTheEventIsNotLost)
{
    StartWatching();
    // One round, so that the driver holds the freed event too.
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetFreedEvent, 1));
    ASSERT_TRUE(WaitForAppStarts(1));

    // Freed: the freed watcher hands the in-use event back and stays inside that call.
    m_driver->Hold(SimulatedMirageDriver::kSetInUseEvent);
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetFreedEvent));
    // held == 1 means a watcher thread is inside the held driver call.
    ASSERT_TRUE(m_driver->WaitFor([](const auto& s) { return s.held == 1; }));
    // In use: the in-use watcher takes it and then waits for the driver.
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    ASSERT_TRUE(WaitForAppStarts(2));
    // In use again while the driver holds the event: nobody waits, it must stay set.
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    // Releasing lets the freed watcher return; the in-use signal still pending must start the
    // application a third time.
    m_driver->Release();

    EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetFreedEvent, 3));
    EXPECT_TRUE(WaitForAppStarts(3));
}

TEST_F(MirageModuleTest, DeviceMessageShorterThanItsHeaderIsNotReadPastItsSize)
{
    StartWatching();
    // The sender's message ends after dbch_size, at the end of a page that
    // no page follows: a read past the size faults.
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    // Two pages, the second of which is made inaccessible, so any read past the end of the first
    // page faults.
    BYTE* const pages = static_cast<BYTE*>(
        ::VirtualAlloc(nullptr, 2 * system.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(::VirtualProtect(pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &old));
    // The size field fills the last four bytes of the readable page and claims a message of just
    // those four bytes, shorter than any device header.
    auto* const size = reinterpret_cast<DWORD*>(pages + system.dwPageSize - sizeof(DWORD));
    *size = sizeof(DWORD);

    // Static because the handler is a captureless lambda passed as a function pointer; both are
    // reset for this run.
    static BYTE* s_fence = nullptr;
    static LONG s_faults = 0;
    s_fence = pages + system.dwPageSize;
    s_faults = 0;
    // Registered first in the chain. It counts access violations at or past the guard page and
    // lets the search continue, so the fault is not hidden.
    const PVOID handler = ::AddVectoredExceptionHandler(1, [](EXCEPTION_POINTERS* info) -> LONG {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 &&
            reinterpret_cast<BYTE*>(record.ExceptionInformation[1]) >= s_fence)
            ::InterlockedIncrement(&s_faults);
        return EXCEPTION_CONTINUE_SEARCH;
    });
    const LRESULT result =
        ::SendMessageW(m_hWnd, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(size));
    ::RemoveVectoredExceptionHandler(handler);
    ::VirtualFree(pages, 0, MEM_RELEASE);

    // The short message is answered with 0 and closes nothing, with no read past its size.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s_faults, 0);
    EXPECT_EQ(m_driver->Snapshot().closes, 0);
}

TEST_F(MirageModuleTest, RefusedControlCodeClosesTheDeviceAndRetries)
{
    RegisterDevice();
    // The driver refuses the in-use call with ERROR_INVALID_FUNCTION; the module closes the device
    // and reports that error's HRESULT form.
    m_driver->Refuse(SimulatedMirageDriver::kSetInUseEvent, ERROR_INVALID_FUNCTION);
    StartModule();
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile - SetInUseNotification failed."));
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile - failed."));
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, return HRESULT(0x80070001)"));
    EXPECT_TRUE(m_driver->WaitFor([](const auto& s) { return s.opens == 1 && s.closes == 1; }));

    // A refusal code of 0 lets calls through again, and the retry opens the device a second time.
    m_driver->Refuse(SimulatedMirageDriver::kSetInUseEvent, 0);
    EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 1));
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile - succeeded."));
    EXPECT_EQ(m_driver->Snapshot().opens, 2);
}

TEST_F(MirageModuleTest, QueryRemoveOfOtherDevicesIsIgnored)
{
    StartWatching();
    const HANDLE device = m_driver->Snapshot().device;
    const HDEVNOTIFY notify = m_module->DeviceNotification();
    ASSERT_NE(notify, nullptr);
    // A value that differs from the module's notification handle; it is only ever compared.
    const HDEVNOTIFY otherNotify = reinterpret_cast<HDEVNOTIFY>(reinterpret_cast<UINT_PTR>(notify) + 8);

    // Each message differs from the registration in one field (notify handle, device handle or
    // device type), and none may close the device.
    EXPECT_EQ(SendQueryRemove(otherNotify, device), 0);
    EXPECT_EQ(SendQueryRemove(notify, ::GetCurrentProcess()), 0);
    EXPECT_EQ(SendQueryRemove(notify, device, DBT_DEVTYP_DEVICEINTERFACE), 0);
    EXPECT_EQ(m_driver->Snapshot().closes, 0);
}

TEST_F(MirageModuleTest, QueryRemoveClosesTheDeviceAndTheTimerOpensItAgain)
{
    StartWatching();
    // The device is marked absent before the query-remove, so the timer's reopens fail until it
    // returns.
    m_driver->SetPresent(false);
    capture.Clear();
    EXPECT_EQ(SendQueryRemove(m_module->DeviceNotification(), m_driver->Snapshot().device), TRUE);
    EXPECT_EQ(m_driver->Snapshot().closes, 1);

    // While the device is away the retries fail to open it.
    EXPECT_TRUE(WaitForLine("Receive TIMER_ID_CHECK_DRIVER_LOADED"));
    EXPECT_TRUE(WaitForLine("CMirageModule::LoadDriverFile End, return HRESULT(0x80070006)"));
    m_driver->SetPresent(true);
    EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 2));
    // Reopened once, two opens in all, and watched again.
    EXPECT_EQ(m_driver->Snapshot().opens, 2);
}

TEST_F(MirageModuleTest, LeavingTheSessionStopsWatchingOnlyWithoutTheApplication)
{
    StartWatching();
    {
        // The application's mutex, held across the lock, keeps the module watching after it leaves
        // the session.
        const fw::UniqueHandle appMutex(
            ::CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + kInstanceName).c_str()));
        ::SendMessageW(m_hWnd, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
        EXPECT_TRUE(WaitForLine("Leave user session"));
        EXPECT_TRUE(WaitForLine("LMR is still alive!"));
        // Still watching.
        ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
        EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetFreedEvent, 1));
    }

    capture.Clear();
    ::SendMessageW(m_hWnd, WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0);
    // Without the mutex, leaving the session ends both watcher threads and unregisters the
    // notification, but the device stays open.
    for (const char* line : {"Leave user session", "LMR had been closed!", "Thread DriverInUseProc() Terminated.",
                             "Thread DriverFreedProc() Terminated."})
        EXPECT_TRUE(WaitForLine(line)) << line;
    EXPECT_EQ(m_driver->Snapshot().closes, 0);
    EXPECT_EQ(m_module->DeviceNotification(), nullptr);
}

TEST_F(MirageModuleTest, EnteringTheSessionWatchesAgainOnTheSameHandle)
{
    StartWatching();
    ::SendMessageW(m_hWnd, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    ASSERT_TRUE(WaitForLine("LMR had been closed!"));
    // The device handle from before the session was left; entering again must reuse it without a
    // second open.
    const HANDLE device = m_driver->Snapshot().device;

    ::SendMessageW(m_hWnd, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    EXPECT_TRUE(WaitForLine("Enter user session"));
    ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 2));
    EXPECT_EQ(m_driver->Snapshot().opens, 1);
    EXPECT_EQ(m_driver->Snapshot().device, device);
    EXPECT_NE(m_module->DeviceNotification(), nullptr);

    // Both threads run again.
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    ASSERT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetFreedEvent, 1));
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetFreedEvent));
    EXPECT_TRUE(m_driver->WaitForCalls(SimulatedMirageDriver::kSetInUseEvent, 3));
}

TEST_F(MirageModuleTest, SuspendCreatesTheMarkerAndResumeDeletesIt)
{
    // A marker left from an earlier run, which module start-up must delete.
    const std::wstring marker = SuspendMarkerPath();
    ::SHCreateDirectoryExW(nullptr, marker.substr(0, marker.find_last_of(L'\\')).c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(marker, ""));

    StartModule(); // a marker from an earlier run goes
    EXPECT_FALSE(FileExists(marker));
    // Suspend is answered with 0 and creates the marker; resume deletes it.
    EXPECT_EQ(::SendMessageW(m_hWnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), 0);
    EXPECT_TRUE(FileExists(marker));
    ::SendMessageW(m_hWnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_FALSE(FileExists(marker));
}

TEST_F(MirageModuleTest, StopWaitsForAThreadInsideADriverCall)
{
    StartWatching();
    // Holding the freed call keeps the freed watcher inside the driver, and stopping must wait for
    // it.
    m_driver->Hold(SimulatedMirageDriver::kSetFreedEvent);
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    ASSERT_TRUE(m_driver->WaitFor([](const auto& s) { return s.held == 1; }));

    std::thread stopping([this] { StopModule(); });
    // Longer than any bounded wait for the thread: the module must still be there.
    EXPECT_FALSE(WaitForLine("CMirageModule::Run End, return BOOL(1)", 3000));
    m_driver->Release();
    stopping.join();

    ASSERT_TRUE(WaitForLine("CMirageModule::~CMirageModule End"));
    // The in-use thread must end before Run returns.
    EXPECT_LT(IndexOf("Thread DriverInUseProc() Terminated."), IndexOf("CMirageModule::Run End, return BOOL(1)"));
    EXPECT_LT(IndexOf("CMirageModule::Run End, return BOOL(1)"), Lines().size());
}

TEST_F(MirageModuleTest, DeviceIsNotClosedDuringAControlCall)
{
    StartWatching();
    m_driver->Hold(SimulatedMirageDriver::kSetFreedEvent);
    ASSERT_TRUE(m_driver->Signal(SimulatedMirageDriver::kSetInUseEvent));
    ASSERT_TRUE(m_driver->WaitFor([](const auto& s) { return s.held == 1; }));

    const HDEVNOTIFY notify = m_module->DeviceNotification();
    const HANDLE device = m_driver->Snapshot().device;
    // The query-remove is sent from another thread because it must block until the held call
    // returns.
    LRESULT removed = 0;
    std::thread remover([&] { removed = SendQueryRemove(notify, device); });
    // The close waits for the call instead of pulling the handle from under it.
    EXPECT_FALSE(m_driver->WaitFor([](const auto& s) { return s.closes > 0; }, 1000));
    m_driver->Release();
    remover.join();

    EXPECT_EQ(removed, TRUE);
    const SimulatedMirageDriver::State state = m_driver->Snapshot();
    EXPECT_EQ(state.closes, 1);
    // closedDuringCall is false: the close came only after the call had left the driver.
    EXPECT_FALSE(state.closedDuringCall);
}

TEST_F(MirageModuleTest, AbortBeforeRunStillEndsIt)
{
    // Built without a context and aborted before the executor starts it; Run must still end and
    // return TRUE.
    m_module = new CMirageModule(*m_driver, m_folder);
    m_module->Abort();
    m_executor = std::make_unique<CModuleExecutor>();
    m_executor->Start(m_module);
    EXPECT_TRUE(WaitForLine("CMirageModule::Run End, return BOOL(1)"));
}

TEST_F(MirageModuleTest, NotificationsAreAcceptedAndOnlyTraced)
{
    StartModule();
    // Code 7 carries no meaning here; the module accepts the notification and only traces it.
    EXPECT_TRUE(m_executor->Notify(7, nullptr));
    EXPECT_TRUE(WaitForLine("CMirageModule::OnNotify End, return BOOL(1)"));
}

// The lookup through the system device enumerator, on this thread.
TEST(DevicePathTest, FindsTheDeviceByFriendlyNameIgnoringCase)
{
    // The device enumerator is a COM object, so this thread joins an apartment first and leaves it
    // at the end.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        const FakeVideoDevice device(kFriendlyName, kDevicePath);
        ASSERT_TRUE(device.IsReady());
        // Length in characters, terminator included. Exactly this length fits; one less gives
        // S_FALSE with an emptied buffer and the needed length written back; an unknown name gives
        // E_FAIL with an emptied buffer; 0 gives E_INVALIDARG and touches nothing.
        const DWORD needed = static_cast<DWORD>(wcslen(kDevicePath) + 1);
        struct Case {
            const wchar_t* name;
            DWORD length;
            HRESULT result;
            const wchar_t* path;
            DWORD lengthAfter;
        } const cases[] = {
            {kFriendlyName, MAX_PATH, S_OK, kDevicePath, MAX_PATH},
            {L"LUMORA TEST VIRTUAL CAMERA", MAX_PATH, S_OK, kDevicePath, MAX_PATH},
            {kFriendlyName, needed, S_OK, kDevicePath, needed},
            {kFriendlyName, needed - 1, S_FALSE, L"", needed},
            {L"No Such Camera", MAX_PATH, E_FAIL, L"", MAX_PATH},
            {kFriendlyName, 0, E_INVALIDARG, L"unchanged", 0},
        };
        for (const Case& c : cases) {
            wchar_t path[MAX_PATH] = L"unchanged";
            DWORD length = c.length;
            EXPECT_EQ(GetDevicePath(c.name, path, &length), c.result) << c.length;
            EXPECT_STREQ(path, c.path) << c.length;
            EXPECT_EQ(length, c.lengthAfter);
        }
        DWORD length = MAX_PATH;
        // A null buffer or a null length pointer is refused.
        EXPECT_EQ(GetDevicePath(kFriendlyName, nullptr, &length), E_INVALIDARG);
        wchar_t path[MAX_PATH];
        EXPECT_EQ(GetDevicePath(kFriendlyName, path, nullptr), E_INVALIDARG);
    }
    ::CoUninitialize();
}

TEST(MirageSettingsTest, MissingFileGivesTheDefaults)
{
    // With no file, every setting takes its built-in default.
    DriverConfigValues settings = {};
    ReadDriverConfig((ScratchFolder(L"lumora-mirage-test") + L"\\no-such-folder\\DriverConfig.ini").c_str(),
                       settings);
    EXPECT_STREQ(settings.szDriverFriendlyName, L"VXWVD Source");
    EXPECT_STREQ(settings.szDriverGUID, kDefaultDriverGUID);
    EXPECT_STREQ(settings.szAppExe, L"Lumora10.exe");
    EXPECT_STREQ(settings.szInstanceName, L"Lumora31_SingleInstance");
}

TEST(MirageSettingsTest, LongInstanceNamesAreCutToFitTheMutexName)
{
    wchar_t name[MAX_PATH];
    FormatAppMutexName(name, L"Lumora31_SingleInstance");
    EXPECT_STREQ(name, L"Global\\Lumora31_SingleInstance");

    const std::wstring longName(300, L'n');
    FormatAppMutexName(name, longName.c_str());
    // The name is cut so that "Global\" (7 characters), the name and the terminator fit in
    // MAX_PATH: a 300-character name keeps 260 - 1 - 7 = 252 characters.
    EXPECT_EQ(std::wstring(name), L"Global\\" + longName.substr(0, MAX_PATH - 1 - 7));
}

} // namespace
