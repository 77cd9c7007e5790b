// How a simulator run behaves. Tests name a settings file in the environment
// variable LUMORA_CAMERA_SIM (inherited through the service, whatever command
// line starts the simulator); without it every value has its default.
//
//   [Camera]
//   Log=<path>            default: Lumora10.sim.log beside the program
//   InstanceName=<name>   default: LumoraInstanceName of DriverConfig.ini
//                         beside the program, else Lumora31_SingleInstance
//   Instances=4           pipe instances served at once
//   Mode=normal | long-reply | malformed | close-before-reply |
//        close-after-reply | disconnect-before-reply | busy |
//        no-reply (the request is read and never answered) |
//        send-before-reply (the request waits for its reply while
//        WM_COPYDATA goes to the tray window and is answered)
//   ModeCommand=<word>    the request the mode applies to (default: every one)
//   SendCode=0x3005       send-before-reply: the copy-data code
//   SendValue=1           send-before-reply: its 32-bit value
//   ReplyChars=3000       long-reply: characters sent, no NUL
//   BusyMs=0              busy: how long every instance stays taken (0: to the end)
//   States=1;1;1;1;1;1;1;0;0
//   Devices=Camera A;Camera B        CurrentDevice=0
//   Resolutions=640,480,0;1280,720,1 CurrentResolution=0
//   [Replies]
//   <request word>=<literal reply>   replaces the state's answer
#pragma once

#include "CameraState.h"

#include <windows.h>

#include <map>
#include <string>

inline constexpr wchar_t kSimSettingsVariable[] = L"LUMORA_CAMERA_SIM";

enum class SimMode {
    Normal,
    LongReply,
    Malformed,
    CloseBeforeReply,
    CloseAfterReply,
    DisconnectBeforeReply,
    Busy,
    NoReply,
    SendBeforeReply,
};

struct SimSettings {
    std::wstring logPath;
    std::wstring instanceName;
    int instances = 4;
    SimMode mode = SimMode::Normal;
    std::wstring modeCommand;
    int replyChars = 3000;
    DWORD busyMs = 0;
    ULONG_PTR sendCode = cameraapp::COPYDATA_TRAY_SHOW_ICON;
    DWORD sendValue = 1;
    std::map<std::wstring, std::wstring> replies;
    CameraState state;

    // Whether the hostile mode applies to a request with this command word.
    bool ModeAppliesTo(const std::wstring& word) const { return modeCommand.empty() || modeCommand == word; }
};

SimSettings LoadSimSettings();
