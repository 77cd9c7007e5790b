// Letting programs of lower integrity reach one window while the service runs
// elevated: the system filters their messages out otherwise.
#pragma once

#include <windows.h>

// Admits message to window from programs of lower integrity. Only that
// window admits it, never every window of the process: a sandboxed program
// must not reach the rest. FALSE where the system has no per-window filter
// or refuses.
BOOL AllowMessageFromLowerIntegrity(HWND window, UINT message) noexcept;
