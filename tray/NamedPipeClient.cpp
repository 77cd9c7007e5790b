#include "NamedPipeClient.h"

#include "common/CameraApp.h"
#include "common/HostTrace.h"
#include "framework/Resources.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace {

constexpr size_t kRequestChars = 4096;
constexpr DWORD kReplyBytes = 4096;
constexpr DWORD kBusyWaitMs = 2000;
// WaitNamedPipeW cannot handle sent messages: it waits in slices this long.
constexpr DWORD kBusyWaitSliceMs = 50;
constexpr UINT IDS_RESOLUTION_TAG = 261;

// The server must not act as the service: it may identify the caller but not
// impersonate it. Overlapped, so that a wait for a server that never answers
// can be abandoned; each exchange still waits for its end.
constexpr DWORD kPipeOpenFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | FILE_FLAG_OVERLAPPED;

HANDLE OpenPipe(const std::wstring& name)
{
    return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kPipeOpenFlags,
                         nullptr);
}

// How many pipe calls this thread is waiting in; it handles sent messages there.
thread_local int t_nWaiting = 0;

class WaitingScope {
public:
    WaitingScope() { ++t_nWaiting; }
    ~WaitingScope() { --t_nWaiting; }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;
};

// Handles what other threads and programs have sent to this thread's
// windows; posted messages stay queued.
void HandleSentMessages()
{
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// WaitForMultipleObjects without a time-out, except that messages sent to
// this thread's windows are handled meanwhile: the camera application sends
// WM_COPYDATA to the tray window while its pipe server waits for the tray.
DWORD WaitHandlingSentMessages(DWORD count, const HANDLE* handles)
{
    for (;;) {
        const DWORD result =
            ::MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + count)
            return result;
        HandleSentMessages();
    }
}

// WaitNamedPipeW for at most timeoutMs in all, handling sent messages
// between its slices.
bool WaitForFreeInstance(const std::wstring& name, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return false;
        // Never 0: that would ask for the pipe's default wait.
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kBusyWaitSliceMs));
        if (::WaitNamedPipeW(name.c_str(), slice))
            return true;
        if (::GetLastError() != ERROR_SEM_TIMEOUT)
            return false;
        HandleSentMessages();
    }
}

// Waits for one read or write on the pipe that ReadFile or WriteFile began
// (started: its result): 0 or the error it ended with, ERROR_MORE_DATA for a
// message longer than the buffer; ERROR_OPERATION_ABORTED once abandon is set.
DWORD Complete(HANDLE pipe, OVERLAPPED& ov, BOOL started, HANDLE abandon, DWORD& bytes)
{
    bytes = 0;
    if (!started) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
            return error;
        const HANDLE waits[] = {ov.hEvent, abandon};
        if (error == ERROR_IO_PENDING && WaitHandlingSentMessages(abandon ? 2 : 1, waits) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &ov);
            ::GetOverlappedResult(pipe, &ov, &bytes, TRUE);
            return ERROR_OPERATION_ABORTED;
        }
    }
    return ::GetOverlappedResult(pipe, &ov, &bytes, FALSE) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD Read(HANDLE pipe, void* buffer, DWORD size, HANDLE event, HANDLE abandon, DWORD& bytes)
{
    OVERLAPPED ov = {};
    ov.hEvent = event;
    return Complete(pipe, ov, ::ReadFile(pipe, buffer, size, nullptr, &ov), abandon, bytes);
}

