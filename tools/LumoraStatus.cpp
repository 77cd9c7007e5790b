// Tells what of the Lumora Service runs in this session: the frame window and
// the window of each module that is up; then the settings as the service
// reads them, each with where it comes from (machine policy, user policy,
// user preference, machine preference, default), and each preference a
// policy overrides. Support staff run it as
//   LumoraStatus            report and exit (1 when the service is not running)
//   LumoraStatus /wait N    wait up to N seconds for the frame first
//   LumoraStatus /close     ask the service to end, as closing its frame does
#include "ProcessWindow.h"
#include "common/Settings.h"
#include "module/ModuleTable.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

HWND FindFrame(DWORD waitSeconds)
{
    const ULONGLONG deadline = ::GetTickCount64() + waitSeconds * 1000ull;
    for (;;) {
        if (const HWND frame = ::FindWindowW(L"LMR10_LumoraService", L"LumoraService Window"))
            return frame;
        if (::GetTickCount64() >= deadline)
            return nullptr;
        ::Sleep(100);
    }
}

int Close(HWND frame)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(frame, &pid);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 30000, &ignored);
    const bool ended = process && ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    if (process)
        ::CloseHandle(process);
    std::wprintf(ended ? L"Lumora Service ended.\n" : L"Lumora Service did not end within 30 s.\n");
    return ended ? 0 : 1;
}

const wchar_t* HiveOf(SettingOrigin origin)
{
    return origin == SettingOrigin::UserPreference || origin == SettingOrigin::UserPolicy ? L"HKCU" : L"HKLM";
}

// Read through the service's own reader, so that what is shown is what it sees.
void PrintSettings()
{
    const CSettingsReader& reader = SettingsReader();
    std::wprintf(L"Settings (value, where it comes from):\n");
    for (const SettingDesc* setting : kSettingTable) {
        if (setting->kind != SettingKind::Number && setting->kind != SettingKind::Switch)
            continue;
        DWORD value = 0;
        const SettingOrigin origin = reader.Lookup(*setting, value);
        // FaceAway\DumpMsg and Mirage\DumpMsg by their subkey below the product key.
        std::wstring name = setting->name;
        const size_t productKey = std::wcslen(kLumoraRegPath);
        if (setting->subkey[productKey] == L'\\')
            name = std::wstring(setting->subkey + productKey + 1) + L"\\" + name;
        std::wprintf(L"  %-32ls %10lu  %ls\n", name.c_str(), static_cast<unsigned long>(value),
                     SettingOriginName(origin));
    }
    for (const SettingDesc* setting : kSettingTable) {
        DWORD value = 0;
        const SettingOrigin origin = reader.Lookup(*setting, value);
        DWORD preference = 0;
        const SettingOrigin overridden = reader.LookupPreference(*setting, preference);
        if (!IsPolicyOrigin(origin) || overridden == SettingOrigin::Default)
            continue;
        std::wprintf(L"  overridden: %ls\\%ls %ls = %lu (%ls), the %ls says %lu\n", HiveOf(overridden),
                     setting->subkey, setting->name, static_cast<unsigned long>(preference),
                     SettingOriginName(overridden), SettingOriginName(origin), static_cast<unsigned long>(value));
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD waitSeconds = 0;
    bool close = false;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/wait") == 0 && i + 1 < argc)
            waitSeconds = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        else if (_wcsicmp(argv[i], L"/close") == 0)
            close = true;
    }

    const HWND frame = FindFrame(waitSeconds);
    if (!frame && close) {
        std::wprintf(L"Lumora Service is not running in this session.\n");
        return 1;
    }
    if (close)
        return Close(frame);
    if (!frame) {
        std::wprintf(L"Lumora Service is not running in this session.\n");
        PrintSettings();
        return 1;
    }

    DWORD pid = 0;
    ::GetWindowThreadProcessId(frame, &pid);
    std::wprintf(L"Lumora Service is running (process %lu).\n", pid);
    std::wprintf(L"  frame window \"LumoraService Window\" of class \"LMR10_LumoraService\"\n");
    for (const ModuleDescription* module : kServiceModules) {
        const bool up = FindProcessWindow(module->windowClass, pid) != nullptr;
        std::wprintf(L"  %-32ls %ls\n", module->displayName, up ? L"up" : L"not running");
    }
    PrintSettings();
    return 0;
}
