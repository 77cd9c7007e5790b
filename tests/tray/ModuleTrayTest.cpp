// The tray module on its own thread in this process, against the camera
// application's simulator: start-up with and without the silent rule, the
// copy-data codes, the icon's mouse and balloon events with the click timer,
// the language switch, the countdown closing the popup, the smart lock's
// state on the icon's tip, and stopping.
#include "FaceAwayStandIn.h"
#include "TrayHarness.h"

#include "common/Messages.h"
#include "framework/Resources.h"
#include "host/LumoraServiceApp.h"
#include "res/resource.h"
#include "tests/support/CameraSim.h"
#include "tests/support/Menus.h"
#include "tests/support/MessageFilterRecorder.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The requests a double click leaves on the simulator for the "another mode" case: the states
// query and then two more queries, in that order, with no ChangeDisplayMode among them.
const std::vector<std::string> kListRequests = {"CurrentStates", "GetDeviceInfo", "GetResolutionInfo"};

// Turns a fixed wchar_t field of the icon record (szTip, szInfo, szInfoTitle) into a std::wstring,
// so EXPECT_EQ compares the text up to its first null and not two pointers.
std::wstring Text(const wchar_t* field)
{
    return field;
}

// An application object as the service has one, for the language library
// it installs and the reload it gives the modules.
class ServiceApp {
public:
    CLumoraServiceApp& App() { return m_app; }

private:
    // Declared before m_app on purpose: members are built in declaration order, so m_app is handed
    // a guard that already exists. Swapping the two would pass it an unconstructed object.
    CLimitSingleInstance m_guard{L"LumoraTrayTestGuard"};
    CLumoraServiceApp m_app{m_guard};
};

using ModuleTrayTest = TrayFixture;

// The full life of a connected tray: its hidden top-level window and icon window, the icon record,
// one pipe connection and no camera requests, then a stop and the trace lines of the whole run.
TEST_F(ModuleTrayTest, StartsWithItsIconAndThePipeAndAbortEndsRun)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    const HWND hWnd = tray->Window();
    wchar_t text[64] = {};
    ::GetClassNameW(hWnd, text, 64);
    EXPECT_STREQ(text, L"LMR10_QUICKLAUNCHTRAY");
    EXPECT_EQ(::GetWindowTextW(hWnd, text, 64), 0);
    EXPECT_FALSE(::IsWindowVisible(hWnd));
    EXPECT_EQ(::GetParent(hWnd), nullptr);

    const HWND iconWnd = tray->IconWindow();
    ASSERT_NE(iconWnd, nullptr);
    EXPECT_FALSE(::IsWindowVisible(iconWnd));
    // The system drops WS_EX_WINDOWEDGE from a window without a frame.
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(iconWnd, GWL_EXSTYLE)) & 0x88u, 0x88u);
    EXPECT_TRUE(tray->IconShown());
    EXPECT_TRUE(ShellHasIcon(iconWnd));
    // A reference into the module's own record, so the fields read below are the ones the module
    // last handed to the shell.
    const NOTIFYICONDATAW& nid = tray->Module().Icon().Record();
    EXPECT_EQ(nid.cbSize, 968u);
    EXPECT_EQ(nid.uID, 16u);
    // Along with the other numbers here, these pin the record exactly as the module fills it; they
    // are compared as given, not derived.
    EXPECT_EQ(nid.uCallbackMessage, 0x8500u);
    // The start-up wait took a balloon down, which adds NIF_INFO.
    EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO));
    EXPECT_NE(nid.hIcon, nullptr);
    // No FaceAwayStandIn exists in this test, so nothing is published in TrayTestLinks and the tip
    // reports the smart lock as off.
    EXPECT_EQ(Text(nid.szTip), fw::LoadResString(IDS_APP_DISPLAY_NAME) + L"\nSmart lock off");
    // Exactly one pipe connection was made at start-up, and the start-up sent the simulator
    // nothing.
    EXPECT_TRUE(ConnectsAre(1));
    EXPECT_TRUE(sim->Requests().empty());

    // Called straight from the test thread with code 7 and a null argument. It must return TRUE,
    // and its Begin and End lines are among the seven checked below.
    EXPECT_TRUE(tray->Module().OnNotify(7, nullptr));
    // Stop ends Run on the tray's thread. Result is Run's return value, and once Run has ended
    // neither window exists and the shell holds no icon for the icon window.
    ASSERT_TRUE(tray->Stop());
    EXPECT_EQ(tray->Result(), TRUE);
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_FALSE(::IsWindow(iconWnd));
    EXPECT_FALSE(ShellHasIcon(iconWnd));

    // The Run End line is waited for before the lines are gathered, so the count below is not
    // taken before Run's last line arrives.
    ASSERT_TRUE(Traced("[LMRSRV] [LMRTray] CModuleTray::Run End, Return BOOL(1)\n"));
    std::vector<std::string> lines;
    for (const std::string& line : capture.TextsOf(::GetCurrentProcessId())) {
        // UpdateTip lines are filtered out, so the seven lines that remain are exactly the start,
        // OnNotify and Abort lines and the two end lines listed below.
        if (line.find("[LMRTray] CModuleTray::") != std::string::npos && line.find("::UpdateTip") == std::string::npos)
            lines.push_back(line);
    }
    // Abort ends on the main thread while Run ends on its own.
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<std::string> first = {
        "[LMRSRV] [LMRTray] CModuleTray::Run Begin\n",
        "[LMRSRV] [LMRTray] CModuleTray::InitInstance, ChangeWindowMessageFilter Success\n",
        "[LMRSRV] [LMRTray] CModuleTray::OnNotify Begin\n",
        "[LMRSRV] [LMRTray] CModuleTray::OnNotify End, Return BOOL(1)\n",
        "[LMRSRV] [LMRTray] CModuleTray::Abort Begin\n",
    };
    // The first five lines must appear in this exact order.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), first);
    std::vector<std::string> last(lines.begin() + 5, lines.end());
    // The last two come from different threads, so they are sorted; the check then holds whichever
    // of them ends first.
    std::sort(last.begin(), last.end());
    const std::vector<std::string> ends = {
        "[LMRSRV] [LMRTray] CModuleTray::Abort End\n",
        "[LMRSRV] [LMRTray] CModuleTray::Run End, Return BOOL(1)\n",
    };
    EXPECT_EQ(last, ends);
}

