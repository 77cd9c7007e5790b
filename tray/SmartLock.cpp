#include "SmartLock.h"

#include "common/HostTrace.h"
#include "common/Messages.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "framework/Resources.h"
#include "res/resource.h"

#include <algorithm>

namespace {

// The face-away thread answers from its message loop; one that is busy
// (starting its component, say) must not hold the tray for longer. Nothing
// sent to the tray is handled meanwhile: inside the call it could open the
// popup or close the window under it. Should the face-away thread ever send
// to the tray at that moment, the time-out ends the wait for both.
constexpr UINT kAnswerTimeoutMs = 500;
constexpr UINT kAnswerFlags = SMTO_BLOCK | SMTO_ABORTIFHUNG;
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
// Longer than any pause the module takes; an answer beyond it is taken as
// this long, so that the end stays a time the calendar can show.
constexpr LRESULT kLongestPauseSeconds = 366LL * 24 * 60 * 60;

bool Ask(HWND window, UINT message, WPARAM wParam, LRESULT& answer) noexcept
{
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, message, wParam, InProcessMessageKey(), kAnswerFlags, kAnswerTimeoutMs,
                               &result))
        return false;
    answer = static_cast<LRESULT>(result);
    return true;
}

// The local time of day of a UTC time, in the user's format without seconds.
std::wstring LocalTimeOfDay(ULONGLONG utc)
{
    const FILETIME fileTime = {static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME universal = {};
    SYSTEMTIME local = {};
    if (!::FileTimeToSystemTime(&fileTime, &universal) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return {};
    wchar_t text[64] = {};
    if (!::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, text, ARRAYSIZE(text)))
        return {};
    return text;
}

// text cut to at most maxChars characters, ending with an ellipsis when cut.
std::wstring Cut(const std::wstring& text, size_t maxChars)
{
    if (text.size() <= maxChars)
        return text;
    if (maxChars == 0)
        return {};
    size_t keep = maxChars - 1;
    if (keep > 0 && IS_HIGH_SURROGATE(text[keep - 1]))
        --keep;
    return text.substr(0, keep) + L"\u2026";
}

std::wstring& AppDisplayName()
{
    static std::wstring name;
    return name;
}

} // namespace

const std::wstring& GetAppDisplayName()
{
    std::wstring& name = AppDisplayName();
    if (name.empty())
        name = fw::LoadResString(IDS_APP_DISPLAY_NAME);
    return name;
}

void ReloadAppDisplayName()
{
    AppDisplayName() = fw::LoadResString(IDS_APP_DISPLAY_NAME);
}

