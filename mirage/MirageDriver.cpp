/*
 * Implements IMirageDriver on the real device through Win32 file and device I/O;
 * SystemMirageDriver hands out one function-local static instance shared by every caller.
 */
#include "MirageDriver.h"

#include <cstdint>

namespace {

class SystemDriver final : public IMirageDriver {
public:
    HANDLE Open(const wchar_t* devicePath) noexcept override
    {
        return ::CreateFileW(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    BOOL SetNotificationEvent(HANDLE device, DWORD code, HANDLE event) noexcept override
    {
        // The driver takes the handle value as a 64-bit number whatever the caller's bitness.
        std::uint64_t value = reinterpret_cast<std::uintptr_t>(event);
        DWORD returned = 0;
        // Keeps the buffer and kMirageEventInputBytes the same size; no output buffer is passed,
        // and returned is not read.
        static_assert(sizeof(value) == kMirageEventInputBytes);
        return ::DeviceIoControl(device, code, &value, kMirageEventInputBytes, nullptr, 0, &returned, nullptr);
    }

    void Close(HANDLE device) noexcept override { ::CloseHandle(device); }
};

} // namespace

IMirageDriver& SystemMirageDriver() noexcept
{
    static SystemDriver s_driver;
    return s_driver;
}
