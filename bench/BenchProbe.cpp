// The Windows side of the benchmarks: times what only a program in the
// session can see, and prints one JSON object per measurement.
//
//   bench_probe cycle <program> <frame class> [module class ...]
//       start-up: process start until the frame and every module window exist;
//       shut-down: WM_CLOSE to the frame until the process has ended
//   bench_probe objects <frame class>
//       handle count and GDI/USER object counts of the process owning the frame
//   bench_probe close <frame class>
//       WM_CLOSE to the frame, then waits for its process to end
//   bench_probe pipe <rounds>
//       against the camera application serving its pipe: the tray's
//       QueryCurrentStates with both lists, and one raw request and reply,
//       interleaved; every call's time
//   bench_probe reconnects <rounds>
//       against the running service and camera application: what the service
//       holds before and after as many connect-and-show, disconnect-and-hide
//       rounds sent to its tray window as the camera application sends them
//   bench_probe countdowns <program> <frame class> <rounds>
//       starts the service with the face-login simulator scripted to let the
//       face go and come back, the camera application counted as running;
//       what it holds after a few warm-up countdowns and after as many more
//       countdown windows shown and hidden again as rounds
//   bench_probe settings [name=dword ...]
//       removes the service's registry key in both hives, then writes the
//       given machine-wide values
#include "bench/BenchFaceLogin.h"
#include "bench/BenchTiming.h"
#include "common/CameraApp.h"
#include "faceaway/FaceAwayWindow.h"
#include "tests/support/ProcessObjects.h"
#include "tests/support/Registry.h"
#include "tools/ProcessWindow.h"
#include "tray/NamedPipeClient.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

namespace {

// The program started on its own; the process handle has full access.
bool Launch(const wchar_t* program, PROCESS_INFORMATION& info)
{
    std::wstring commandLine = std::wstring(L"\"") + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    return true;
}

// WM_CLOSE to the frame, then the process handle is closed; true when the
// process ended by itself within the bound.
bool CloseAndWait(HWND frame, HANDLE process)
{
    ::PostMessageW(frame, WM_CLOSE, 0, 0);
    const bool ended = ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(process, 1);
    ::CloseHandle(process);
    return ended;
}

HWND WaitForProcessWindow(const wchar_t* windowClass, const PROCESS_INFORMATION& info)
{
    for (const double deadline = NowMs() + 30000; NowMs() < deadline; ::Sleep(10)) {
        if (const HWND window = FindProcessWindow(windowClass, info.dwProcessId))
            return window;
        if (::WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0)
            break;
    }
    return nullptr;
}

int Cycle(const wchar_t* program, const wchar_t* frameClass, const std::vector<const wchar_t*>& modules)
{
    PROCESS_INFORMATION info = {};
    const double started = NowMs();
    if (!Launch(program, info))
        return 2;

    HWND frame = nullptr;
    for (;;) {
        frame = FindProcessWindow(frameClass, info.dwProcessId);
        bool all = frame != nullptr;
        for (const wchar_t* module : modules)
            all = all && FindProcessWindow(module, info.dwProcessId) != nullptr;
        if (all)
            break;
        if (NowMs() - started > 30000 || ::WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) {
            ::TerminateProcess(info.hProcess, 1);
            ::CloseHandle(info.hProcess);
            return 3;
        }
        ::Sleep(1);
    }
    const double startupMs = NowMs() - started;

    ::Sleep(1000); // let start-up work that follows the windows settle
    const double closing = NowMs();
    if (!CloseAndWait(frame, info.hProcess))
        return 4;
    const double shutdownMs = NowMs() - closing;
    std::printf("{\"startup_ms\": %.3f, \"shutdown_ms\": %.3f}\n", startupMs, shutdownMs);
    return 0;
}

int Objects(const wchar_t* frameClass)
{
    const HWND frame = ::FindWindowW(frameClass, nullptr);
    if (!frame)
        return 3;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(frame, &pid);
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return 3;
    const testsupport::ProcessObjects objects = testsupport::MeasureProcess(process, pid);
    ::CloseHandle(process);
    std::printf("{\"handles\": %ld, \"gdi_objects\": %ld, \"windows\": %ld}\n", objects.handles, objects.gdi,
                objects.windows);
    return 0;
}

int Close(const wchar_t* frameClass)
{
    const HWND frame = ::FindWindowW(frameClass, nullptr);
    if (!frame)
        return 3;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(frame, &pid);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    ::PostMessageW(frame, WM_CLOSE, 0, 0);
    const bool ended = process && ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    if (process)
        ::CloseHandle(process);
    return ended ? 0 : 4;
}

// One request and its reply on a pipe handle of its own, as the client frames them.
bool RawExchange(HANDLE pipe)
{
    static const wchar_t request[] = L"CurrentStates";
    wchar_t reply[2048];
    DWORD written = 0;
    DWORD read = 0;
    return ::WriteFile(pipe, request, sizeof(request), &written, nullptr) &&
           (::ReadFile(pipe, reply, sizeof(reply), &read, nullptr) || ::GetLastError() == ERROR_MORE_DATA);
}

int Pipe(int rounds)
{
    const std::wstring name = CameraPipePath();
    const double deadline = NowMs() + 30000;
    while (!::WaitNamedPipeW(name.c_str(), 1000)) {
        if (NowMs() > deadline)
            return 3;
        ::Sleep(100);
    }
    CNamedPipeClient client;
    client.ConnectPipe();
    const HANDLE raw = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!client.IsConnected() || raw == INVALID_HANDLE_VALUE || !::SetNamedPipeHandleState(raw, &mode, nullptr, nullptr))
        return 4;