ULONGLONG UtcNow() noexcept
{
    FILETIME now = {};
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

SmartLockState QuerySmartLockState(HWND faceAway, ULONGLONG now, bool* answered) noexcept
{
    SmartLockState state;
    if (answered)
        *answered = true;
    if (!faceAway)
        return state;
    state.mode = SmartLockMode::On;
    LRESULT secondsLeft = 0;
    if (!Ask(faceAway, SMARTLOCK_STATE, 0, secondsLeft)) {
        if (answered)
            *answered = false;
        return state;
    }
    if (secondsLeft == kSmartLockPausedUntilSignIn) {
        state.mode = SmartLockMode::PausedUntilSignIn;
    } else if (secondsLeft > 0) {
        state.mode = SmartLockMode::PausedUntil;
        const LRESULT seconds = secondsLeft < kLongestPauseSeconds ? secondsLeft : kLongestPauseSeconds;
        state.pauseEnd = now + static_cast<ULONGLONG>(seconds) * kTicksPerSecond;
    }
    return state;
}

BOOL SendSmartLockPause(HWND faceAway, WPARAM pause) noexcept
{
    LRESULT taken = FALSE;
    if (faceAway && !Ask(faceAway, SMARTLOCK_PAUSE, pause, taken))
        taken = FALSE;
    HostTrace(L"[LMRTray] %S, SMARTLOCK_PAUSE(%Id) returned %Id\n", "SendSmartLockPause",
              static_cast<INT_PTR>(pause), static_cast<INT_PTR>(taken));
    return taken ? TRUE : FALSE;
}

BOOL IsSmartLockSwitchOn(const SettingDesc& setting) noexcept
{
    return SettingsReader().Number(setting) != 0;
}

BOOL SetSmartLockSwitch(const SettingDesc& setting, BOOL on) noexcept
{
    if (SettingsReader().IsForced(setting)) {
        HostTrace(L"[LMRTray] %S, %s is managed by policy: not written\n", "SetSmartLockSwitch", setting.name);
        return FALSE;
    }
    const BOOL written = WriteUserSetting(setting, on ? 1 : 0);
    HostTrace(L"[LMRTray] %S, %s = %u written: %d\n", "SetSmartLockSwitch", setting.name, on ? 1u : 0u, written);
    return written;
}

std::wstring SmartLockStateText(const SmartLockState& state)
{
    switch (state.mode) {
    case SmartLockMode::On:
        return fw::LoadResString(IDS_TIP_SMARTLOCK_ON);
    case SmartLockMode::PausedUntilSignIn:
        return fw::LoadResString(IDS_TIP_SMARTLOCK_PAUSED_UNTIL_SIGN_IN);
    case SmartLockMode::PausedUntil: {
        // The time goes in by replacement, never as a format: a language
        // library's text is no format string to trust.
        std::wstring text = fw::LoadResString(IDS_TIP_SMARTLOCK_PAUSED_UNTIL);
        const size_t at = text.find(L"%s");
        if (at != std::wstring::npos)
            text.replace(at, 2, LocalTimeOfDay(state.pauseEnd));
        return text;
    }
    case SmartLockMode::Off:
    default:
        return fw::LoadResString(IDS_TIP_SMARTLOCK_OFF);
    }
}

std::wstring ComposeTrayTip(const std::wstring& displayName, const std::wstring& stateLine, size_t capacity)
{
    const size_t maxChars = capacity > 0 ? capacity - 1 : 0;
    if (displayName.empty() || stateLine.empty())
        return Cut(displayName + stateLine, maxChars);
    // The name gives way first, down to one character and the ellipsis.
    if (stateLine.size() + 3 <= maxChars)
        return Cut(displayName, maxChars - stateLine.size() - 1) + L"\n" + stateLine;
    return Cut(displayName + L"\n" + stateLine, maxChars);
}

void CTraySmartLock::Refresh()
{
    const ULONGLONG now = UtcNow();
    bool answered = true;
    m_state = QuerySmartLockState(m_context.SiblingWindow(MODULE_ID_FACEAWAY), now, &answered);
    m_ullRetryTick = answered ? 0 : ::GetTickCount64() + kSmartLockRetryAfterMs;
    UpdateTip();

    StopTimer();
    const HWND hWnd = m_owner.GetSafeHwnd();
    if (!hWnd || m_state.mode != SmartLockMode::PausedUntil)
        return;
    // A second after the end, by when the module has ended the pause itself.
    constexpr ULONGLONG kTicksPerMs = 10'000;
    const ULONGLONG untilEndMs = (m_state.pauseEnd - now) / kTicksPerMs + 1000;
    const UINT delayMs = static_cast<UINT>(untilEndMs < USER_TIMER_MAXIMUM ? untilEndMs : USER_TIMER_MAXIMUM);
    m_uTimer = ::SetTimer(hWnd, IDT_SMARTLOCK_PAUSE_END, delayMs, nullptr);
}

void CTraySmartLock::RefreshIfDue()
{
    if (::GetTickCount64() >= m_ullRetryTick)
        Refresh();
}

std::wstring ManagedText(const std::wstring& stateLine)
{
    std::wstring text = fw::LoadResString(IDS_TIP_MANAGED);
    const size_t at = text.find(L"%s");
    if (at == std::wstring::npos)
        return stateLine;
    text.replace(at, 2, stateLine);
    return text;
}

void CTraySmartLock::UpdateTip()
{
    std::wstring state = SmartLockStateText(m_state);
    if (SettingsReader().IsForced(setting::EnableFaceAway))
        state = ManagedText(state);
    const std::wstring tip = ComposeTrayTip(GetAppDisplayName(), state, CSystemTray::kTipCapacity);
    if (tip == m_icon.Record().szTip)
        return;
    m_icon.SetTip(tip.c_str());
    // On one line, as trace lines are read.
    std::wstring line = tip;
    std::replace(line.begin(), line.end(), L'\n', L'|');
    HostTrace(L"[LMRTray] %S, tip: %s\n", "CModuleTray::UpdateTip", line.c_str());
}

void CTraySmartLock::Pause(WPARAM pause)
{
    SendSmartLockPause(m_context.SiblingWindow(MODULE_ID_FACEAWAY), pause);
    Refresh();
}

void CTraySmartLock::StopTimer()
{
    if (m_uTimer) {
        ::KillTimer(m_owner.GetSafeHwnd(), m_uTimer);
        m_uTimer = 0;
    }
}
