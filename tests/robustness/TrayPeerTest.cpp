// The camera application at the other end of the tray's pipe misbehaves in
// every way its simulator knows (replies too long and without terminator,
// spoiled numbers, an end closed or dropped before or after the reply, every
// instance taken for good, a reply held back until the tray window has taken
// its WM_COPYDATA) or is killed while the tray waits for its reply,
// while the tray is driven by clicks on its icon and by the application's
// copy-data codes. The tray must answer throughout and raise no exception,
// and the service must close even while one never answers;
// after each misbehaving peer it must show what is true (what it asks the
// peer, whether it still counts itself connected, its icon), and once a
// well-behaved application is back its next exchanges, its popup and its
// choices must work as if nothing had happened, each reply read as the
// answer to its own request. What the service holds stays flat across all
// of it. Another program serving the pipe is not talked to, and icon events
// the shell sends while the tray waits on the pipe run after the exchange.
#include "RobustService.h"

#include "sim/common/CameraAppContract.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Files.h"
#include "tests/support/Menus.h"
#include "tests/support/ProcessObjects.h"
#include "tests/support/Registry.h"
#include "tests/support/Text.h"
#include "tests/support/Windows.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace testsupport;
using robustness::Report;

namespace {

constexpr DWORD kSendBoundMs = 30000;
constexpr UINT kIconCallback = 0x8500;
constexpr WPARAM kIconId = 16;
constexpr int kDoubleClicks = 4;
// No display mode current: a double click that reads these asks for mode 1.
constexpr wchar_t kStates[] = L"1;1;1;0;1;1;1;0;0";
constexpr char kReceived[] = "CNamedPipeClient::SendRequest Receives ";

using Requests = std::vector<std::string>;
const std::string CS = "CurrentStates";
const std::string GDI = "GetDeviceInfo";
const std::string GRI = "GetResolutionInfo";

struct PeerCase {
    const wchar_t* mode;
    // What the peer receives from the double clicks, by the pipe client's
    // rules: a read that fails with 109 (an end closed, a process killed)
    // leaves the client connected with its states, so its next write finds
    // the server gone (232) and disconnects; 233 disconnects at once.
    Requests requests;
    // Double clicks that found the tray not connected: each starts the
    // camera application instead.
    size_t starts;
    // Whether the tray still counts itself connected afterwards.
    bool connected;
    // Ends the simulator once the tray waits for its first reply.
    bool kill = false;
};

const PeerCase kCases[] = {
    // Each double click after the first finds the application in mode 1, set by the first.
    {L"long-reply", {CS, GDI, GRI, "ChangeDisplayMode;1", CS, GDI, GRI, CS, GDI, GRI, CS, GDI, GRI}, 0, true},
    // Mode 2 is read, the spoiled last field keeps its value: nothing to change.
    {L"malformed", {CS, GDI, GRI, CS, GDI, GRI, CS, GDI, GRI, CS, GDI, GRI}, 0, true},
    // 109, then the write of ChangeDisplayMode finds the server gone.
    {L"close-before-reply", {CS}, kDoubleClicks - 1, false},
    // The write of GetDeviceInfo finds the server gone.
    {L"close-after-reply", {CS}, kDoubleClicks, false},
    {L"disconnect-before-reply", {CS}, kDoubleClicks, false},
    {L"busy", {}, kDoubleClicks, false},
    // Killed during the first, posted double click: 109, then 232 as above.
    {L"no-reply", {CS}, kDoubleClicks, false, true},
    // Each request waits until the tray window has taken 0x3005 (show the icon).
    {L"send-before-reply", {CS, GDI, GRI, "ChangeDisplayMode;1", CS, GDI, GRI, CS, GDI, GRI, CS, GDI, GRI}, 0, true},
};

constexpr char kDeferredIconEvent[] =
    "[LMRSRV] [LMRTray] CModuleTray::WindowProc Deferred 0x8500 until the pipe call ends\n";

// Traced as the tray begins to handle a balloon's time-out.
constexpr char kBalloonTimeoutLine[] = "[LMRSRV] [CModuleTray::OnSystemTrayNotify] NIN_BALLOONTIMEOUT.\n";

class TrayDriver {
public:
    TrayDriver(HWND tray, DWORD pid, const DebugOutputCapture& capture) : m_tray(tray), m_pid(pid), m_capture(capture)
    {
    }

    int sent = 0;
    int unanswered = 0;

