// The tray's popup menu as built, without opening it: items, their order and
// states from the settings and the camera application's states; then every
// command carried out connected and not connected.
#include "TrayHarness.h"

#include "common/Messages.h"
#include "common/Settings.h"
#include "res/resource.h"
#include "tests/support/CameraSim.h"
#include "tests/support/Menus.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

using Lines = std::vector<std::string>;

const std::string kDevice = "251 Capture device grayed";
const std::string kStandard = "245 Standard mode";
const std::string kIM = "248 IM mode";
const std::string kFaceLogin = "252 Face login mode";
const std::string kFaceOut = "253 Face-out mode";
const std::string kLaunch = "1491 Start Lumora when I sign in checked";
const std::string kExit = "249 Exit Lumora";

std::string Grayed(const std::string& item)
{
    return item + " grayed";
}

// The states a disconnected client holds, changed by the case.
struct MenuCase {
    const char* name;
    std::function<void(CNamedPipeClient&)> states;
    std::vector<std::pair<const wchar_t*, DWORD>> settings;
    Lines expected;
};

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLumoraRegistry(); }

    Lines Built()
    {
        const fw::UniqueMenu menu = module.BuildTrayMenu();
        EXPECT_TRUE(menu);
        return menu ? DescribeMenu(::GetSubMenu(menu.get(), 0)) : Lines{};
    }

    TestModuleTray module;
};

