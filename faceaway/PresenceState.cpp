#include "PresenceState.h"

PresenceStep AdvancePresence(int& monitorState, LONGLONG& awayStart, const PresenceEvent& event) noexcept
{
    // The first event counts as an absence starting now, so that a face in it
    // is a face coming back.
    if (monitorState == MONITOR_STATE_NOT_STARTED) {
        awayStart = event.llTime;
        monitorState = MONITOR_STATE_NO_FACE;
    }

    if (event.bHasFace) {
        if (monitorState != MONITOR_STATE_NO_FACE)
            return PresenceStep::FaceStays;
        monitorState = MONITOR_STATE_FACE;
        return PresenceStep::FaceBack;
    }

    if (monitorState == MONITOR_STATE_FACE) {
        monitorState = MONITOR_STATE_NO_FACE;
        awayStart = event.llTime;
        return PresenceStep::FaceGone;
    }
    if (event.bCountDown) {
        if (event.bCountDownRunning)
            return PresenceStep::CountDownShowing;
        awayStart = event.llTime;
        return PresenceStep::CountDownOver;
    }
    if (event.llTime - awayStart < event.llDetectTime)
        return PresenceStep::NotLongEnough;
    return PresenceStep::LongEnough;
}
