// Serves \\.\pipe\Lumora10 in message mode with several instances, one thread
// each: one reply message per request message, from the camera state or as the
// hostile mode of the settings asks.
#pragma once

#include "SimLog.h"
#include "SimSettings.h"

#include "framework/CriticalSection.h"
#include "framework/Handles.h"

#include <windows.h>

#include <thread>
#include <vector>

class PipeServer {
public:
    PipeServer(const SimSettings& settings, SimLog& log);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Creates every instance before it returns, so a client can connect at
    // once. An Exit request closes window. False when an instance cannot be made.
    bool Start(HWND window);
    // Ends every conversation and joins the threads.
    void Stop();

private:
    // How a conversation ended: the client went away, the hostile mode closes
    // the instance (the client's next write fails with 232) or disconnects it
    // (its next call fails with 233), or the server stops.
    enum class After { ClientGone, Close, Disconnect, Stop };

    fw::UniqueHandle CreateInstance() const;
    void Serve(int index, fw::UniqueHandle pipe, fw::UniqueHandle blocker);
    bool AwaitClient(HANDLE pipe, HANDLE event);
    After Converse(int index, HANDLE pipe, HANDLE event);
    std::wstring Reply(const std::wstring& request, const std::wstring& word, bool hostile, bool& exit);
    bool Complete(HANDLE pipe, OVERLAPPED& ov, BOOL started, DWORD& bytes, DWORD& error);

    const SimSettings& m_settings;
    SimLog& m_log;
    CameraState m_state;
    fw::CriticalSection m_csState;
    HWND m_window = nullptr;
    fw::UniqueHandle m_stop;
    std::vector<std::thread> m_threads;
};
