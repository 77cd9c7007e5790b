/*
 * Runs one thread per pipe instance, each looping through waiting for a client, reading request
 * messages and writing one reply per request, until the stop event is set. Start creates every
 * instance and its thread; Stop signals m_stop and joins them. Every blocking wait goes through
 * Complete, which also watches m_stop, so any read, write or connect can be abandoned on Stop.
 * Replies come from a malformed preset, a literal from the settings or the shared CameraState,
 * whose access m_csState serialises across threads.
 */
#include "PipeServer.h"

#include "TraySender.h"

#include "sim/common/CameraAppContract.h"

#include <algorithm>
#include <map>

namespace {

// Used both as each instance's in/out buffer size and as the read chunk; a longer request arrives
// as several ERROR_MORE_DATA pieces that Converse joins.
constexpr DWORD kBufferBytes = 16384;

// Replies of the "malformed" mode: a number spoiled in each grammar.
const std::map<std::wstring, std::wstring> kMalformedReplies = {
    {cameraapp::kCurrentStates, L"1;1;1;2;1;1;1;0;x"},
    {cameraapp::kGetDeviceInfo, L"Camera A;Camera B;first"},
    {cameraapp::kGetResolutionInfo, L"640,480,0;wide,720,1;second"},
};

std::wstring Number(DWORD value)
{
    return std::to_wstring(value);
}

} // namespace

// m_state is a copy of the loaded state, so Change requests alter this copy while the settings
// keep the start values.
PipeServer::PipeServer(const SimSettings& settings, SimLog& log)
    : m_settings(settings), m_log(log), m_state(settings.state)
{
}

PipeServer::~PipeServer()
{
    // Joins the threads before the members they use are destroyed.
    Stop();
}

fw::UniqueHandle PipeServer::CreateInstance() const
{
    // Each call adds one more instance of the same pipe name, up to the configured count;
    // overlapped so that every wait can also watch m_stop.
    return fw::UniqueHandle(::CreateNamedPipeW(cameraapp::kPipePath, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                               static_cast<DWORD>(m_settings.instances), kBufferBytes, kBufferBytes,
                                               0, nullptr));
}

bool PipeServer::Start(HWND window)
{
    m_window = window;
    // Manual-reset, so once set it stays signalled and every thread's waits see it.
    m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_stop)
        return false;
    // If a later instance fails, the threads already started keep running until Stop joins them.
    for (int index = 0; index < m_settings.instances; ++index) {
        fw::UniqueHandle pipe = CreateInstance();
        if (!pipe)
            return false;
        // Taken at once by a client of our own, so only this instance can get it.
        fw::UniqueHandle blocker;
        if (m_settings.mode == SimMode::Busy) {
            blocker.reset(::CreateFileW(cameraapp::kPipePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
            if (!blocker)
                return false;
            m_log.Write("busy", {Number(index)});
        }
        // The thread takes ownership of both handles; closing the blocker later is what frees a
        // busy instance.
        m_threads.emplace_back(&PipeServer::Serve, this, index, std::move(pipe), std::move(blocker));
    }
    return true;
}

void PipeServer::Stop()
{
    // Wakes every pending wait in Complete, AwaitClient and Serve; a second call finds no threads
    // left to join.
    if (m_stop)
        ::SetEvent(m_stop.get());
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

// Returns false only when stopping, after cancelling the I/O and waiting for it so ov and the
// buffer are no longer in use; otherwise error holds the outcome, for example ERROR_MORE_DATA for
// a partly read message or ERROR_BROKEN_PIPE when the client left.
bool PipeServer::Complete(HANDLE pipe, OVERLAPPED& ov, BOOL started, DWORD& bytes, DWORD& error)
{
    bytes = 0;
    error = started ? ERROR_SUCCESS : ::GetLastError();
    if (!started && error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
        return true;
    if (error == ERROR_IO_PENDING) {
        const HANDLE waits[] = {ov.hEvent, m_stop.get()};
        // WAIT_OBJECT_0 + 1 is the stop event; a failed wait is treated the same way.
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &ov);
            ::GetOverlappedResult(pipe, &ov, &bytes, TRUE);
            return false;
        }
    }
    // No waiting needed here: the operation either finished at once or its event is already
    // signalled.
    error = ::GetOverlappedResult(pipe, &ov, &bytes, FALSE) ? ERROR_SUCCESS : ::GetLastError();
    return true;
}

void PipeServer::Serve(int index, fw::UniqueHandle pipe, fw::UniqueHandle blocker)
{
    try {
        const fw::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event)
            return;
        if (blocker) {
            // BusyMs=0 holds the instance until stop; any result but a timeout means stop was
            // signalled or the wait failed.
            const DWORD busy = m_settings.busyMs ? m_settings.busyMs : INFINITE;
            if (::WaitForSingleObject(m_stop.get(), busy) != WAIT_TIMEOUT)
                return;
            // Dropping our own client and disconnecting puts the instance back into a state where
            // ConnectNamedPipe can listen again.
            blocker.reset();
            ::DisconnectNamedPipe(pipe.get());
            m_log.Write("free", {Number(index)});
        }
        for (;;) {
            // Empty only after an After::Close reset; a fresh instance keeps the number of
            // listening instances unchanged.
            if (!pipe)
                pipe = CreateInstance();
            if (!pipe || !AwaitClient(pipe.get(), event.get()))
                return;
            m_log.Write("connect", {Number(index)});
            const After after = Converse(index, pipe.get(), event.get());
            if (after == After::Stop)
                return;
            // Logged once done, so a test that sees the line finds the end closed.
            if (after == After::Close)
                pipe.reset();
            else
                ::DisconnectNamedPipe(pipe.get());
            // ClientGone is logged as "disconnect"; Close and Disconnect both as "close".
            m_log.Write(after == After::ClientGone ? "disconnect" : "close", {Number(index)});
        }
    } catch (...) {
        // A thread of ours never ends the process by an exception.
    }
}

