// The tray's popup menu as built, without opening it: items, their order and
// states from the settings and the camera application's states; then every
// command carried out connected and not connected; then the smart lock's
// submenu against a stand-in for the face-away window.
#include "FaceAwayStandIn.h"
#include "TrayHarness.h"

#include "common/Messages.h"
#include "common/Settings.h"
#include "framework/Resources.h"
#include "res/resource.h"
#include "tests/support/CameraSim.h"
#include "tests/support/Menus.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

using Lines = std::vector<std::string>;

// Lines as DescribeMenu writes them: command id, text, then state words such as grayed, checked or
// radio; the capture device item is a grayed single entry whenever no device submenu is built.
const std::string kDevice = "251 Capture device grayed";
const std::string kStandard = "245 Standard mode";
const std::string kIM = "248 IM mode";
const std::string kFaceLogin = "252 Face login mode";
const std::string kFaceOut = "253 Face-out mode";
const std::string kLaunch = "1491 Start Lumora when I sign in checked";
const std::string kExit = "249 Exit Lumora";

// Appends the state word in the form DescribeMenu uses.
std::string Grayed(const std::string& item)
{
    return item + " grayed";
}

// The states a client holds before any report, changed by the case.
struct MenuCase {
    // Printed with a failing comparison to name the case.
    const char* name;
    // Changes a default CameraAppStates before the menu is built from it.
    std::function<void(CameraAppStates&)> states;
    // DWORD settings written under HKEY_CURRENT_USER before building.
    std::vector<std::pair<const wchar_t*, DWORD>> settings;
    // The lines of the popup, separators as "-", submenu items indented by two spaces.
    Lines expected;
};

class TrayMenuTest : public ::testing::Test {
protected:
    // The settings are session-wide, so each test starts from the same registry.
    void SetUp() override { ResetLumoraRegistry(); }

    // Builds the menu as the module does and describes submenu 0, the popup itself; records a
    // failure and returns no lines when building fails.
    Lines Built(const CameraAppStates& states = {})
    {
        const fw::UniqueMenu menu = module.Menu().Build(states);
        EXPECT_TRUE(menu);
        return menu ? DescribeMenu(::GetSubMenu(menu.get(), 0)) : Lines{};
    }

    // Not running: its menu is built and its commands carried out on the test thread.
    TestModuleTray module;
};

