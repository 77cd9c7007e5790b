// Asks IsFirstLaunch twice in one process; the exit code carries both
// answers (bit 0 the first, bit 1 the second), so a test can follow the
// marker across processes.
#include "common/Settings.h"

int wmain()
{
    const BOOL first = IsFirstLaunch();
    const BOOL second = IsFirstLaunch();
    return (first ? 1 : 0) | (second ? 2 : 0);
}