TEST_F(TrayMenuTest, ItemsFollowTheSettingsAndTheReportedStates)
{
    const auto none = [](CNamedPipeClient&) {};
    const MenuCase cases[] = {
        {"defaults", none, {}, {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"face login, face out and IM mode hidden",
         [](CNamedPipeClient& c) { c.m_bIMModeEnabled = 1; },
         {{L"HideFaceLogin", 1}, {L"HideFaceOut", 1}, {L"RemoveIMMode", 1}},
         {kDevice, "-", kStandard, "-", kLaunch, "-", kExit}},
        {"face login hidden", none, {{L"HideFaceLogin", 1}},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceOut, "-", kLaunch, "-", kExit}},
        {"face out hidden, IM mode kept at 0", none, {{L"HideFaceOut", 1}, {L"RemoveIMMode", 0}},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, "-", kLaunch, "-", kExit}},
        {"not started at log-on", none, {{L"LaunchLumoraAtStartup", 0}},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", "1491 Start Lumora when I sign in", "-",
          kExit}},
        {"mode switch off", [](CNamedPipeClient& c) {
             c.m_bModeSwitchEnabled = 0;
             c.m_bIMModeEnabled = 1;
             c.m_bHasDeviceList = 1;
             c.m_vecDevices = {L"Camera A"};
         },
         {},
         {kDevice, "-", Grayed(kStandard), Grayed(kIM), Grayed(kFaceLogin), Grayed(kFaceOut), "-", kLaunch, "-", kExit}},
        {"standard current, IM possible", [](CNamedPipeClient& c) {
             c.m_nDisplayMode = 1;
             c.m_bIMModeEnabled = 1;
         },
         {},
         {kDevice, "-", Grayed(kStandard), kIM, kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"IM current", [](CNamedPipeClient& c) {
             c.m_nDisplayMode = 2;
             c.m_bIMModeEnabled = 1;
         },
         {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"face login current", [](CNamedPipeClient& c) { c.m_nDisplayMode = 4; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), Grayed(kFaceLogin), kFaceOut, "-", kLaunch, "-", kExit}},
        {"face out current", [](CNamedPipeClient& c) { c.m_nDisplayMode = 5; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, Grayed(kFaceOut), "-", kLaunch, "-", kExit}},
        {"exit off", [](CNamedPipeClient& c) { c.m_bExitEnabled = 0; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", Grayed(kExit)}},
        {"devices, the second current", [](CNamedPipeClient& c) {
             c.m_bHasDeviceList = 1;
             c.m_bDeviceSelected = 1;
             c.m_vecDevices = {L"Camera A", L"Camera B", L""};
             c.m_nCurDevice = 1;
         },
         {},
         {"> Capture device", "  2500 Camera A", "  2501 Camera B checked radio", "  2502 ", "-", kStandard,
          Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"devices, none selected", [](CNamedPipeClient& c) {
             c.m_bHasDeviceList = 1;
             c.m_vecDevices = {L"Camera A", L"Camera B"};
             c.m_nCurDevice = 1;
         },
         {},
         {"> Capture device", "  2500 Camera A", "  2501 Camera B", "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut,
          "-", kLaunch, "-", kExit}},
        {"device list announced but empty", [](CNamedPipeClient& c) { c.m_bHasDeviceList = 1; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"devices without the list flag", [](CNamedPipeClient& c) { c.m_vecDevices = {L"Camera A"}; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
    };
    for (const MenuCase& c : cases) {
        ResetLumoraRegistry();
        for (const auto& [name, value] : c.settings)
            SetLumoraDword(HKEY_CURRENT_USER, name, value);
        module.m_pipe.ResetStates();
        c.states(module.m_pipe);
        EXPECT_EQ(Built(), c.expected) << c.name;
    }

    // The device commands end at the last device of the last built submenu.
    module.m_pipe.ResetStates();
    module.m_pipe.m_bHasDeviceList = 1;
    module.m_pipe.m_vecDevices = {L"A", L"B", L"C"};
    Built();
    EXPECT_EQ(module.m_nLastDeviceID, 2502u);
}

TEST_F(TrayMenuTest, TheFaceOutItemIsGrayedWhileTheCountdownWindowIsShown)
{
    const struct {
        const char* name;
        DWORD style;
        const char* faceOut;
    } cases[] = {
        {"visible countdown", WS_POPUP | WS_VISIBLE, "253 Face-out mode grayed"},
        {"hidden countdown", WS_POPUP, "253 Face-out mode"},
    };
    for (const auto& c : cases) {
        const HWND countdown = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", kFaceAwayCountDownWindowTitle, c.style,
                                                 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(countdown, nullptr);
        const Lines lines = Built();
        ::DestroyWindow(countdown);
        ASSERT_EQ(lines.size(), 10u) << c.name;
        EXPECT_EQ(lines[5], c.faceOut) << c.name;
    }
    EXPECT_STREQ(kFaceAwayCountDownWindowTitle, L"LMR10_FaceAwayCountDownDlg");
}

// Commands carried out on a running module, each chosen from the menu as it
// was just built for it.
class TrayCommandTest : public TrayFixture {
protected:
    // Builds the menu as ShowTrayMenu does, checks that the item can be
    // chosen from it, and carries it out. Returns the requests it sent.
    Lines Choose(UINT_PTR id, bool fromMenu = true)
    {
        TestModuleTray& module = tray->Module();
        module.m_pipe.QueryCurrentStates();
        const fw::UniqueMenu menu = module.BuildTrayMenu();
        if (fromMenu) {
            const UINT state = ::GetMenuState(menu.get(), static_cast<UINT>(id), MF_BYCOMMAND);
            EXPECT_NE(state, static_cast<UINT>(-1)) << id << " is not in the menu";
            EXPECT_FALSE(state & (MF_GRAYED | MF_DISABLED)) << id << " is grayed";
        }
        const size_t before = sim->Requests().size();
        module.OnTrayCommand(id);
        const Lines all = sim->Requests();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
};

struct CommandCase {
    UINT_PTR id;
    Lines sent;
    bool iconAfter;
    DWORD launchAtStartupAfter;
};

TEST_F(TrayCommandTest, ConnectedEachCommandReachesTheApplication)
{
    // No mode current and IM possible, so every mode item can be chosen;
    // devices Camera A (current, selected) and Camera B.
    ASSERT_NO_FATAL_FAILURE(StartConnected(L"1;1;1;0;1;1;1;0;0"));

    const CommandCase cases[] = {
        {ID_TRAY_MODE_STANDARD, {"ChangeDisplayMode;1"}, true, 1},
        {ID_TRAY_MODE_IM, {"ChangeDisplayMode;2"}, true, 1},
        {ID_TRAY_MODE_FACELOGIN, {"ChangeDisplayMode;4"}, true, 1},
        {ID_TRAY_MODE_FACEOUT, {"ChangeDisplayMode;5"}, true, 1},
        {2500, {}, true, 1},
        {2501, {"ChangeDevice;1"}, true, 1},
        {ID_TRAY_LAUNCH_AT_STARTUP, {"CheckLaunchTrayAtStartup"}, true, 0},
        {ID_TRAY_LAUNCH_AT_STARTUP, {"CheckLaunchTrayAtStartup"}, true, 1},
        {ID_TRAY_EXIT, {"CurrentStates", "GetDeviceInfo", "GetResolutionInfo", "Exit"}, false, 1},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(Choose(c.id), c.sent) << c.id;
        EXPECT_EQ(tray->IconShown(), c.iconAfter) << c.id;
        EXPECT_EQ(ShellHasIcon(tray->IconWindow()), c.iconAfter) << c.id;
        EXPECT_EQ(IsLaunchLumoraAtStartup(), static_cast<BOOL>(c.launchAtStartupAfter)) << c.id;
    }
    EXPECT_EQ(Choose(0, false), Lines{}) << "a dismissed popup";
    for (const CameraLogEntry& entry : sim->Log()) {
        if (entry.pid != sim->Process().Pid()) {
            EXPECT_NE(entry.event, "start") << "started the application while connected";
        }
    }
}

TEST_F(TrayCommandTest, NotConnectedTheModeItemsStartTheApplicationAndExitOnlyHidesTheIcon)
{
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_FALSE(tray->Module().m_pipe.m_bConnected);

    const struct {
        UINT_PTR id;
        bool fromMenu;
        const char* started; // command line of the application started, if any
        bool iconAfter;
        DWORD launchAtStartupAfter;
    } cases[] = {
        {ID_TRAY_MODE_STANDARD, true, "", true, 1},
        {ID_TRAY_MODE_FACELOGIN, true, "/f", true, 1},
        {ID_TRAY_MODE_FACEOUT, true, "/s", true, 1},
        {ID_TRAY_MODE_IM, false, nullptr, true, 1},
        {2500, false, nullptr, true, 1},
        {ID_TRAY_LAUNCH_AT_STARTUP, true, nullptr, true, 0},
        {ID_TRAY_EXIT, true, nullptr, false, 0},
    };
    int expectedStarts = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Choose(c.id, c.fromMenu), Lines{}) << c.id;
        if (c.started) {
            ++expectedStarts;
            EXPECT_TRUE(WaitForStartedApplication(*sim, c.started)) << c.id << ": not started with " << c.started;
        }
        EXPECT_EQ(tray->IconShown(), c.iconAfter) << c.id;
        EXPECT_EQ(ShellHasIcon(tray->IconWindow()), c.iconAfter) << c.id;
        EXPECT_EQ(IsLaunchLumoraAtStartup(), static_cast<BOOL>(c.launchAtStartupAfter)) << c.id;
    }
    int starts = 0;
    for (const CameraLogEntry& entry : sim->Log())
        starts += entry.event == "start";
    EXPECT_EQ(starts, expectedStarts) << "started when it should not have been";
    EXPECT_FALSE(tray->Module().m_pipe.m_bConnected);
}

} // namespace