// Returns true once a client is connected and false only when stopping.
bool PipeServer::AwaitClient(HANDLE pipe, HANDLE event)
{
    for (;;) {
        OVERLAPPED ov = {};
        ov.hEvent = event;
        const BOOL started = ::ConnectNamedPipe(pipe, &ov);
        if (!started) {
            const DWORD error = ::GetLastError();
            // A client connected between creating or disconnecting the instance and this call; it
            // counts as connected.
            if (error == ERROR_PIPE_CONNECTED)
                return true;
            if (error != ERROR_IO_PENDING) {
                // A client that came and went already: listen again, unless stopping.
                ::DisconnectNamedPipe(pipe);
                if (::WaitForSingleObject(m_stop.get(), 10) != WAIT_TIMEOUT)
                    return false;
                continue;
            }
        }
        DWORD bytes = 0;
        DWORD error = 0;
        if (!Complete(pipe, ov, started, bytes, error))
            return false;
        // Any other completion error drops that client and listens again.
        if (error == ERROR_SUCCESS)
            return true;
        ::DisconnectNamedPipe(pipe);
    }
}

// Handles requests one after another on one connection until the client leaves, a hostile mode
// ends it or the server stops.
PipeServer::After PipeServer::Converse(int index, HANDLE pipe, HANDLE event)
{
    const std::wstring instance = Number(index);
    for (;;) {
        std::vector<BYTE> message;
        for (DWORD error = ERROR_MORE_DATA; error == ERROR_MORE_DATA;) {
            // A message larger than this arrives in several reads, each reporting ERROR_MORE_DATA
            // until the last.
            BYTE chunk[kBufferBytes];
            OVERLAPPED ov = {};
            ov.hEvent = event;
            DWORD bytes = 0;
            if (!Complete(pipe, ov, ::ReadFile(pipe, chunk, sizeof(chunk), nullptr, &ov), bytes, error))
                return After::Stop;
            if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA)
                return After::ClientGone;
            message.insert(message.end(), chunk, chunk + bytes);
        }

        // An odd trailing byte is dropped by the division, for example 27 bytes give 13
        // characters; the log still records the full byte count.
        const wchar_t* chars = reinterpret_cast<const wchar_t*>(message.data());
        const size_t count = message.size() / sizeof(wchar_t);
        const std::wstring request(chars, std::find(chars, chars + count, L'\0'));
        m_log.Write("request", {instance, Number(static_cast<DWORD>(message.size())), request});

        const std::wstring word = CommandWord(request);
        // True in every mode when ModeCommand is empty or matches; only the branches below act on
        // it, and Busy is handled in Start and Serve instead.
        const bool hostile = m_settings.ModeAppliesTo(word);
        if (hostile && m_settings.mode == SimMode::CloseBeforeReply)
            return After::Close;
        if (hostile && m_settings.mode == SimMode::DisconnectBeforeReply)
            return After::Disconnect;
        // The client waits in its read until the simulator ends or is ended.
        if (hostile && m_settings.mode == SimMode::NoReply) {
            ::WaitForSingleObject(m_stop.get(), INFINITE);
            return After::Stop;
        }
        // The reply waits until the tray has taken the message, as the application's does.
        if (hostile && m_settings.mode == SimMode::SendBeforeReply)
            SendToTray(m_settings.sendCode, &m_settings.sendValue, m_log);

        bool exit = false;
        std::wstring reply = Reply(request, word, hostile, exit);
        // Counts the terminating NUL: a three-character reply "1;1" is sent as 8 bytes.
        DWORD replyBytes = static_cast<DWORD>((reply.size() + 1) * sizeof(wchar_t));
        if (hostile && m_settings.mode == SimMode::LongReply) {
            // Padded and without a NUL, so that only a length bounds it.
            reply.resize(std::max(reply.size(), static_cast<size_t>(m_settings.replyChars)), L'#');
            replyBytes = static_cast<DWORD>(reply.size() * sizeof(wchar_t));
        }
        m_log.Write("reply", {instance, Number(replyBytes), reply});

        OVERLAPPED ov = {};
        ov.hEvent = event;
        DWORD bytes = 0;
        DWORD error = 0;
        // The whole reply goes out as one message in a single write.
        if (!Complete(pipe, ov, ::WriteFile(pipe, reply.c_str(), replyBytes, nullptr, &ov), bytes, error))
            return After::Stop;
        if (error != ERROR_SUCCESS)
            return After::ClientGone;
        // The reply stays readable after the process has closed its end.
        if (exit)
            ::PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (hostile && m_settings.mode == SimMode::CloseAfterReply)
            return After::Close;
    }
}

// Order of precedence is malformed preset, then the [Replies] literal, then the state; the first
// two never change the state and never set exit, so an Exit with a literal reply does not close
// the window.
std::wstring PipeServer::Reply(const std::wstring& request, const std::wstring& word, bool hostile, bool& exit)
{
    exit = false;
    if (hostile && m_settings.mode == SimMode::Malformed) {
        if (const auto preset = kMalformedReplies.find(word); preset != kMalformedReplies.end())
            return preset->second;
    }
    if (const auto literal = m_settings.replies.find(word); literal != m_settings.replies.end())
        return literal->second;
    // All instance threads share m_state, so Answer runs under the lock.
    fw::CsLock lock(m_csState);
    return m_state.Answer(request, exit);
}
