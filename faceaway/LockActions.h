// The three things the face-away lock does to the machine once a countdown
// has run out, behind one small interface so that tests can record them
// instead of locking, sleeping or switching off the machine they run on.
#pragma once

#include <windows.h>

// "SetSuspendState" of "powrprof.dll".
using PFN_SetSuspendState = BOOLEAN(WINAPI*)(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN bWakeupEventsDisabled);

class ILockActions {
public:
    virtual ~ILockActions() = default;

    virtual BOOL LockWorkStation() = 0;
    // Calls pfn, the export the module looked up, with the three arguments.
    virtual BOOLEAN SetSuspendState(PFN_SetSuspendState pfn, BOOLEAN bHibernate, BOOLEAN bForce,
                                    BOOLEAN bWakeupEventsDisabled) = 0;
    // Asks every top-level window to switch the monitor off.
    virtual BOOL TurnMonitorOff() = 0;
};

// The real actions.
ILockActions& SystemLockActions() noexcept;
