// CNamedPipeClient against the camera application's simulator: the transport
// (framing, truncation, the busy wait), who may serve the pipe, the messages
// a waiting pipe call handles, and the commands with their reactions to a
// server that misbehaves or goes away.
#include "tray/NamedPipeClient.h"

#include "common/CameraApp.h"
#include "common/HostTrace.h"
#include "tests/support/CameraSim.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/PipeStates.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/TestInstall.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// Reaches the exchange itself, under the lock as the commands take it.
class TestPipeClient : public CNamedPipeClient {
public:
    // Takes s_csPipe as the client's own commands do, so a test exchange cannot overlap one that a
    // command runs on another thread.
    DWORD Send(const std::wstring& request, std::wstring& reply)
    {
        fw::CsLock lock(s_csPipe);
        return SendRequest(request, reply);
    }
};

// What reached the stand-in tray window, and whether a pipe call of its
// thread was waiting then.
struct Received {
    // WM_COPYDATA, kPing or kPosted; Proc records no other message.
    UINT message;
    ULONG_PTR code; // dwData of WM_COPYDATA
    // Value of CNamedPipeClient::IsWaiting() read inside Proc while the message was being handled.
    bool duringPipeCall;
};

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kPosted = WM_APP + 2;

// A window of the tray's class, which the camera application sends its
// WM_COPYDATA to, on a thread of its own that makes one pipe call and then
// answers messages until the object goes. A message is posted to it before
// the call, which must wait for the call's end.
class TrayStandIn {
public:
    // Blocks for up to 20 s until Main has made the window, or failed to, and has posted kPosted.
    // The thread starts in the body, after every member is built, because Main uses the events and
    // the window handle.
    explicit TrayStandIn(std::function<void()> pipeCall, std::function<void()> onCopyData = {})
        : m_pipeCall(std::move(pipeCall)), m_onCopyData(std::move(onCopyData))
    {
        m_thread = std::thread([this] { Main(); });
        ::WaitForSingleObject(m_ready.get(), 20000);
    }

    // Stop ends Main's message loop; join has to come before the members go, because Main still
    // uses them.
    ~TrayStandIn()
    {
        ::SetEvent(m_stop.get());
        m_thread.join();
    }

    TrayStandIn(const TrayStandIn&) = delete;
    TrayStandIn& operator=(const TrayStandIn&) = delete;

    HWND Window() const { return m_hWnd; }
    // m_ended is a manual-reset event, so this may be asked more than once and stays true once the
    // call has ended.
    bool CallEnded(DWORD timeoutMs) const { return ::WaitForSingleObject(m_ended.get(), timeoutMs) == WAIT_OBJECT_0; }

