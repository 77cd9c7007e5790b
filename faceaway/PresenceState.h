// The presence state machine of the face-away lock as a plain function: what
// one face-monitoring event means, given where the module stands. The module
// carries out the effects (frame colours, monitor policies, timers, the
// countdown); this part only decides and moves the state and the start of
// the current absence.
#pragma once

#include <windows.h>

enum : int {
    MONITOR_STATE_NOT_STARTED = 0,
    MONITOR_STATE_FACE = 1,
    MONITOR_STATE_NO_FACE = 2,
};

enum class PresenceStep {
    FaceBack,         // now 1: blue frame, policy 2, face-back timer
    FaceStays,        // 1 stays 1: hint colour only
    FaceGone,         // now 2, absence starts at the event: red frame, policy 1
    CountDownShowing, // the countdown runs: nothing
    CountDownOver,    // the countdown ended: flag cleared, absence restarts
    NotLongEnough,    // absent for less than the detect time: nothing
    LongEnough,       // absent for the detect time: the countdown starts if the camera application runs
};

struct PresenceEvent {
    LONGLONG llTime;       // the component's millisecond clock
    BOOL bHasFace;
    BOOL bCountDown;       // a countdown was shown for this absence
    BOOL bCountDownRunning; // whether its window is on screen does not matter
    LONGLONG llDetectTime; // ms
};

// Advances monitorState and awayStart for one event and returns what to do.
// For LongEnough the caller restarts the absence (awayStart = event time)
// when the camera application is not running.
PresenceStep AdvancePresence(int& monitorState, LONGLONG& awayStart, const PresenceEvent& event) noexcept;