    void Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        DWORD_PTR ignored = 0;
        ++sent;
        if (!::SendMessageTimeoutW(m_tray, message, wParam, lParam, SMTO_BLOCK | SMTO_ABORTIFHUNG, kSendBoundMs,
                                   &ignored))
            ++unanswered;
    }

    void Code(ULONG_PTR code, DWORD value)
    {
        COPYDATASTRUCT data = {code, sizeof(value), &value};
        Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        // The codes only post their work.
        Flush();
    }

    void Flush()
    {
        if (!FlushPosted(m_capture, m_pid, m_tray, kIconCallback, kIconId, NIN_BALLOONTIMEOUT, kBalloonTimeoutLine))
            ++unanswered;
    }

    void DoubleClick() { Send(kIconCallback, kIconId, WM_LBUTTONDBLCLK); }
    void PostIconEvent(UINT event) { ::PostMessageW(m_tray, kIconCallback, kIconId, event); }

private:
    HWND m_tray;
    DWORD m_pid;
    const DebugOutputCapture& m_capture;
};

class TrayPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        robustness::ResetSettings({false, false, true});
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1);
        // The camera application is the build's simulator, installed apart
        // from the service: the tray talks to no other server of its pipe.
        SetInstalledCameraApp(BuiltProgram(cameraapp::kExeName));
        ASSERT_TRUE(capture.IsListening());
        // Stands in for the camera application the tray starts while not connected.
        service.Install().AddProgram(L"lumora_record_cmdline.exe", cameraapp::kExeName);
        ASSERT_TRUE(service.Start());
        pid = service.Process().Pid();
        const HWND tray = service.WaitForModuleWindow(cameraapp::kTrayWindowClass);
        ASSERT_NE(tray, nullptr);
        driver.emplace(tray, pid, capture);
        ASSERT_TRUE(PumpUntil([&] { return (icon = FindTrayIconWindow(pid)) != nullptr; }, 10000));
    }

    // Times the tray has started the camera application.
    size_t Starts()
    {
        const std::wstring note = ReadFileUtf16(service.Install().PathOf(cameraapp::kExeName) + L".cmdline.txt");
        return static_cast<size_t>(std::count(note.begin(), note.end(), L'\n'));
    }

    bool IconShown() const { return ShellHasIcon(icon, kIconId); }

    // From here on, the replies the tray traces as received.
    void StartExchanges()
    {
        capture.Sync();
        capture.Clear();
    }

    // Texts the tray received since StartExchanges, as far as its trace shows them.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> texts;
        const std::string quote = "Message: \"";
        for (const std::string& line : capture.TextsOf(pid)) {
            const size_t at = line.find(quote);
            if (line.find(kReceived) == std::string::npos || at == std::string::npos)
                continue;
            std::string text = line.substr(at + quote.size());
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\"\n") == 0)
                text.resize(text.size() - 2);
            texts.push_back(text);
        }
        return texts;
    }

    // Every reply the tray read is the one the peer sent to that request, in
    // order: the first 256 characters (a trace line is cut at 1024).
    void ExpectEachReplyReadOnce(const CameraSim& peer) const
    {
        const std::vector<std::string> sent = peer.Replies();
        const std::vector<std::string> read = Received();
        ASSERT_EQ(read.size(), sent.size()) << "replies read and replies sent differ in number";
        for (size_t i = 0; i < read.size(); ++i) {
            const size_t n = std::min<size_t>(read[i].size(), 256);
            EXPECT_EQ(read[i].substr(0, n), sent[i].substr(0, n)) << "exchange " << i;
            EXPECT_GE(read[i].size(), std::min<size_t>(sent[i].size(), 256)) << "exchange " << i;
        }
    }

    // A well-behaved application comes back and connects the tray: a double
    // click asks for its states and the standard mode, the popup lists its
    // devices and a choice reaches it; then it disconnects the tray again.
    void PlayWithWellBehavedPeer()
    {
        CameraSim peer;
        robustness::UseInstanceName(peer);
        peer.Set(L"States", kStates);
        ASSERT_TRUE(peer.Start());
        const size_t starts = Starts();
        StartExchanges();
        driver->Code(cameraapp::COPYDATA_TRAY_CONNECT_PIPE, 1);
        EXPECT_TRUE(IconShown());

        driver->DoubleClick();
        EXPECT_EQ(peer.Requests(), (Requests{CS, GDI, GRI, "ChangeDisplayMode;1"}));
        // The device submenu comes first: its second entry is the other camera.
        driver->PostIconEvent(WM_RBUTTONUP);
        const HWND popup = WaitForOpenMenu(pid);
        ASSERT_NE(popup, nullptr) << "the popup did not open";
        for (const WPARAM key : {VK_HOME, VK_RIGHT, VK_DOWN})
            ::PostMessageW(popup, WM_KEYDOWN, key, 0);
        ::PostMessageW(popup, WM_CHAR, L'\r', 0);
        EXPECT_TRUE(peer.WaitForLog([](const CameraLogEntry& e) {
            return e.event == "request" && e.fields.size() >= 3 && e.fields[2] == "ChangeDevice;1";
        })) << "the choice did not reach the application";
        EXPECT_TRUE(WaitForMenuClosed(pid));
        driver->Flush();
        EXPECT_EQ(peer.Requests(), (Requests{CS, GDI, GRI, "ChangeDisplayMode;1", CS, GDI, GRI, "ChangeDevice;1"}));
        ExpectEachReplyReadOnce(peer);
        EXPECT_EQ(Starts(), starts) << "the tray started the application while connected";

        driver->Code(cameraapp::COPYDATA_TRAY_DISCONNECT_PIPE, 1);
        EXPECT_TRUE(peer.WaitForEvent("disconnect")) << "the tray kept the pipe";
        EXPECT_FALSE(IconShown());
    }

    DebugOutputCapture capture;
    robustness::RobustService service;
    DWORD pid = 0;
    HWND icon = nullptr;
    std::optional<TrayDriver> driver;
};

