// Finds a video input device by friendly name through the system device
// enumerator and reads the path its driver opens by.
#pragma once

#include <windows.h>

// length: in, the buffer's size in characters; out, the size needed when the
// buffer is too small. S_OK with the path copied; S_FALSE with the buffer left
// empty when it is too small; E_FAIL when no device has that name; the
// enumerator's or the property bag's error otherwise. COM must be initialised.
HRESULT GetDevicePath(const wchar_t* friendlyName, wchar_t* buffer, DWORD* length) noexcept;