    std::vector<double> query;
    std::vector<double> exchange;
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
        double started = NowMs();
        client.QueryCurrentStates();
        query.push_back(NowMs() - started);
        ok = client.IsConnected() && client.States().hasDeviceList && client.States().hasResolutionList;
        started = NowMs();
        ok = RawExchange(raw) && ok;
        exchange.push_back(NowMs() - started);
    }
    ::CloseHandle(raw);
    client.DisconnectPipe();
    if (!ok)
        return 5;
    std::printf("{");
    PrintList("query_states_ms", query, false);
    PrintList("raw_exchange_ms", exchange, true);
    std::printf("}\n");
    return 0;
}

void SendTrayValue(HWND tray, ULONG_PTR code, DWORD value)
{
    COPYDATASTRUCT data = {code, sizeof(value), &value};
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(tray, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 10000, &ignored);
}

void PrintObjects(const char* name, const testsupport::ProcessObjects& objects, bool last)
{
    std::printf("\"%s\": {\"handles\": %ld, \"threads\": %ld, \"gdi_objects\": %ld, \"windows\": %ld}%s", name,
                objects.handles, objects.threads, objects.gdi, objects.windows, last ? "" : ", ");
}

bool SameObjects(const testsupport::ProcessObjects& a, const testsupport::ProcessObjects& b)
{
    return a.handles == b.handles && a.threads == b.threads && a.gdi == b.gdi && a.windows == b.windows;
}

// Measures until two readings a second apart agree: the tray works through
// what was posted to it at its own pace.
testsupport::ProcessObjects SettledObjects(HANDLE process, DWORD pid)
{
    testsupport::ProcessObjects previous = testsupport::MeasureProcess(process, pid);
    for (int i = 0; i < 30; ++i) {
        ::Sleep(1000);
        const testsupport::ProcessObjects now = testsupport::MeasureProcess(process, pid);
        if (SameObjects(now, previous))
            return now;
        previous = now;
    }
    return previous;
}

int Reconnects(int rounds)
{
    HWND tray = nullptr;
    for (double deadline = NowMs() + 30000; !(tray = ::FindWindowW(kTrayWndClass, nullptr)); ::Sleep(100)) {
        if (NowMs() > deadline)
            return 3;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(tray, &pid);
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return 4;
    const testsupport::ProcessObjects before = SettledObjects(process, pid);
    for (int i = 0; i < rounds; ++i) {
        SendTrayValue(tray, COPYDATA_TRAY_DISCONNECT_PIPE, 1);
        SendTrayValue(tray, COPYDATA_TRAY_CONNECT_PIPE, 1);
    }
    const testsupport::ProcessObjects after = SettledObjects(process, pid);
    ::CloseHandle(process);
    std::printf("{");
    PrintObjects("before", before, false);
    PrintObjects("after", after, true);
    std::printf("}\n");
    return 0;
}

// Each countdown round of the simulator (a tick every 10 ms, time stamps one
// second apart): a face, then three ticks without one, by which the absence
// reaches the detect time and the countdown shows; then the face back for 200
// ticks, which outlasts the one-second wait before the countdown hides and
// leaves it hidden a while.
constexpr int kFaceBackTicks = 200;
constexpr LONGLONG kCountdownDetectMs = 2000;
constexpr int kWarmUpCountdowns = 3;

class CountdownWatch {
public:
    explicit CountdownWatch(const PROCESS_INFORMATION& info) : m_info(info) {}

    bool Visible() const
    {
        const HWND window = FindProcessWindow(kFaceAwayWindowClass, m_info.dwProcessId);
        return window && ::IsWindowVisible(window);
    }

    // Waits for the countdown to become visible and hidden again.
    bool NextRound()
    {
        if (!WaitUntil(true) || !WaitUntil(false))
            return false;
        ++m_rounds;
        return true;
    }

    // What the service holds while the countdown is hidden: two readings
    // apart agree and the countdown stayed hidden meanwhile; else the next
    // round is tried.
    bool MeasureHidden(testsupport::ProcessObjects& objects)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            ::Sleep(200);
            const testsupport::ProcessObjects first = testsupport::MeasureProcess(m_info.hProcess, m_info.dwProcessId);
            ::Sleep(200);
            objects = testsupport::MeasureProcess(m_info.hProcess, m_info.dwProcessId);
            if (SameObjects(first, objects) && !Visible())
                return true;
            if (!NextRound())
                return false;
        }
        return false;
    }

    int Rounds() const { return m_rounds; }