bool IsSet(HANDLE event)
{
    return event && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

bool IsServerGone(DWORD error)
{
    return error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// Reads a decimal number the way "%d" does: leading blanks, an optional sign,
// at least one digit. Leaves value alone and returns false when there is none.
bool ScanInt(const wchar_t*& cursor, int& value)
{
    wchar_t* end = nullptr;
    const long number = std::wcstol(cursor, &end, 10);
    if (end == cursor)
        return false;
    value = static_cast<int>(number);
    cursor = end;
    return true;
}

bool ScanLiteral(const wchar_t*& cursor, wchar_t expected)
{
    if (*cursor != expected)
        return false;
    ++cursor;
    return true;
}

// "%d,%d,%d" into the three values, as far as the text allows.
void ScanTriple(const std::wstring& text, int& first, int& second, int& third)
{
    const wchar_t* cursor = text.c_str();
    if (ScanInt(cursor, first) && ScanLiteral(cursor, L',') && ScanInt(cursor, second) && ScanLiteral(cursor, L','))
        ScanInt(cursor, third);
}

// Every piece that ends at a ";" goes to onPiece; the text after the last ";"
// (the whole reply when there is none) is read as the current index.
template <typename OnPiece>
void ScanList(const std::wstring& reply, int& nCurrent, OnPiece onPiece)
{
    size_t start = 0;
    for (size_t separator = reply.find(L';'); separator != std::wstring::npos;
         separator = reply.find(L';', start)) {
        onPiece(reply.substr(start, separator - start));
        start = separator + 1;
    }
    const wchar_t* tail = reply.c_str() + start;
    ScanInt(tail, nCurrent);
}

} // namespace

const std::wstring CNamedPipeClient::s_strPipeName = CameraPipePath();
fw::UniqueHandle CNamedPipeClient::s_hPipe;
fw::CriticalSection CNamedPipeClient::s_csPipe;

CNamedPipeClient::CNamedPipeClient() : m_hAbandon(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_strResolutionTag = fw::LoadResString(IDS_RESOLUTION_TAG);
}

void CNamedPipeClient::ResetStates()
{
    m_states = CameraAppStates();
}

void CNamedPipeClient::ClosePipe()
{
    fw::CsLock lock(s_csPipe);
    s_hPipe.reset();
}

bool CNamedPipeClient::IsWaiting()
{
    return t_nWaiting > 0;
}

bool CNamedPipeClient::RefusedWhileWaiting(const char* operation)
{
    if (!IsWaiting())
        return false;
    HostTrace(L"[LMRTray] %S Refused: a pipe call of this thread is still waiting.\n", operation);
    return true;
}

void CNamedPipeClient::ConnectPipe()
{
    if (RefusedWhileWaiting("CNamedPipeClient::ConnectPipe"))
        return;
    ClosePipe();
    bool squatted = false;
    {
        fw::CsLock lock(s_csPipe);
        const WaitingScope waiting;
        m_bConnected = Connect();
        if (m_bConnected && !IsServedByCameraApp()) {
            s_hPipe.reset();
            m_bConnected = FALSE;
            squatted = true;
        }
    }
    // Whatever the application reported, another program serves its pipe now.
    if (squatted)
        ResetStates();
}

void CNamedPipeClient::DisconnectPipe()
{
    if (RefusedWhileWaiting("CNamedPipeClient::DisconnectPipe"))
        return;
    ClosePipe();
    m_bConnected = FALSE;
    ResetStates();
}

bool CNamedPipeClient::Connect()
{
    s_hPipe.reset(OpenPipe(s_strPipeName));
    while (!s_hPipe) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_PIPE_BUSY) {
            HostTrace(L"[LMRTray] %S Could not open pipe. GLE=0x%x\n", "CNamedPipeClient::Connect", error);
            return false;
        }
        if (!WaitForFreeInstance(s_strPipeName, kBusyWaitMs)) {
            HostTrace(L"[LMRTray] %S Could not open pipe: %d second wait timed out.\n", "CNamedPipeClient::Connect",
                      static_cast<int>(kBusyWaitMs / 1000));
            return false;
        }
        s_hPipe.reset(OpenPipe(s_strPipeName));
    }

    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(s_hPipe.get(), &mode, nullptr, nullptr)) {
        HostTrace(L"[LMRTray] %S SetNamedPipeHandleState failed. GLE=0x%x\n", "CNamedPipeClient::Connect",
                  ::GetLastError());
        s_hPipe.reset();
        return false;
    }
    return true;
}

