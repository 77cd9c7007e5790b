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
#include "tray/ModuleTray.h"
#include "tray/SystemTray.h"

#include <gtest/gtest.h>

#include <iterator>

using contract::ExpectSame;

namespace {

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

TEST(ServiceContract, InstanceGuardAndNamedObjects)
{
    ExpectSame({
        {"instance mutex", kServiceInstanceMutexName, L"{36494F24-605A-4166-9827-6C22AF985F82}"},
        {"countdown broadcast", kFaceAwayCountDownEventName, L"9C3B7978-C4CA-4CAB-88EA-A0280CE22980"},
        {"taskbar re-created", kTaskbarCreatedMessageName, L"TaskbarCreated"},
        {"smart lock pause", kSmartLockPauseMessageName, L"LMR10_SmartLockPause"},
        {"smart lock state", kSmartLockStateMessageName, L"LMR10_SmartLockState"},
        {"face database reload event", kFaceAwayReloadEventName, L"Lumora10_FaceAwayReload"},
    });
}

TEST(ServiceContract, MessagesCodesAndTimers)
{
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

TEST(ServiceContract, RegistryValues)
{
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
        {"install path", kRegInstallPath, L"InstallPath"},
        {"install application", kRegInstallApp, L"InstallApp"},
    });
}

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

TEST(ServiceContract, UsageEventAndAcceptedCaptureDrivers)
{
    ExpectSame({
        {"usage event", kUsageEvent, L"Std_FaceOut_Succeed"},
    });
    ASSERT_EQ(std::size(kAcceptedDrivers), 2u);
    ExpectSame({
        {"first accepted driver", kAcceptedDrivers[0], L"Veltrix Lumora 10"},
        {"second accepted driver", kAcceptedDrivers[1], L"Brava Webcam Splitter"},
    });
}

} // namespace
