// What scripts/run needs from inside the Windows session to play the story:
//
//   LumoraDemo window CLASS TITLE SECONDS   waits until the top-level window
//                                           is visible, prints "x y width height"
//   LumoraDemo tray dblclick                a double click on the tray icon
//   LumoraDemo tray menu                    a right click on the tray icon; waits
//                                           for the popup menu, prints its rectangle
//   LumoraDemo menu close                   closes the open popup menu
//   LumoraDemo menu keys KEY...             keys to the open popup menu (up, down,
//                                           right, left, enter, escape), one after
//                                           another; prints the rectangle that holds
//                                           the menus then open
//   LumoraDemo close CLASS                  asks the window of CLASS to close and
//                                           waits until it is gone
//   LumoraDemo mirage FOLDER                the virtual camera: see RunMirage
//   LumoraDemo input                        the user touches the mouse: input
//                                           the session counts, moving nothing
//   LumoraDemo screenoff                    turns the monitors off as programs do:
//                                           SC_MONITORPOWER broadcast to every window
//   LumoraDemo backdrop SECONDS             a light wallpaper over the whole screen,
//                                           below every window and never active,
//                                           for that long or until it is closed:
//                                           dimming shows on it
//
// Windows are named by class and title; "-" stands for any. Exit code 0 on
// success, 1 when the window or the event did not come in time, 2 on bad use.
#include "common/DriverConfig.h"
#include "host/ModuleExecutor.h"
#include "mirage/MirageModule.h"
#include "sim/common/CameraAppContract.h"
#include "tests/support/FakeVideoDevice.h"
#include "tests/support/SimulatedMirageDriver.h"
#include "tray/ModuleTray.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMenuClass[] = L"#32768";
// Device paths of video capture devices end with the capture category.
constexpr wchar_t kDemoDevicePath[] =
    L"\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\lumorademo";

const wchar_t* AnyIfDash(const wchar_t* text)
{
    return std::wcscmp(text, L"-") == 0 ? nullptr : text;
}

// Polls cond every 50 ms for up to timeoutMs; these are other processes'
// windows, so there is no event to wait on.
bool PollUntil(const std::function<bool()>& cond, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (cond())
            return true;
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(50);
    }
}

HWND WaitVisible(const wchar_t* className, const wchar_t* title, DWORD timeoutMs)
{
    HWND found = nullptr;
    PollUntil(
        [&] {
            found = ::FindWindowW(className, title);
            return found && ::IsWindowVisible(found);
        },
        timeoutMs);
    if (!found || !::IsWindowVisible(found))
        return nullptr;
    // Just shown, it may still wait for its first paint: have it painted
    // (by its own thread) before a screenshot is taken.
    ::UpdateWindow(found);
    return found;
}

int PrintRect(HWND window)
{
    if (!window)
        return 1;
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
}

// The icon's own window: the hidden tool window without a title that the
// tray module's process created beside its "LMR10_QUICKLAUNCHTRAY" window.
HWND FindIconWindow(HWND tray)
{
    struct Search {
        DWORD pid;
        HWND found;
    } search = {0, nullptr};
    ::GetWindowThreadProcessId(tray, &search.pid);
    ::EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(lParam);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hWnd, &pid);
            wchar_t className[64] = {};
            ::GetClassNameW(hWnd, className, 64);
            if (pid != s.pid || std::wcsncmp(className, L"Afx:", 4) != 0 ||
                !(::GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) || ::GetWindowTextLengthW(hWnd) != 0)
                return TRUE;
            s.found = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A mouse event on the icon as the shell delivers it: the icon's callback
// message to the icon's window, once the icon is there.
int TrayClick(UINT mouseMessage)
{
    HWND icon = nullptr;
    if (!PollUntil(
            [&] {
                const HWND tray = ::FindWindowW(cameraapp::kTrayWindowClass, nullptr);
                return tray && (icon = FindIconWindow(tray)) != nullptr;
            },
            20000)) {
        std::fwprintf(stderr, L"no tray icon window (tray class %ls)\n", cameraapp::kTrayWindowClass);
        return 1;
    }
    ::PostMessageW(icon, NM_SYSTEMTRAY_NOTIFY, kTrayIconId, mouseMessage);
    return 0;
}

int Usage();

