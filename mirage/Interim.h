// The camera application's names, which another part of the service will
// provide in common/; kept here until it lands.
#pragma once

#include <windows.h>

inline constexpr wchar_t kCameraAppExe[] = L"Lumora10.exe";
inline constexpr wchar_t kCameraDefaultInstanceName[] = L"Lumora31_SingleInstance";
inline constexpr wchar_t kCameraInstanceMutexPrefix[] = L"Global\\";
inline constexpr wchar_t kCameraDummyWndClass[] = L"LMR10_LumoraDummyWndClass";
