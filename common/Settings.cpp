#include "Settings.h"

// The settings store lands with its own change; start-up already calls it.
BOOL IsFirstLaunch()
{
    return FALSE;
}
