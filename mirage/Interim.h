// Names that other parts of the service will provide in common/ (the camera
// application's names, the suspend marker helpers); kept here until they land.
#pragma once

#include <windows.h>

inline constexpr wchar_t kCameraAppExe[] = L"Lumora10.exe";
inline constexpr wchar_t kCameraDefaultInstanceName[] = L"Lumora31_SingleInstance";
inline constexpr wchar_t kCameraInstanceMutexPrefix[] = L"Global\\";
inline constexpr wchar_t kCameraDummyWndClass[] = L"LMR10_LumoraDummyWndClass";

void CreateSuspendStatusFile();
void DeleteSuspendStatusFile();