private:
    bool WaitUntil(bool visible) const
    {
        for (const double deadline = NowMs() + 30000; NowMs() < deadline; ::Sleep(5)) {
            if (Visible() == visible)
                return true;
            if (::WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0)
                break;
        }
        return false;
    }

    const PROCESS_INFORMATION& m_info;
    int m_rounds = 0;
};

int Countdowns(const wchar_t* program, const wchar_t* frameClass, int rounds)
{
    std::string timeline = "F---";
    timeline.append(kFaceBackTicks, 'F');
    const BenchFaceLogin sim("requirefiles=0\ndetect=" + std::to_string(kCountdownDetectMs) +
                             "\ntick=10\nstep=1000\nloop=1\ntimeline=" + timeline + "\n");
    if (!sim.IsReady())
        return 3;
    const fw::UniqueHandle camera = BenchFaceLogin::HoldCameraInstanceMutex();

    PROCESS_INFORMATION info = {};
    if (!Launch(program, info))
        return 2;
    const HWND frame = WaitForProcessWindow(frameClass, info);
    if (!frame) {
        ::TerminateProcess(info.hProcess, 1);
        ::CloseHandle(info.hProcess);
        return 4;
    }
    CountdownWatch watch(info);
    testsupport::ProcessObjects before;
    testsupport::ProcessObjects after;
    bool measured = true;
    // The first countdowns create what is kept for the rest of the run.
    for (int i = 0; measured && i < kWarmUpCountdowns; ++i)
        measured = watch.NextRound();
    measured = measured && watch.MeasureHidden(before);
    const int first = watch.Rounds();
    while (measured && watch.Rounds() - first < rounds)
        measured = watch.NextRound();
    measured = measured && watch.MeasureHidden(after);
    const int counted = watch.Rounds() - first;
    if (!CloseAndWait(frame, info.hProcess) || !measured)
        return 5;
    std::printf("{\"countdowns\": %d, ", counted);
    PrintObjects("before", before, false);
    PrintObjects("after", after, true);
    std::printf("}\n");
    return 0;
}

// Each value "name=number"; false on anything else.
bool WriteSettings(int count, wchar_t** values)
{
    testsupport::ResetLumoraRegistry();
    for (int i = 0; i < count; ++i) {
        const wchar_t* const equals = std::wcschr(values[i], L'=');
        if (!equals || equals == values[i])
            return false;
        wchar_t* end = nullptr;
        const unsigned long value = std::wcstoul(equals + 1, &end, 10);
        if (end == equals + 1 || *end)
            return false;
        const std::wstring name(values[i], static_cast<size_t>(equals - values[i]));
        testsupport::SetLumoraDword(HKEY_LOCAL_MACHINE, name.c_str(), static_cast<DWORD>(value));
    }
    return true;
}

int Settings(int count, wchar_t** values)
{
    try {
        return WriteSettings(count, values) ? 0 : 1;
    } catch (const std::exception&) {
        return 2;
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 4 && std::wcscmp(argv[1], L"cycle") == 0)
        return Cycle(argv[2], argv[3], std::vector<const wchar_t*>(argv + 4, argv + argc));
    if (argc >= 3 && std::wcscmp(argv[1], L"objects") == 0)
        return Objects(argv[2]);
    if (argc >= 3 && std::wcscmp(argv[1], L"close") == 0)
        return Close(argv[2]);
    if (argc >= 3 && std::wcscmp(argv[1], L"pipe") == 0)
        return Pipe(std::max(1, static_cast<int>(std::wcstol(argv[2], nullptr, 10))));
    if (argc >= 3 && std::wcscmp(argv[1], L"reconnects") == 0)
        return Reconnects(std::max(1, static_cast<int>(std::wcstol(argv[2], nullptr, 10))));
    if (argc >= 5 && std::wcscmp(argv[1], L"countdowns") == 0)
        return Countdowns(argv[2], argv[3], std::max(1, static_cast<int>(std::wcstol(argv[4], nullptr, 10))));
    if (argc >= 2 && std::wcscmp(argv[1], L"settings") == 0)
        return Settings(argc - 2, argv + 2);
    return 1;
}