TEST_F(TrayMenuTest, ItemsFollowTheSettingsAndTheReportedStates)
{
    // Leaves every default state as it is, for cases that differ only in settings.
    const auto none = [](CameraAppStates&) {};
    // With defaults, IM mode is grayed and the sign-in launch item checked; hiding items also
    // drops the separator of a group left empty only where the expected lines show it.
    const MenuCase cases[] = {
        {"defaults", none, {}, {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"face login, face out and IM mode hidden",
         [](CameraAppStates& c) { c.imModeEnabled = 1; },
         {{L"HideFaceLogin", 1}, {L"HideFaceOut", 1}, {L"RemoveIMMode", 1}},
         {kDevice, "-", kStandard, "-", kLaunch, "-", kExit}},
        {"face login hidden", none, {{L"HideFaceLogin", 1}},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceOut, "-", kLaunch, "-", kExit}},
        {"face out hidden, IM mode kept at 0", none, {{L"HideFaceOut", 1}, {L"RemoveIMMode", 0}},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, "-", kLaunch, "-", kExit}},
        {"not started at log-on", none, {{L"LaunchLumoraAtStartup", 0}},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", "1491 Start Lumora when I sign in", "-",
          kExit}},
        {"mode switch off", [](CameraAppStates& c) {
             // With the mode switch off all four mode items are grayed, and the device list is
             // ignored too: the device item stays a single grayed entry.
             c.modeSwitchEnabled = 0;
             c.imModeEnabled = 1;
             c.hasDeviceList = 1;
             c.devices = {L"Camera A"};
         },
         {},
         {kDevice, "-", Grayed(kStandard), Grayed(kIM), Grayed(kFaceLogin), Grayed(kFaceOut), "-", kLaunch, "-", kExit}},
        {"standard current, IM possible", [](CameraAppStates& c) {
             // Display mode 1 is standard: the current mode's item is grayed, so it cannot be
             // chosen again; 2, 4 and 5 do the same for IM, face login and face out.
             c.displayMode = 1;
             c.imModeEnabled = 1;
         },
         {},
         {kDevice, "-", Grayed(kStandard), kIM, kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"IM current", [](CameraAppStates& c) {
             // The current mode grays IM even though IM is enabled.
             c.displayMode = 2;
             c.imModeEnabled = 1;
         },
         {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"face login current", [](CameraAppStates& c) { c.displayMode = 4; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), Grayed(kFaceLogin), kFaceOut, "-", kLaunch, "-", kExit}},
        {"face out current", [](CameraAppStates& c) { c.displayMode = 5; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, Grayed(kFaceOut), "-", kLaunch, "-", kExit}},
        {"exit off", [](CameraAppStates& c) { c.exitEnabled = 0; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", Grayed(kExit)}},
        {"devices, the second current", [](CameraAppStates& c) {
             // Device commands start at 2500 by index; with deviceSelected set, curDevice 1 marks
             // Camera B as checked radio, and an empty name still gets its item 2502.
             c.hasDeviceList = 1;
             c.deviceSelected = 1;
             c.devices = {L"Camera A", L"Camera B", L""};
             c.curDevice = 1;
         },
         {},
         {"> Capture device", "  2500 Camera A", "  2501 Camera B checked radio", "  2502 ", "-", kStandard,
          Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"devices, none selected", [](CameraAppStates& c) {
             // Without deviceSelected, curDevice marks no item.
             c.hasDeviceList = 1;
             c.devices = {L"Camera A", L"Camera B"};
             c.curDevice = 1;
         },
         {},
         {"> Capture device", "  2500 Camera A", "  2501 Camera B", "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut,
          "-", kLaunch, "-", kExit}},
        {"device list announced but empty", [](CameraAppStates& c) { c.hasDeviceList = 1; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
        {"devices without the list flag", [](CameraAppStates& c) { c.devices = {L"Camera A"}; }, {},
         {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-", kLaunch, "-", kExit}},
    };
    for (const MenuCase& c : cases) {
        // Reset per case, so a setting of one case does not reach the next.
        ResetLumoraRegistry();
        for (const auto& [name, value] : c.settings)
            SetLumoraDword(HKEY_CURRENT_USER, name, value);
        CameraAppStates states;
        c.states(states);
        EXPECT_EQ(Built(states), c.expected) << c.name;
    }

    // The device commands end at the last device of the last built submenu.
    CameraAppStates devices;
    // Three devices give commands 2500 to 2502, so the last is 2500 + 3 - 1.
    devices.hasDeviceList = 1;
    devices.devices = {L"A", L"B", L"C"};
    Built(devices);
    EXPECT_EQ(module.Menu().LastDeviceCommand(), 2502u);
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
        // A window of this title, created on the test thread, stands for the countdown; it is
        // destroyed before the assertions so that a failing case leaves none behind.
        const HWND countdown = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", kFaceAwayCountDownWindowTitle, c.style,
                                                 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(countdown, nullptr);
        const Lines lines = Built();
        ::DestroyWindow(countdown);
        // The default menu has ten lines and the face-out item is the sixth.
        ASSERT_EQ(lines.size(), 10u) << c.name;
        EXPECT_EQ(lines[5], c.faceOut) << c.name;
    }
    // Pins the title the module searches for.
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
        // The module runs on its own thread; its menu is built and the command carried out here,
        // as ShowTrayMenu would do them.
        TestModuleTray& module = tray->Module();
        const fw::UniqueMenu menu = module.Menu().Build(module.Menu().QueryStates());
        if (fromMenu) {
            // GetMenuState answers -1 for an id that is not in the menu.
            const UINT state = ::GetMenuState(menu.get(), static_cast<UINT>(id), MF_BYCOMMAND);
            EXPECT_NE(state, static_cast<UINT>(-1)) << id << " is not in the menu";
            EXPECT_FALSE(state & (MF_GRAYED | MF_DISABLED)) << id << " is grayed";
        }
        // Counted after QueryStates, so its requests are left out and only those of the command
        // are returned.
        const size_t before = sim->Requests().size();
        module.Menu().OnCommand(id);
        const Lines all = sim->Requests();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
};

// The requests a command sends, whether the icon is still shown afterwards, and the sign-in launch
// setting expected after it.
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

    // The cases run in order on one module: the launch item is toggled off and then back on, 2500
    // is the current device and sends nothing, and Exit asks for the states again before its Exit
    // request and then hides the icon.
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
    // Command 0 skips the menu check and must send nothing.
    EXPECT_EQ(Choose(0, false), Lines{}) << "a dismissed popup";
    // A start logged by any process other than the simulator's own would mean the tray launched
    // the application.
    for (const CameraLogEntry& entry : sim->Log()) {
        if (entry.pid != sim->Process().Pid()) {
            EXPECT_NE(entry.event, "start") << "started the application while connected";
        }
    }
}

TEST_F(TrayCommandTest, NotConnectedTheModeItemsStartTheApplicationAndExitOnlyHidesTheIcon)
{
    // No simulator was started, so nothing serves the pipe and the tray starts unconnected.
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_FALSE(tray->Module().IsConnected());

    // IM is grayed by default and 2500 has no device list to appear in, so both are carried out
    // without the menu check and must start nothing; the mode items start the application with "",
    // "/f" or "/s".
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
    // Counts the cases that expect a launch, to compare against every start in the log.
    int expectedStarts = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Choose(c.id, c.fromMenu), Lines{}) << c.id;
        if (c.started) {
            ++expectedStarts;
            // Also waits until that instance has settled, so that the simulator's clean-up finds
            // it.
            EXPECT_TRUE(WaitForStartedApplication(*sim, c.started)) << c.id << ": not started with " << c.started;
        }
        EXPECT_EQ(tray->IconShown(), c.iconAfter) << c.id;
        EXPECT_EQ(ShellHasIcon(tray->IconWindow()), c.iconAfter) << c.id;
        EXPECT_EQ(IsLaunchLumoraAtStartup(), static_cast<BOOL>(c.launchAtStartupAfter)) << c.id;
    }
    // Counting every start catches a launch by a command whose case expects none.
    int starts = 0;
    for (const CameraLogEntry& entry : sim->Log())
        starts += entry.event == "start";
    EXPECT_EQ(starts, expectedStarts) << "started when it should not have been";
    EXPECT_FALSE(tray->Module().IsConnected());
}

// The smart lock's submenu: built while the face-away window exists, from its
// pause and the two switches; its commands carried out on a module that is
// not running, with the stand-in on this thread.
const std::string kSmartLock = "> Smart lock";
// Pause commands 1601 to 1603; Resume, 1604, appears only while paused.
const Lines kPauses = {"  1601 Pause for 15 minutes", "  1602 Pause for 1 hour", "  1603 Pause until I sign in again"};
const std::string kResume = "  1604 Resume";
// The two switches, 1605 and 1606, come after the submenu's separator.
const std::string kCancelOnInput = "  1605 Don't lock while I'm typing or using the mouse";
const std::string kQuietWhenPresenting = "  1606 Don't lock while I'm presenting or watching full screen";

std::string Checked(const std::string& item)
{
    return item + " checked";
}

// The default menu with the smart lock's lines (none: no submenu) in their group.
Lines MenuWithSmartLock(const Lines& smartLock)
{
    // The smart lock group sits between the mode group and the sign-in item, with its own
    // separator after it; no lines means no submenu and no extra separator.
    Lines lines = {kDevice, "-", kStandard, Grayed(kIM), kFaceLogin, kFaceOut, "-"};
    if (!smartLock.empty()) {
        lines.insert(lines.end(), smartLock.begin(), smartLock.end());
        lines.push_back("-");
    }
    lines.insert(lines.end(), {kLaunch, "-", kExit});
    return lines;
}

// The submenu in built order: heading, the three pauses, Resume only when paused, an indented
// separator, then the two switches.
Lines SmartLockLines(bool paused, bool cancelOnInput, bool quietWhenPresenting)
{
    Lines lines = {kSmartLock};
    lines.insert(lines.end(), kPauses.begin(), kPauses.end());
    if (paused)
        lines.push_back(kResume);
    lines.push_back("  -");
    lines.push_back(cancelOnInput ? Checked(kCancelOnInput) : kCancelOnInput);
    lines.push_back(quietWhenPresenting ? Checked(kQuietWhenPresenting) : kQuietWhenPresenting);
    return lines;
}

// The tip's state line, the text after its first newline; empty when the tip has a single line.
std::wstring TipLine(const TestModuleTray& module)
{
    const std::wstring tip = module.Icon().Record().szTip;
    const size_t newline = tip.find(L'\n');
    return newline == std::wstring::npos ? L"" : tip.substr(newline + 1);
}

// Only the user's own DWORD, so an unwritten value (nullopt) is told apart from 0; any read
// failure also gives nullopt.
std::optional<DWORD> UserValue(const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Veltrix\\Lumora10", name, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

TEST_F(TrayMenuTest, TheSmartLockSubmenuShowsWhileTheFaceAwayModuleRuns)
{
    const struct {
        const char* name;
        std::optional<LRESULT> pause; // the stand-in's answer; none: no face-away window
        std::vector<std::pair<HKEY, DWORD>> cancelOnInput, quietWhenPresenting;
        Lines expected;
    } cases[] = {
        {"not running", std::nullopt, {}, {}, MenuWithSmartLock({})},
        {"running, not paused", 0, {}, {}, MenuWithSmartLock(SmartLockLines(false, false, false))},
        {"paused for ten minutes", 600, {}, {}, MenuWithSmartLock(SmartLockLines(true, false, false))},
        {"paused until sign-in", FaceAwayStandIn::kPausedUntilSignIn, {}, {},
         MenuWithSmartLock(SmartLockLines(true, false, false))},
        {"both switches on for the user", 0, {{HKEY_CURRENT_USER, 1}}, {{HKEY_CURRENT_USER, 1}},
         MenuWithSmartLock(SmartLockLines(false, true, true))},
        {"machine default on, the user's 0 wins", 0, {{HKEY_LOCAL_MACHINE, 1}, {HKEY_CURRENT_USER, 0}},
         {{HKEY_LOCAL_MACHINE, 1}}, MenuWithSmartLock(SmartLockLines(false, false, true))},
    };
    for (const auto& c : cases) {
        ResetLumoraRegistry();
        for (const auto& [hive, value] : c.cancelOnInput)
            SetLumoraDword(hive, L"FaceAwayCancelOnInput", value);
        for (const auto& [hive, value] : c.quietWhenPresenting)
            SetLumoraDword(hive, L"FaceAwayQuietWhenPresenting", value);
        // Destroyed at the end of each iteration, so no face-away window outlives its case.
        std::optional<FaceAwayStandIn> faceAway;
        if (c.pause)
            faceAway.emplace(*c.pause);
        EXPECT_EQ(Built(), c.expected) << c.name;
    }
}

TEST_F(TrayMenuTest, SmartLockCommandsPauseTheModuleAndWriteTheUsersSwitch)
{
    // Held in an optional so that it can be destroyed part way through the test.
    std::optional<FaceAwayStandIn> running(std::in_place);
    FaceAwayStandIn& faceAway = *running;
    ASSERT_NE(faceAway.Window(), nullptr);
    // Another program's window of the module's class, newer than the module's.
    const FaceAwayStandIn stranger(0, true);
    ASSERT_NE(stranger.Window(), nullptr);
    // The machine default turns quiet-when-presenting on, while the user's own value stays absent
    // until a command writes one.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"FaceAwayQuietWhenPresenting", 1);
    // The pause sent is 15 or 60 for the timed pauses, 0 for Resume and -1 until sign-in; each
    // switch writes the opposite of its effective value, so quiet-when-presenting goes from the
    // machine's 1 to 0, and cancel-on-input from absent to 1.
    const struct {
        UINT_PTR id;
        std::optional<WPARAM> pause; // sent to the face-away window
        std::optional<DWORD> cancelOnInput, quietWhenPresenting; // the user's values after it
        const wchar_t* tip;          // the tip's state line after it; null: a time
    } cases[] = {
        {ID_SMARTLOCK_PAUSE_15_MINUTES, 15, std::nullopt, std::nullopt, nullptr},
        {ID_SMARTLOCK_RESUME, 0, std::nullopt, std::nullopt, L"Smart lock on"},
        {ID_SMARTLOCK_PAUSE_1_HOUR, 60, std::nullopt, std::nullopt, nullptr},
        {ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN, static_cast<WPARAM>(-1), std::nullopt, std::nullopt,
         L"Smart lock paused until you sign in again"},
        {ID_SMARTLOCK_CANCEL_ON_INPUT, std::nullopt, 1, std::nullopt, L"Smart lock paused until you sign in again"},
        {ID_SMARTLOCK_CANCEL_ON_INPUT, std::nullopt, 0, std::nullopt, L"Smart lock paused until you sign in again"},
        {ID_SMARTLOCK_QUIET_WHEN_PRESENTING, std::nullopt, 0, 0, L"Smart lock paused until you sign in again"},
        {ID_SMARTLOCK_QUIET_WHEN_PRESENTING, std::nullopt, 0, 1, L"Smart lock paused until you sign in again"},
    };
    for (const auto& c : cases) {
        // Expected as the earlier pauses plus at most this one, so a switch command must send no
        // pause at all.
        const std::vector<WPARAM> pausesBefore = faceAway.m_pauses;
        module.Menu().OnCommand(c.id);
        std::vector<WPARAM> pauses = pausesBefore;
        if (c.pause)
            pauses.push_back(*c.pause);
        EXPECT_EQ(faceAway.m_pauses, pauses) << c.id;
        EXPECT_EQ(UserValue(L"FaceAwayCancelOnInput"), c.cancelOnInput) << c.id;
        EXPECT_EQ(UserValue(L"FaceAwayQuietWhenPresenting"), c.quietWhenPresenting) << c.id;
        if (c.tip) {
            EXPECT_EQ(TipLine(module), c.tip) << c.id;
        } else {
            EXPECT_EQ(TipLine(module).rfind(L"Smart lock paused until ", 0), 0u) << c.id;
        }
    }

    // Gone: a pause reaches nobody, and the tip says the lock is off.
    running.reset();
    // Only the module's window was ever addressed; the newer stranger of the same class received
    // nothing throughout.
    module.Menu().OnCommand(ID_SMARTLOCK_PAUSE_1_HOUR);
    EXPECT_EQ(TipLine(module), L"Smart lock off");
    EXPECT_EQ(stranger.m_nReceived, 0) << "the stranger was asked or paused";
}

// What a policy decides shows as it decides it, greyed, and a command for it
// writes nothing; with pausing taken away the pause items are greyed.
TEST_F(TrayMenuTest, ForcedSettingsShowThePolicyValueGreyedAndCannotBeChanged)
{
    // Paused for 600 before any setting is read.
    std::optional<FaceAwayStandIn> faceAway(std::in_place, 600);
    // The user's 0 is overridden by the machine policy's 1; the policies also switch off the
    // sign-in launch and pausing, and force the face-away module on.
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 0);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayCancelOnInput", 1);
    SetLumoraPolicyDword(HKEY_CURRENT_USER, L"LaunchLumoraAtStartup", 0);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayAllowPause", 0);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"EnableFaceAway", 1);

    Lines smartLock = {kSmartLock};
    for (const std::string& pause : kPauses)
        smartLock.push_back(Grayed(pause));
    // With pausing taken away, Resume still shows enabled; cancel-on-input shows the policy's 1,
    // checked and grayed.
    smartLock.insert(smartLock.end(), {kResume, "  -", Checked(Grayed(kCancelOnInput)), kQuietWhenPresenting});
    Lines expected = MenuWithSmartLock(smartLock);
    // The policy's 0 shows the sign-in item unchecked and grayed.
    std::replace(expected.begin(), expected.end(), kLaunch, Grayed("1491 Start Lumora when I sign in"));
    EXPECT_EQ(Built(), expected);
    const std::wstring tip = TipLine(module);
    EXPECT_EQ(tip.rfind(L"Smart lock paused until ", 0), 0u) << Narrow(tip);
    const std::wstring managed = L" (managed by your organization)";
    // A policy adds this suffix to the tip's state line.
    EXPECT_TRUE(tip.size() > managed.size() && tip.substr(tip.size() - managed.size()) == managed) << Narrow(tip);

    // Neither command writes: the user's 0 stays, no launch value appears for the user, and
    // nothing is written under the Policies key.
    module.Menu().OnCommand(ID_SMARTLOCK_CANCEL_ON_INPUT);
    module.Menu().OnCommand(ID_TRAY_LAUNCH_AT_STARTUP);
    EXPECT_EQ(UserValue(L"FaceAwayCancelOnInput"), DWORD{0});
    EXPECT_EQ(UserValue(L"LaunchLumoraAtStartup"), std::nullopt);
    DWORD policy = 0;
    DWORD size = sizeof(policy);
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Policies\\Veltrix\\Lumora10", L"FaceAwayCancelOnInput",
                             RRF_RT_REG_DWORD, nullptr, &policy, &size),
              ERROR_FILE_NOT_FOUND)
        << "the service wrote under Policies";

    // The language library's text where it has one.
    faceAway.reset();
    // The German language library supplies the resources until the previous handle is put back
    // after the reads.
    const fw::UniqueModule german(::LoadLibraryW(BuiltProgram(L"LangRelayKit\\LangRelay\\DEU\\IM.dll").c_str()));
    ASSERT_TRUE(german);
    const HINSTANCE previous = fw::SetResourceHandle(german.get());
    const FaceAwayStandIn untilSignIn(FaceAwayStandIn::kPausedUntilSignIn);
    // Building the menu also rewrites the tip, so the tip read next comes from the German
    // resources.
    Built();
    const std::wstring germanTip = TipLine(module);
    fw::SetResourceHandle(previous);
    EXPECT_EQ(germanTip, L"Sperre bei Abwesenheit pausiert bis zur nächsten Anmeldung (von Ihrer Organisation verwaltet)");
}