    std::vector<Received> Messages()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // GWLP_USERDATA is 0 until Main stores this, so messages sent while CreateWindowExW runs
        // go to DefWindowProcW.
        auto* self = reinterpret_cast<TrayStandIn*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (!self || (message != WM_COPYDATA && message != kPing && message != kPosted))
            return ::DefWindowProcW(hWnd, message, wParam, lParam);
        // Only WM_COPYDATA carries a COPYDATASTRUCT in lParam; kPing and kPosted record 0 as their
        // code.
        const ULONG_PTR code = message == WM_COPYDATA ? reinterpret_cast<const COPYDATASTRUCT*>(lParam)->dwData : 0;
        {
            const std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_received.push_back({message, code, CNamedPipeClient::IsWaiting()});
        }
        // Runs after the record is stored and outside the lock, so a nested pipe call in the
        // handler can neither deadlock on m_mutex nor be recorded before the WM_COPYDATA.
        if (message == WM_COPYDATA && self->m_onCopyData)
            self->m_onCopyData();
        // TRUE tells a WM_COPYDATA sender that the data was taken.
        return TRUE;
    }

    // Pumps everything queued for this thread without blocking; DispatchMessageW also delivers
    // pending sent messages during the peek.
    static void DispatchQueued()
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }

    void Main()
    {
        // The class is registered once per process and is shared by every TrayStandIn. If
        // registration fails, atom stays 0 and no window is made.
        static const ATOM atom = [] {
            WNDCLASSEXW windowClass = {sizeof(windowClass)};
            windowClass.lpfnWndProc = &TrayStandIn::Proc;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kTrayWndClass;
            return ::RegisterClassExW(&windowClass);
        }();
        // The tray's class name is what the camera application addresses its WM_COPYDATA to.
        if (atom)
            m_hWnd = ::CreateWindowExW(0, kTrayWndClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
        // The object pointer is stored before anything is posted, so Proc can record from the
        // first message it handles.
        if (m_hWnd) {
            ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ::PostMessageW(m_hWnd, kPosted, 0, 0);
        }
        ::SetEvent(m_ready.get());
        // With no window there is nothing to handle messages, and the pipe call is skipped;
        // m_ready was still set, so the constructor returns and the test's Window() check fails.
        if (m_hWnd)
            m_pipeCall();
        // What was posted before the call is handled before its end is told.
        DispatchQueued();
        ::SetEvent(m_ended.get());
        // MsgWaitForMultipleObjects returns WAIT_OBJECT_0 once m_stop is set and WAIT_OBJECT_0 + 1
        // when input arrives; input is pumped and the wait begins again.
        const HANDLE stop = m_stop.get();
        while (::MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            DispatchQueued();
        // DestroyWindow has to run on the thread that made the window, which is why it is here and
        // not in the destructor.
        if (m_hWnd)
            ::DestroyWindow(m_hWnd);
    }

    std::function<void()> m_pipeCall;
    std::function<void()> m_onCopyData;
    // Manual-reset, unsignalled: m_ready is set once the window exists, m_ended once the pipe call
    // and the queue after it are done, m_stop by the destructor.
    fw::UniqueHandle m_ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    fw::UniqueHandle m_ended{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    fw::UniqueHandle m_stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HWND m_hWnd = nullptr;
    std::mutex m_mutex;
    std::vector<Received> m_received;
    // Declared last and started in the constructor body, so every member above already exists when
    // Main runs.
    std::thread m_thread;
};

// Keeps the arrival order. For example, {kPosted,false}, {WM_COPYDATA,true} yields {WM_COPYDATA}
// for true and {kPosted} for false.
std::vector<UINT> MessagesOf(const std::vector<Received>& received, bool duringPipeCall)
{
    std::vector<UINT> messages;
    for (const Received& r : received) {
        if (r.duringPipeCall == duringPipeCall)
            messages.push_back(r.message);
    }
    return messages;
}

class NamedPipeClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test reads the client's debug output, so a capture that cannot listen would make
        // every trace check fail.
        ASSERT_TRUE(capture.IsListening());
        g_bDumpMsg = true;
        // Resolution labels are expected as "1920x1080 HD", so the tag is fixed here rather than
        // left to whatever resources give.
        client.SetResolutionTag(L"HD");
    }

    void TearDown() override
    {
        // The pipe handle is process-wide: the next test starts closed.
        client.DisconnectPipe();
        // The connection is closed before the simulator ends, and the simulator ends before its
        // exception lines are read, so its whole output can be checked.
        sim.reset();
        g_bDumpMsg = false;
        for (const std::string& line : ExceptionLines())
            ADD_FAILURE() << "exception inside the simulator: " << line;
    }

    // A fresh simulator (and log); the previous one ends first.
    CameraSim& NewSim()
    {
        // The old simulator is destroyed before the new one is made.
        sim.reset();
        sim = std::make_unique<CameraSim>();
        return *sim;
    }

    void StartAndConnect()
    {
        // ConnectPipe returns nothing, so IsConnected is the only sign that the open worked.
        ASSERT_TRUE(sim->Start());
        client.ConnectPipe();
        ASSERT_TRUE(client.IsConnected());
    }

    // Lines this process traced so far; waits for a marker so none is missing.
    std::vector<std::string> Traces()
    {
        // Every call uses a new number, so a marker left by an earlier call cannot end this wait
        // too early.
        const std::string marker = "flush " + std::to_string(++flushes) + "\n";
        HostTrace(L"%S", marker.c_str());
        // HostTrace adds "[LMRSRV] " in front. Lines from one process arrive in order, so once the
        // marker is here, everything traced before it is here as well.
        EXPECT_TRUE(capture.WaitForText("[LMRSRV] " + marker, ::GetCurrentProcessId()));
        std::vector<std::string> lines = capture.TextsOf(::GetCurrentProcessId());
        // Drops the marker itself, which is the last line because it was traced last.
        lines.pop_back();
        return lines;
    }

    // Forgets what was traced so far, once it has all arrived.
    void ClearTraces()
    {
        // Waiting for a marker first ensures nothing traced before now arrives after the Clear and
        // shows up in the next read.
        Traces();
        capture.Clear();
    }

    std::vector<std::string> FailureTraces()
    {
        std::vector<std::string> failures;
        for (const std::string& line : Traces()) {
            // The client's error lines contain "failed" or "Could not". Refusals such as
            // "Refused:" or "is not the camera application" do not match, so they are counted
            // separately.
            if (line.find("failed") != std::string::npos || line.find("Could not") != std::string::npos)
                failures.push_back(line);
        }
        return failures;
    }

    DebugOutputCapture capture;
    int flushes = 0;
    // Made but not started; each test chooses the mode and settings before Start.
    std::unique_ptr<CameraSim> sim = std::make_unique<CameraSim>();
    TestPipeClient client;
};

