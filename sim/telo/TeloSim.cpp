// Stand-in for the telemetry library TELO.dll: the five exports, each call
// appended as one UTF-8 line to the file named by LUMORA_TELO_LOG (when set).
// LUMORA_TELO_FAIL_INIT=n makes the first n TELO_Init calls after loading
// fail; LUMORA_TELO_FAIL_BASE_PATH=n does the same for the first n base-path
// settings (TELO_Config option 1). Built a second time without TELO_GetUUID
// (TELO_SIM_NO_UUID), and a third time importing a helper library that must
// lie beside it (TELO_SIM_NEEDS_HELPER).
#include "sim/common/CallLog.h"
#ifdef TELO_SIM_NEEDS_HELPER
#include "sim/helper/LibraryHelper.h"
#endif

#include <windows.h>

#include <cstdlib>

namespace {

constexpr wchar_t kLogVariable[] = L"LUMORA_TELO_LOG";

const wchar_t* Text(const wchar_t* text)
{
    return text ? text : L"(null)";
}

long g_initCalls = 0;
long g_basePathCalls = 0;

// The first n calls fail, n from the environment variable.
int FailingFirst(const wchar_t* variable, long& calls)
{
    const long failures = std::wcstol(simlog::Environment(variable).c_str(), nullptr, 10);
    return ++calls <= failures ? 1 : 0;
}

} // namespace

extern "C" {

__declspec(dllexport) int __cdecl TELO_Config(int option, const void* value, int reserved)
{
    if (option == 5 && value)
        simlog::AppendLine(kLogVariable, L"TELO_Config(5, %u, %d) = 0", *static_cast<const BYTE*>(value), reserved);
    else if (option == 1 && value) {
        const int result = FailingFirst(L"LUMORA_TELO_FAIL_BASE_PATH", g_basePathCalls);
        simlog::AppendLine(kLogVariable, L"TELO_Config(1, \"%s\", %d) = %d", static_cast<const wchar_t*>(value),
                           reserved, result);
        return result;
    } else
        simlog::AppendLine(kLogVariable, L"TELO_Config(%d, %p, %d) = 0", option, value, reserved);
    return 0;
}

__declspec(dllexport) int __cdecl TELO_Init(const wchar_t* appKey, const wchar_t* reserved)
{
    int result = FailingFirst(L"LUMORA_TELO_FAIL_INIT", g_initCalls);
#ifdef TELO_SIM_NEEDS_HELPER
    if (!LibraryHelperReady())
        result = 1;
#endif
    simlog::AppendLine(kLogVariable, L"TELO_Init(\"%s\", \"%s\") = %d", Text(appKey), Text(reserved), result);
    return result;
}

__declspec(dllexport) int __cdecl TELO_Log(const wchar_t* name, const wchar_t* value)
{
    simlog::AppendLine(kLogVariable, L"TELO_Log(\"%s\", \"%s\") = 0", Text(name), Text(value));
    return 0;
}

#ifndef TELO_SIM_NO_UUID
__declspec(dllexport) int __cdecl TELO_GetUUID(wchar_t* uuid, int chars)
{
    simlog::AppendLine(kLogVariable, L"TELO_GetUUID(%d) = 0", chars);
    if (uuid && chars > 0)
        lstrcpynW(uuid, L"00000000-0000-0000-0000-000000000000", chars);
    return 0;
}
#endif

__declspec(dllexport) int __cdecl TELO_Uninit(int reserved)
{
    simlog::AppendLine(kLogVariable, L"TELO_Uninit(%d)", reserved);
    return 0;
}

} // extern "C"
