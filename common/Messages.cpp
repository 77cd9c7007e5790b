#include "Messages.h"

const UINT FACEAWAY_COUNT_DOWN_EVENT = ::RegisterWindowMessageW(kFaceAwayCountDownEventName);
const UINT SMARTLOCK_PAUSE = ::RegisterWindowMessageW(kSmartLockPauseMessageName);
const UINT SMARTLOCK_STATE = ::RegisterWindowMessageW(kSmartLockStateMessageName);
