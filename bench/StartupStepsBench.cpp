// How the frame alone's start-up and shut-down split: the host's steps in the
// order the service takes them, timed in a fresh process (a step costs most
// the first time in a process), the frame started without modules. Loading
// the DLLs the service imports happens before wmain and is not among them.
// Prints one JSON object.
//
//   bench_startup_steps
#include "bench/BenchTiming.h"
#include "common/HostTrace.h"
#include "common/Settings.h"
#include "framework/GdiPlus.h"
#include "host/LumoraFrame.h"
#include "host/LumoraServiceApp.h"
#include "mirage/MirageTrace.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Steps = std::vector<std::pair<const char*, double>>;

template <typename F>
void Step(Steps& steps, const char* name, F&& step)
{
    const double started = NowMs();
    step();
    steps.emplace_back(name, NowMs() - started);
}

void PrintSteps(const char* name, const Steps& steps, bool last)
{
    std::printf("\"%s\": [", name);
    for (size_t i = 0; i < steps.size(); ++i)
        std::printf("%s[\"%s\", %.3f]", i ? ", " : "", steps[i].first, steps[i].second);
    std::printf("]%s", last ? "" : ", ");
}

} // namespace

int wmain()
{
    Steps start;
    Steps stop;

    // Static initialisation of the service, before its wWinMain.
    fw::UniqueHandle guard;
    Step(start, "single-instance mutex", [&] { guard.reset(::CreateMutexW(nullptr, FALSE, L"LumoraBenchSteps")); });
    Step(start, "diagnostic switch", [] { ReadHostTraceSwitch(); });
    Step(start, "Mirage log opened", [] { StartMirageLog(); });

    // InitInstance.
    const CLimitSingleInstance instance(L"LumoraBenchStepsInstance");
    CLumoraServiceApp app(instance);
    Step(start, "OLE initialisation", [] { ::OleInitialize(nullptr); });
    Step(start, "first-launch marker", [] { IsFirstLaunch(); });
    Step(start, "administrator check (IsUserAnAdmin)", [] { ::IsUserAnAdmin(); });
    Step(start, "common controls", [] { ::InitCommonControls(); });
    Step(start, "language library", [&] { app.LoadResourceDll(); });
    Step(start, "command line", [&] { ParseCommandLine(&app, ::GetCommandLineW()); });
    Step(start, "COM initialisation", [] { ::CoInitialize(nullptr); });
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR gdiplus = 0;
    Step(start, "GDI+ start-up", [&] { Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr); });
    // Wine sets up its window system for the first window of a process; the
    // floor pays that as well, so it is timed apart from the frame's own.
    Step(start, "first window of the process (a plain one, as the floor makes)", [] {
        ::DestroyWindow(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    });
    CLumoraFrame* frame = nullptr;
    Step(start, "frame window (no modules)", [&] {
        frame = RegisterFrameClass() ? new CLumoraFrame(nullptr) : nullptr;
        if (frame && !frame->Create()) {
            delete frame;
            frame = nullptr;
        }
    });
    if (!frame)
        return 2;

    // ExitInstance, once the frame is closed.
    Step(stop, "frame window destroyed", [&] { frame->DestroyWindow(); });
    Step(stop, "GDI+ shut-down", [&] { Gdiplus::GdiplusShutdown(gdiplus); });
    Step(stop, "COM uninitialisation", [] { ::CoUninitialize(); });
    Step(stop, "language library freed", [&] { app.FreeResourceDll(); });
    Step(stop, "OLE uninitialisation", [] { ::OleUninitialize(); });
    Step(stop, "Mirage log closed", [] { StopMirageLog(); });

    std::printf("{");
    PrintSteps("start", start, false);
    PrintSteps("stop", stop, true);
    std::printf("}\n");
    return 0;
}
