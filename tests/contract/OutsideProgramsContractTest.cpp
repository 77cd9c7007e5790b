// What the program relies on from the outside programs it talks to: the
// camera application, the language-selection library and its resource
// libraries, the telemetry library and the virtual camera driver. Each
// table holds the program's constant beside the contract's text.
#include "ContractSupport.h"

#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "host/LangRelay.h"
#include "mirage/MirageDriver.h"
#include "res/resource.h"
#include "telemetry/TELOWrapper.h"

#include <gtest/gtest.h>

using contract::ExpectSame;
using contract::Wide;

namespace {

// Names by which the program detects the camera application and reaches it; each row pairs the
// program's value with the contract's text.
TEST(CameraApplicationContract, NamesThatShowItRunsAndWhereToReachIt)
{
    // The braced rows build TextRow values, and the pipe row compares the result of
    // CameraPipePath(). ExpectSame reports each mismatch under its label without stopping, so one
    // run shows every name that differs.
    ExpectSame({
        {"file name", kCameraAppExe, L"Lumora10.exe"},
        {"instance mutex prefix", kCameraInstanceMutexPrefix, L"Global\\"},
        {"default instance name", kCameraDefaultInstanceName, L"Lumora31_SingleInstance"},
        {"dummy window class", kCameraDummyWndClass, L"LMR10_LumoraDummyWndClass"},
        {"pipe", CameraPipePath(), L"\\\\.\\pipe\\Lumora10"},
        {"tray window class", kTrayWndClass, L"LMR10_QUICKLAUNCHTRAY"},
    });
}

TEST(CameraApplicationContract, StartSwitches)
{
    // The comparison is exact, so the leading space in the virtual camera watcher's switch is part
    // of the contract and must stay in the constant.
    ExpectSame({
        {"tray, face login", kCameraArgFaceLogin, L"/f"},
        {"tray, face out", kCameraArgFaceOut, L"/s"},
        {"virtual camera watcher", kCameraArgVirtualCamera, L" /D"},
        {"face-away pre-start", kCameraArgSpeedUp, L"/d speedup"},
    });
}

TEST(CameraApplicationContract, PipeRequestsAndReplies)
{
    // Request names for the pipe; the last row is a reply text rather than a request name.
    ExpectSame({
        {"states", kPipeCurrentStates, L"CurrentStates"},
        {"devices", kPipeGetDeviceInfo, L"GetDeviceInfo"},
        {"resolutions", kPipeGetResolutionInfo, L"GetResolutionInfo"},
        {"display mode", kPipeChangeDisplayMode, L"ChangeDisplayMode"},
        {"device", kPipeChangeDevice, L"ChangeDevice"},
        {"resolution", kPipeChangeResolution, L"ChangeResolution"},
        {"exit", kPipeExit, L"Exit"},
        {"start at log-on", kPipeCheckLaunchTrayAtStartup, L"CheckLaunchTrayAtStartup"},
        {"no states", kPipeNoMappingReply, L"No mapping service!"},
    });
}

TEST(CameraApplicationContract, CopyDataCodesToTheTrayWindow)
{
    // Rows whose third value is a number select the NumberRow overload of ExpectSame and compare
    // as unsigned long long.
    ExpectSame({
        {"COPYDATA_TRAY_CONNECT_PIPE", COPYDATA_TRAY_CONNECT_PIPE, 0x3001},
        {"COPYDATA_TRAY_DISPLAY_BALLOON_TIP", COPYDATA_TRAY_DISPLAY_BALLOON_TIP, 0x3003},
        {"COPYDATA_TRAY_DISCONNECT_PIPE", COPYDATA_TRAY_DISCONNECT_PIPE, 0x3004},
        {"COPYDATA_TRAY_SHOW_ICON", COPYDATA_TRAY_SHOW_ICON, 0x3005},
        {"COPYDATA_TRAY_LANGUAGE_CHANGED", COPYDATA_TRAY_LANGUAGE_CHANGED, 0x3007},
    });
}

TEST(LanguageLibraryContract, FilesAndExports)
{
    // The export names are narrow strings meant for GetProcAddress, so Wide converts them before
    // they are compared with the wide contract text.
    ExpectSame({
        {"library", kLangRelayLibrary, L"LangRelay\\LangRelayX64.dll"},
        {"resource description", kLangResourceXml, L"LangRelay\\LangResource.xml"},
        {"reference description", kLangReferenceXml, L"LangRelay\\LangReference.xml"},
        {"start-menu description", kLangStartMenuXml, L"LangRelay\\LangStartMenu.xml"},
        {"resource library", kLangResourceDllName, L"IM.dll"},
        {"default resource library", kDefaultResourceDllName, L"DIRu.dll"},
        {"get export", Wide(kGetLangRelayExport), L"GetLangRelay"},
        {"release export", Wide(kReleaseLangRelayExport), L"ReleaseLangRelay"},
    });
}

// The contract gives each operation's slot directly instead of a method list, so the expected
// indices are written here and only the call through the program's ILangRelay declaration is
// measured.
TEST(LanguageLibraryContract, OperationSlots)
{
    // Each entry pairs a name for failure messages, the contract's slot and a call through
    // ILangRelay on the recording object; the arguments are placeholders that the recording stubs
    // ignore.
    struct {
        const char* name;
        int contractSlot;
        void (*call)(void* object);
    } const slots[] = {
        {"SelectLanguage", 4, [](void* o) { static_cast<ILangRelay*>(o)->SelectLanguage(L""); }},
        {"GetResourcePath", 5, [](void* o) { static_cast<ILangRelay*>(o)->GetResourcePath(nullptr); }},
        {"GetDefaultLanguage", 6, [](void* o) { static_cast<ILangRelay*>(o)->GetDefaultLanguage(nullptr); }},
    };
    // A declaration with a method added or moved ahead of these would shift the measured slot away
    // from the contract's slot.
    for (const auto& slot : slots)
        EXPECT_EQ(contract::SlotCalled(slot.call), slot.contractSlot) << slot.name;
}

// Resource identifiers a resource pack must carry, compared as numbers, so a renumbered string,
// menu item or icon fails here.
TEST(LanguageLibraryContract, ResourceIdsAPackCarries)
{
    ExpectSame({
        {"display name", IDS_APP_DISPLAY_NAME, 160},
        {"balloon text", IDS_TRAY_BALLOON_TEXT, 260},
        {"resolution tag", IDS_RESOLUTION_TAG, 261},
        {"lock-in text", IDS_FACEAWAY_LOCK_IN, 8030},
        {"seconds", IDS_FACEAWAY_SECONDS, 8031},
        {"minutes", IDS_FACEAWAY_MINUTES, 8032},
        {"hint", IDS_FACEAWAY_HINT, 8034},
        {"title", IDS_FACEAWAY_TITLE, 8035},
        {"IDR_TRAY_MENU", IDR_TRAY_MENU, 244},
        {"ID_TRAY_MODE_STANDARD", ID_TRAY_MODE_STANDARD, 245},
        {"ID_TRAY_MODE_3", ID_TRAY_MODE_3, 246},
        {"ID_TRAY_MODE_IM", ID_TRAY_MODE_IM, 248},
        {"ID_TRAY_EXIT", ID_TRAY_EXIT, 249},
        {"ID_TRAY_RESOLUTION", ID_TRAY_RESOLUTION, 250},
        {"ID_TRAY_DEVICE", ID_TRAY_DEVICE, 251},
        {"ID_TRAY_MODE_FACELOGIN", ID_TRAY_MODE_FACELOGIN, 252},
        {"ID_TRAY_MODE_FACEOUT", ID_TRAY_MODE_FACEOUT, 253},
        {"ID_TRAY_LAUNCH_AT_STARTUP", ID_TRAY_LAUNCH_AT_STARTUP, 1491},
        {"smart lock submenu", IDS_SMARTLOCK_MENU, 1600},
        {"pause for 15 minutes", ID_SMARTLOCK_PAUSE_15_MINUTES, 1601},
        {"pause for 1 hour", ID_SMARTLOCK_PAUSE_1_HOUR, 1602},
        {"pause until sign-in", ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN, 1603},
        {"resume", ID_SMARTLOCK_RESUME, 1604},
        {"cancel on input", ID_SMARTLOCK_CANCEL_ON_INPUT, 1605},
        {"quiet when presenting", ID_SMARTLOCK_QUIET_WHEN_PRESENTING, 1606},
        {"tip: smart lock on", IDS_TIP_SMARTLOCK_ON, 1610},
        {"tip: paused until", IDS_TIP_SMARTLOCK_PAUSED_UNTIL, 1611},
        {"tip: paused until sign-in", IDS_TIP_SMARTLOCK_PAUSED_UNTIL_SIGN_IN, 1612},
        {"tip: smart lock off", IDS_TIP_SMARTLOCK_OFF, 1613},
        {"tip: managed by policy", IDS_TIP_MANAGED, 1614},
        {"notification-area icon", IDI_LUMORA_TRAY, 107},
        {"hidden windows' class icon", IDR_MAINFRAME, 128},
    });
}

// The library path, application key and export names compare as text and the option codes compare
// as numbers, so they go in two tables.
TEST(TelemetryLibraryContract, LibraryKeyExportsAndOptions)
{
    ExpectSame({
        {"library", kTELORelativePath, L"subsys\\Starfold\\Runtime\\TELO.dll"},
        {"application key", kTELOAppKey, L"4F7B2C91-E6D3-41a8-B5C2-9D3E07A16F4B"},
        {"config", Wide(kTELOConfigExport), L"TELO_Config"},
        {"init", Wide(kTELOInitExport), L"TELO_Init"},
        {"log", Wide(kTELOLogExport), L"TELO_Log"},
        {"uuid", Wide(kTELOGetUUIDExport), L"TELO_GetUUID"},
        {"uninit", Wide(kTELOUninitExport), L"TELO_Uninit"},
    });
    // These rows are NumberRows; each braced list must fit one row type, so they cannot join the
    // text table above.
    ExpectSame({
        {"TELO_USE_HTTPS", TELO_USE_HTTPS, 5},
        {"base path option", TELO_BASE_PATH, 1},
    });
}

// Control codes the program sends to the virtual camera driver, and the input byte count the
// contract gives for them, all compared as numbers.
TEST(VirtualCameraDriverContract, ControlCodesAndTheirInput)
{
    ExpectSame({
        {"IOCTL_SET_INUSE_EVENT", IOCTL_SET_INUSE_EVENT, 0xE732E00C},
        {"IOCTL_SET_FREED_EVENT", IOCTL_SET_FREED_EVENT, 0xE732E010},
        {"input bytes", kMirageEventInputBytes, 8},
    });
}

// Names the program uses in the driver's configuration file, plus its two default values; each
// must match the contract letter for letter, spelling included.
TEST(VirtualCameraDriverContract, ConfigurationFile)
{
    ExpectSame({
        {"file", kDriverConfigFileName, L"DriverConfig.ini"},
        {"section", kDriverConfigSection, L"Lumora"},
        {"friendly name key", kDriverConfigFriendlyName, L"DriverFriendlyName"},
        {"driver id key", kDriverConfigGUID, L"DriverGUID"},
        {"application key", kDriverConfigAppExe, L"APPExe"},
        {"instance name key", kDriverConfigInstanceName, L"LumoraInstanceName"},
        {"key list size key", kDriverConfigKeyListSize, L"BuffserSizeForKey"},
        {"default friendly name", kDefaultDriverFriendlyName, L"VXWVD Source"},
        {"default driver id", kDefaultDriverGUID, L"{AE7AA96C-E136-44a0-B41D-271098ADF865}"},
    });
}

} // namespace