TEST_F(NamedPipeClientTest, ClosedClientSendsNothing)
{
    // A server is running, so the error below comes from the client being closed, not from a
    // missing pipe.
    ASSERT_TRUE(sim->Start());
    std::wstring reply = L"untouched";
    // ERROR_PIPE_NOT_CONNECTED is returned before anything is written, and the reply string is not
    // touched.
    EXPECT_EQ(client.Send(L"CurrentStates", reply), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    EXPECT_EQ(reply, L"untouched");

    client.QueryCurrentStates();
    client.ChangeDisplayMode(2);
    client.ChangeDevice(1);
    client.ChangeResolution(1);
    client.RequestExit();
    client.CheckLaunchTrayAtStartup();
    // No command changed the states while closed, and FailureTraces shows that none of them traced
    // an error either.
    EXPECT_EQ(States(client), kDefaultStates);
    EXPECT_TRUE(FailureTraces().empty());

    // Whatever was sent would be in the log before this request.
    client.ConnectPipe();
    // The simulator logs requests in order, so if any command above had sent something, it would
    // appear before "marker".
    ASSERT_EQ(client.Send(L"marker", reply), 0u);
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"marker"});
}

TEST_F(NamedPipeClientTest, EachRequestIsOneMessageWithItsNulCutAt4095Characters)
{
    StartAndConnect();
    const struct {
        std::wstring request;
        std::string bytes;
        std::wstring received;
    } cases[] = {
        {L"", "2", L""},
        {L"CurrentStates", "28", L"CurrentStates"},
        {std::wstring(4095, L'a'), "8192", std::wstring(4095, L'a')},
        {std::wstring(5000, L'b'), "8192", std::wstring(4095, L'b')},
    };
    for (const auto& c : cases) {
        std::wstring reply;
        ASSERT_EQ(client.Send(c.request, reply), 0u);
        // Only CurrentStates is a command the simulator knows; every other request, including the
        // empty one, gets "Unknown command".
        EXPECT_EQ(reply, c.request == L"CurrentStates" ? L"1;1;1;1;1;1;1;0;0" : L"Unknown command");
        const std::vector<CameraLogEntry> log = sim->Log();
        // Searches from the end so the request that was just sent is matched, not an earlier one.
        const auto last = std::find_if(log.rbegin(), log.rend(), [](const CameraLogEntry& e) { return e.event == "request"; });
        ASSERT_NE(last, log.rend());
        ASSERT_EQ(last->fields.size(), 3u);
        EXPECT_EQ(last->fields[1], c.bytes) << c.request.size() << " characters";
        EXPECT_EQ(last->fields[2], Narrow(c.received));
    }
    // 36 bytes is the 17-character reply plus its NUL, times two.
    const std::vector<std::string> traces = Traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest Receives 36 bytes; Message: "
                        "\"1;1;1;1;1;1;1;0;0\"\n"),
              traces.end());
}

// 4096 bytes are 2048 UTF-16 units. With no NUL among them, the client keeps all 2048 as text and
// drops the rest of the message.
TEST_F(NamedPipeClientTest, ReplyOf4096BytesOrMoreWithoutNulGives2048CharactersAndTheRestIsDropped)
{
    // 2048 characters is exactly the read size; 2049 and 3000 leave one character and 952
    // characters unread.
    for (const int chars : {2048, 2049, 3000}) {
        CameraSim& camera = NewSim();
        camera.SetMode(L"long-reply");
        camera.Set(L"ReplyChars", std::to_wstring(chars));
        StartAndConnect();
        // Traces from the connect are cleared, so traces.back() below is the Receives line of this
        // exchange.
        ClearTraces();

        std::wstring reply;
        ASSERT_EQ(client.Send(L"CurrentStates", reply), 0u) << chars;
        // The long reply is the 17-character states followed by '#' padding, so 2048 - 17 = 2031
        // '#' make up the kept 2048 characters.
        EXPECT_EQ(reply, L"1;1;1;1;1;1;1;0;0" + std::wstring(2048 - 17, L'#')) << chars;
        const std::vector<std::string> traces = Traces();
        ASSERT_FALSE(traces.empty());
        EXPECT_EQ(traces.back().rfind("[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest Receives 4096 bytes; Message: "
                                      "\"1;1;1;1;1;1;1;0;0###",
                                      0),
                  0u)
            << traces.back();

        // The next reply is its own, not what was left of this one.
        ASSERT_EQ(client.Send(L"GetDeviceInfo", reply), 0u);
        // Only the start is compared: the reply must begin with the device list and not with '#'
        // left over from the cut message.
        EXPECT_EQ(reply.rfind(L"Camera A;Camera B;0#", 0), 0u) << chars;
        // The next value of chars uses a new simulator, so this connection is closed first.
        client.DisconnectPipe();
    }
}

TEST_F(NamedPipeClientTest, PipeBusyForLessThanTheWaitIsOpened)
{
    sim->SetMode(L"busy");
    // The simulator holds every instance for 1000 ms, which is less than the client's two-second
    // wait.
    sim->Set(L"BusyMs", L"1000");
    ASSERT_TRUE(sim->Start());
    {
        // Every instance is taken now.
        const fw::UniqueHandle probe(::CreateFileW(CameraPipePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
        // Read at once, before the ASSERTs can call anything that sets the error again.
        const DWORD error = ::GetLastError();
        ASSERT_FALSE(probe);
        ASSERT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));
    }

    client.ConnectPipe();
    ASSERT_TRUE(client.IsConnected());
    std::wstring reply;
    EXPECT_EQ(client.Send(L"CurrentStates", reply), 0u);
    // The simulator's "free" event shows that the instances really were released during the wait
    // rather than being free already.
    EXPECT_TRUE(sim->WaitForEvent("free"));
    EXPECT_TRUE(FailureTraces().empty());
}