TEST_F(ModuleTrayTest, OnlyItsWindowAdmitsTheCopyDataOfLowerIntegrityPrograms)
{
    // Wine runs every program as an administrator, so the module sets the filter.
    const testsupport::MessageFilterRecorder filters;
    // Checked first, so that an empty or wrong call list can only come from the module and not
    // from a recorder that failed to hook the filter.
    ASSERT_TRUE(filters.IsRecording());
    ASSERT_NO_FATAL_FAILURE(StartTray());
    using Call = testsupport::MessageFilterRecorder::Call;
    // Exactly one call: the tray's own window is opened to WM_COPYDATA only. A filter set on any
    // other window, message or action would show up here as an extra or different call.
    EXPECT_EQ(filters.Calls(), (std::vector<Call>{{tray->Window(), WM_COPYDATA, MSGFLT_ALLOW}}));
}

TEST_F(ModuleTrayTest, SilentStartLeavesIconAndPipeAloneUnlessTheApplicationStartsAtLogOn)
{
    // One simulator serves every case; each case checks the pipe only through the change in the
    // connect count.
    ASSERT_TRUE(sim->Start());
    const struct {
        const char* name;
        BOOL silent;
        std::optional<DWORD> launchAtStartup;
        bool started;
    } cases[] = {
        {"silent, LaunchLumoraAtStartup 0", TRUE, 0, false},
        {"silent, LaunchLumoraAtStartup absent", TRUE, std::nullopt, true},
        {"silent, LaunchLumoraAtStartup 1", TRUE, 1, true},
        {"not silent, LaunchLumoraAtStartup 0", FALSE, 0, true},
    };
    for (const auto& c : cases) {
        // Cleared before every case, so the "absent" case really sees no value and no value leaks
        // over from the case before it.
        ResetLumoraRegistry();
        if (c.launchAtStartup)
            SetLumoraDword(HKEY_CURRENT_USER, L"LaunchLumoraAtStartup", *c.launchAtStartup);
        ModuleContext context;
        context.bSilentStart = c.silent;
        // The count before this start; a started tray must add exactly one connection and a silent
        // one none.
        const int connects = Connects();
        ASSERT_NO_FATAL_FAILURE(StartTray(context));
        EXPECT_EQ(tray->IconShown(), c.started) << c.name;
        EXPECT_EQ(ShellHasIcon(tray->IconWindow()), c.started) << c.name;
        EXPECT_EQ(tray->Module().IsConnected(), c.started) << c.name;
        EXPECT_TRUE(ConnectsAre(connects + (c.started ? 1 : 0))) << c.name;
        // Each case ends its tray before the next one starts a fresh one, so the icon and pipe
        // checks always belong to the current case.
        tray.reset();
    }
}

