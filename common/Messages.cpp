/*
 * Registers the shared window message numbers during static initialisation and makes one random
 * key per process, created on first use and kept for the process's life. In-process messages carry
 * that key in lParam, and IsInProcessMessage compares against it.
 */
#include "Messages.h"

#include <bcrypt.h>

#include <cstring>

const UINT FACEAWAY_COUNT_DOWN_EVENT = ::RegisterWindowMessageW(kFaceAwayCountDownEventName);
const UINT SMARTLOCK_PAUSE = ::RegisterWindowMessageW(kSmartLockPauseMessageName);
const UINT SMARTLOCK_STATE = ::RegisterWindowMessageW(kSmartLockStateMessageName);

namespace {

LPARAM NewKey() noexcept
{
    LPARAM key = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&key), sizeof(key),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Not expected on any supported system; still a value no other
        // program is handed.
        LARGE_INTEGER counter = {};
        ::QueryPerformanceCounter(&counter);
        key = static_cast<LPARAM>(counter.QuadPart) ^ (static_cast<LPARAM>(::GetCurrentProcessId()) << 40) ^
              reinterpret_cast<LPARAM>(&counter);
    }
    // A key of 0 is mapped to 1 so it is never 0, which a plain lParam of 0 would otherwise match.
    return key ? key : 1;
}

} // namespace

LPARAM InProcessMessageKey() noexcept
{
    static const LPARAM key = NewKey();
    return key;
}

bool IsInProcessMessage(LPARAM lParam) noexcept
{
    return lParam == InProcessMessageKey();
}