TEST_F(NamedPipeClientTest, PipeBusyLongerThanTheWaitIsGivenUp)
{
    // With no BusyMs set, the instances stay taken for longer than the client waits.
    sim->SetMode(L"busy");
    ASSERT_TRUE(sim->Start());
    // The fourth position is displayMode, which is checked below to stay 4.
    GiveStates(client, {1, 0, 1, 4});

    const ULONGLONG start = ::GetTickCount64();
    client.ConnectPipe();
    const ULONGLONG waited = ::GetTickCount64() - start;

    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.States().displayMode, 4) << "a failed connect keeps the states";
    // 1500 ms is under the two seconds named in the trace, which leaves room for a coarse tick
    // count while still telling a real wait from a failure at once.
    EXPECT_GE(waited, 1500u) << "the open was given up without waiting";
    EXPECT_EQ(FailureTraces(), std::vector<std::string>{"[LMRSRV] [LMRTray] CNamedPipeClient::Connect Could not open "
                                                        "pipe: 2 second wait timed out.\n"});
    std::wstring reply;
    EXPECT_EQ(client.Send(L"CurrentStates", reply), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

TEST_F(NamedPipeClientTest, NoServerFailsAtOnceWithTheError)
{
    // With no simulator started there is no pipe. The trace gives the error code instead of the
    // busy wait's timeout.
    client.ConnectPipe();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(FailureTraces(),
              std::vector<std::string>{"[LMRSRV] [LMRTray] CNamedPipeClient::Connect Could not open pipe. GLE=0x2\n"});
}

TEST_F(NamedPipeClientTest, ConnectOnAnOpenPipeReplacesIt)
{
    StartAndConnect();
    std::wstring reply;
    ASSERT_EQ(client.Send(L"CurrentStates", reply), 0u);

    client.ConnectPipe();
    ASSERT_TRUE(client.IsConnected());
    // The server sees the first connection end, so ConnectPipe closes the old handle instead of
    // leaking it.
    EXPECT_TRUE(sim->WaitForEvent("disconnect")) << "the first connection stayed open";
    ASSERT_EQ(client.Send(L"GetDeviceInfo", reply), 0u);
    EXPECT_EQ(reply, L"Camera A;Camera B;0");
    const std::vector<CameraLogEntry> log = sim->Log();
    // Two connects and one working exchange afterwards: the new handle replaced the old one.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const CameraLogEntry& e) { return e.event == "connect"; }), 2);
}

TEST_F(NamedPipeClientTest, CurrentStatesFillsTheStatesAndTheListsTheFlagsAnnounce)
{
    const struct {
        const wchar_t* states;
        std::vector<std::string> requests;
    } cases[] = {
        {L"1;0;1;2;0;0;1;0;1", {"CurrentStates"}},
        {L"1;0;1;2;1;0;1;0;1", {"CurrentStates", "GetDeviceInfo"}},
        {L"1;0;1;2;0;1;1;0;1", {"CurrentStates", "GetResolutionInfo"}},
        {L"1;0;1;2;1;1;1;0;1", {"CurrentStates", "GetDeviceInfo", "GetResolutionInfo"}},
    };
    for (const auto& c : cases) {
        CameraSim& camera = NewSim();
        camera.Set(L"States", c.states);
        // An empty middle name stays an empty entry, as expectedDevices shows.
        camera.Set(L"Devices", L"Front;;Rear");
        camera.Set(L"CurrentDevice", L"2");
        // Entries are width,height,flag, with the current index after the last ';'. A flag of 1
        // adds the "HD" tag set in SetUp.
        camera.Set(L"Resolutions", L"640,480,0;1920,1080,1");
        camera.Set(L"CurrentResolution", L"1");
        StartAndConnect();

        client.QueryCurrentStates();
        // In "1;0;1;2;1;0;1;0;1" the digits sit at even indexes, so index 8 is the fifth number
        // and index 10 the sixth.
        const bool devices = c.states[8] == L'1';
        const bool resolutions = c.states[10] == L'1';
        EXPECT_EQ(sim->Requests(), c.requests) << Narrow(c.states);
        // bool converts to 0 or 1 here, so the two flag positions echo what the case announced.
        EXPECT_EQ(States(client), (std::vector<int>{1, 0, 1, 2, devices, resolutions, 1, 0, 1}));
        const std::vector<std::wstring> expectedDevices = {L"Front", L"", L"Rear"};
        const std::vector<std::wstring> expectedLabels = {L"640x480", L"1920x1080 HD"};
        // A list that was not asked for stays empty, and its current index stays at -1.
        EXPECT_EQ(client.States().devices, devices ? expectedDevices : std::vector<std::wstring>());
        EXPECT_EQ(client.States().curDevice, devices ? 2 : -1);
        EXPECT_EQ(client.States().resolutions, resolutions ? expectedLabels : std::vector<std::wstring>());
        EXPECT_EQ(client.States().curResolution, resolutions ? 1 : -1);
        EXPECT_TRUE(client.IsConnected());
        client.DisconnectPipe();
    }
}

TEST_F(NamedPipeClientTest, NoMappingServiceKeepsTheStatesAndAsksForNoList)
{
    // Mixed case still counts as the no-mapping reply.
    sim->SetReply(L"CurrentStates", L"nO mApPiNg SeRvIcE!");
    StartAndConnect();
    GiveStates(client, {1, 0, 1, 3, 1, 1});

    client.QueryCurrentStates();
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"CurrentStates"});
    // The given states stay and nothing further is asked, so the no-mapping reply changes neither
    // the numbers nor the lists.
    EXPECT_EQ(States(client), (std::vector<int>{1, 0, 1, 3, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(NamedPipeClientTest, MalformedNumbersKeepTheirMembers)
{
    sim->SetMode(L"malformed");
    StartAndConnect();

    client.QueryCurrentStates();
    // The malformed flags still announce both lists.
    EXPECT_EQ(sim->Requests(), (std::vector<std::string>{"CurrentStates", "GetDeviceInfo", "GetResolutionInfo"}));
    EXPECT_EQ(States(client), (std::vector<int>{1, 1, 1, 2, 1, 1, 1, 0, 0}));
    EXPECT_EQ(client.States().devices, (std::vector<std::wstring>{L"Camera A", L"Camera B"}));
    // A current index that does not parse keeps its previous value, -1, and so do the resolution
    // entries that do not parse.
    EXPECT_EQ(client.States().curDevice, -1);
    EXPECT_EQ(client.States().resolutions, (std::vector<std::wstring>{L"640x480", L"640x480"}));
    EXPECT_EQ(client.States().curResolution, -1);
}

TEST_F(NamedPipeClientTest, ServerGoneWhileTheListsAreAskedForDisconnectsAndSkipsTheRest)
{
    // The simulator ends the connection when GetDeviceInfo arrives, before replying.
    sim->SetMode(L"disconnect-before-reply", L"GetDeviceInfo");
    StartAndConnect();

    client.QueryCurrentStates();
    EXPECT_FALSE(client.IsConnected());
    // Losing the server resets every state, and GetResolutionInfo is never sent.
    EXPECT_EQ(States(client), kDefaultStates);
    EXPECT_TRUE(client.States().devices.empty());
    EXPECT_EQ(FailureTraces(),
              std::vector<std::string>{"[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest ReadFile failed w/err 0xe9\n"});
    // The simulator sees the client's end close, so the client closed its handle.
    EXPECT_TRUE(sim->WaitForEvent("close"));
    EXPECT_EQ(sim->Requests(), (std::vector<std::string>{"CurrentStates", "GetDeviceInfo"}));
}

TEST_F(NamedPipeClientTest, ServerFoundGoneDisconnectsOnlyTheCheckedCommands)
{
    // The simulator closes its end on "Bye" without a reply: the exchange
    // fails with 109, which no command reacts to, and the next write finds
    // the server gone (232).
    sim->SetMode(L"close-before-reply", L"Bye");
    ASSERT_TRUE(sim->Start());

    const struct {
        const char* name;
        std::function<void(CNamedPipeClient&)> command;
        bool staysConnected;
    } cases[] = {
        {"QueryCurrentStates", [](CNamedPipeClient& c) { c.QueryCurrentStates(); }, false},
        {"ChangeDisplayMode", [](CNamedPipeClient& c) { c.ChangeDisplayMode(2); }, false},
        {"ChangeDevice", [](CNamedPipeClient& c) { c.ChangeDevice(1); }, false},
        {"ChangeResolution", [](CNamedPipeClient& c) { c.ChangeResolution(1); }, false},
        {"RequestExit", [](CNamedPipeClient& c) { c.RequestExit(); }, true},
        {"CheckLaunchTrayAtStartup", [](CNamedPipeClient& c) { c.CheckLaunchTrayAtStartup(); }, true},
    };
    for (const auto& c : cases) {
        // Each case opens a new connection, because the simulator closed the previous one on
        // "Bye".
        client.ConnectPipe();
        ASSERT_TRUE(client.IsConnected()) << c.name;
        std::wstring reply;
        ASSERT_EQ(client.Send(L"Bye", reply), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << c.name;
        // The 109 from the read leaves the client connected, so the command that follows is the
        // first to find the server gone.
        ASSERT_TRUE(client.IsConnected()) << c.name;
        GiveStates(client, {1, 0, 1, 4});
        ClearTraces();

        c.command(client);
        EXPECT_EQ(FailureTraces(), std::vector<std::string>{"[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest "
                                                            "WriteFile failed w/err 0xe8\n"})
            << c.name;
        EXPECT_EQ(client.IsConnected(), c.staysConnected) << c.name;
        // Disconnecting also resets the states, so displayMode goes from 4 to 0. RequestExit and
        // CheckLaunchTrayAtStartup keep both the pipe and the states.
        EXPECT_EQ(client.States().displayMode, c.staysConnected ? 4 : 0) << c.name;
    }
    // Only the "Bye" of each case reached the simulator; every command's own write failed.
    EXPECT_EQ(sim->Requests(), std::vector<std::string>(std::size(cases), "Bye"));
}

TEST_F(NamedPipeClientTest, OtherErrorsKeepThePipeAndTheStatesUntilTheServerIsFoundGone)
{
    sim->SetMode(L"close-before-reply", L"CurrentStates");
    StartAndConnect();
    GiveStates(client, {1, 0, 1, 4});

    // The read fails with 109, which keeps the pipe and the states.
    client.QueryCurrentStates();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.States().displayMode, 4);

    // This write finds the server gone, which resets both the pipe and the states.
    client.QueryCurrentStates();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.States().displayMode, 0);
    EXPECT_EQ(FailureTraces(),
              (std::vector<std::string>{"[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest ReadFile failed w/err 0x6d\n",
                                        "[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest WriteFile failed w/err 0xe8\n"}));
    // The second CurrentStates failed on write, so the simulator received only one.
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"CurrentStates"});
}