TEST_F(ModuleTrayTest, AfterASilentStartTheApplicationBringsIconAndPipe)
{
    ASSERT_TRUE(sim->Start());
    // With the value 0 a silent start leaves both the icon and the pipe alone, which is the state
    // the code below starts from.
    SetLumoraDword(HKEY_CURRENT_USER, L"LaunchLumoraAtStartup", 0);
    ModuleContext silent;
    silent.bSilentStart = TRUE;
    ASSERT_NO_FATAL_FAILURE(StartTray(silent));
    ASSERT_FALSE(tray->IconShown());

    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_SHOW_ICON, 1), TRUE);
    // The copy-data codes only post their work, so Flush lets the tray handle it before the icon
    // and pipe are checked.
    ASSERT_TRUE(Flush());
    EXPECT_TRUE(tray->IconShown());
    EXPECT_TRUE(ShellHasIcon(tray->IconWindow()));
    // Showing the icon does not connect the pipe; connecting takes its own code.
    EXPECT_FALSE(tray->Module().IsConnected());
    EXPECT_EQ(Connects(), 0);

    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_SHOW_ICON, 0), TRUE);
    // Sent right after the hide, and both are handled before the checks. The icon is shown at the
    // end only because a value of 1 on CONNECT_PIPE also shows it, as in the "connect and show"
    // step of the next test.
    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_CONNECT_PIPE, 1), TRUE);
    ASSERT_TRUE(Flush());
    EXPECT_TRUE(tray->IconShown());
    EXPECT_TRUE(ShellHasIcon(tray->IconWindow()));
    EXPECT_TRUE(tray->Module().IsConnected());
    EXPECT_TRUE(ConnectsAre(1));
}

// The steps run in order on one tray, and each starts from the icon and pipe state the step before
// left. size is the payload length given to SendTrayCopyData: any size under 4 bytes is refused
// with FALSE and changes nothing. In the table a value of 1 shows or hides the icon along with the
// pipe action, 0 leaves it alone (or hides, for SHOW_ICON), and 2 on SHOW_ICON hides. Codes
// outside the tray's set are refused, the face-away module's among them.
TEST_F(ModuleTrayTest, CopyDataCodesPostTheirWorkAndShortValuesAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    const HWND hWnd = tray->Window();
    const struct {
        const char* name;
        ULONG_PTR code;
        std::optional<DWORD> value;
        DWORD size;
        LRESULT result;
        bool icon;
        bool connected;
    } steps[] = {
        {"disconnect, icon stays", COPYDATA_TRAY_DISCONNECT_PIPE, 0, 4, TRUE, true, false},
        {"connect, icon stays", COPYDATA_TRAY_CONNECT_PIPE, 0, 4, TRUE, true, true},
        {"disconnect and hide", COPYDATA_TRAY_DISCONNECT_PIPE, 1, 4, TRUE, false, false},
        {"show", COPYDATA_TRAY_SHOW_ICON, 1, 4, TRUE, true, false},
        {"show with 2 hides", COPYDATA_TRAY_SHOW_ICON, 2, 4, TRUE, false, false},
        {"connect and show", COPYDATA_TRAY_CONNECT_PIPE, 1, 4, TRUE, true, true},
        {"hide", COPYDATA_TRAY_SHOW_ICON, 0, 4, TRUE, false, true},
        {"show, no payload", COPYDATA_TRAY_SHOW_ICON, std::nullopt, 0, FALSE, false, true},
        {"show, 2 bytes", COPYDATA_TRAY_SHOW_ICON, 1, 2, FALSE, false, true},
        {"show, 0 bytes", COPYDATA_TRAY_SHOW_ICON, 1, 0, FALSE, false, true},
        {"disconnect and hide, 3 bytes", COPYDATA_TRAY_DISCONNECT_PIPE, 1, 3, FALSE, false, true},
        {"connect and show, no payload", COPYDATA_TRAY_CONNECT_PIPE, std::nullopt, 0, FALSE, false, true},
        {"unknown code", 0x3002, 1, 4, FALSE, false, true},
        {"face-away's code", 0x3006, 1, 4, FALSE, false, true},
        {"language brings the icon", COPYDATA_TRAY_LANGUAGE_CHANGED, std::nullopt, 0, TRUE, true, true},
        {"balloon", COPYDATA_TRAY_DISPLAY_BALLOON_TIP, std::nullopt, 0, TRUE, true, true},
    };
    int connects = Connects();
    for (const auto& step : steps) {
        EXPECT_EQ(SendTrayCopyData(hWnd, step.code, step.value, step.size), step.result) << step.name;
        ASSERT_TRUE(Flush()) << step.name;
        EXPECT_EQ(tray->IconShown(), step.icon) << step.name;
        EXPECT_EQ(ShellHasIcon(tray->IconWindow()), step.icon) << step.name;
        EXPECT_EQ(tray->Module().IsConnected(), step.connected) << step.name;
        // Only a CONNECT_PIPE the tray accepted counts as a new connection. In this table that is
        // the second and the sixth step, so the two refused connects without a payload add
        // nothing.
        const bool connectsAgain = step.code == COPYDATA_TRAY_CONNECT_PIPE && step.result;
        connects += connectsAgain ? 1 : 0;
        EXPECT_TRUE(ConnectsAre(connects)) << step.name;
    }
    // A WM_COPYDATA whose lParam is 0 carries no structure at all, and the tray answers FALSE.
    EXPECT_EQ(::SendMessageW(hWnd, WM_COPYDATA, 0, 0), FALSE) << "no COPYDATASTRUCT";
    EXPECT_TRUE(Traced("[LMRSRV] [CModuleTray::OnCopyData] COPYDATA_TRAY_DISPLAY_BALLOON_TIP.\n"));
    EXPECT_TRUE(Traced("[LMRSRV] [CModuleTray::WindowProc] NM_DISPLAY_BALLOON_TIP.\n"));
    // None of the codes above sends anything to the camera application.
    EXPECT_TRUE(sim->Requests().empty());
}

