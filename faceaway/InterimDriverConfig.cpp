/*
 * Reads the LumoraInstanceName value from DriverConfig.ini in the program folder, and returns an
 * empty string when the folder is unknown, the key is absent or anything throws.
 */
#include "InterimDriverConfig.h"

#include "common/ProgramFolder.h"

#include <windows.h>

std::wstring GetLumoraInstanceName() noexcept
{
    try {
        const std::wstring folder = GetProgramFolder();
        if (folder.empty())
            return {};
        // At most MAX_PATH characters are read; GetPrivateProfileStringW cuts a longer value off.
        wchar_t value[MAX_PATH] = {};
        ::GetPrivateProfileStringW(L"Lumora", L"LumoraInstanceName", L"", value, MAX_PATH,
                                   (folder + L"DriverConfig.ini").c_str());
        return value;
    } catch (...) {
        return {};
    }
}