TEST_F(TrayPeerTest, AfterEveryHostileCameraApplicationTheTrayShowsWhatIsTrueAndWorksOn)
{
    // Warm-up: the first popup and exchanges create what is kept for the run.
    ASSERT_NO_FATAL_FAILURE(PlayWithWellBehavedPeer());
    const ProcessObjects start = MeasureProcess(service.Process().Handle(), pid);

    int requests = 0;
    for (const PeerCase& peerCase : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << Narrow(peerCase.mode));
        {
            CameraSim peer;
            robustness::UseInstanceName(peer);
            peer.Set(L"States", kStates);
            peer.SetMode(peerCase.mode);
            ASSERT_TRUE(peer.Start());
            const size_t startsBefore = Starts();
            StartExchanges();
            driver->Code(cameraapp::COPYDATA_TRAY_CONNECT_PIPE, 1);
            if (peerCase.kill) {
                driver->PostIconEvent(WM_LBUTTONDBLCLK);
                ASSERT_TRUE(peer.WaitForEvent("request")) << "the tray never asked";
                peer.Process().Terminate();
            }
            for (int i = 0; i < kDoubleClicks; ++i)
                driver->DoubleClick();
            driver->Code(cameraapp::COPYDATA_TRAY_DISPLAY_BALLOON_TIP, 0);
            driver->Code(cameraapp::COPYDATA_TRAY_SHOW_ICON, 1);

            EXPECT_EQ(peer.Requests(), peerCase.requests);
            if (!peerCase.kill)
                ExpectEachReplyReadOnce(peer);
            EXPECT_TRUE(IconShown());
            // The applications started run by themselves: wait for their notes.
            const size_t starts = startsBefore + peerCase.starts;
            EXPECT_TRUE(PumpUntil([&] { return Starts() == starts; }, 10000))
                << "the camera application was started " << Starts() - startsBefore << " times";
            // One more double click shows whether the tray counts itself connected.
            const size_t asked = peer.Requests().size();
            driver->DoubleClick();
            if (peerCase.connected) {
                EXPECT_GT(peer.Requests().size(), asked) << "the tray no longer asks the application";
                EXPECT_EQ(Starts(), starts) << "the tray started the application while connected";
            } else {
                EXPECT_TRUE(PumpUntil([&] { return Starts() == starts + 1; }, 10000))
                    << "the tray did not start the application: it still counts itself connected";
                EXPECT_EQ(peer.Requests().size(), asked);
            }
            requests += static_cast<int>(peer.Requests().size());
            driver->Code(cameraapp::COPYDATA_TRAY_DISCONNECT_PIPE, 1);
            EXPECT_FALSE(IconShown());
        }
        ASSERT_NO_FATAL_FAILURE(PlayWithWellBehavedPeer());
    }
    const ProcessObjects end = MeasureProcess(service.Process().Handle(), pid);

    EXPECT_EQ(driver->unanswered, 0) << "sent messages that timed out: the tray hung";
    EXPECT_TRUE(service.Answers());

    // An application that takes a request and never answers holds the tray,
    // but not the service's end.
    CameraSim silent;
    robustness::UseInstanceName(silent);
    silent.SetMode(L"no-reply");
    ASSERT_TRUE(silent.Start());
    driver->Code(cameraapp::COPYDATA_TRAY_CONNECT_PIPE, 1);
    driver->PostIconEvent(WM_LBUTTONDBLCLK);
    ASSERT_TRUE(silent.WaitForEvent("request")) << "the tray never asked";
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
    Report("hostile exchanges: %zu camera application modes (one killed while the tray waited), %d requests reached "
           "them; a well-behaved application served after each; %d clicks and copy-data codes to the tray, "
           "unanswered %d; the camera application started %zu times while disconnected",
           std::size(kCases), requests, driver->sent, driver->unanswered, Starts());
    robustness::ReportObjects("hostile pipe peers", "start", start);
    robustness::ReportObjects("hostile pipe peers", "end", end);
    robustness::ExpectFlat(start, end);
}

} // namespace