// The visible popup menu windows, the one opened last first.
std::vector<HWND> OpenMenus()
{
    std::vector<HWND> menus;
    ::EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            wchar_t className[16] = {};
            ::GetClassNameW(hWnd, className, 16);
            if (std::wcscmp(className, kMenuClass) == 0 && ::IsWindowVisible(hWnd))
                reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&menus));
    return menus;
}

// Keys as a user presses them in the open menu: the menu loop takes them
// from the menu window on top. Each waits until the menus it opens or
// closes have settled.
int MenuKeys(int count, wchar_t** keys)
{
    const struct {
        const wchar_t* name;
        UINT virtualKey;
    } kKeys[] = {{L"up", VK_UP}, {L"down", VK_DOWN}, {L"right", VK_RIGHT}, {L"left", VK_LEFT},
                 {L"enter", VK_RETURN}, {L"escape", VK_ESCAPE}};
    for (int i = 0; i < count; ++i) {
        UINT key = 0;
        for (const auto& k : kKeys) {
            if (std::wcscmp(keys[i], k.name) == 0)
                key = k.virtualKey;
        }
        const std::vector<HWND> menus = OpenMenus();
        if (key == 0 || menus.empty())
            return key == 0 ? Usage() : 1;
        if (key == VK_RETURN)
            ::PostMessageW(menus.front(), WM_CHAR, L'\r', 0);
        else
            ::PostMessageW(menus.front(), WM_KEYDOWN, key, 0);
        const size_t before = menus.size();
        if (key == VK_RIGHT)
            PollUntil([&] { return OpenMenus().size() > before; }, 5000);
        else if (key == VK_LEFT || key == VK_ESCAPE || key == VK_RETURN)
            PollUntil([&] { return OpenMenus().size() < before; }, 5000);
        else
            ::Sleep(100); // a highlight moved: nothing to wait for but its paint
    }
    const std::vector<HWND> open = OpenMenus();
    if (open.empty())
        return 0;
    RECT all = {};
    for (HWND menu : open) {
        ::UpdateWindow(menu);
        RECT rect = {};
        ::GetWindowRect(menu, &rect);
        ::UnionRect(&all, &all, &rect);
    }
    std::printf("%ld %ld %ld %ld\n", all.left, all.top, all.right - all.left, all.bottom - all.top);
    return 0;
}

int CloseWindowOf(const wchar_t* className)
{
    const HWND window = ::FindWindowW(className, nullptr);
    if (!window)
        return 0;
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return PollUntil([&] { return !::IsWindow(window); }, 20000) ? 0 : 1;
}

// Runs the Mirage module with the simulated driver in this process, the way
// the service runs it with the real one: FOLDER is the service's folder, whose
// DriverConfig.ini names the virtual camera and whose camera application the
// module starts. The virtual camera is registered under its friendly name for
// the real device lookup; then the simulated driver reports "in use", as the
// real driver does when another program opens the camera, and this waits
// until the camera application runs.
int RunMirage(const std::wstring& folder)
{
    DriverConfigValues settings = {};
    ReadDriverConfig(DriverConfigPath(folder).c_str(), settings);
    if (::FindWindowW(cameraapp::kDummyWindowClass, nullptr)) {
        std::fwprintf(stderr, L"the camera application runs already; the watcher would not open the camera\n");
        return 1;
    }

    const testsupport::FakeVideoDevice device(settings.szDriverFriendlyName, kDemoDevicePath);
    if (!device.IsReady()) {
        std::fwprintf(stderr, L"could not register the virtual camera \"%ls\"\n", settings.szDriverFriendlyName);
        return 1;
    }
    wchar_t backing[MAX_PATH] = {};
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    ::GetTempFileNameW(temp, L"lmd", 0, backing);
    int result = 1;
    {
        testsupport::SimulatedMirageDriver driver(kDemoDevicePath, backing);
        CModuleExecutor executor;
        executor.Start(new CMirageModule(driver, folder));
        if (!driver.WaitForCalls(testsupport::SimulatedMirageDriver::kSetInUseEvent, 1, 20000)) {
            std::fwprintf(stderr, L"the watcher did not open the virtual camera\n");
        } else {
            std::printf("watching \"%ls\"\n", settings.szDriverFriendlyName);
            std::fflush(stdout);
            driver.Signal(testsupport::SimulatedMirageDriver::kSetInUseEvent);
            if (PollUntil([] { return ::FindWindowW(cameraapp::kDummyWindowClass, nullptr) != nullptr; }, 20000)) {
                std::printf("camera application started\n");
                result = 0;
            } else {
                std::fwprintf(stderr, L"the camera application did not start\n");
            }
        }
    } // the executor stops the module before the driver goes
    ::DeleteFileW(backing);
    return result;
}