TEST_F(ModuleTrayTest, DoubleClickAndBalloonClickAskForTheModeOrStartTheApplication)
{
    // Each case starts a new tray. Where states is given, the connected simulator reports it as
    // the camera's current states; the strings are taken as they stand. requests is the exact,
    // ordered list the simulator must have recorded, and trace is a line the tray must write, or
    // null when no line is checked.
    const struct {
        const char* name;
        const wchar_t* states; // null: no camera application runs
        UINT event;
        std::vector<std::string> requests;
        const char* trace;
    } cases[] = {
        {"IM preferred, IM current", L"1;1;1;2;0;0;0;0;1", WM_LBUTTONDBLCLK,
         {"CurrentStates", "ChangeDisplayMode;2"}, "[LMRSRV] [CModuleTray::OnLButtonDblClkTray] IM.\n"},
        {"no mode", L"1;1;1;0;0;0;0;0;0", WM_LBUTTONDBLCLK, {"CurrentStates", "ChangeDisplayMode;1"},
         "[LMRSRV] [CModuleTray::OnLButtonDblClkTray] STD.\n"},
        {"another mode", L"1;1;1;4;1;1;1;0;0", WM_LBUTTONDBLCLK, kListRequests, nullptr},
        {"balloon click, no mode", L"1;1;1;0;0;0;0;0;0", NIN_BALLOONUSERCLICK,
         {"CurrentStates", "ChangeDisplayMode;1"}, "[LMRSRV] [CModuleTray::OnSystemTrayNotify] NIN_BALLOONUSERCLICK.\n"},
        {"not connected", nullptr, WM_LBUTTONDBLCLK, {}, nullptr},
    };
    for (const auto& c : cases) {
        if (c.states) {
            ASSERT_NO_FATAL_FAILURE(StartConnected(c.states));
        } else {
            // A new simulator, and a tray that is not connected to it, for the case where no
            // camera application runs.
            NewSim();
            ASSERT_NO_FATAL_FAILURE(StartTray());
            ASSERT_FALSE(tray->Module().IsConnected());
        }
        // The event is sent synchronously to the icon window, and 1 is the result that window
        // returns.
        EXPECT_EQ(tray->SendIconEvent(c.event), 1) << c.name;
        EXPECT_EQ(sim->Requests(), c.requests) << c.name;
        if (c.trace) {
            EXPECT_TRUE(Traced(c.trace)) << c.name;
        }
        // With no connection the double click sends no request. Instead it starts the camera
        // application, and the simulator sees that start.
        if (!c.states) {
            EXPECT_TRUE(WaitForStartedApplication(*sim, "")) << "the camera application was not started";
        }
    }
}

