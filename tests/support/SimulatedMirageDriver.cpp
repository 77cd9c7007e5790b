/*
 * Simulates the device-I/O seam of the driver: Open hands out a real handle on the backing file,
 * SetNotificationEvent records the event for each known control code, and Close closes the handle.
 * One mutex guards all state, and each change calls notify_all on m_changed, so WaitFor and
 * WaitForCalls wake up and a held call re-checks whether it has been released. The test-side
 * switches (Refuse, SetPresent, Hold) only set fields, and each later call checks them. Snapshot
 * copies the recorded State under the lock.
 */
#include "SimulatedMirageDriver.h"

#include <chrono>
#include <utility>

namespace testsupport {

namespace {

// The journal's name of a control code; null for a code the driver does not know.
const char* NameOf(DWORD code)
{
    if (code == SimulatedMirageDriver::kSetInUseEvent)
        return "inuse";
    if (code == SimulatedMirageDriver::kSetFreedEvent)
        return "freed";
    // SetNotificationEvent turns this null into ERROR_INVALID_FUNCTION, so any code other than the
    // two constants is refused.
    return nullptr;
}

} // namespace

SimulatedMirageDriver::SimulatedMirageDriver(std::wstring devicePath, std::wstring backingFile)
    : m_devicePath(std::move(devicePath)), m_backingFile(std::move(backingFile))
{
}

SimulatedMirageDriver::~SimulatedMirageDriver()
{
    // Closes a handle the module left open, so the backing file is not kept open past the driver
    // object.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state.device != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_state.device);
}

HANDLE SimulatedMirageDriver::Open(const wchar_t* devicePath) noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The path must match exactly (a case-sensitive string compare). Failed opens are counted and
    // notified so a test can wait for a refused open.
    if (!m_present || !devicePath || m_devicePath != devicePath) {
        ++m_state.failedOpens;
        m_changed.notify_all();
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // OPEN_ALWAYS creates the backing file when it is missing, and the share flags let several
    // opens of it coexist.
    const HANDLE device = ::CreateFileW(m_backingFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    // A CreateFileW failure keeps its own last error and is counted in neither opens nor
    // failedOpens.
    if (device == INVALID_HANDLE_VALUE)
        return device;
    ++m_state.opens;
    // Only the latest handle is remembered. After a second Open, calls on the earlier handle fail
    // with ERROR_INVALID_HANDLE.
    m_state.device = device;
    m_state.journal.push_back("open");
    m_changed.notify_all();
    return device;
}

BOOL SimulatedMirageDriver::SetNotificationEvent(HANDLE device, DWORD code, HANDLE event) noexcept
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (device != m_state.device || device == INVALID_HANDLE_VALUE) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // m_inCall covers the whole call, including the held wait, so Close can tell it ran while a
    // call was inside.
    ++m_inCall;
    // A held call waits on m_changed, which unlocks the mutex, so Close, Release and Snapshot can
    // run meanwhile. held lets a test wait until the call is parked.
    if (code == m_heldCode) {
        ++m_state.held;
        m_changed.notify_all();
        m_changed.wait(lock, [this, code] { return m_heldCode != code; });
        --m_state.held;
    }
    --m_inCall;

    // The checks run after the hold, so a SetPresent(false) or Refuse made while the call was held
    // still applies. Absence wins over an unknown code, and an unknown code wins over a refusal.
    DWORD error = ERROR_SUCCESS;
    if (!m_present)
        error = ERROR_DEVICE_NOT_CONNECTED;
    else if (!NameOf(code))
        error = ERROR_INVALID_FUNCTION;
    else if (const auto refusal = m_refusals.find(code); refusal != m_refusals.end())
        error = refusal->second;
    // Only successes are counted, journaled and stored. A refused call, e.g.
    // Refuse(kSetInUseEvent, ERROR_ACCESS_DENIED), leaves the earlier event in place.
    if (error == ERROR_SUCCESS) {
        ++m_state.calls[code];
        m_state.events[code] = event;
        m_state.journal.push_back(NameOf(code));
    }
    // Notifies even on failure, so waiters re-check after every call.
    m_changed.notify_all();
    ::SetLastError(error);
    return error == ERROR_SUCCESS;
}

void SimulatedMirageDriver::Close(HANDLE device) noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set when Close runs on another thread while a call is still inside SetNotificationEvent.
    if (m_inCall > 0)
        m_state.closedDuringCall = true;
    // Closing a handle other than the current one still closes and counts it, but leaves
    // m_state.device unchanged.
    if (device == m_state.device)
        m_state.device = INVALID_HANDLE_VALUE;
    ::CloseHandle(device);
    ++m_state.closes;
    m_state.journal.push_back("close");
    m_changed.notify_all();
}

bool SimulatedMirageDriver::Signal(DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_state.events.find(code);
    // Sets the last event handed over for the code. False when none was handed over or when
    // SetEvent fails.
    return found != m_state.events.end() && ::SetEvent(found->second);
}

void SimulatedMirageDriver::Refuse(DWORD code, DWORD error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An error of 0 removes the refusal instead of storing 0.
    if (error)
        m_refusals[code] = error;
    else
        m_refusals.erase(code);
}

void SimulatedMirageDriver::SetPresent(bool present)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Affects only later opens and calls; an open handle stays open.
    m_present = present;
}

void SimulatedMirageDriver::Hold(DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldCode = code;
    // Wakes held calls so they compare their code with the new m_heldCode.
    m_changed.notify_all();
}

void SimulatedMirageDriver::Release()
{
    // Code 0 holds no call.
    Hold(0);
}

SimulatedMirageDriver::State SimulatedMirageDriver::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller reads it without the lock.
    return m_state;
}

bool SimulatedMirageDriver::WaitFor(const std::function<bool(const State&)>& done, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before the first wait and again on each notify. At timeout its
    // current result is returned.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_state); });
}

bool SimulatedMirageDriver::WaitForCalls(DWORD code, int count, DWORD timeoutMs) const
{
    return WaitFor(
        [code, count](const State& state) {
            const auto found = state.calls.find(code);
            // A code with no successful call has no entry, so the predicate is false until the
            // first success, even for count 0.
            return found != state.calls.end() && found->second >= count;
        },
        timeoutMs);
}

} // namespace testsupport
