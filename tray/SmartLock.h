// The face-away lock ("smart lock") as the tray shows and steers it: whether
// its module runs and how long a pause holds it back, the pause commands, the
// two switches the popup sets, and the icon's tip that tells the state. The
// module is reached only through its window, by the registered messages.
#pragma once

#include "common/SettingNames.h"
#include "framework/Window.h"
#include "module/ModuleBase.h"
#include "tray/SystemTray.h"

#include <windows.h>

#include <string>

// Fires just after a timed pause of the smart lock should have ended, in case
// the face-away module's own word of it does not come.
inline constexpr UINT_PTR IDT_SMARTLOCK_PAUSE_END = 0x8508;
// A face-away window that did not answer is not asked again on every mouse
// move over the icon for this long.
inline constexpr ULONGLONG kSmartLockRetryAfterMs = 5000;

enum class SmartLockMode {
    Off,               // the face-away module does not run
    On,
    PausedUntil,       // until pauseEnd
    PausedUntilSignIn, // until the session is next unlocked
};

struct SmartLockState {
    SmartLockMode mode = SmartLockMode::Off;
    // The end of a timed pause, UTC in FILETIME units (100 ns).
    ULONGLONG pauseEnd = 0;

    bool Paused() const noexcept
    {
        return mode == SmartLockMode::PausedUntil || mode == SmartLockMode::PausedUntilSignIn;
    }
};

// The current UTC time in FILETIME units.
ULONGLONG UtcNow() noexcept;

// Asks the face-away module's window (null: the module does not run) for its
// pause; now is the UTC time the seconds it answers count from. answered is
// false when the window exists but gave no answer in time; the state is then On.
SmartLockState QuerySmartLockState(HWND faceAway, ULONGLONG now, bool* answered = nullptr) noexcept;

// Sends the pause to the face-away module's window: minutes, kSmartLockResume
// or kSmartLockUntilSignIn. TRUE when the module took it.
BOOL SendSmartLockPause(HWND faceAway, WPARAM pause) noexcept;

// One of the lock's switches, a policy first, then the user's value, then the
// machine's; absent or unreadable is off.
BOOL IsSmartLockSwitchOn(const SettingDesc& setting) noexcept;
// Writes the user's value (DWORD 0 or 1); TRUE when written. Nothing is
// written for a setting a policy decides. The face-away
// module reads its switches each time it decides on a countdown, so no
// settings reload is asked for: one would also undo a peer's switch to the
// workstation lock, which lives in the module only.
BOOL SetSmartLockSwitch(const SettingDesc& setting, BOOL on) noexcept;

// The tip's line for the state, from the current resources; a timed pause
// shows its end as the user's local time of day, without seconds.
std::wstring SmartLockStateText(const SmartLockState& state);

// The state line of a lock a policy turns on or off, from the current
// resources ("%s (managed by your organization)"); the line as it is when the
// text has no "%s".
std::wstring ManagedText(const std::wstring& stateLine);

// The icon's tip: the display name, then the state on a line of its own, cut
// so that it fits capacity characters with the terminator. The state is
// kept whole while the name can give way; a cut ends with an ellipsis and
// never splits a surrogate pair.
std::wstring ComposeTrayTip(const std::wstring& displayName, const std::wstring& stateLine, size_t capacity);

// The product's name for the icon's tip and the balloon's title: string 160,
// loaded on first use and again while it is still empty.
const std::wstring& GetAppDisplayName();
// Loads it again, from the language library now installed.
void ReloadAppDisplayName();

// The tray's view of the smart lock on its own thread: the state last asked
// of the face-away module, the icon's tip that tells it, and a timer on the
// owner window at a timed pause's end.
class CTraySmartLock {
public:
    CTraySmartLock(const ModuleContext& context, const fw::Window& owner, CSystemTray& icon) noexcept
        : m_context(context), m_owner(owner), m_icon(icon)
    {
    }
    CTraySmartLock(const CTraySmartLock&) = delete;
    CTraySmartLock& operator=(const CTraySmartLock&) = delete;

    // Asks the face-away module again, sets the tip and arms the end timer.
    void Refresh();
    // The pointer is on the icon: as Refresh, unless a module that gave no
    // answer was asked less than kSmartLockRetryAfterMs ago.
    void RefreshIfDue();
    // The tip from the state and the current language; traced when it changes.
    void UpdateTip();
    // Sends the pause to the face-away module, then asks for the state.
    void Pause(WPARAM pause);
    void StopTimer();

    const SmartLockState& State() const noexcept { return m_state; }
    bool IsPauseEndTimerArmed() const noexcept { return m_uTimer != 0; }

private:
    const ModuleContext& m_context;
    const fw::Window& m_owner;
    CSystemTray& m_icon;
    SmartLockState m_state;
    UINT_PTR m_uTimer = 0;
    ULONGLONG m_ullRetryTick = 0; // GetTickCount64 before which a mouse move asks nothing
};
