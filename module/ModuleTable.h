// The modules of the service, each described once: what the host needs to
// decide whether it runs, to start and stop it, and what support tools and
// the policy templates need to know of it. The host starts them in the
// table's order and stops them in the same order, at shut-down and when a
// policy switches several at once. Adding a module: a folder
// of its own, a line here, and its constructor in the host's factory.
#pragma once

#include "common/CameraApp.h"
#include "common/SettingNames.h"

#include <windows.h>

// Module identifiers, bits 0 to 15 of a WM_COPYDATA's dwData to the frame.
enum : DWORD {
    MODULE_ID_TRAY = 1,
    MODULE_ID_MIRAGE = 2,
    MODULE_ID_FACEAWAY = 4,
};

// How the host asks a running module to end: WM_CLOSE sent to its window (the
// host waits while the module closes) or posted.
enum class ModuleAbort { SendClose, PostClose };

struct ModuleDescription {
    DWORD id;
    const wchar_t* className;   // as the host traces it: "AddModule <className> Start"
    const wchar_t* displayName; // as support tools show it
    const wchar_t* windowClass; // its hidden window
    const SettingDesc* switchSetting; // 0 turns it off
    ModuleAbort abort;
    bool comApartment;          // its thread is a single-threaded COM apartment
    const SettingDesc* const* settings; // the further settings it reads, null-terminated
};

inline constexpr const SettingDesc* kMirageSettings[] = {&setting::MirageDumpMsg, &setting::DumpLogToFile, nullptr};
inline constexpr const SettingDesc* kTraySettings[] = {
    &setting::LaunchLumoraAtStartup, &setting::HideFaceLogin,         &setting::HideFaceOut,
    &setting::RemoveIMMode,          &setting::FaceAwayCancelOnInput, &setting::FaceAwayQuietWhenPresenting,
    &setting::FaceAwayAllowPause,    &setting::EnableFaceAway,        nullptr};
inline constexpr const SettingDesc* kFaceAwaySettings[] = {
    &setting::FaceAwayDetectTime,    &setting::FaceAwayWndCountDownTime,    &setting::FaceAwayLockMechanism,
    &setting::FaceAwayCancelOnInput, &setting::FaceAwayQuietWhenPresenting, &setting::FaceAwayRelockGraceSeconds,
    &setting::FaceMonitorPolicy,     &setting::CaptureDevicePath,           &setting::EnableCEIP,
    &setting::FaceAwayDumpMsg,       &setting::FaceAwayAllowPause,          nullptr};

inline constexpr ModuleDescription kMirageModule = {
    MODULE_ID_MIRAGE, L"CMirageModule", L"Mirage (virtual camera watcher)", L"LMR Mirage",
    &setting::EnableMirage, ModuleAbort::SendClose, true, kMirageSettings};
inline constexpr ModuleDescription kTrayModule = {
    MODULE_ID_TRAY, L"CModuleTray", L"tray", kTrayWndClass,
    &setting::EnableTray, ModuleAbort::SendClose, false, kTraySettings};
inline constexpr ModuleDescription kFaceAwayModule = {
    MODULE_ID_FACEAWAY, L"CFaceAwayModule", L"face-away lock", L"LMR10_FaceAway",
    &setting::EnableFaceAway, ModuleAbort::PostClose, true, kFaceAwaySettings};

// In start order.
inline constexpr const ModuleDescription* kServiceModules[] = {&kMirageModule, &kTrayModule, &kFaceAwayModule};

// The description of the module with identifier id; null for none.
inline const ModuleDescription* FindModuleDescription(DWORD id) noexcept
{
    for (const ModuleDescription* module : kServiceModules) {
        if (module->id == id)
            return module;
    }
    return nullptr;
}
