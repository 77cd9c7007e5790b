// The settings store: registry values under SOFTWARE\Veltrix\Lumora10 and the
// marker files beside them.
#pragma once

#include <windows.h>

// Reads the first-launch marker and consumes it.
BOOL IsFirstLaunch();
