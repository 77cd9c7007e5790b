// The camera application's simulator as the service sees it: its names, its
// recorded command line, its several pipe instances, its answers and the
// WM_COPYDATA it sends to the tray window. The names and codes are the camera
// application's contract as text, apart from any header, so that a slip in
// the simulator fails here.
#include "sim/camera/CameraState.h"

#include "tests/support/CameraSim.h"
#include "tests/support/Process.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The camera application's contract as text: the default single-instance mutex, the class of its
// hidden window, its pipe and the class of the tray window that the simulator's send mode looks
// for.
constexpr wchar_t kDefaultInstanceMutex[] = L"Global\\Lumora31_SingleInstance";
constexpr wchar_t kDummyWindowClass[] = L"LMR10_LumoraDummyWndClass";
constexpr wchar_t kPipePath[] = L"\\\\.\\pipe\\Lumora10";
constexpr wchar_t kTrayWindowClass[] = L"LMR10_QUICKLAUNCHTRAY";

// Every step runs on one state, so later replies show what earlier commands changed:
// ChangeDisplayMode;5 turns the fourth CurrentStates field from 1 to 5, and ChangeDevice;1 and
// ChangeResolution;1 turn the last field of GetDeviceInfo and GetResolutionInfo from 0 to 1. Mode
// 6, a non-number or no argument, device 2 of two devices and resolution -1 all answer Error.
// Commands are matched by case, and an empty request is unknown.
TEST(CameraState, AnswersFromTheStateItsCommandsChange)
{
    CameraState state;
    const struct {
        const wchar_t* request;
        const wchar_t* reply;
    } steps[] = {
        {L"CurrentStates", L"1;1;1;1;1;1;1;0;0"},
        {L"GetDeviceInfo", L"Camera A;Camera B;0"},
        {L"GetResolutionInfo", L"640,480,0;1280,720,1;0"},
        {L"ChangeDisplayMode;5", L"OK"},
        {L"ChangeDisplayMode;6", L"Error"},
        {L"ChangeDisplayMode;x", L"Error"},
        {L"ChangeDisplayMode", L"Error"},
        {L"ChangeDevice;1", L"OK"},
        {L"ChangeDevice;2", L"Error"},
        {L"ChangeResolution;1", L"OK"},
        {L"ChangeResolution;-1", L"Error"},
        {L"CurrentStates", L"1;1;1;5;1;1;1;0;0"},
        {L"GetDeviceInfo", L"Camera A;Camera B;1"},
        {L"GetResolutionInfo", L"640,480,0;1280,720,1;1"},
        {L"CheckLaunchTrayAtStartup", L"OK"},
        {L"currentstates", L"Unknown command"},
        {L"", L"Unknown command"},
    };
    for (const auto& step : steps) {
        // Starts true so that each answer other than Exit must clear it; a flag left untouched
        // would fail the check below.
        bool exit = true;
        EXPECT_EQ(state.Answer(step.request, exit), step.reply) << testing::PrintToString(step.request);
        EXPECT_FALSE(exit);
    }
    // Starts false so that only the answer to Exit can set it.
    bool exit = false;
    EXPECT_EQ(state.Answer(L"Exit", exit), L"OK");
    EXPECT_TRUE(exit);
}

// SetFields replaces all nine fields and SetDevices leaves a single device; choosing device 0
// turns the seventh field from 0 to 1, and the device list then names it with index 0 as its last
// field.
TEST(CameraState, ChoosingADeviceMarksItSelected)
{
    CameraState state;
    ASSERT_TRUE(state.SetFields(L"1;1;1;1;1;1;0;0;0"));
    state.SetDevices(L"Only");
    bool exit = false;
    state.Answer(L"ChangeDevice;0", exit);
    EXPECT_EQ(state.Answer(L"CurrentStates", exit), L"1;1;1;1;1;1;1;0;0");
    EXPECT_EQ(state.Answer(L"GetDeviceInfo", exit), L"Only;0");
}

class CameraSimTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs after every test, so a simulator a test left running is ended before its exception
        // lines are read; any such line fails the test.
        sim.Stop();
        for (const std::string& line : ExceptionLines())
            ADD_FAILURE() << "exception inside the simulator: " << line;
    }

    static bool MutexExists(const std::wstring& name)
    {
        // OpenMutexW succeeds only while a mutex of that name exists; the handle is held only for
        // this check.
        const fw::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
        return static_cast<bool>(mutex);
    }

    CameraSim sim;
};

TEST_F(CameraSimTest, RunsUnderItsNamesAndRecordsItsCommandLineExactly)
{
    const std::wstring path = BuiltProgram(L"Lumora10.exe");
    // The service's starts: the tray and the Mirage module give no program
    // path, the face-away module's shell start does.
    const std::wstring commandLines[] = {L"/f", L"/s", L" /D", L"\"" + path + L"\" /d speedup"};
    // Each command line runs alone and is stopped at the end of the loop. A start while another
    // instance runs would end at once, as the next test shows.
    for (const std::wstring& commandLine : commandLines) {
        ASSERT_TRUE(sim.StartExact(commandLine)) << testing::PrintToString(commandLine);
        const DWORD pid = sim.Process().Pid();
        EXPECT_TRUE(MutexExists(kDefaultInstanceMutex));
        EXPECT_NE(WaitForWindow(kDummyWindowClass, nullptr, pid, 0), nullptr);
        // A zero timeout passes only if an instance of the pipe is already waiting for a client.
        EXPECT_TRUE(::WaitNamedPipeW(kPipePath, 0));

        const std::vector<CameraLogEntry> log = sim.Log();
        // The log keeps entries from earlier starts, so this process's first entry is found by its
        // pid.
        const auto start = std::find_if(log.begin(), log.end(), [pid](const CameraLogEntry& e) { return e.pid == pid; });
        ASSERT_NE(start, log.end());
        EXPECT_EQ(start->event, "start");
        // The expected field is built by copying each wide character into a char, which matches
        // the log only for these ASCII command lines.
        EXPECT_EQ(start->fields, std::vector<std::string>{std::string(commandLine.begin(), commandLine.end())});

        sim.Stop();
    }
}

TEST_F(CameraSimTest, SecondStartEndsAtOnceAndTheFirstKeepsServing)
{
    sim.Set(L"InstanceName", L"Camera_Test_Instance");
    ASSERT_TRUE(sim.Start());
    // With a custom InstanceName the mutex is that name under Global\, and the default mutex is
    // not created.
    EXPECT_TRUE(MutexExists(L"Global\\Camera_Test_Instance"));
    EXPECT_FALSE(MutexExists(kDefaultInstanceMutex));

    ChildProcess second;
    ASSERT_TRUE(second.Start(BuiltProgram(L"Lumora10.exe"), L"/f"));
    ASSERT_TRUE(second.WaitForExit());
    EXPECT_EQ(second.ExitCode(), 0u);
    // The second process exits with code 0 and logs already-running under its own pid. The first
    // keeps running and keeps its pipe open.
    EXPECT_TRUE(sim.WaitForEvent("already-running", second.Pid(), 0));
    EXPECT_TRUE(sim.Process().IsRunning());
    EXPECT_TRUE(::WaitNamedPipeW(kPipePath, 0));
}

// One raw exchange on an open client handle.
std::wstring Exchange(HANDLE pipe, const std::wstring& request)
{
    // Writes the request with its terminating null and reads one message. The read leaves room for
    // a final zero, so the reply is always terminated. A failed write or read returns marker text
    // that the caller's comparison then shows.
    DWORD bytes = 0;
    if (!::WriteFile(pipe, request.c_str(), static_cast<DWORD>((request.size() + 1) * sizeof(wchar_t)), &bytes,
                     nullptr))
        return L"<write failed>";
    wchar_t reply[2048] = {};
    if (!::ReadFile(pipe, reply, sizeof(reply) - sizeof(wchar_t), &bytes, nullptr))
        return L"<read failed>";
    return reply;
}

