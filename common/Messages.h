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

// The countdown window's title: other modules find the window by it while it
// is shown.
inline constexpr wchar_t kFaceAwayCountDownWindowTitle[] = L"LMR10_FaceAwayCountDownDlg";
