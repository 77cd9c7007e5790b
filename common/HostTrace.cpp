#include "HostTrace.h"

#include "common/RegistryPaths.h"
#include "framework/Registry.h"

#include <stdarg.h>
#include <stdio.h>

bool g_bDumpMsg = false;

void ReadHostTraceSwitch() noexcept
{
    g_bDumpMsg = false;
    const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_LOCAL_MACHINE, kLumoraRegPath, KEY_READ);
    if (!key)
        return;
    DWORD value = 0;
    fw::QueryRegDword(key.get(), L"DumpMsg", value);
    g_bDumpMsg = value != 0;
}

void HostTrace(const wchar_t* format, ...) noexcept
{
    if (!g_bDumpMsg)
        return;

    constexpr size_t kChars = 1024;
    wchar_t message[kChars];
    va_list args;
    va_start(args, format);
    _vsnwprintf(message, kChars - 1, format, args);
    va_end(args);
    message[kChars - 1] = L'\0';

    wchar_t line[kChars];
    _snwprintf(line, kChars - 1, L"[LMRSRV] %s", message);
    line[kChars - 1] = L'\0';
    ::OutputDebugStringW(line);
}
