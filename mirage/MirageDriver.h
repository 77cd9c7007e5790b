// The virtual camera driver's device I/O, behind one narrow interface so that
// tests can put a simulated driver in its place. The device lookup itself
// (GetDevicePath) stays real.
#pragma once

#include <windows.h>

// Device type 0xE732, functions 0x803 and 0x804, buffered, read and write access.
constexpr DWORD MirageControlCode(DWORD function) noexcept
{
    return (0xE732u << 16) | (3u << 14) | (function << 2);
}
// Hands the driver the event it sets when the virtual camera comes into use.
inline constexpr DWORD IOCTL_SET_INUSE_EVENT = MirageControlCode(0x803);
// Hands the driver the event it sets when the virtual camera is freed.
inline constexpr DWORD IOCTL_SET_FREED_EVENT = MirageControlCode(0x804);
// The input of both codes: the event's handle value as a 64-bit number.
inline constexpr DWORD kMirageEventInputBytes = 8;

class IMirageDriver {
public:
    virtual ~IMirageDriver() = default;

    // Opens the device; INVALID_HANDLE_VALUE with the last error set on failure.
    virtual HANDLE Open(const wchar_t* devicePath) noexcept = 0;
    // Sends code with the event's handle value as its 8-byte input; FALSE with
    // the last error set on failure.
    virtual BOOL SetNotificationEvent(HANDLE device, DWORD code, HANDLE event) noexcept = 0;
    virtual void Close(HANDLE device) noexcept = 0;
};

// The real device through CreateFileW, DeviceIoControl and CloseHandle.
IMirageDriver& SystemMirageDriver() noexcept;