TEST_F(CameraSimTest, ServesAsManyClientsAtOnceAsItHasInstances)
{
    // With two instances, two clients connect and a third gets ERROR_PIPE_BUSY. Message read mode
    // makes each ReadFile take one whole reply.
    sim.Set(L"Instances", L"2");
    ASSERT_TRUE(sim.Start());
    const auto open = [] {
        fw::UniqueHandle pipe(
            ::CreateFileW(kPipePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (pipe)
            ::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
        return pipe;
    };
    const fw::UniqueHandle first = open();
    const fw::UniqueHandle second = open();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_FALSE(open());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

    // A change made through the second connection shows in the first connection's CurrentStates,
    // as mode 2 in the fourth field, so both instances answer from one state.
    EXPECT_EQ(Exchange(second.get(), L"ChangeDisplayMode;2"), L"OK");
    EXPECT_EQ(Exchange(first.get(), L"CurrentStates"), L"1;1;1;2;1;1;1;0;0");
}

// Stands in for the tray window: records the WM_COPYDATA it gets.
struct CopyDataSeen {
    ULONG_PTR code = 0;
    DWORD size = 0;
    DWORD value = 0;
    int count = 0;
};
// A window procedure gets no context, so it records into this global, and each case resets it
// first.
CopyDataSeen g_seen;

LRESULT CALLBACK FakeTrayProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_seen.code = data->dwData;
    g_seen.size = data->cbData;
    // A payload shorter than a DWORD is recorded as 0xFFFFFFFF; for example, send 0x3003 with no
    // value arrives with cbData 0.
    g_seen.value = data->cbData >= sizeof(DWORD) ? *static_cast<const DWORD*>(data->lpData) : 0xFFFFFFFF;
    ++g_seen.count;
    // Returns TRUE for 0x3001 and 7 for the other codes, so each case can check that the simulator
    // exits with the result SendMessage returned.
    return data->dwData == 0x3001 ? TRUE : 7;
}

TEST_F(CameraSimTest, SendModeSendsTheTrayCodesWithTheirValue)
{
    const std::wstring program = BuiltProgram(L"Lumora10.exe");
    // Before the fake tray window exists, the send mode finds no window and exits with 0x100.
    EXPECT_EQ(RunToExit(program, L"send 0x3001 1"), 0x100u) << "no tray window: 0x100";

    WNDCLASSW wc = {};
    wc.lpfnWndProc = &FakeTrayProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kTrayWindowClass;
    ASSERT_NE(::RegisterClassW(&wc), 0);
    const HWND tray = ::CreateWindowExW(0, kTrayWindowClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                        wc.hInstance, nullptr);
    ASSERT_NE(tray, nullptr);

    const struct {
        const wchar_t* arguments;
        ULONG_PTR code;
        DWORD size;
        DWORD value;
        DWORD result;
    } cases[] = {
        {L"send 0x3001 1", 0x3001, 4, 1, 1},
        {L"send 0x3004 0", 0x3004, 4, 0, 7},
        {L"send 12293 1", 0x3005, 4, 1, 7},
        {L"send 0x3003", 0x3003, 0, 0xFFFFFFFF, 7},
        {L"send 0x3007", 0x3007, 0, 0xFFFFFFFF, 7},
    };
    for (const auto& c : cases) {
        g_seen = {};
        EXPECT_EQ(RunToExit(program, c.arguments), c.result) << testing::PrintToString(c.arguments);
        EXPECT_EQ(g_seen.count, 1);
        EXPECT_EQ(g_seen.code, c.code);
        EXPECT_EQ(g_seen.size, c.size);
        EXPECT_EQ(g_seen.value, c.value);
    }
    ::DestroyWindow(tray);
    ::UnregisterClassW(kTrayWindowClass, wc.hInstance);

    // The log has one send entry per run, including the first run with no window. Its fields are
    // the code, the value ("-" when none was given) and the result, which is 256 for that first
    // run.
    std::vector<std::vector<std::string>> sends;
    for (const CameraLogEntry& entry : sim.Log()) {
        if (entry.event == "send")
            sends.push_back(entry.fields);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"0x3001", "1", "256"}, {"0x3001", "1", "1"}, {"0x3004", "0", "7"},
        {"0x3005", "1", "7"},   {"0x3003", "-", "7"}, {"0x3007", "-", "7"},
    };
    EXPECT_EQ(sends, expected);
}

} // namespace
