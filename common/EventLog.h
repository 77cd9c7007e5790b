// The service's entries in the Windows Event Log: source "Lumora Service" in
// the Application log, texts from the message table built into
// LumoraService.exe (res/LumoraEvents.mc). What an administrator needs as
// evidence only: start and stop, a lock after an absence, a pause from the
// tray, a module that cannot work, a policy that changed a setting. Nothing
// here is meant for anything that happens every second.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

inline constexpr wchar_t kEventSourceName[] = L"Lumora Service";

// The ids of the message table; README lists them. Never renumber one.
enum : DWORD {
    kEventServiceStarted = 1000,
    kEventServiceStopped = 1001,
    kEventAbsenceLocked = 1100,
    kEventAbsenceSlept = 1101,
    kEventAbsenceHibernated = 1102,
    kEventAbsenceScreenOff = 1103,
    kEventPauseTimed = 1200,
    kEventPauseUntilSignIn = 1201,
    kEventPauseEnded = 1202,
    kEventFaceLoginNotRegistered = 1300,
    kEventFaceLoginFailed = 1301,
    kEventCameraAppMissing = 1302,
    kEventPolicySet = 1400,
    kEventPolicyRemoved = 1401,
};

// Where the entries go: the Event Log, or a recorder in tests. Called from
// any module's thread.
class IEventLogSink {
public:
    virtual ~IEventLogSink() = default;
    // type: EVENTLOG_ERROR_TYPE or EVENTLOG_INFORMATION_TYPE; strings fill
    // %1, %2, ... of the id's message.
    virtual void Write(WORD type, DWORD id, const std::vector<std::wstring>& strings) noexcept = 0;
};

// The Application log under kEventSourceName; null when the system gives no
// handle for it (the service runs on without entries).
std::shared_ptr<IEventLogSink> OpenEventLogSink();

// The events themselves, each with its id, type and strings in one place.
// Copied into every module's context; without a sink it reports nothing.
class CServiceEvents {
public:
    CServiceEvents() = default;
    explicit CServiceEvents(std::shared_ptr<IEventLogSink> sink) noexcept : m_sink(std::move(sink)) {}

    // version "X.Y.Z"; modules: the names of those running, in start order.
    void ServiceStarted(const wchar_t* version, const std::vector<std::wstring>& modules) const noexcept;
    void ServiceStopped(const wchar_t* version) const noexcept;
    // A finished countdown's action (0 lock, 1 sleep, 2 hibernate, 3 screen off,
    // as FaceAwayLockMechanism numbers them), the absence up to it
    // and the countdown's length, both in seconds.
    void AbsenceAction(int mechanism, LONGLONG absentSeconds, LONGLONG countdownSeconds) const noexcept;
    // A pause from the tray: minutes, or until the next sign-in; and its end.
    void PauseBegan(DWORD minutes) const noexcept;
    void PauseUntilSignIn() const noexcept;
    void PauseEnded() const noexcept;
    // The face-away module has no face-login component: hr is why.
    void FaceLoginUnavailable(HRESULT hr) const noexcept;
    // The watcher finds no camera application to start at path.
    void CameraAppMissing(const std::wstring& path) const noexcept;
    // A policy now sets valueName to value, or no longer sets it. Once per change.
    void PolicySet(const wchar_t* valueName, DWORD value) const noexcept;
    void PolicyRemoved(const wchar_t* valueName) const noexcept;

private:
    // Each of texts (wide strings or numbers) fills the next %n. Nothing is
    // thrown: an entry that cannot be made is left out.
    template <typename... Texts>
    void Write(WORD type, DWORD id, const Texts&... texts) const noexcept
    {
        if (!m_sink)
            return;
        try {
            m_sink->Write(type, id, {Text(texts)...});
        } catch (...) {
        }
    }
    static std::wstring Text(const wchar_t* text) { return text ? text : L""; }
    static std::wstring Text(const std::wstring& text) { return text; }
    static std::wstring Text(LONGLONG number) { return std::to_wstring(number); }

    std::shared_ptr<IEventLogSink> m_sink;
};