bool CNamedPipeClient::IsServedByCameraApp()
{
    ULONG pid = 0;
    std::wstring image;
    if (::GetNamedPipeServerProcessId(s_hPipe.get(), &pid)) {
        const fw::UniqueHandle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        // The handle is the server's only if the server still runs once it is
        // held: an ended server's id may have gone to another process. The
        // pipe keeps the id of an ended server, so it must also still have
        // its server end.
        ULONG again = 0;
        DWORD available = 0;
        if (server && ::GetNamedPipeServerProcessId(s_hPipe.get(), &again) && again == pid &&
            ::PeekNamedPipe(s_hPipe.get(), nullptr, 0, nullptr, &available, nullptr) &&
            IsCameraAppProcess(server.get(), image))
            return true;
    }
    HostTrace(L"[LMRTray] %S Pipe server is not the camera application. PID=%lu Image=\"%s\"\n",
              "CNamedPipeClient::ConnectPipe", pid, image.c_str());
    return false;
}

DWORD CNamedPipeClient::SendRequest(const std::wstring& request, std::wstring& reply, HANDLE abandon)
{
    if (!s_hPipe)
        return ERROR_PIPE_NOT_CONNECTED;
    const HANDLE pipe = s_hPipe.get();

    const std::wstring sent = request.substr(0, kRequestChars - 1);
    const DWORD toWrite = static_cast<DWORD>((sent.size() + 1) * sizeof(wchar_t));
    const fw::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD written = 0;
    DWORD error = ERROR_OPERATION_ABORTED;
    if (!event) {
        error = ::GetLastError();
    } else if (!IsSet(abandon)) {
        OVERLAPPED ov = {};
        ov.hEvent = event.get();
        error = Complete(pipe, ov, ::WriteFile(pipe, sent.c_str(), toWrite, nullptr, &ov), abandon, written);
    }
    if (error != ERROR_SUCCESS || written != toWrite) {
        // A short write without an error code must not pass for success.
        if (error == ERROR_SUCCESS)
            error = ERROR_WRITE_FAULT;
        HostTrace(L"[LMRTray] %S WriteFile failed w/err 0x%x\n", "CNamedPipeClient::SendRequest", error);
        return error;
    }

    wchar_t buffer[kReplyBytes / sizeof(wchar_t)];
    DWORD read = 0;
    error = Read(pipe, buffer, kReplyBytes, event.get(), abandon, read);
    if (error == ERROR_MORE_DATA) {
        // Only the first 4096 bytes count, but the rest of the message must
        // go, or the next exchange would read it as its reply.
        wchar_t rest[kReplyBytes / sizeof(wchar_t)];
        DWORD ignored = 0;
        while (Read(pipe, rest, kReplyBytes, event.get(), abandon, ignored) == ERROR_MORE_DATA) {
        }
    } else if (error != ERROR_SUCCESS) {
        HostTrace(L"[LMRTray] %S ReadFile failed w/err 0x%x\n", "CNamedPipeClient::SendRequest", error);
        return error;
    }

    const size_t chars = read / sizeof(wchar_t);
    const std::wstring text(buffer, std::find(buffer, buffer + chars, L'\0'));
    HostTrace(L"[LMRTray] %S Receives %ld bytes; Message: \"%s\"\n", "CNamedPipeClient::SendRequest",
              static_cast<long>(read), text.c_str());
    reply = text;
    return ERROR_SUCCESS;
}

DWORD CNamedPipeClient::Exchange(const std::wstring& request, std::wstring& reply, bool checked)
{
    if (RefusedWhileWaiting("CNamedPipeClient::Exchange"))
        return ERROR_BUSY;
    DWORD error = ERROR_SUCCESS;
    {
        fw::CsLock lock(s_csPipe);
        const WaitingScope waiting;
        error = SendRequest(request, reply, m_hAbandon.get());
    }
    if (checked && IsServerGone(error))
        DisconnectPipe();
    return error;
}

