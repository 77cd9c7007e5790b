// Every registry setting the service reads or writes, described once: where
// it lives, which hives answer in which order, how a stored value is taken,
// what applies when none is and whether Group Policy may decide it. Read and
// written only through the settings store (Settings.h), by description.
#pragma once

#include "common/RegistryPaths.h"

#include <windows.h>


// The hives asked, in order.
enum class SettingScope {
    Machine,         // HKLM only
    UserThenMachine, // HKCU; HKLM when the user has no value that counts
    User,            // HKCU only
    // HKCU only, and its key decides: a value missing from an existing key
    // reads as 0; the default applies only when the user has no key at all.
    UserKey,
};

// How a stored value is taken. Decided here for each kind, never by a caller.
enum class SettingKind {
    // At most 4 bytes of any type; a shorter value fills the low bytes of the
    // default, a longer one counts as absent in that hive.
    Number,
    // As Number, except that in HKCU only a REG_DWORD counts.
    Switch,
    // Any type, at most 1023 characters with or without their terminator; a
    // longer text counts as absent in that hive.
    Text,
    // REG_SZ or REG_EXPAND_SZ (not expanded), whole characters ending with the
    // terminator, shorter than MAX_PATH; anything else counts as absent.
    PathText,
};

struct SettingDesc {
    const wchar_t* subkey;
    const wchar_t* name;
    SettingScope scope;
    SettingKind kind;
    DWORD defaultNumber;       // Number and Switch
    const wchar_t* defaultText; // Text and PathText
    // A setting Group Policy may decide: its key below the policy hives
    // (HKLM first, then HKCU where the scope has a user's value), where only a
    // REG_DWORD from policyMin to policyMax, or the default, counts. Null for
    // the others.
    const wchar_t* policySubkey = nullptr;
    DWORD policyMin = 0;
    DWORD policyMax = 0;

    bool HasPolicy() const noexcept { return policySubkey != nullptr; }
};

