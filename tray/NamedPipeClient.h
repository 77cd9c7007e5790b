// The client end of the camera application's pipe and the states the
// application last reported. One pipe handle serves the whole process; every
// exchange and every open or close of it runs under one process-wide lock.
// Everything else is used on the tray module's thread only.
#pragma once

#include "framework/CriticalSection.h"
#include "framework/Handles.h"

#include <windows.h>

#include <string>
#include <vector>

// What the camera application last reported: the nine states in the order
// its CurrentStates reply gives them, then the lists asked for after it.
struct CameraAppStates {
    int modeSwitchEnabled = 1;
    int imModeEnabled = 0;
    int exitEnabled = 1;
    int displayMode = 0;
    int hasDeviceList = 0;
    int hasResolutionList = 0;
    int deviceSelected = 0;
    int spare = 0;
    int imPreferred = 0;
    int curResolution = -1;
    int curDevice = -1;
    std::vector<std::wstring> devices;
    std::vector<std::wstring> resolutions;
};

class CNamedPipeClient {
public:
    CNamedPipeClient();
    ~CNamedPipeClient() = default;
    CNamedPipeClient(const CNamedPipeClient&) = delete;
    CNamedPipeClient& operator=(const CNamedPipeClient&) = delete;

    // Closes the process-wide pipe if open, then opens it afresh. The states
    // are not refreshed. A server that is not the camera application of this
    // session leaves the client not connected, with the states at their
    // defaults: nothing is sent to it.
    void ConnectPipe();
    // Closes the pipe and puts the states back to their defaults.
    void DisconnectPipe();
    void ResetStates();

    // The commands. Each does nothing while not connected; a request that
    // finds the server gone (232 or 233) disconnects, except Exit and
    // CheckLaunchTrayAtStartup, whose outcome is ignored.
    void QueryCurrentStates();
    void ChangeDisplayMode(int nMode);
    void ChangeDevice(int nIndex);
    void ChangeResolution(int nIndex);
    void RequestExit();
    void CheckLaunchTrayAtStartup();

    // True while this thread waits inside a pipe call (an exchange, or the
    // wait for a free instance). Messages sent to its windows are handled
    // there; a pipe call they start is refused and traced, so the caller
    // should run such work after the wait instead.
    static bool IsWaiting();

    // Ends an exchange that waits for the server and fails every later one
    // at once (ERROR_OPERATION_ABORTED): the module's end must not wait for
    // a server that took a request and never answers. Any thread may call it.
    void AbandonExchanges();

    // Fills the states from a CurrentStates reply, then asks for the lists
    // the flags announce.
    void ParseCurrentStates(const std::wstring& reply);

    // The reply grammars, without any I/O.
    static bool IsNoMappingReply(const std::wstring& reply);
    void ReadStates(const std::wstring& reply);
    void ReadDeviceList(const std::wstring& reply);
    void ReadResolutionList(const std::wstring& reply);

    bool IsConnected() const noexcept { return m_bConnected != FALSE; }
    const CameraAppStates& States() const noexcept { return m_states; }
    // The word after a resolution the application recommends; string 261 of
    // the resources current when the client was made.
    const std::wstring& ResolutionTag() const noexcept { return m_strResolutionTag; }
    void SetResolutionTag(std::wstring tag) { m_strResolutionTag = std::move(tag); }

protected:
    // These three run under s_csPipe, held by the caller.
    static bool Connect();
    // Whether the server at the other end of s_hPipe is the camera
    // application of this session; traced when it is not.
    static bool IsServedByCameraApp();
    // 0 or a Win32 error code; reply is assigned only on success. An
    // abandon event, when given and set, ends a wait for the server.
    static DWORD SendRequest(const std::wstring& request, std::wstring& reply, HANDLE abandon = nullptr);

    static const std::wstring s_strPipeName;
    static fw::UniqueHandle s_hPipe;
    static fw::CriticalSection s_csPipe;

private:
    // One exchange under the lock. With checked, the server found gone
    // disconnects this client.
    DWORD Exchange(const std::wstring& request, std::wstring& reply, bool checked);
    void SendChange(const wchar_t* command, int nValue);
    // True, traced, when a pipe call of this thread waits: operation may not
    // start inside it.
    static bool RefusedWhileWaiting(const char* operation);
    static void ClosePipe();

    fw::UniqueHandle m_hAbandon;
    BOOL m_bConnected = FALSE;
    CameraAppStates m_states;
    std::wstring m_strResolutionTag;
};