TEST_F(ModuleTrayTest, ASingleClickOpensThePopupWhenTheTimerFiresAndADoubleClickStopsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected(L"1;1;1;1;0;0;0;0;0"));
    const DWORD pid = ::GetCurrentProcessId();

    EXPECT_EQ(tray->SendIconEvent(WM_LBUTTONDOWN), 1);
    // A single button press only arms the click timer; the popup waits for that timer.
    EXPECT_TRUE(tray->Module().IsClickPending());
    EXPECT_EQ(tray->SendIconEvent(WM_LBUTTONDBLCLK), 1);
    // The double click must kill the pending click, or the timer would still open a popup
    // afterwards.
    EXPECT_FALSE(tray->Module().IsClickPending()) << "the double click left the timer running";
    // With these states the double click asks for the states and nothing more.
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"CurrentStates"});

    EXPECT_EQ(tray->SendIconEvent(WM_LBUTTONDOWN), 1);
    ASSERT_TRUE(tray->Module().IsClickPending());
    // The timer's own message, as if 500 ms had passed.
    ::PostMessageW(tray->Window(), WM_TIMER, IDT_TRAY_CLICK, 0);
    const HWND menu = WaitForOpenMenu(pid);
    ASSERT_NE(menu, nullptr) << "no popup after the click timer";
    EXPECT_FALSE(tray->Module().IsClickPending());
    // MN_GETHMENU gets the HMENU shown by the open popup's window, so its items can be described.
    const auto popup = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0));
    // Each entry is an item's id, its text and its state flags, and "-" stands for a separator.
    // The ids are the resource ids, taken as they stand.
    const std::vector<std::string> expected = {
        "251 Capture device grayed",
        "-",
        "245 Standard mode grayed",
        "248 IM mode",
        "252 Face login mode",
        "253 Face-out mode",
        "-",
        "1491 Start Lumora when I sign in checked",
        "-",
        "249 Exit Lumora",
    };
    EXPECT_EQ(DescribeMenu(popup), expected);
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    // Escape closes the popup without choosing an item.
    ASSERT_TRUE(WaitForMenuClosed(pid));

    // A right-button release opens it at once.
    tray->PostIconEvent(WM_RBUTTONUP);
    const HWND again = WaitForOpenMenu(pid);
    ASSERT_NE(again, nullptr) << "no popup on the right button";
    ::PostMessageW(again, WM_CANCELMODE, 0, 0);
    ASSERT_TRUE(WaitForMenuClosed(pid));
    ASSERT_TRUE(Flush());
    // Three state queries in all: one from the double click and one for each popup that opened.
    // Any command sent by a dismissed popup would be a fourth request.
    EXPECT_EQ(sim->Requests(), std::vector<std::string>(3, "CurrentStates")) << "a dismissed popup sent a command";
}

TEST_F(ModuleTrayTest, TheCountdownClosesAnOpenPopupWithoutACommand)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected(L"1;1;1;0;0;0;0;0;0"));
    const DWORD pid = ::GetCurrentProcessId();
    tray->PostIconEvent(WM_RBUTTONUP);
    ASSERT_NE(WaitForOpenMenu(pid), nullptr);
    // A second click while it is open (handled inside the popup's loop)
    // opens nothing more and leaves the popup known to the module.
    tray->PostIconEvent(WM_RBUTTONUP);
    ASSERT_TRUE(Flush());

    ::PostMessageW(tray->Window(), FACEAWAY_COUNT_DOWN_EVENT, 0, 0);
    // The countdown message must close the popup by itself.
    EXPECT_TRUE(WaitForMenuClosed(pid)) << "the popup stayed open";
    ASSERT_TRUE(Flush());
    // A single states query: the second click opened no second popup, and closing the popup sent
    // no command.
    EXPECT_EQ(sim->Requests(), std::vector<std::string>{"CurrentStates"});
    // Pins the constant to the message registered under this name. A registered message has one
    // value per name in the session, so any other value would never match one posted under that
    // name.
    EXPECT_EQ(FACEAWAY_COUNT_DOWN_EVENT, ::RegisterWindowMessageW(L"9C3B7978-C4CA-4CAB-88EA-A0280CE22980"));
}

TEST_F(ModuleTrayTest, BalloonsShowOnlyOnAShownIconAndAreClearedWhenTheyEnd)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    const NOTIFYICONDATAW& nid = tray->Module().Icon().Record();
    const std::wstring text = fw::LoadResString(IDS_TRAY_BALLOON_TEXT);
    // Checked so that the later empty-text checks cannot pass only because the resource string is
    // empty.
    ASSERT_FALSE(text.empty());

    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_DISPLAY_BALLOON_TIP), TRUE);
    ASSERT_TRUE(Traced("[LMRSRV] [CModuleTray::WindowProc] NM_DISPLAY_BALLOON_TIP.\n"));
    // Handled only once the module is back in its loop.
    tray->SendIconEvent(WM_MOUSEMOVE);
    EXPECT_EQ(Text(nid.szInfo), text);
    EXPECT_EQ(Text(nid.szInfoTitle), fw::LoadResString(IDS_APP_DISPLAY_NAME));
    // The balloon asks the shell for a 5000 ms time-out, and a dwInfoFlags of 0 means no standard
    // balloon icon.
    EXPECT_EQ(nid.uTimeout, 5000u);
    EXPECT_EQ(nid.dwInfoFlags, 0u);
    EXPECT_TRUE(nid.uFlags & NIF_INFO);

    // Flush posts the balloon's time-out.
    ASSERT_TRUE(Flush());
    // After the balloon's time-out the tray clears its text, so a later update of the record does
    // not show it again.
    EXPECT_EQ(Text(nid.szInfo), L"");

    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_SHOW_ICON, 0), TRUE);
    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_DISPLAY_BALLOON_TIP), TRUE);
    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_SHOW_ICON, 1), TRUE);
    // Waits up to 10 seconds for the shell to hold the icon again after the show code is handled.
    ASSERT_TRUE(PumpUntil([&] { return ShellHasIcon(tray->IconWindow()); }, 10000));
    // The balloon was asked for while the icon was hidden; it must not come back along with the
    // icon.
    EXPECT_EQ(Text(nid.szInfo), L"") << "a balloon asked for while hidden came with the icon";
}