void CNamedPipeClient::QueryCurrentStates()
{
    if (!m_bConnected)
        return;
    std::wstring reply;
    if (Exchange(kPipeCurrentStates, reply, true) != ERROR_SUCCESS || IsNoMappingReply(reply))
        return;
    ParseCurrentStates(reply);
}

void CNamedPipeClient::ParseCurrentStates(const std::wstring& reply)
{
    ReadStates(reply);

    std::wstring list;
    if (m_states.hasDeviceList && Exchange(kPipeGetDeviceInfo, list, true) == ERROR_SUCCESS)
        ReadDeviceList(list);
    // Read only now: a server found gone above has reset this flag.
    if (m_states.hasResolutionList && Exchange(kPipeGetResolutionInfo, list, true) == ERROR_SUCCESS)
        ReadResolutionList(list);
}

bool CNamedPipeClient::IsNoMappingReply(const std::wstring& reply)
{
    return ::_wcsicmp(reply.c_str(), kPipeNoMappingReply) == 0;
}

void CNamedPipeClient::ReadStates(const std::wstring& reply)
{
    CameraAppStates& s = m_states;
    int* const fields[] = {&s.modeSwitchEnabled, &s.imModeEnabled, &s.exitEnabled,
                           &s.displayMode,       &s.hasDeviceList, &s.hasResolutionList,
                           &s.deviceSelected,    &s.spare,         &s.imPreferred};
    const wchar_t* cursor = reply.c_str();
    for (size_t i = 0; i < std::size(fields); ++i) {
        if ((i > 0 && !ScanLiteral(cursor, L';')) || !ScanInt(cursor, *fields[i]))
            return;
    }
}

void CNamedPipeClient::ReadDeviceList(const std::wstring& reply)
{
    m_states.devices.clear();
    ScanList(reply, m_states.curDevice, [this](const std::wstring& name) { m_states.devices.push_back(name); });
}

void CNamedPipeClient::ReadResolutionList(const std::wstring& reply)
{
    m_states.resolutions.clear();
    int width = 0;
    int height = 0;
    int flag = 0;
    ScanList(reply, m_states.curResolution, [&](const std::wstring& entry) {
        ScanTriple(entry, width, height, flag);
        std::wstring label = std::to_wstring(width) + L"x" + std::to_wstring(height);
        if (flag)
            label += L" " + m_strResolutionTag;
        m_states.resolutions.push_back(label);
    });
}

void CNamedPipeClient::AbandonExchanges()
{
    if (m_hAbandon)
        ::SetEvent(m_hAbandon.get());
}

void CNamedPipeClient::SendChange(const wchar_t* command, int nValue)
{
    std::wstring ignored;
    Exchange(command + (L";" + std::to_wstring(nValue)), ignored, true);
}

void CNamedPipeClient::ChangeDisplayMode(int nMode)
{
    if (m_bConnected)
        SendChange(kPipeChangeDisplayMode, nMode);
}

void CNamedPipeClient::ChangeDevice(int nIndex)
{
    if (m_bConnected && !(nIndex == m_states.curDevice && m_states.deviceSelected))
        SendChange(kPipeChangeDevice, nIndex);
}

void CNamedPipeClient::ChangeResolution(int nIndex)
{
    if (m_bConnected && nIndex != m_states.curResolution)
        SendChange(kPipeChangeResolution, nIndex);
}

void CNamedPipeClient::RequestExit()
{
    std::wstring ignored;
    if (m_bConnected)
        Exchange(kPipeExit, ignored, false);
}

void CNamedPipeClient::CheckLaunchTrayAtStartup()
{
    std::wstring ignored;
    if (m_bConnected)
        Exchange(kPipeCheckLaunchTrayAtStartup, ignored, false);
}
