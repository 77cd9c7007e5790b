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
#include "bench/BenchTiming.h"
#include "common/CameraApp.h"
#include "tests/support/ProcessObjects.h"
#include "tools/ProcessWindow.h"
#include "tray/NamedPipeClient.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int Cycle(const wchar_t* program, const wchar_t* frameClass, const std::vector<const wchar_t*>& modules)
{
    std::wstring commandLine = std::wstring(L"\"") + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    const double started = NowMs();
    if (!::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 2;
    ::CloseHandle(info.hThread);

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
    ::PostMessageW(frame, WM_CLOSE, 0, 0);
    const bool ended = ::WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
    const double shutdownMs = NowMs() - closing;
    if (!ended)
        ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hProcess);
    if (!ended)
        return 4;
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
    if (!client.m_bConnected || raw == INVALID_HANDLE_VALUE || !::SetNamedPipeHandleState(raw, &mode, nullptr, nullptr))
        return 4;

    std::vector<double> query;
    std::vector<double> exchange;
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
        double started = NowMs();
        client.QueryCurrentStates();
        query.push_back(NowMs() - started);
        ok = client.m_bConnected && client.m_bHasDeviceList && client.m_bHasResolutionList;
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

// Measures until two readings a second apart agree: the tray works through
// what was posted to it at its own pace.
testsupport::ProcessObjects SettledObjects(HANDLE process, DWORD pid)
{
    testsupport::ProcessObjects previous = testsupport::MeasureProcess(process, pid);
    for (int i = 0; i < 30; ++i) {
        ::Sleep(1000);
        const testsupport::ProcessObjects now = testsupport::MeasureProcess(process, pid);
        if (now.handles == previous.handles && now.threads == previous.threads && now.gdi == previous.gdi &&
            now.windows == previous.windows)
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
    return 1;
}
