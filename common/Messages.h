// Window messages registered for the whole process at start-up and shared by
// more than one module, and the countdown window's title they look for.
#pragma once

#include <windows.h>

// The shell's message to every top-level window after the taskbar was (re)created.
inline constexpr wchar_t kTaskbarCreatedMessageName[] = L"TaskbarCreated";

inline constexpr wchar_t kFaceAwayCountDownEventName[] = L"9C3B7978-C4CA-4CAB-88EA-A0280CE22980";

// Posted to every top-level window when a face-away countdown starts; the
// tray closes its open popup menu on it. Registered during static
// initialisation, so it is set before any module runs.
extern const UINT FACEAWAY_COUNT_DOWN_EVENT;

// Pausing the face-away lock from the tray. The two messages pass between
// modules of one service only: each module reaches the other's own window
// through the host (ModuleContext::SiblingWindow), and lParam carries
// InProcessMessageKey(), so that the same message from another program is
// refused. Registered names, so no private message number of the class
// collides with them.
//
// SMARTLOCK_PAUSE, sent to the face-away window: wParam is the pause in
// minutes, kSmartLockResume ends a pause, kSmartLockUntilSignIn holds it until
// the session is next unlocked. Only its low 32 bits count. Answers TRUE when
// taken.
//
// SMARTLOCK_STATE, sent to the face-away window: answers the seconds the
// pause has left, kSmartLockPausedUntilSignIn, or 0 when not paused. The
// face-away module posts it to the tray window when a pause begins or ends,
// so the tray can ask again and refresh its tooltip.
inline constexpr wchar_t kSmartLockPauseMessageName[] = L"LMR10_SmartLockPause";
inline constexpr wchar_t kSmartLockStateMessageName[] = L"LMR10_SmartLockState";
inline constexpr WPARAM kSmartLockResume = 0;
inline constexpr WPARAM kSmartLockUntilSignIn = static_cast<WPARAM>(-1);
inline constexpr LRESULT kSmartLockPausedUntilSignIn = -1;
extern const UINT SMARTLOCK_PAUSE;
extern const UINT SMARTLOCK_STATE;

// A random value of this process, never 0, that messages between its own
// modules carry in lParam: other programs cannot read it.
LPARAM InProcessMessageKey() noexcept;
// lParam carries this process's key.
bool IsInProcessMessage(LPARAM lParam) noexcept;

// The countdown window's title: other modules find the window by it while it
// is shown.
inline constexpr wchar_t kFaceAwayCountDownWindowTitle[] = L"LMR10_FaceAwayCountDownDlg";
