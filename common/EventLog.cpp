/*
 * Writes the service's event log entries. OpenEventLogSink registers the event source and wraps
 * its handle in a sink. CServiceEvents turns each event into a message id, an entry type and its
 * insertion strings, then hands them to that sink.
 */
#include "EventLog.h"

#include "framework/Handles.h"

#include <cwchar>
#include <iterator>
#include <utility>

namespace {

class CEventLogSink final : public IEventLogSink {
public:
    explicit CEventLogSink(fw::UniqueEventSource source) noexcept : m_source(std::move(source)) {}

    // At most kMaxStrings strings are passed on; any beyond the fourth are dropped without notice.
    // A null array goes with a count of zero.
    void Write(WORD type, DWORD id, const std::vector<std::wstring>& strings) noexcept override
    {
        // More than any message of the table takes.
        constexpr size_t kMaxStrings = 4;
        LPCWSTR texts[kMaxStrings] = {};
        WORD count = 0;
        for (const std::wstring& text : strings) {
            if (count < kMaxStrings)
                texts[count++] = text.c_str();
        }
        ::ReportEventW(m_source.get(), type, 0, id, nullptr, count, 0, count ? texts : nullptr, nullptr);
    }

private:
    // Owns the registered source, so the handle lives exactly as long as the sink, which the
    // shared pointer keeps alive.
    const fw::UniqueEventSource m_source;
};

} // namespace

std::shared_ptr<IEventLogSink> OpenEventLogSink()
{
    fw::UniqueEventSource source(::RegisterEventSourceW(nullptr, kEventSourceName));
    if (!source)
        return nullptr;
    return std::make_shared<CEventLogSink>(std::move(source));
}

void CServiceEvents::ServiceStarted(const wchar_t* version, const std::vector<std::wstring>& modules) const noexcept
{
    try {
        std::wstring names;
        // Joins the names with ", ", for example {"Tray", "Watcher"} gives "Tray, Watcher".
        for (const std::wstring& module : modules)
            names += (names.empty() ? L"" : L", ") + module;
        // With every module switched off there is no name to give.
        Write(EVENTLOG_INFORMATION_TYPE, kEventServiceStarted, version, names.empty() ? std::wstring(L"-") : names);
    } catch (...) {
    }
}

void CServiceEvents::ServiceStopped(const wchar_t* version) const noexcept
{
    Write(EVENTLOG_INFORMATION_TYPE, kEventServiceStopped, version);
}

void CServiceEvents::AbsenceAction(int mechanism, LONGLONG absentSeconds, LONGLONG countdownSeconds) const noexcept
{
    static constexpr DWORD kIds[] = {kEventAbsenceLocked, kEventAbsenceSlept, kEventAbsenceHibernated,
                                     kEventAbsenceScreenOff};
    // mechanism indexes kIds, so 2 selects kEventAbsenceHibernated. A value outside 0 to 3 writes
    // no entry.
    if (mechanism >= 0 && mechanism < static_cast<int>(std::size(kIds)))
        Write(EVENTLOG_INFORMATION_TYPE, kIds[mechanism], absentSeconds, countdownSeconds);
}

void CServiceEvents::PauseBegan(DWORD minutes) const noexcept
{
    // Widening to LONGLONG selects the numeric Text overload, so the minutes appear as decimal
    // text.
    Write(EVENTLOG_INFORMATION_TYPE, kEventPauseTimed, LONGLONG{minutes});
}

void CServiceEvents::PauseUntilSignIn() const noexcept
{
    Write(EVENTLOG_INFORMATION_TYPE, kEventPauseUntilSignIn);
}

void CServiceEvents::PauseEnded() const noexcept
{
    Write(EVENTLOG_INFORMATION_TYPE, kEventPauseEnded);
}

void CServiceEvents::FaceLoginUnavailable(HRESULT hr) const noexcept
{
    wchar_t code[16] = {};
    // Formats the code as eight upper-case hex digits, for example E_FAIL becomes "0x80004005".
    // Only REGDB_E_CLASSNOTREG selects the "not registered" id; every other code gets the generic
    // failure id.
    std::swprintf(code, std::size(code), L"0x%08lX", static_cast<unsigned long>(hr));
    Write(EVENTLOG_ERROR_TYPE, hr == REGDB_E_CLASSNOTREG ? kEventFaceLoginNotRegistered : kEventFaceLoginFailed,
          code);
}

void CServiceEvents::CameraAppMissing(const std::wstring& path) const noexcept
{
    Write(EVENTLOG_ERROR_TYPE, kEventCameraAppMissing, path);
}

void CServiceEvents::PolicySet(const wchar_t* valueName, DWORD value) const noexcept
{
    Write(EVENTLOG_INFORMATION_TYPE, kEventPolicySet, valueName, LONGLONG{value});
}

void CServiceEvents::PolicyRemoved(const wchar_t* valueName) const noexcept
{
    Write(EVENTLOG_INFORMATION_TYPE, kEventPolicyRemoved, valueName);
}