namespace setting {

using enum SettingScope;
using enum SettingKind;

// Which modules run; read at start and again when a policy changes.
inline constexpr SettingDesc EnableFaceAway{kLumoraRegPath, kRegEnableFaceAway, UserThenMachine, Switch, 1, L"",
                                            kLumoraPolicyRegPath, 0, 1};
inline constexpr SettingDesc EnableMirage{kLumoraRegPath, kRegEnableMirage, Machine, Switch, 1, L"", kLumoraPolicyRegPath, 0, 1};
inline constexpr SettingDesc EnableTray{kLumoraRegPath, kRegEnableTray, Machine, Switch, 1, L"", kLumoraPolicyRegPath, 0, 1};

inline constexpr SettingDesc CurrentLang{kLumoraRegPath, kRegCurrentLang, UserThenMachine, Text, 0, L"AUTO"};
inline constexpr SettingDesc IsSystemDefault{kLumoraRegPath, kRegIsSystemDefault, UserThenMachine, Number, 1, L""};
inline constexpr SettingDesc LaunchLumoraAtStartup{kLumoraRegPath, kRegLaunchLumoraAtStartup, UserThenMachine, Number,
                                                   1, L"", kLumoraPolicyRegPath, 0, 1};
// 1 (or missing): this is the first start in the user's session.
inline constexpr SettingDesc FirstLaunch{kLumoraRegPath, kRegFirstLaunch, UserThenMachine, Number, 1, L""};
inline constexpr SettingDesc HideFaceLogin{kLumoraRegPath, kRegHideFaceLogin, UserThenMachine, Number, 0, L""};
inline constexpr SettingDesc HideFaceOut{kLumoraRegPath, kRegHideFaceOut, UserThenMachine, Number, 0, L""};
inline constexpr SettingDesc RemoveIMMode{kLumoraRegPath, kRegRemoveIMMode, UserThenMachine, Number, 0, L""};
// The user's consent to usage reports; a user without the product key has not been asked.
inline constexpr SettingDesc EnableCEIP{kLumoraRegPath, kRegEnableCEIP, UserKey, Number, 1, L""};

// Diagnostics; read at start and again when a policy changes.
inline constexpr SettingDesc DumpMsg{kLumoraRegPath, kRegDumpMsg, Machine, Number, 0, L"", kLumoraPolicyRegPath, 0, 1};
inline constexpr SettingDesc FaceAwayDumpMsg{kLumoraFaceAwayRegPath, kRegDumpMsg, Machine, Number, 0, L"",
                                             kLumoraFaceAwayPolicyRegPath, 0, 1};
inline constexpr SettingDesc MirageDumpMsg{kLumoraMirageRegPath, kRegDumpMsg, Machine, Number, 0, L"",
                                           kLumoraMiragePolicyRegPath, 0, 1};
inline constexpr SettingDesc DumpLogToFile{kLumoraRegPath, kRegDumpLogToFile, Machine, Number, 1, L"", kLumoraPolicyRegPath, 0, 1};

// Face-away lock. 0 for the times and a missing mechanism keep the
// face-login component's own.
inline constexpr SettingDesc FaceAwayDetectTime{kLumoraRegPath, kRegFaceAwayDetectTime, Machine, Number, 0, L"",
                                                kLumoraPolicyRegPath, 1000, 3600000};
inline constexpr SettingDesc FaceAwayWndCountDownTime{kLumoraRegPath, kRegFaceAwayWndCountDownTime, Machine, Number, 0,
                                                      L"", kLumoraPolicyRegPath, 1000, 3600000};
inline constexpr SettingDesc FaceAwayLockMechanism{kLumoraRegPath, kRegFaceAwayLockMechanism, UserThenMachine, Number,
                                                   0, L"", kLumoraPolicyRegPath, 0, 3};
inline constexpr SettingDesc FaceMonitorPolicy{kLumoraRegPath, kRegFaceMonitorPolicy, Machine, Number, 0, L""};
inline constexpr SettingDesc CaptureDevicePath{kLumoraRegPath, kRegCaptureDevicePath, User, PathText, 0, L""};
inline constexpr SettingDesc FaceAwayCancelOnInput{kLumoraRegPath, kRegFaceAwayCancelOnInput, UserThenMachine, Number,
                                                   0, L"", kLumoraPolicyRegPath, 0, 1};
inline constexpr SettingDesc FaceAwayQuietWhenPresenting{kLumoraRegPath, kRegFaceAwayQuietWhenPresenting,
                                                         UserThenMachine, Number, 0, L"", kLumoraPolicyRegPath,
                                                         0, 1};
inline constexpr SettingDesc FaceAwayRelockGraceSeconds{kLumoraRegPath, kRegFaceAwayRelockGraceSeconds,
                                                        UserThenMachine, Number, 0, L"", kLumoraPolicyRegPath, 0,
                                                        3600};
// 1: the screens dim while the face is away.
inline constexpr SettingDesc FaceAwayDimWhenAway{kLumoraRegPath, kRegFaceAwayDimWhenAway, UserThenMachine, Number, 0,
                                                 L"", kLumoraPolicyRegPath, 0, 1};
// 1: the face coming back turns on a screen that went off.
inline constexpr SettingDesc FaceAwayWakeOnReturn{kLumoraRegPath, kRegFaceAwayWakeOnReturn, UserThenMachine, Number,
                                                  0, L"", kLumoraPolicyRegPath, 0, 1};
// 0: the user may not pause the lock. Machine-wide, meant for a policy.
inline constexpr SettingDesc FaceAwayAllowPause{kLumoraRegPath, kRegFaceAwayAllowPause, Machine, Number, 1, L"",
                                                kLumoraPolicyRegPath, 0, 1};

// Where the camera application's set-up installed it.
inline constexpr SettingDesc InstallPath{kLumoraRegPath, kRegInstallPath, Machine, PathText, 0, L""};
inline constexpr SettingDesc InstallApp{kLumoraRegPath, kRegInstallApp, Machine, PathText, 0, L""};

} // namespace setting

inline constexpr const SettingDesc* kSettingTable[] = {
    &setting::EnableFaceAway,
    &setting::EnableMirage,
    &setting::EnableTray,
    &setting::CurrentLang,
    &setting::IsSystemDefault,
    &setting::LaunchLumoraAtStartup,
    &setting::FirstLaunch,
    &setting::HideFaceLogin,
    &setting::HideFaceOut,
    &setting::RemoveIMMode,
    &setting::EnableCEIP,
    &setting::DumpMsg,
    &setting::FaceAwayDumpMsg,
    &setting::MirageDumpMsg,
    &setting::DumpLogToFile,
    &setting::FaceAwayDetectTime,
    &setting::FaceAwayWndCountDownTime,
    &setting::FaceAwayLockMechanism,
    &setting::FaceMonitorPolicy,
    &setting::CaptureDevicePath,
    &setting::FaceAwayCancelOnInput,
    &setting::FaceAwayQuietWhenPresenting,
    &setting::FaceAwayRelockGraceSeconds,
    &setting::FaceAwayDimWhenAway,
    &setting::FaceAwayWakeOnReturn,
    &setting::FaceAwayAllowPause,
    &setting::InstallPath,
    &setting::InstallApp,
};
