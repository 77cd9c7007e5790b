// Where the service keeps its settings, per user and machine-wide, and the
// names of the values it reads there. The camera application, its installer
// and administrators write the same names.
#pragma once

inline constexpr wchar_t kLumoraRegPath[] = L"SOFTWARE\\Veltrix\\Lumora10";
// Machine-wide keys below it that hold a module's own diagnostic switch.
inline constexpr wchar_t kLumoraFaceAwayRegPath[] = L"SOFTWARE\\Veltrix\\Lumora10\\FaceAway";
inline constexpr wchar_t kLumoraMirageRegPath[] = L"SOFTWARE\\Veltrix\\Lumora10\\Mirage";
// Where Group Policy puts what an administrator decides, in both hives, with
// the same value names and the same two subkeys. The service only reads here.
inline constexpr wchar_t kLumoraPolicyRegPath[] = L"SOFTWARE\\Policies\\Veltrix\\Lumora10";
inline constexpr wchar_t kLumoraFaceAwayPolicyRegPath[] = L"SOFTWARE\\Policies\\Veltrix\\Lumora10\\FaceAway";
inline constexpr wchar_t kLumoraMiragePolicyRegPath[] = L"SOFTWARE\\Policies\\Veltrix\\Lumora10\\Mirage";

// Module switches.
inline constexpr wchar_t kRegEnableFaceAway[] = L"EnableFaceAway";
inline constexpr wchar_t kRegEnableMirage[] = L"EnableMirage";
inline constexpr wchar_t kRegEnableTray[] = L"EnableTray";

// Settings store.
inline constexpr wchar_t kRegCurrentLang[] = L"CurrentLang";
inline constexpr wchar_t kRegIsSystemDefault[] = L"IsSystemDefault";
inline constexpr wchar_t kRegLaunchLumoraAtStartup[] = L"LaunchLumoraAtStartup";
inline constexpr wchar_t kRegFirstLaunch[] = L"FirstLaunchLMRService";
inline constexpr wchar_t kRegHideFaceLogin[] = L"HideFaceLogin";
inline constexpr wchar_t kRegHideFaceOut[] = L"HideFaceOut";
inline constexpr wchar_t kRegRemoveIMMode[] = L"RemoveIMMode";
inline constexpr wchar_t kRegEnableCEIP[] = L"EnableCEIP";

// Diagnostics.
inline constexpr wchar_t kRegDumpMsg[] = L"DumpMsg";
inline constexpr wchar_t kRegDumpLogToFile[] = L"DumpLogToFile";

// Face-away lock.
inline constexpr wchar_t kRegFaceAwayDetectTime[] = L"FaceAwayDetectTime";
inline constexpr wchar_t kRegFaceAwayWndCountDownTime[] = L"FaceAwayWndCountDownTime";
inline constexpr wchar_t kRegFaceAwayLockMechanism[] = L"FaceAwayLockMechanism";
inline constexpr wchar_t kRegFaceMonitorPolicy[] = L"FaceMonitorPolicy";
inline constexpr wchar_t kRegCaptureDevicePath[] = L"CaptureDevicePath";
// Smart lock; each absent value keeps the lock as it always was.
inline constexpr wchar_t kRegFaceAwayCancelOnInput[] = L"FaceAwayCancelOnInput";
inline constexpr wchar_t kRegFaceAwayQuietWhenPresenting[] = L"FaceAwayQuietWhenPresenting";
inline constexpr wchar_t kRegFaceAwayRelockGraceSeconds[] = L"FaceAwayRelockGraceSeconds";
inline constexpr wchar_t kRegFaceAwayDimWhenAway[] = L"FaceAwayDimWhenAway";
inline constexpr wchar_t kRegFaceAwayWakeOnReturn[] = L"FaceAwayWakeOnReturn";
// 0 takes the pause away from the user (a policy, machine-wide).
inline constexpr wchar_t kRegFaceAwayAllowPause[] = L"FaceAwayAllowPause";
// Where the camera application's set-up installed it (machine-wide).
inline constexpr wchar_t kRegInstallPath[] = L"InstallPath";
inline constexpr wchar_t kRegInstallApp[] = L"InstallApp";