TEST_F(TrayMenuTest, TheSmartLockSpeaksTheLanguageOfTheInstalledLibrary)
{
    // The same swap without any policy, so the tip has no managed suffix.
    const fw::UniqueModule german(::LoadLibraryW(BuiltProgram(L"LangRelayKit\\LangRelay\\DEU\\IM.dll").c_str()));
    ASSERT_TRUE(german);
    const HINSTANCE previous = fw::SetResourceHandle(german.get());
    const FaceAwayStandIn faceAway(FaceAwayStandIn::kPausedUntilSignIn);
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 1);
    const Lines lines = Built();
    const std::wstring tip = TipLine(module);
    fw::SetResourceHandle(previous);

    const Lines expected = {
        "> Sperre bei Abwesenheit",
        "  1601 15 Minuten pausieren",
        "  1602 1 Stunde pausieren",
        "  1603 Bis zur nächsten Anmeldung pausieren",
        "  1604 Fortsetzen",
        "  -",
        "  1605 Nicht sperren, solange ich tippe oder die Maus benutze checked",
        "  1606 Nicht sperren, solange ich präsentiere oder im Vollbild schaue",
    };
    // Finds the submenu's heading and compares the eight lines from there; std::min keeps a
    // shorter menu from reading past its end.
    const auto at = std::find(lines.begin(), lines.end(), expected.front());
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(Lines(at, std::min(at + static_cast<std::ptrdiff_t>(expected.size()), lines.end())), expected);
    EXPECT_EQ(tip, L"Sperre bei Abwesenheit pausiert bis zur nächsten Anmeldung");
}

} // namespace
