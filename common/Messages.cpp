#include "Messages.h"

UINT FaceAwayCountDownEventMessage() noexcept
{
    static const UINT message = ::RegisterWindowMessageW(kFaceAwayCountDownEventName);
    return message;
}

const UINT FACEAWAY_COUNT_DOWN_EVENT = FaceAwayCountDownEventMessage();