TEST_F(ModuleTrayTest, ALanguageChangeInstallsTheLibraryAgainAndShowsTheIcon)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    {
        SCOPED_TRACE("no language reload");
        // The fixture's own context has no language reload; the language code still shows a hidden
        // icon.
        EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_SHOW_ICON, 0), TRUE);
        EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_LANGUAGE_CHANGED), TRUE);
        ASSERT_TRUE(Flush());
        EXPECT_TRUE(tray->IconShown());
        EXPECT_TRUE(ShellHasIcon(tray->IconWindow()));
    }

    // German installed; beside this test program there is no language kit,
    // so the switch ends on the program's own English texts. The tray gets
    // the reload as the service's application hands it to the modules.
    ServiceApp service;
    CLumoraServiceApp& app = service.App();
    // Only one tray runs at a time, so the old one ends before a tray with the application's
    // reload starts.
    tray.reset();
    ASSERT_NO_FATAL_FAILURE(StartTray(app.ModuleContextForModules()));
    // The German library is loaded into the application's own slot and made the resource handle,
    // as a language switch would leave it; the next check proves the strings are now German.
    app.m_hResourceDll.reset(::LoadLibraryW(BuiltProgram(L"LangRelayKit\\LangRelay\\DEU\\IM.dll").c_str()));
    ASSERT_TRUE(app.m_hResourceDll);
    app.m_hPrevResourceHandle = fw::SetResourceHandle(app.m_hResourceDll.get());
    EXPECT_EQ(fw::LoadResString(ID_TRAY_MODE_STANDARD), L"Standardmodus");

    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_LANGUAGE_CHANGED), TRUE);
    ASSERT_TRUE(Flush());
    EXPECT_TRUE(tray->IconShown());
    EXPECT_TRUE(ShellHasIcon(tray->IconWindow()));
    // The reload freed the application's library and put the resource handle back on the program
    // itself, so the English strings return.
    EXPECT_FALSE(app.m_hResourceDll);
    EXPECT_EQ(fw::GetResourceHandle(), ::GetModuleHandleW(nullptr));
    EXPECT_EQ(fw::LoadResString(ID_TRAY_MODE_STANDARD), L"Standard mode");
    tray.reset(); // the application outlives the modules it gave its reload to
    app.FreeResourceDll();
}