TEST_F(NamedPipeClientTest, AbandonEndsAWaitForAServerThatNeverAnswersAndFailsLaterExchangesAtOnce)
{
    sim->SetMode(L"no-reply", L"CurrentStates");
    StartAndConnect();
    GiveStates(client, {1, 0, 1, 4});
    // This call blocks in its read until AbandonExchanges ends it from the test thread.
    std::thread waiting([this] { client.QueryCurrentStates(); });
    // The request has arrived, so the thread is reading, not still writing.
    EXPECT_TRUE(sim->WaitForEvent("request"));
    client.AbandonExchanges();
    waiting.join();
    // An error like any other: the pipe and the states stay.
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.States().displayMode, 4);

    client.ChangeDisplayMode(2);
    // After AbandonExchanges a later write fails at once with the same error as the abandoned
    // read, and nothing more reaches the simulator.
    EXPECT_EQ(FailureTraces(),
              (std::vector<std::string>{"[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest ReadFile failed w/err 0x3e3\n",
                                        "[LMRSRV] [LMRTray] CNamedPipeClient::SendRequest WriteFile failed w/err 0x3e3\n"}));
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"CurrentStates"});
}

TEST_F(NamedPipeClientTest, ChangesSkipTheCurrentDeviceAndResolution)
{
    StartAndConnect();
    const struct {
        const char* name;
        int curDevice;
        int deviceSelected;
        int curResolution;
        std::function<void(CNamedPipeClient&)> command;
        const char* sent; // null: nothing
    } cases[] = {
        {"current device, selected", 0, 1, 0, [](CNamedPipeClient& c) { c.ChangeDevice(0); }, nullptr},
        {"current device, not selected", 0, 0, 0, [](CNamedPipeClient& c) { c.ChangeDevice(0); }, "ChangeDevice;0"},
        {"other device", 0, 1, 0, [](CNamedPipeClient& c) { c.ChangeDevice(1); }, "ChangeDevice;1"},
        {"current resolution", 0, 1, 0, [](CNamedPipeClient& c) { c.ChangeResolution(0); }, nullptr},
        {"no resolution yet", 0, 1, -1, [](CNamedPipeClient& c) { c.ChangeResolution(-1); }, nullptr},
        {"other resolution", 0, 1, 0, [](CNamedPipeClient& c) { c.ChangeResolution(1); }, "ChangeResolution;1"},
        {"display mode, even the current one", 0, 1, 0, [](CNamedPipeClient& c) { c.ChangeDisplayMode(1); },
         "ChangeDisplayMode;1"},
    };
    for (const auto& c : cases) {
        // The seventh state is the case's deviceSelected; the fourth, displayMode, is 1.
        GiveStates(client, {1, 0, 1, 1, 0, 0, c.deviceSelected});
        // A reply of only a number gives an empty list with that current index, so the current
        // device and resolution can be set on their own.
        client.ReadDeviceList(std::to_wstring(c.curDevice));
        client.ReadResolutionList(std::to_wstring(c.curResolution));
        const size_t before = sim->Requests().size();
        c.command(client);
        // A marker bounds what the command sent.
        std::wstring reply;
        // The marker's reply is checked, so the connection still works after the command.
        ASSERT_EQ(client.Send(L"marker", reply), 0u);
        std::vector<std::string> sent = sim->Requests();
        // Removes everything from before the command, and then the marker itself, leaving only
        // what the command sent.
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        sent.pop_back();
        // A device is skipped only when it is current and deviceSelected is 1. A resolution is
        // skipped when it is current, including -1 while none is known. A display mode is always
        // sent.
        EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(NamedPipeClientTest, ChangesReachTheSimulatorsState)
{
    StartAndConnect();
    // The simulator starts with display mode 1, device 0 and resolution 0; the checks below show
    // each change came from the simulator, not from the client's own states.
    client.QueryCurrentStates();
    ASSERT_EQ(client.States().displayMode, 1);
    ASSERT_EQ(client.States().curDevice, 0);
    ASSERT_EQ(client.States().curResolution, 0);

    client.ChangeDisplayMode(2);
    client.ChangeDevice(1);
    client.ChangeResolution(1);
    client.QueryCurrentStates();
    EXPECT_EQ(client.States().displayMode, 2);
    EXPECT_EQ(client.States().curDevice, 1);
    EXPECT_EQ(client.States().curResolution, 1);
    EXPECT_EQ(sim->Requests(),
              (std::vector<std::string>{"CurrentStates", "GetDeviceInfo", "GetResolutionInfo", "ChangeDisplayMode;2",
                                        "ChangeDevice;1", "ChangeResolution;1", "CurrentStates", "GetDeviceInfo",
                                        "GetResolutionInfo"}));
}

TEST_F(NamedPipeClientTest, ExitEndsTheApplication)
{
    StartAndConnect();
    client.CheckLaunchTrayAtStartup();
    client.RequestExit();
    // RequestExit does not disconnect, even though the server then ends.
    EXPECT_TRUE(client.IsConnected());
    ASSERT_TRUE(sim->Process().WaitForExit()) << "the simulator still runs after Exit";
    EXPECT_EQ(sim->Process().ExitCode(), 0u);
    EXPECT_EQ(sim->Requests(), (std::vector<std::string>{"CheckLaunchTrayAtStartup", "Exit"}));
    EXPECT_TRUE(FailureTraces().empty());
}

TEST_F(NamedPipeClientTest, ExitThatFailsLeavesTheClientConnectedUntilTheNextCheckedRequest)
{
    // The simulator replies to CheckLaunchTrayAtStartup and then closes its end.
    sim->SetMode(L"close-after-reply", L"CheckLaunchTrayAtStartup");
    StartAndConnect();
    client.CheckLaunchTrayAtStartup();
    ASSERT_TRUE(sim->WaitForEvent("close"));

    // The failed write of Exit does not disconnect, which is why the client still counts as
    // connected.
    client.RequestExit();
    EXPECT_TRUE(client.IsConnected());
    // QueryCurrentStates checks its write and disconnects once the server is found gone.
    client.QueryCurrentStates();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"CheckLaunchTrayAtStartup"});
    // Exit never arrived, so the simulator keeps running.
    EXPECT_TRUE(sim->Process().IsRunning());
}

} // namespace

