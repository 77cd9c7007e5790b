// WM_COPYDATA to the service's tray window, as the camera application sends
// it: from its command line ("send") and from its pipe server while a request
// waits for its reply (the "send-before-reply" mode).
#pragma once

#include "SimLog.h"

#include <windows.h>

// The result when no tray window exists.
inline constexpr int kTrayNotFound = 0x100;

// Sends code with one 32-bit value (none when value is null) and waits for the
// tray's answer, as the application does; logs "send" and returns the
// result, or kTrayNotFound.
int SendToTray(ULONG_PTR code, const DWORD* value, SimLog& log);
