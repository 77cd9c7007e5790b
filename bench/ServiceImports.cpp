// Linked into a copy of the floor: one entry point of every DLL that
// LumoraService.exe imports, so that the loader maps them all and the copy's
// start and exit show what those imports cost. bench.py checks that both
// programs import the same DLLs.
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wtsapi32.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

extern "C" void WINAPI GdiplusShutdown(ULONG_PTR token);

extern const void* const g_serviceImports[];
const void* const g_serviceImports[] = {
    reinterpret_cast<const void*>(&::RegOpenKeyExW),
    reinterpret_cast<const void*>(&::InitCommonControls),
    reinterpret_cast<const void*>(&::CreateCompatibleDC),
    reinterpret_cast<const void*>(&::GdiplusShutdown),
    reinterpret_cast<const void*>(&::CoInitialize),
    reinterpret_cast<const void*>(&::SysAllocString),
    reinterpret_cast<const void*>(&::GetUserNameExW),
    reinterpret_cast<const void*>(&::IsUserAnAdmin),
    reinterpret_cast<const void*>(&::PathAppendW),
    reinterpret_cast<const void*>(&::WTSRegisterSessionNotification),
    reinterpret_cast<const void*>(&::BCryptGenRandom),
};