namespace {

TEST_F(TrayPeerTest, AServerOfAnotherProgramIsNotTalkedToAndTheApplicationIsServedOnceItComes)
{
    // The simulator copied to a folder the camera application is not in.
    const TestInstall elsewhere;
    elsewhere.AddProgram(cameraapp::kExeName);
    {
        CameraSim squatter;
        squatter.RunFrom(elsewhere.PathOf(cameraapp::kExeName));
        squatter.Set(L"InstanceName", L"LumoraSquatter");
        ASSERT_TRUE(squatter.Start());
        const size_t starts = Starts();
        StartExchanges();
        driver->Code(cameraapp::COPYDATA_TRAY_CONNECT_PIPE, 1);
        EXPECT_TRUE(capture.WaitForText("[LMRSRV] [LMRTray] CNamedPipeClient::ConnectPipe Pipe server is not the camera "
                                        "application. PID=" + std::to_string(squatter.Process().Pid()) + " Image=\"",
                                        pid))
            << "the refusal was not traced";
        EXPECT_TRUE(squatter.WaitForEvent("disconnect")) << "the tray kept its connection to the other program";
        EXPECT_TRUE(IconShown());

        // Not connected: a double click starts the camera application instead of asking.
        for (int i = 0; i < kDoubleClicks; ++i)
            driver->DoubleClick();
        driver->Code(cameraapp::COPYDATA_TRAY_DISPLAY_BALLOON_TIP, 0);
        EXPECT_TRUE(squatter.Requests().empty()) << "the tray sent requests to another program";
        EXPECT_TRUE(PumpUntil([&] { return Starts() == starts + kDoubleClicks; }, 10000))
            << "the camera application was started " << Starts() - starts << " times";
        driver->Code(cameraapp::COPYDATA_TRAY_DISCONNECT_PIPE, 1);
    }
    ASSERT_NO_FATAL_FAILURE(PlayWithWellBehavedPeer());
    EXPECT_EQ(driver->unanswered, 0) << "sent messages that timed out: the tray hung";
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
}

TEST_F(TrayPeerTest, IconEventsSentWhileTheTrayWaitsOnThePipeRunAfterTheExchange)
{
    CameraSim silent;
    robustness::UseInstanceName(silent);
    silent.SetMode(L"no-reply");
    ASSERT_TRUE(silent.Start());
    driver->Code(cameraapp::COPYDATA_TRAY_CONNECT_PIPE, 1);
    const size_t starts = Starts();
    StartExchanges();
    driver->PostIconEvent(WM_LBUTTONDBLCLK);
    ASSERT_TRUE(silent.WaitForEvent("request")) << "the tray never asked";

    // The shell sends the icon's events, so they reach the tray inside its wait.
    driver->DoubleClick();
    driver->Send(kIconCallback, kIconId, WM_RBUTTONUP);
    EXPECT_EQ(driver->unanswered, 0) << "the tray did not answer while it waited on the pipe";
    EXPECT_TRUE(PumpUntil(
        [&] {
            const std::vector<std::string> lines = capture.TextsOf(pid);
            return std::count(lines.begin(), lines.end(), kDeferredIconEvent) == 2;
        },
        10000))
        << "the icon events were not put off";
    EXPECT_EQ(silent.Requests(), Requests{CS});

    // The exchange fails, then the double click finds the application gone
    // and starts it, and the right click opens the popup.
    silent.Process().Terminate();
    EXPECT_TRUE(PumpUntil([&] { return Starts() == starts + 1; }, 10000)) << "the double click was lost";
    const HWND popup = WaitForOpenMenu(pid);
    ASSERT_NE(popup, nullptr) << "the right click was lost";
    ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitForMenuClosed(pid));
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
}

} // namespace