int TouchMouse()
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    return ::SendInput(1, &input, sizeof(input)) == 1 ? 0 : 1;
}

LRESULT CALLBACK BackdropProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(hWnd, &paint);
        RECT client;
        ::GetClientRect(hWnd, &client);
        // Bands from sky blue to pale, as a wallpaper might be.
        constexpr int kBands = 32;
        for (int band = 0; band < kBands; ++band) {
            RECT part = client;
            part.top = client.bottom * band / kBands;
            part.bottom = client.bottom * (band + 1) / kBands;
            const int t = 255 * band / (kBands - 1);
            const HBRUSH brush = ::CreateSolidBrush(RGB(90 + t * 150 / 255, 150 + t * 95 / 255, 220 + t * 30 / 255));
            ::FillRect(dc, &part, brush);
            ::DeleteObject(brush);
        }
        ::EndPaint(hWnd, &paint);
        return 0;
    }
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

int ShowBackdrop(DWORD seconds)
{
    WNDCLASSW backdropClass = {};
    backdropClass.lpfnWndProc = BackdropProc;
    backdropClass.hInstance = ::GetModuleHandleW(nullptr);
    backdropClass.lpszClassName = L"LumoraDemoBackdrop";
    if (!::RegisterClassW(&backdropClass))
        return 1;
    const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, backdropClass.lpszClassName, L"", WS_POPUP,
                                          ::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                                          ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                          ::GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr, nullptr,
                                          backdropClass.hInstance, nullptr);
    if (!window)
        return 1;
    ::SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    const ULONGLONG end = ::GetTickCount64() + seconds * 1000ull;
    // Until the time is up or someone closes it ("LumoraDemo close LumoraDemoBackdrop").
    for (ULONGLONG now = ::GetTickCount64(); now < end && ::IsWindow(window); now = ::GetTickCount64()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    if (::IsWindow(window))
        ::DestroyWindow(window);
    return 0;
}

int Usage()
{
    std::fwprintf(stderr, L"usage: LumoraDemo window CLASS TITLE SECONDS | tray dblclick | tray menu | "
                          L"menu close | menu keys KEY... | close CLASS | mirage FOLDER | input | screenoff | "
                          L"backdrop SECONDS\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    const std::wstring what = argc > 2 ? argv[2] : L"";
    if (verb == L"window" && argc == 5) {
        const DWORD seconds = std::wcstoul(argv[4], nullptr, 10);
        return PrintRect(WaitVisible(AnyIfDash(argv[2]), AnyIfDash(argv[3]), seconds * 1000));
    }
    if (verb == L"tray" && what == L"dblclick" && argc == 3)
        return TrayClick(WM_LBUTTONDBLCLK);
    if (verb == L"tray" && what == L"menu" && argc == 3) {
        if (const int failed = TrayClick(WM_RBUTTONUP))
            return failed;
        return PrintRect(WaitVisible(kMenuClass, nullptr, 20000));
    }
    if (verb == L"menu" && what == L"close" && argc == 3) {
        // Wine ends menu tracking on WM_CANCELMODE to the menu window.
        const HWND menu = ::FindWindowW(kMenuClass, nullptr);
        if (menu)
            ::SendMessageW(menu, WM_CANCELMODE, 0, 0);
        return PollUntil([] {
            const HWND open = ::FindWindowW(kMenuClass, nullptr);
            return !open || !::IsWindowVisible(open);
        }, 10000) ? 0 : 1;
    }
    if (verb == L"menu" && what == L"keys" && argc > 3)
        return MenuKeys(argc - 3, argv + 3);
    if (verb == L"close" && argc == 3)
        return CloseWindowOf(argv[2]);
    if (verb == L"input" && argc == 2)
        return TouchMouse();
    if (verb == L"backdrop" && argc == 3)
        return ShowBackdrop(std::wcstoul(argv[2], nullptr, 10));
    if (verb == L"screenoff" && argc == 2)
        return ::PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2) ? 0 : 1;
    if (verb == L"mirage" && argc == 3) {
        std::wstring folder = argv[2];
        if (!folder.empty() && folder.back() != L'\\')
            folder += L'\\';
        return RunMirage(folder);
    }
    return Usage();
}
