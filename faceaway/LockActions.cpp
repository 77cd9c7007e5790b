/*
 * Implements ILockActions with the real system calls and hands out one function-local static
 * instance, created on first use and shared by every caller.
 */
#include "LockActions.h"

namespace {

class CSystemLockActions final : public ILockActions {
public:
    BOOL LockWorkStation() override { return ::LockWorkStation(); }

    BOOLEAN SetSuspendState(PFN_SetSuspendState pfn, BOOLEAN bHibernate, BOOLEAN bForce,
                            BOOLEAN bWakeupEventsDisabled) override
    {
        // A null pfn, meaning the export was not found, gives FALSE without calling anything.
        return pfn ? pfn(bHibernate, bForce, bWakeupEventsDisabled) : FALSE;
    }

    BOOL TurnMonitorOff() override
    {
        // SC_MONITORPOWER takes 2 as its lParam to switch the display off.
        constexpr LPARAM kMonitorOff = 2;
        return ::PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, kMonitorOff);
    }
};

} // namespace

ILockActions& SystemLockActions() noexcept
{
    static CSystemLockActions actions;
    return actions;
}
