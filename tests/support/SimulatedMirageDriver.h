// A stand-in for the virtual camera driver behind the Mirage module's device
// I/O: it opens only its own device path, keeps the two events it is handed,
// and lets a test play the camera ("in use", "freed") or a faulty driver
// (refuse a control code, vanish, hold a control call). It records what the
// module did, and whether the device was ever closed during a control call.
// It implements the service's seam, but knows the driver's control codes
// itself and refuses any other, as the driver does, so that a wrong code in
// the service fails the tests.
#pragma once

#include "mirage/MirageDriver.h"

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class SimulatedMirageDriver final : public IMirageDriver {
public:
    // The driver's control codes: each hands it the event it sets when the
    // virtual camera comes into use, or is freed.
    static constexpr DWORD kSetInUseEvent = 0xE732E00C;
    static constexpr DWORD kSetFreedEvent = 0xE732E010;

    // backingFile: a file the simulated device handles are opened on, so
    // that they are real handles of a real file.
    SimulatedMirageDriver(std::wstring devicePath, std::wstring backingFile);
    ~SimulatedMirageDriver() override;

    HANDLE Open(const wchar_t* devicePath) noexcept override;
    BOOL SetNotificationEvent(HANDLE device, DWORD code, HANDLE event) noexcept override;
    void Close(HANDLE device) noexcept override;

    // The camera: sets the event last handed over with that code. False when none was.
    bool Signal(DWORD code);

    // Faults. error 0 lifts a refusal.
    void Refuse(DWORD code, DWORD error);
    // Gone: opens fail with ERROR_FILE_NOT_FOUND, calls with ERROR_DEVICE_NOT_CONNECTED.
    void SetPresent(bool present);
    // Calls with this code wait inside the driver until Release (0: none).
    void Hold(DWORD code);
    void Release();

    struct State {
        int opens = 0;               // successful opens
        int failedOpens = 0;
        int closes = 0;
        int held = 0;                // calls waiting inside the driver now
        bool closedDuringCall = false;
        HANDLE device = INVALID_HANDLE_VALUE; // the open handle
        std::map<DWORD, int> calls;  // successful calls per code
        std::map<DWORD, HANDLE> events; // last event per code
        std::vector<std::string> journal; // "open", "inuse", "freed", "close" in order
    };
    State Snapshot() const;
    // Waits until done(state) holds; false after timeoutMs.
    bool WaitFor(const std::function<bool(const State&)>& done, DWORD timeoutMs = 10000) const;
    // Waits until `count` successful calls of code were made.
    bool WaitForCalls(DWORD code, int count, DWORD timeoutMs = 10000) const;

private:
    const std::wstring m_devicePath;
    const std::wstring m_backingFile;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    State m_state;
    int m_inCall = 0;
    bool m_present = true;
    DWORD m_heldCode = 0;
    std::map<DWORD, DWORD> m_refusals;
};

} // namespace testsupport
