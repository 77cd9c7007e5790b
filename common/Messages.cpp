#include "Messages.h"

const UINT FACEAWAY_COUNT_DOWN_EVENT = ::RegisterWindowMessageW(kFaceAwayCountDownEventName);