namespace {

// Changes every character, letters and path separators alike, into its towupper form.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring ShortPath(const std::wstring& path)
{
    wchar_t shorter[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameW(path.c_str(), shorter, MAX_PATH);
    // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small, so
    // in either case the long path is used instead.
    return length && length < MAX_PATH ? shorter : path;
}

TEST_F(NamedPipeClientTest, OnlyTheCameraApplicationOfThisSessionIsTalkedTo)
{
    // The same simulator, from a folder where the service would not start it.
    const TestInstall elsewhere;
    // The copy is the same program under another folder.
    elsewhere.AddProgram(L"Lumora10.exe");
    const std::wstring copy = elsewhere.PathOf(L"Lumora10.exe");
    // Folder() ends with a separator, which is dropped so that "\\" can be added when building the
    // registered paths.
    const std::wstring folder = elsewhere.Folder().substr(0, elsewhere.Folder().size() - 1);
    const struct {
        const char* name;
        bool fromCopy;
        std::wstring installedAs; // empty: no installed application registered
        bool talkedTo;
    } cases[] = {
        {"the application beside this program", false, L"", true},
        {"a copy in another folder", true, L"", false},
        {"a copy where the installer registered the application", true, copy, true},
        {"registered in other case", true, Upper(folder) + L"\\lumora10.EXE", true},
        {"registered by its short name", true, ShortPath(folder) + L"\\Lumora10.exe", true},
    };
    for (const auto& c : cases) {
        // Each case starts with a clean registry, so an application registered in one case is not
        // seen by the next.
        ResetLumoraRegistry();
        if (!c.installedAs.empty())
            SetInstalledCameraApp(c.installedAs);
        CameraSim& camera = NewSim();
        if (c.fromCopy)
            camera.RunFrom(copy);
        ASSERT_TRUE(camera.Start()) << c.name;
        ClearTraces();
        // The fourth position is displayMode, so whether it stays 4 shows whether a refusal reset
        // the states.
        GiveStates(client, {1, 0, 1, 4});

        client.ConnectPipe();
        // The server logs the connect even when it is refused, so this wait ensures the client has
        // finished its check.
        ASSERT_TRUE(camera.WaitForEvent("connect")) << c.name;
        EXPECT_EQ(client.IsConnected(), c.talkedTo ? TRUE : FALSE) << c.name;
        // A server found not to be the application resets what the application reported.
        EXPECT_EQ(client.States().displayMode, c.talkedTo ? 4 : 0) << c.name;
        // Only the start of the line up to the image path is compared, because the image is the
        // copy's path, in whatever form the client reports it.
        const std::string refused = "[LMRSRV] [LMRTray] CNamedPipeClient::ConnectPipe Pipe server is not the camera "
                                    "application. PID=" + std::to_string(camera.Process().Pid()) + " Image=\"";
        const std::vector<std::string> traces = Traces();
        const bool traced = std::any_of(traces.begin(), traces.end(),
                                        [&](const std::string& line) { return line.rfind(refused, 0) == 0; });
        EXPECT_EQ(traced, !c.talkedTo) << c.name;

        client.QueryCurrentStates();
        // A refused connection is closed, so QueryCurrentStates sends nothing.
        EXPECT_EQ(camera.Requests().empty(), !c.talkedTo) << c.name;
        if (!c.talkedTo) {
            EXPECT_TRUE(camera.WaitForEvent("disconnect")) << c.name << ": the refused server's connection stayed open";
        }
        client.DisconnectPipe();
    }
    ResetLumoraRegistry();
    // The copy ends before its folder goes.
    sim.reset();
}

TEST_F(NamedPipeClientTest, TheApplicationsCopyDataIsTakenWhileItsRequestWaitsAndAPipeCallItStartsIsRefused)
{
    const std::string refusal =
        "[LMRSRV] [LMRTray] CNamedPipeClient::Exchange Refused: a pipe call of this thread is still waiting.\n";
    // With nested set, the WM_COPYDATA handler starts a pipe call of its own, while the first one
    // is still waiting.
    for (const bool nested : {false, true}) {
        CameraSim& camera = NewSim();
        // The application sends 0x3005 while CurrentStates waits for its reply.
        camera.SetMode(L"send-before-reply", L"CurrentStates");
        StartAndConnect();
        ClearTraces();
        std::function<void()> onCopyData;
        // A second QueryCurrentStates on the thread whose call is waiting is expected to be
        // refused and traced, and to send nothing.
        if (nested)
            onCopyData = [this] { client.QueryCurrentStates(); };
        TrayStandIn tray([this] { client.QueryCurrentStates(); }, onCopyData);
        ASSERT_NE(tray.Window(), nullptr);

        // The simulator logs the send once its WM_COPYDATA has returned, which happens only if the
        // waiting pipe call handled it.
        const bool answered = camera.WaitForLog([](const CameraLogEntry& e) {
            return e.event == "send" && e.fields == std::vector<std::string>{"0x3005", "1", "1"};
        });
        // Without an answer the two would wait for each other until one ends.
        if (!answered)
            client.AbandonExchanges();
        ASSERT_TRUE(tray.CallEnded(20000));
        ASSERT_TRUE(answered) << "the application's WM_COPYDATA waited for the end of the exchange";

        const std::vector<Received> received = tray.Messages();
        // The WM_COPYDATA was handled inside the wait. kPosted, posted earlier, came after the
        // call ended, so posted messages are not dispatched inside the wait.
        EXPECT_EQ(MessagesOf(received, true), std::vector<UINT>{WM_COPYDATA}) << "nested " << nested;
        EXPECT_EQ(MessagesOf(received, false), std::vector<UINT>{kPosted}) << "nested " << nested;
        // The three requests come from the outer call; the refused nested call added none.
        EXPECT_EQ(camera.Requests(), (std::vector<std::string>{"CurrentStates", "GetDeviceInfo", "GetResolutionInfo"}))
            << "nested " << nested;
        EXPECT_EQ(States(client), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0, 0})) << "nested " << nested;
        const std::vector<std::string> traces = Traces();
        EXPECT_EQ(std::count(traces.begin(), traces.end(), refusal), nested ? 1 : 0) << "nested " << nested;
        client.DisconnectPipe();
    }
}

TEST_F(NamedPipeClientTest, MessagesSentWhileTheOpenWaitsForAFreeInstanceAreHandled)
{
    // Every instance stays taken: the open waits its two seconds and gives up.
    sim->SetMode(L"busy");
    ASSERT_TRUE(sim->Start());
    TrayStandIn tray([this] { client.ConnectPipe(); });
    ASSERT_NE(tray.Window(), nullptr);
    DWORD_PTR result = 0;
    // SMTO_BLOCK blocks this thread until kPing is handled or 20 s pass. A TRUE result inside the
    // wait shows that the waiting open handles sent messages.
    EXPECT_TRUE(::SendMessageTimeoutW(tray.Window(), kPing, 0, 0, SMTO_BLOCK, 20000, &result));
    ASSERT_TRUE(tray.CallEnded(20000));
    EXPECT_FALSE(client.IsConnected());

    const std::vector<Received> received = tray.Messages();
    EXPECT_EQ(MessagesOf(received, true), std::vector<UINT>{kPing}) << "the message waited for the end of the open";
    EXPECT_EQ(MessagesOf(received, false), std::vector<UINT>{kPosted});
}

} // namespace
