// Times stopping the Mirage module the way the host does (Abort, join, delete)
// while both driver threads wait on a watched virtual camera, against the same
// stop of a module that watches nothing (the camera application runs, so no
// thread was started). The driver is the simulated one, the capture device a
// registered fake; the device lookup is real. Prints one JSON object.
//
//   bench_mirage_stop [runs]
#include "bench/BenchTiming.h"
#include "host/ModuleExecutor.h"
#include "mirage/MirageModule.h"
#include "mirage/MirageTrace.h"
#include "tests/support/FakeVideoDevice.h"
#include "tests/support/SimulatedMirageDriver.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kFriendlyName[] = L"Lumora Bench Virtual Camera";
constexpr wchar_t kDevicePath[] = L"\\\\?\\root#image#0000#lumorabench";
constexpr wchar_t kInstanceName[] = L"LumoraMirageBench_SingleInstance";
constexpr DWORD kInUse = testsupport::SimulatedMirageDriver::kSetInUseEvent;

bool WaitForModuleWindow()
{
    for (int i = 0; i < 10000; ++i) {
        const HWND hWnd = ::FindWindowW(kMirageWindowClass, nullptr);
        DWORD pid = 0;
        if (hWnd && ::GetWindowThreadProcessId(hWnd, &pid) && pid == ::GetCurrentProcessId())
            return true;
        ::Sleep(1);
    }
    return false;
}

// One start and stop; the stop's duration in ms, or a negative value when the module did not start.
double StopOnce(testsupport::SimulatedMirageDriver& driver, const std::wstring& folder, bool watching)
{
    const auto callsBefore = [&driver] {
        const auto state = driver.Snapshot();
        const auto found = state.calls.find(kInUse);
        return found == state.calls.end() ? 0 : found->second;
    };
    const int armed = callsBefore();
    auto executor = std::make_unique<CModuleExecutor>();
    executor->Start(new CMirageModule(driver, folder));
    if (!WaitForModuleWindow() || (watching && !driver.WaitForCalls(kInUse, armed + 1)))
        return -1;
    ::Sleep(100); // both threads reach their waits

    const double started = NowMs();
    executor.reset();
    return NowMs() - started;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
    // The log is not what is measured.
    g_bMirageDumpMsg = false;
    g_bMirageDumpLogToFile = false;

    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"lumora-bench-mirage\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring config = folder + L"DriverConfig.ini";
    if (!::WritePrivateProfileStringW(L"Lumora", L"DriverFriendlyName", kFriendlyName, config.c_str()) ||
        !::WritePrivateProfileStringW(L"Lumora", L"LumoraInstanceName", kInstanceName, config.c_str()))
        return 2;

    const testsupport::FakeVideoDevice device(kFriendlyName, kDevicePath);
    if (!device.IsReady())
        return 3;
    testsupport::SimulatedMirageDriver driver(kDevicePath, folder + L"simulated-device");

    std::vector<double> watching, idle;
    for (int i = 0; i < runs; ++i) {
        watching.push_back(StopOnce(driver, folder, true));
        {
            const fw::UniqueHandle appMutex(
                ::CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + kInstanceName).c_str()));
            idle.push_back(StopOnce(driver, folder, false));
        }
        if (watching.back() < 0 || idle.back() < 0)
            return 4;
    }
    std::printf("{");
    PrintList("stop_watching_ms", watching, false);
    PrintList("stop_not_watching_ms", idle, true);
    std::printf("}\n");
    return 0;
}
