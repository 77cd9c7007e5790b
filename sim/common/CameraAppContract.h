// The camera application (Lumora10.exe) as its simulator implements it and as
// test doubles that play it speak: how other programs see that it runs, its
// pipe with the eight requests and the grammar of the replies, and the
// WM_COPYDATA it sends to the service's tray window. Written from the camera
// application's contract, apart from the service's own header, so that a
// slip on either side shows.
#pragma once

#include <windows.h>

namespace cameraapp {

inline constexpr wchar_t kExeName[] = L"Lumora10.exe";

// Held while it runs, in any session: the prefix and the instance name that
// the driver configuration beside it names, or the default.
inline constexpr wchar_t kInstanceMutexPrefix[] = L"Global\\";
inline constexpr wchar_t kDefaultInstanceName[] = L"Lumora31_SingleInstance";
inline constexpr wchar_t kDriverConfigFile[] = L"DriverConfig.ini";
inline constexpr wchar_t kDriverConfigSection[] = L"Lumora";
inline constexpr wchar_t kDriverConfigInstanceKey[] = L"LumoraInstanceName";

// A window of this class exists while it runs.
inline constexpr wchar_t kDummyWindowClass[] = L"LMR10_LumoraDummyWndClass";

// Message mode, one UTF-16 reply message per request message.
inline constexpr wchar_t kPipePath[] = L"\\\\.\\pipe\\Lumora10";

// Requests: the word alone, or "<word>;<number>" for the three Change requests.
inline constexpr wchar_t kCurrentStates[] = L"CurrentStates";
inline constexpr wchar_t kGetDeviceInfo[] = L"GetDeviceInfo";
inline constexpr wchar_t kGetResolutionInfo[] = L"GetResolutionInfo";
inline constexpr wchar_t kChangeDisplayMode[] = L"ChangeDisplayMode";
inline constexpr wchar_t kChangeDevice[] = L"ChangeDevice";
inline constexpr wchar_t kChangeResolution[] = L"ChangeResolution";
inline constexpr wchar_t kExit[] = L"Exit";
inline constexpr wchar_t kCheckLaunchTrayAtStartup[] = L"CheckLaunchTrayAtStartup";
inline constexpr const wchar_t* kRequestWords[] = {kCurrentStates,     kGetDeviceInfo, kGetResolutionInfo,
                                                   kChangeDisplayMode, kChangeDevice,  kChangeResolution,
                                                   kExit,              kCheckLaunchTrayAtStartup};

// Replies: CurrentStates gives nine numbers, each but the last followed by
// the separator; GetDeviceInfo gives every name followed by the separator,
// then the current index; GetResolutionInfo the same with entries of three
// numbers (width, height, flag) joined by the entry separator.
inline constexpr wchar_t kSeparator = L';';
inline constexpr wchar_t kEntrySeparator = L',';
inline constexpr int kStateFieldCount = 9;

// The service's tray window, which it steers with WM_COPYDATA.
inline constexpr wchar_t kTrayWindowClass[] = L"LMR10_QUICKLAUNCHTRAY";
// dwData of that WM_COPYDATA; the codes marked "value" carry one 32-bit
// unsigned integer in lpData.
enum : ULONG_PTR {
    COPYDATA_TRAY_CONNECT_PIPE = 0x3001,        // value: 1 = also show the icon
    COPYDATA_TRAY_DISPLAY_BALLOON_TIP = 0x3003,
    COPYDATA_TRAY_DISCONNECT_PIPE = 0x3004,     // value: 1 = also hide the icon
    COPYDATA_TRAY_SHOW_ICON = 0x3005,           // value: 1 = show, else hide
    COPYDATA_TRAY_LANGUAGE_CHANGED = 0x3007,
};

} // namespace cameraapp