// The time of day a tip gives for a pause that ends at utc (FILETIME units).
std::wstring TimeOfDay(ULONGLONG utc)
{
    // FILETIME keeps the low 32 bits first, then the high 32.
    const FILETIME end = {static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME universal = {};
    SYSTEMTIME local = {};
    ::FileTimeToSystemTime(&end, &universal);
    ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    wchar_t text[64] = {};
    ::GetTimeFormatEx(nullptr, TIME_NOSECONDS, &local, nullptr, text, 64);
    return text;
}

TEST_F(ModuleTrayTest, TheTipSaysWhetherTheSmartLockIsOnPausedOrOff)
{
    ASSERT_NO_FATAL_FAILURE(StartTray());
    TestModuleTray& module = tray->Module();
    const std::wstring name = fw::LoadResString(IDS_APP_DISPLAY_NAME);
    // Reads the record again on each call, so every step sees the tip as it is at that moment.
    const auto tip = [&] { return Text(module.Icon().Record().szTip); };
    EXPECT_EQ(tip(), name + L"\nSmart lock off");

    // How the tray learns of a change: the module's word, the safety timer
    // at a pause's end, or the pointer coming onto the icon.
    enum class Told { StateMessage, ForeignStateMessage, PauseEndTimer, MouseMove };
    // 366 days in seconds: 366 × 24 × 60 × 60 = 31,622,400. An answer past any pause must end up
    // capped at this length from now.
    constexpr LRESULT kLongestPause = 366LL * 24 * 60 * 60;
    const struct {
        const char* name;
        std::optional<LRESULT> pause; // the stand-in's answer; none: no face-away window
        Told told;
        const wchar_t* line;          // null: paused for endSeconds from now
        LRESULT endSeconds;
    } steps[] = {
        {"the module runs", 0, Told::StateMessage, L"Smart lock on", 0},
        {"another program's word is not taken", 600, Told::ForeignStateMessage, L"Smart lock on", 0},
        {"paused for fifteen minutes", 900, Told::StateMessage, nullptr, 900},
        {"an answer past any pause", 0x7FFFFFFFFFFFFFFF, Told::StateMessage, nullptr, kLongestPause},
        {"the pause ended, its word lost", 0, Told::PauseEndTimer, L"Smart lock on", 0},
        {"paused until sign-in", FaceAwayStandIn::kPausedUntilSignIn, Told::StateMessage,
         L"Smart lock paused until you sign in again", 0},
        {"the module ended", std::nullopt, Told::MouseMove, L"Smart lock off", 0},
        {"the module started again", 0, Told::MouseMove, L"Smart lock on", 0},
    };
    // Made on the first step that needs it and destroyed when a step has no pause. Otherwise only
    // m_pause changes, so the same published window answers the next query.
    std::optional<FaceAwayStandIn> faceAway;
    for (const auto& step : steps) {
        if (!step.pause)
            faceAway.reset();
        else if (!faceAway)
            faceAway.emplace(*step.pause);
        else
            faceAway->m_pause = *step.pause;
        // The pause's end is worked out between before and after, so it must lie in that window
        // plus the pause's length. For 900 s the length is 9,000,000,000 FILETIME units.
        const ULONGLONG before = UtcNow();
        switch (step.told) {
        case Told::StateMessage:
            ::PostMessageW(tray->Window(), SMARTLOCK_STATE, 0, InProcessMessageKey());
            break;
        case Told::ForeignStateMessage:
            ::PostMessageW(tray->Window(), SMARTLOCK_STATE, 0, 0);
            break;
        case Told::PauseEndTimer:
            ::PostMessageW(tray->Window(), WM_TIMER, IDT_SMARTLOCK_PAUSE_END, 0);
            break;
        case Told::MouseMove:
            tray->PostIconEvent(WM_MOUSEMOVE);
            break;
        }
        ASSERT_TRUE(Flush()) << step.name;
        const ULONGLONG after = UtcNow();
        if (step.line) {
            EXPECT_EQ(tip(), name + L"\n" + step.line) << step.name;
            // A tip that names no end has no safety timer left armed.
            EXPECT_FALSE(module.SmartLock().IsPauseEndTimerArmed()) << step.name;
            continue;
        }
        // The end the module stored, in FILETIME units; it is checked against the clock bracket
        // and then against the tip's text.
        const ULONGLONG end = module.SmartLock().State().pauseEnd;
        const ULONGLONG length = static_cast<ULONGLONG>(step.endSeconds) * 10'000'000;
        EXPECT_GE(end, before + length) << step.name;
        EXPECT_LE(end, after + length) << step.name;
        EXPECT_EQ(tip(), name + L"\nSmart lock paused until " + TimeOfDay(end)) << step.name;
        EXPECT_TRUE(module.SmartLock().IsPauseEndTimerArmed()) << "no safety timer: " << step.name;
    }
}

TEST_F(ModuleTrayTest, TheTipAndTheBalloonTitleFollowALanguageSwitch)
{
    // Released when the test ends, after the tray that uses it has been stopped.
    const fw::UniqueModule german(::LoadLibraryW(BuiltProgram(L"LangRelayKit\\LangRelay\\DEU\\IM.dll").c_str()));
    ASSERT_TRUE(german);
    HINSTANCE previous = nullptr;
    ModuleContext context;
    // The reload only swaps the resource handle, and the old handle is kept so the end of the test
    // can put it back.
    context.reloadLanguage = [&] { previous = fw::SetResourceHandle(german.get()); };
    // Made before the tray starts, so the first tip already says the smart lock is on.
    const FaceAwayStandIn faceAway;
    ASSERT_NO_FATAL_FAILURE(StartTray(context));
    const NOTIFYICONDATAW& nid = tray->Module().Icon().Record();
    EXPECT_EQ(Text(nid.szTip), L"Lumora Camera\nSmart lock on");

    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_LANGUAGE_CHANGED), TRUE);
    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_DISPLAY_BALLOON_TIP), TRUE);
    ASSERT_TRUE(Flush());
    EXPECT_TRUE(ShellHasIcon(tray->IconWindow()));
    // Both the name and the state line are read again from the German library after the switch.
    EXPECT_EQ(Text(nid.szTip), L"Lumora Kamera\nSperre bei Abwesenheit an");
    EXPECT_EQ(Text(nid.szInfoTitle), L"Lumora Kamera");

    tray.reset(); // before its language goes
    // The handle goes back before the display name is read again, so the name is taken from the
    // restored resources.
    fw::SetResourceHandle(previous);
    ReloadAppDisplayName();
}

TEST_F(ModuleTrayTest, AnExceptionInsideAHandlerIsTracedAndTheWindowGoesOn)
{
    ModuleContext context;
    // A reload that throws inside the language code's handler.
    context.reloadLanguage = [] { throw std::runtime_error("no language library"); };
    ASSERT_NO_FATAL_FAILURE(StartTray(context));
    EXPECT_EQ(SendTrayCopyData(tray->Window(), COPYDATA_TRAY_LANGUAGE_CHANGED), TRUE);
    // The exception's text appears in the trace. The message number is taken as it stands.
    EXPECT_TRUE(Traced("[LMRSRV] [LMRTray] CModuleTray::WindowProc caught 0x8507: no language library\n"));
    // Flush still gets an answer, so the window kept handling its messages after the exception.
    EXPECT_TRUE(Flush()) << "the window no longer handles its messages";
}

