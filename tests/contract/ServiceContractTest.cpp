// What other programs see of the service itself: its windows and the
// messages they take, its instance guard, the registry values it reads and
// the files and named objects it shares. Each table holds the program's
// constant beside the contract's text.
#include "ContractSupport.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "faceaway/FaceAwayModule.h"
#include "faceaway/FaceAwayWindow.h"
#include "host/LumoraFrame.h"
#include "host/LumoraServiceApp.h"
#include "host/ModuleExecutor.h"
#include "mirage/MirageModule.h"
#include "module/ModuleTable.h"
#include "tray/ModuleTray.h"
#include "tray/SystemTray.h"

#include <gtest/gtest.h>

#include <iterator>

using contract::ExpectSame;

namespace {

// Class names and titles of the service's windows, which other programs use to find them; the tray
// class also appears in the camera application's table.
TEST(ServiceContract, WindowsOtherProgramsFind)
{
    ExpectSame({
        {"frame class", kFrameClassName, L"LMR10_LumoraService"},
        {"frame title", kFrameWindowName, L"LumoraService Window"},
        {"face-away window class", kFaceAwayModuleClass, L"LMR10_FaceAway"},
        {"face-away window title", kFaceAwayModuleTitle, L"LMR FaceAway"},
        {"countdown window class", kFaceAwayWindowClass, L"CFaceAwayWindowClass"},
        {"countdown window title", kFaceAwayCountDownWindowTitle, L"LMR10_FaceAwayCountDownDlg"},
        {"Mirage window class", kMirageWindowClass, L"LMR Mirage"},
        {"tray window class", kTrayWndClass, L"LMR10_QUICKLAUNCHTRAY"},
    });
}

// Names of the service's instance mutex and of the messages and events it shares with other
// programs, which must be spelled the same on both sides to be opened or registered.
TEST(ServiceContract, InstanceGuardAndNamedObjects)
{
    // Each name is compared exactly, so braces are present or absent just as the contract text
    // writes them.
    ExpectSame({
        {"instance mutex", kServiceInstanceMutexName, L"{36494F24-605A-4166-9827-6C22AF985F82}"},
        {"countdown broadcast", kFaceAwayCountDownEventName, L"9C3B7978-C4CA-4CAB-88EA-A0280CE22980"},
        {"taskbar re-created", kTaskbarCreatedMessageName, L"TaskbarCreated"},
        {"smart lock pause", kSmartLockPauseMessageName, L"LMR10_SmartLockPause"},
        {"smart lock state", kSmartLockStateMessageName, L"LMR10_SmartLockState"},
        {"face database reload event", kFaceAwayReloadEventName, L"Lumora10_FaceAwayReload"},
    });
}

// Module identifiers, message codes, timer identifiers and a structure size share one table
// because all of them are numbers.
TEST(ServiceContract, MessagesCodesAndTimers)
{
    // The module ids here reappear in TheModulesInStartOrder, which checks them through the module
    // table itself.
    ExpectSame({
        {"tray module id", MODULE_ID_TRAY, 1},
        {"Mirage module id", MODULE_ID_MIRAGE, 2},
        {"face-away module id", MODULE_ID_FACEAWAY, 4},
        {"WM_FL_CHANGETOLOCKMODE", WM_FL_CHANGETOLOCKMODE, 0x07EE},
        {"WM_FL_RELOADSETTINGS", WM_FL_RELOADSETTINGS, 0x07EF},
        {"WM_FL_RELOADDATABASE", WM_FL_RELOADDATABASE, 0x0BD1},
        {"FL_COPYDATA_DISABLEFACEAWAY", FL_COPYDATA_DISABLEFACEAWAY, 0x3006},
        {"IDT_TIMER_COUNTDOWN", IDT_TIMER_COUNTDOWN, 1},
        {"IDT_TIMER_FACEBACK", IDT_TIMER_FACEBACK, 2},
        {"IDT_TIMER_SPEEDUP", IDT_TIMER_SPEEDUP, 3},
        {"IDT_TIMER_UNLOCKWAIT", IDT_TIMER_UNLOCKWAIT, 4},
        {"IDT_TIMER_SMARTLOCK_PAUSE", IDT_TIMER_SMARTLOCK_PAUSE, 5},
        {"TIMER_ID_CHECK_DRIVER_LOADED", TIMER_ID_CHECK_DRIVER_LOADED, 500},
        {"IDT_TRAY_CLICK", IDT_TRAY_CLICK, 0x8505},
        {"tray icon id", kTrayIconId, 16},
        {"NOTIFYICONDATAW size told to the shell", CSystemTray::kNotifyIconDataSize, 968},
    });
}

// Registry key paths and value names, compared exactly, so renaming one in the program fails here.
TEST(ServiceContract, RegistryValues)
{
    // The face-away and Mirage keys are subkeys of the main key, and each holds its own DumpMsg
    // value, as the settings table below records.
    ExpectSame({
        {"key", kLumoraRegPath, L"SOFTWARE\\Veltrix\\Lumora10"},
        {"face-away diagnostics key", kLumoraFaceAwayRegPath, L"SOFTWARE\\Veltrix\\Lumora10\\FaceAway"},
        {"Mirage diagnostics key", kLumoraMirageRegPath, L"SOFTWARE\\Veltrix\\Lumora10\\Mirage"},
        {"face-away switch", kRegEnableFaceAway, L"EnableFaceAway"},
        {"Mirage switch", kRegEnableMirage, L"EnableMirage"},
        {"tray switch", kRegEnableTray, L"EnableTray"},
        {"language", kRegCurrentLang, L"CurrentLang"},
        {"system language", kRegIsSystemDefault, L"IsSystemDefault"},
        {"start at log-on", kRegLaunchLumoraAtStartup, L"LaunchLumoraAtStartup"},
        {"first launch", kRegFirstLaunch, L"FirstLaunchLMRService"},
        {"hide face login", kRegHideFaceLogin, L"HideFaceLogin"},
        {"hide face out", kRegHideFaceOut, L"HideFaceOut"},
        {"remove IM mode", kRegRemoveIMMode, L"RemoveIMMode"},
        {"usage reports", kRegEnableCEIP, L"EnableCEIP"},
        {"diagnostics", kRegDumpMsg, L"DumpMsg"},
        {"Mirage log file", kRegDumpLogToFile, L"DumpLogToFile"},
        {"detect time", kRegFaceAwayDetectTime, L"FaceAwayDetectTime"},
        {"countdown time", kRegFaceAwayWndCountDownTime, L"FaceAwayWndCountDownTime"},
        {"lock mechanism", kRegFaceAwayLockMechanism, L"FaceAwayLockMechanism"},
        {"monitor policy", kRegFaceMonitorPolicy, L"FaceMonitorPolicy"},
        {"capture device path", kRegCaptureDevicePath, L"CaptureDevicePath"},
        {"cancel on input", kRegFaceAwayCancelOnInput, L"FaceAwayCancelOnInput"},
        {"quiet when presenting", kRegFaceAwayQuietWhenPresenting, L"FaceAwayQuietWhenPresenting"},
        {"relock grace", kRegFaceAwayRelockGraceSeconds, L"FaceAwayRelockGraceSeconds"},
        {"dim when away", kRegFaceAwayDimWhenAway, L"FaceAwayDimWhenAway"},
        {"wake on return", kRegFaceAwayWakeOnReturn, L"FaceAwayWakeOnReturn"},
        {"install path", kRegInstallPath, L"InstallPath"},
        {"install application", kRegInstallApp, L"InstallApp"},
    });
}

// Where each setting is read, as the settings table of the documentation
// gives it, and where a policy may decide it; a setting added to the product
// without a row here fails.
TEST(ServiceContract, SettingsTableNamesKeysAndHives)
{
    // The documented table must keep the order of kSettingTable, because rows are matched by index
    // rather than by name; DumpMsg appears three times with different subkeys, so a name alone
    // would not identify a row.
    const struct {
        const wchar_t* name;
        const wchar_t* subkey;
        const wchar_t* hives;
        const wchar_t* policy; // the key under the policy hives, null for none
    } documented[] = {
        {L"EnableFaceAway", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"EnableMirage", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"EnableTray", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"CurrentLang", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", nullptr},
        {L"IsSystemDefault", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", nullptr},
        {L"LaunchLumoraAtStartup", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FirstLaunchLMRService", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", nullptr},
        {L"HideFaceLogin", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", nullptr},
        {L"HideFaceOut", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", nullptr},
        {L"RemoveIMMode", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", nullptr},
        {L"EnableCEIP", L"SOFTWARE\\Veltrix\\Lumora10", L"user key", nullptr},
        {L"DumpMsg", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"DumpMsg", L"SOFTWARE\\Veltrix\\Lumora10\\FaceAway", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10\\FaceAway"},
        {L"DumpMsg", L"SOFTWARE\\Veltrix\\Lumora10\\Mirage", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10\\Mirage"},
        {L"DumpLogToFile", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayDetectTime", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayWndCountDownTime", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayLockMechanism", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceMonitorPolicy", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", nullptr},
        {L"CaptureDevicePath", L"SOFTWARE\\Veltrix\\Lumora10", L"user", nullptr},
        {L"FaceAwayCancelOnInput", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayQuietWhenPresenting", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayRelockGraceSeconds", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayDimWhenAway", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayWakeOnReturn", L"SOFTWARE\\Veltrix\\Lumora10", L"user, else machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"FaceAwayAllowPause", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", L"SOFTWARE\\Policies\\Veltrix\\Lumora10"},
        {L"InstallPath", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", nullptr},
        {L"InstallApp", L"SOFTWARE\\Veltrix\\Lumora10", L"machine", nullptr},
    };
    // Turns the program's SettingScope into the documentation's wording so the two can be compared
    // as text; a scope with no case here yields "?", which matches no documented row.
    const auto hives = [](SettingScope scope) -> std::wstring {
        switch (scope) {
        case SettingScope::Machine:
            return L"machine";
        case SettingScope::UserThenMachine:
            return L"user, else machine";
        case SettingScope::User:
            return L"user";
        case SettingScope::UserKey:
            return L"user key";
        }
        return L"?";
    };
    // Equal counts are asserted first, because the loop indexes kSettingTable with documented's
    // indices; a setting added on one side without the other fails here.
    ASSERT_EQ(std::size(kSettingTable), std::size(documented));
    std::vector<contract::TextRow> rows;
    for (size_t i = 0; i < std::size(documented); ++i) {
        // kSettingTable holds pointers to SettingDesc, one for each documented row, at the same
        // position.
        const SettingDesc& desc = *kSettingTable[i];
        // Each setting yields four rows, each labelled by the field it checks; the differing
        // values shown in the message identify the setting.
        rows.push_back({"setting name", desc.name, documented[i].name});
        rows.push_back({"setting key", desc.subkey, documented[i].subkey});
        rows.push_back({"setting hives", hives(desc.scope), documented[i].hives});
        // A null policy key becomes "(none)" on either side, so no null pointer reaches the
        // comparison and a key present on only one side compares unequal.
        rows.push_back({"policy key", desc.policySubkey ? desc.policySubkey : L"(none)",
                        documented[i].policy ? documented[i].policy : L"(none)"});
    }
    // All rows are checked together, so one run lists every field that differs from the
    // documentation.
    ExpectSame(rows);
}

// File and folder names shared with other programs; folder entries must carry their separators
// exactly as the contract gives them, including the data folder's trailing backslash.
TEST(ServiceContract, FilesAndTheirFolders)
{
    ExpectSame({
        {"face-login data folder", kFaceLoginDataFolder, L"Veltrix\\VXFaceLogin10\\"},
        {"face database", kFaceDatabaseFile, L"WFLDB.bin"},
        {"user database", kUserDatabaseFile, L"WFLUDB.bin"},
        {"turned-off marker", kFaceAwayDisabledMarkerFile, L"00C985A0-0F0F-44b8-A44F-14AB3629CBE7.bin"},
        {"suspend marker", kSuspendMarkerSubpath, L"Veltrix\\VXFaceLogin\\IsSuspendStatus.txt"},
        {"countdown image folder", kFaceAwayImageSubfolder, L"Custom\\Skin\\Standard\\Webcam\\Media\\FaceLogin\\APP"},
        {"countdown image", kFaceAwayImageFile, L"bg_FAL.png"},
    });
}

// The usage event name and the list of accepted capture driver names.
TEST(ServiceContract, UsageEventAndAcceptedCaptureDrivers)
{
    ExpectSame({
        {"usage event", kUsageEvent, L"Std_FaceOut_Succeed"},
    });
    // The count is asserted before indexing, so a list that grew or shrank fails here instead of
    // reading a wrong or missing entry; the order of the entries is also compared.
    ASSERT_EQ(std::size(kAcceptedDrivers), 2u);
    ExpectSame({
        {"first accepted driver", kAcceptedDrivers[0], L"Veltrix Lumora 10"},
        {"second accepted driver", kAcceptedDrivers[1], L"Brava Webcam Splitter"},
    });
}

} // namespace

namespace {

// The module table, in start order: identifiers in WM_COPYDATA's dwData, the
// names the host traces, the windows other programs find and the switches.
TEST(ServiceContract, TheModulesInStartOrder)
{
    // Asserted before the three indexed reads below, because the table's order is the start order
    // being checked.
    ASSERT_EQ(std::size(kServiceModules), 3u);
    // The start order puts Mirage first, the tray second and face-away last, which differs from
    // their ascending id order of 1, 2 and 4.
    const ModuleDescription& mirage = *kServiceModules[0];
    const ModuleDescription& tray = *kServiceModules[1];
    const ModuleDescription& faceAway = *kServiceModules[2];
    // These ids must give the same numbers as MODULE_ID_MIRAGE, MODULE_ID_TRAY and
    // MODULE_ID_FACEAWAY in MessagesCodesAndTimers.
    ExpectSame({
        {"Mirage id", mirage.id, 2},
        {"tray id", tray.id, 1},
        {"face-away id", faceAway.id, 4},
    });
    // switchSetting is a pointer to a setting description; its name must be the same registry
    // value name checked in RegistryValues, which ties each module to its documented setting.
    ExpectSame({
        {"Mirage class", mirage.className, L"CMirageModule"},
        {"Mirage window", mirage.windowClass, L"LMR Mirage"},
        {"Mirage switch", mirage.switchSetting->name, L"EnableMirage"},
        {"tray class", tray.className, L"CModuleTray"},
        {"tray window", tray.windowClass, L"LMR10_QUICKLAUNCHTRAY"},
        {"tray switch", tray.switchSetting->name, L"EnableTray"},
        {"face-away class", faceAway.className, L"CFaceAwayModule"},
        {"face-away window", faceAway.windowClass, L"LMR10_FaceAway"},
        {"face-away switch", faceAway.switchSetting->name, L"EnableFaceAway"},
    });
    // Only the face-away switch is the user's first.
    EXPECT_EQ(mirage.switchSetting->scope, SettingScope::Machine);
    // Like Mirage's, the tray switch is read from the machine hive alone.
    EXPECT_EQ(tray.switchSetting->scope, SettingScope::Machine);
    // Face-away's switch is read from the user hive first, else from the machine, matching its
    // documented row "user, else machine".
    EXPECT_EQ(faceAway.switchSetting->scope, SettingScope::UserThenMachine);
    // The host sends the close to Mirage and the tray and posts it to face-away.
    EXPECT_EQ(mirage.abort, ModuleAbort::SendClose);
    // Like Mirage, the tray is closed with a sent message.
    EXPECT_EQ(tray.abort, ModuleAbort::SendClose);
    // Face-away alone is closed with a posted message, which returns without waiting for the
    // window to handle it.
    EXPECT_EQ(faceAway.abort, ModuleAbort::PostClose);
}

} // namespace
