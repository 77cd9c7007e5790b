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
#include "bench/BenchTiming.h"
#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "faceaway/FaceAwayModule.h"
#include "faceaway/GdiPlus.h"
#include "framework/Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length < MAX_PATH ? length : 0);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// DllRegisterServer or DllUnregisterServer of the simulator beside this program.
bool CallComponentExport(const char* name)
{
    const fw::UniqueModule sim(::LoadLibraryW((ProgramFolder() + L"FaceLoginSim.dll").c_str()));
    if (!sim)
        return false;
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(sim.get(), name)));
    return entry && SUCCEEDED(entry());
}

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
    g_bHintFrameEnabled = FALSE;
    auto module = std::make_unique<CFaceAwayModule>(&lock);
    if (!module->InitInstance())
        return false;
    bool shown = false;
    const HWND countDown = module->m_wndFaceAway.GetSafeHwnd();
    // Every tick measured must leave the countdown on screen.
    const bool longEnough = module->m_nCountDownTime > kTicksPerRun * 1000;
    if (countDown && module->m_bFaceAwayEnable && longEnough) {
        module->OnFaceMonitored(10000, 0);
        module->OnFaceMonitored(10000 + kDetectMs / 2, 0);
        const double started = NowMs();
        module->OnFaceMonitored(10000 + kDetectMs, 0);
        shown = ::IsWindowVisible(countDown) != FALSE;
        samples.reaction.push_back(NowMs() - started);
        samples.reactionFloor.push_back(ShowPlainPopup());

        for (int i = 0; shown && i < kTicksPerRun; ++i) {
            const double tick = NowMs();
            ::SendMessageW(module->m_hWnd, WM_TIMER, IDT_TIMER_COUNTDOWN, 0);
            samples.paint.push_back(NowMs() - tick);
            samples.paintFloor.push_back(BlitOnce(countDown));
        }
    }
    ::SendMessageW(module->m_hWnd, WM_CLOSE, 0, 0);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    module->ReleaseComponent();
    return shown;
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
    if (!CallComponentExport("DllRegisterServer"))
        return 4;

    // The component allows the lock and asks for the detect time; no database files needed.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring script = std::wstring(temp) + L"lumora-bench-faceaway.txt";
    std::ofstream(script.c_str()) << "requirefiles=0\ndetect=" << kDetectMs << "\ncountdown=60000\n";
    ::SetEnvironmentVariableW(L"LUMORA_FACELOGIN_SCRIPT", script.c_str());

    std::wstring instance = GetLumoraInstanceName();
    if (instance.empty())
        instance = kCameraDefaultInstanceName;
    const fw::UniqueHandle camera(::CreateMutexW(nullptr, FALSE, (kCameraInstanceMutexPrefix + instance).c_str()));

    NoLockActions lock;
    Samples samples;
    int result = 0;
    for (int i = 0; i < runs && result == 0; ++i) {
        if (!MeasureOnce(lock, samples))
            result = 5;
    }
    if (result == 0) {
        std::printf("{");
        PrintList("reaction_ms", samples.reaction, false);
        PrintList("reaction_floor_ms", samples.reactionFloor, false);
        PrintList("paint_ms", samples.paint, false);
        PrintList("paint_floor_ms", samples.paintFloor, true);
        std::printf("}\n");
    }
    ::DeleteFileW(script.c_str());
    // The service measured later in the same session must not find the simulator.
    CallComponentExport("DllUnregisterServer");
    Gdiplus::GdiplusShutdown(gdiplus);
    ::CoUninitialize();
    return result;
}