// ComposeTrayTip keeps the state line whole and cuts the display name, and an ellipsis marks a
// cut; the result is always shorter than the capacity. At capacity 128 with the 13-unit state
// there are 128 − 13 − 1 (newline) − 1 (ellipsis) − 1 (terminator) = 112 name units left.
TEST(TrayTipTest, TheStateStaysWholeAndACutNeverSplitsACharacter)
{
    const std::wstring state = L"Smart lock on";
    const std::wstring longName(200, L'n');
    const std::wstring pair = L"\U0001F600"; // one character, two UTF-16 units
    const struct {
        const char* name;
        std::wstring displayName, stateLine;
        size_t capacity;
        std::wstring expected;
    } cases[] = {
        {"fits", L"Lumora Camera", state, 128, L"Lumora Camera\n" + state},
        {"no name", L"", state, 128, state},
        {"no state", L"Lumora Camera", L"", 128, L"Lumora Camera"},
        {"the name gives way", longName, state, 128, std::wstring(112, L'n') + L"\u2026\n" + state},
        {"a pair at the cut stays whole", std::wstring(111, L'n') + pair + L"nn", state, 128,
         std::wstring(111, L'n') + L"\u2026\n" + state},
        {"a state too long for any name", L"Lumora Camera", std::wstring(200, L's'), 20,
         L"Lumora Camera\nssss\u2026"},
        {"exactly full", std::wstring(113, L'n'), state, 128, std::wstring(113, L'n') + L"\n" + state},
    };
    for (const auto& c : cases) {
        const std::wstring tip = ComposeTrayTip(c.displayName, c.stateLine, c.capacity);
        EXPECT_EQ(tip, c.expected) << c.name;
        // Room always remains for the terminating null.
        EXPECT_LT(tip.size(), c.capacity) << c.name;
    }
}

TEST_F(ModuleTrayTest, RunEndsWhenStoppedBeforeItsWindowExistsOrWithThePopupOpen)
{
    {
        SCOPED_TRACE("stopped before Run");
        // Run must still end, with TRUE, when the stop comes before its window exists.
        RunningTray early(capture, true);
        ASSERT_TRUE(early.Ended(20000)) << "Run kept going after an early Abort";
        EXPECT_EQ(early.Result(), TRUE);
    }

    ASSERT_NO_FATAL_FAILURE(StartConnected());
    const HWND iconWnd = tray->IconWindow();
    tray->PostIconEvent(WM_RBUTTONUP);
    ASSERT_NE(WaitForOpenMenu(::GetCurrentProcessId()), nullptr);
    // Abort must also end the popup's own message loop; otherwise Run would stay inside it.
    ASSERT_TRUE(tray->Stop()) << "Run kept going after Abort with the popup open";
    EXPECT_EQ(tray->Result(), TRUE);
    EXPECT_FALSE(ShellHasIcon(iconWnd));
    EXPECT_TRUE(WaitForMenuClosed(::GetCurrentProcessId()));
}

LRESULT CALLBACK RefuseCreation(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Failing WM_NCCREATE makes CreateWindowExW fail for any window of this class.
    return message == WM_NCCREATE ? FALSE : ::DefWindowProcW(hWnd, message, wParam, lParam);
}

TEST_F(ModuleTrayTest, AWindowThatCannotBeCreatedEndsRunWithFalse)
{
    // The class name taken by a class whose windows refuse to be created.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &RefuseCreation;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    // Registered first, under this program's instance, with the tray's class name. The tray's
    // window is then made from this class and refused, and Run must end with FALSE.
    wc.lpszClassName = kTrayWndClass;
    ASSERT_NE(::RegisterClassW(&wc), 0);
    {
        RunningTray refused(capture);
        EXPECT_TRUE(refused.Ended(20000));
        EXPECT_EQ(refused.Result(), FALSE);
    }
    ::UnregisterClassW(kTrayWndClass, wc.hInstance);
    // Only the start of the line is matched, with rfind at position 0, since the error code that
    // follows is not fixed by the test.
    EXPECT_TRUE(capture.WaitFor([](const DebugLine& line) {
        return line.pid == ::GetCurrentProcessId() &&
               line.text.rfind("[LMRSRV] [LMRTray] CModuleTray::InitInstance End, CreateWindow failed, GLE=0x", 0) == 0;
    }));
    EXPECT_TRUE(Traced("[LMRSRV] [LMRTray] CModuleTray::Run End, Return BOOL(0)\n"));
}

} // namespace
