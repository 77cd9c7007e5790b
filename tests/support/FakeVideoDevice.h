// A video input device that exists only as a registration: listed by the
// system device enumerator under a friendly name, with a "DevicePath" in its
// property bag. The registration is session-wide; tests that use it hold the
// global-state lock.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

class FakeVideoDevice {
public:
    // Registers the device, replacing an earlier one of the same friendly name.
    FakeVideoDevice(const std::wstring& friendlyName, const std::wstring& devicePath);
    ~FakeVideoDevice();
    FakeVideoDevice(const FakeVideoDevice&) = delete;
    FakeVideoDevice& operator=(const FakeVideoDevice&) = delete;

    // Listed and given its path.
    bool IsReady() const { return m_ready; }

    // Removes a registration left behind by an earlier run.
    static void Remove(const std::wstring& friendlyName);

private:
    std::wstring m_friendlyName;
    bool m_registered = false;
    bool m_ready = false;
};

} // namespace testsupport
