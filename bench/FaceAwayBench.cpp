// Two figures of the face-away lock, measured on a module driven on this
// thread with the face-login simulator as its component and the lock seam
// doing nothing:
//   reaction: the component event whose time crosses the detect time, until
//     the countdown window is visible (floor: showing a plain hidden popup);
//   countdown paint: one countdown tick with its repaint (floor: one BitBlt
//     of the window's size onto it).
// Prints one JSON object.
//
//   bench_faceaway [runs]
#include "bench/BenchFaceLogin.h"
#include "bench/BenchTiming.h"
#include "faceaway/FaceAwayModule.h"
#include "framework/GdiPlus.h"
#include "framework/Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTicksPerRun = 10;
constexpr LONGLONG kDetectMs = 2000;

class NoLockActions : public ILockActions {
public:
    BOOL LockWorkStation() override { return TRUE; }
    BOOLEAN SetSuspendState(PFN_SetSuspendState, BOOLEAN, BOOLEAN, BOOLEAN) override { return TRUE; }
    BOOL TurnMonitorOff() override { return TRUE; }
};

// The plain popup the floor shows: same styles, nothing drawn.
double ShowPlainPopup()
{
    const HWND popup = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"floor", WS_POPUP, 0, 100, 311,
                                         400, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    const double started = NowMs();
    ::ShowWindow(popup, SW_SHOWNORMAL);
    ::UpdateWindow(popup);
    const double elapsed = NowMs() - started;
    ::DestroyWindow(popup);
    return elapsed;
}

double BlitOnce(HWND window)
{
    RECT client = {};
    ::GetClientRect(window, &client);
    const HDC target = ::GetDC(window);
    const HDC memory = ::CreateCompatibleDC(target);
    const fw::UniqueGdiObject bitmap(::CreateCompatibleBitmap(target, client.right, client.bottom));
    const HGDIOBJ previous = ::SelectObject(memory, bitmap.get());
    const double started = NowMs();
    ::BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::GdiFlush();
    const double elapsed = NowMs() - started;
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::ReleaseDC(window, target);
    return elapsed;
}

struct Samples {
    std::vector<double> reaction, reactionFloor, paint, paintFloor;
};

// One module from start to end; false when the countdown did not come up.
bool MeasureOnce(ILockActions& lock, Samples& samples)
{
    auto module = std::make_unique<CFaceAwayModule>(&lock);
    if (!module->InitInstance())
        return false;
    bool shown = false;
    const HWND countDown = module->Countdown().WindowHandle();
    // Every tick measured must leave the countdown on screen.
    const bool longEnough = module->Countdown().Settings().nCountDownTime > kTicksPerRun * 1000;
    if (countDown && module->Session().IsLockAllowed() && longEnough) {
        module->OnFaceMonitored(10000, 0);
        module->OnFaceMonitored(10000 + kDetectMs / 2, 0);
        const double started = NowMs();
        module->OnFaceMonitored(10000 + kDetectMs, 0);
        shown = ::IsWindowVisible(countDown) != FALSE;
        samples.reaction.push_back(NowMs() - started);
        samples.reactionFloor.push_back(ShowPlainPopup());

        for (int i = 0; shown && i < kTicksPerRun; ++i) {
            const double tick = NowMs();
            ::SendMessageW(module->WindowHandle(), WM_TIMER, IDT_TIMER_COUNTDOWN, 0);
            samples.paint.push_back(NowMs() - tick);
            samples.paintFloor.push_back(BlitOnce(countDown));
        }
    }
    ::SendMessageW(module->WindowHandle(), WM_CLOSE, 0, 0);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    module->ReleaseComponent();
    return shown;
}

// Every run against the simulated component; the exit code.
int MeasureAll(int runs)
{
    // The component allows the lock and asks for the detect time; no database files needed.
    const BenchFaceLogin sim("requirefiles=0\ndetect=" + std::to_string(kDetectMs) + "\ncountdown=60000\n");
    if (!sim.IsReady())
        return 4;
    const fw::UniqueHandle camera = BenchFaceLogin::HoldCameraInstanceMutex();

    NoLockActions lock;
    Samples samples;
    for (int i = 0; i < runs; ++i) {
        if (!MeasureOnce(lock, samples))
            return 5;
    }
    std::printf("{");
    PrintList("reaction_ms", samples.reaction, false);
    PrintList("reaction_floor_ms", samples.reactionFloor, false);
    PrintList("paint_ms", samples.paint, false);
    PrintList("paint_floor_ms", samples.paintFloor, true);
    std::printf("}\n");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR gdiplus = 0;
    if (Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr) != Gdiplus::Ok)
        return 3;
    const int result = MeasureAll(runs);
    Gdiplus::GdiplusShutdown(gdiplus);
    ::CoUninitialize();
    return result;
}
