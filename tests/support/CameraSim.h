// The camera application's simulator (Lumora10.exe) for a test: a settings
// file and a log of its own, handed through the environment to every
// simulator started while the object lives, whether the test starts it or the
// service does. The simulator's settings and log lines are described in
// sim/camera/SimSettings.h and sim/camera/SimLog.h.
#pragma once

#include "Process.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct CameraLogEntry {
    DWORD pid = 0;
    std::string event;
    std::vector<std::string> fields;
};

class CameraSim {
public:
    CameraSim();
    // Ends the simulators of this log still running, removes the files.
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    // One setting, read by simulators started afterwards.
    void Set(const wchar_t* key, const std::wstring& value, const wchar_t* section = L"Camera");
    // A hostile mode, for every request or only for the one with this word.
    void SetMode(const wchar_t* mode, const wchar_t* word = L"")
    {
        Set(L"Mode", mode);
        Set(L"ModeCommand", word);
    }
    // A literal reply to a request word.
    void SetReply(const wchar_t* word, const std::wstring& reply) { Set(word, reply, L"Replies"); }

    // Simulators this object starts run from program, a copy of the
    // simulator elsewhere, instead of the build's Lumora10.exe.
    void RunFrom(const std::wstring& program) { m_program = program; }

    // Starts Lumora10.exe with arguments after its path and waits until it
    // serves the pipe; false when it ended or did not get there in time.
    bool Start(const std::wstring& arguments = L"");
    // The same with exactly commandLine, as the service's starts give it.
    bool StartExact(const std::wstring& commandLine);
    ChildProcess& Process() { return m_process; }
    // Ends the simulator started here, if it still runs.
    void Stop();

    std::vector<CameraLogEntry> Log() const;
    // Texts of the requests the simulator received, in order.
    std::vector<std::string> Requests() const;
    // Texts of the replies it sent, in order (without NUL, padding included).
    std::vector<std::string> Replies() const;
    // Waits for a log line that satisfies match.
    bool WaitForLog(const std::function<bool(const CameraLogEntry&)>& match, DWORD timeoutMs = 10000) const;
    bool WaitForEvent(const std::string& event, DWORD pid = 0, DWORD timeoutMs = 10000) const;

    const std::wstring& SettingsPath() const { return m_settingsPath; }

private:
    bool WaitUntilReady();

    std::wstring m_program;
    std::wstring m_folder;
    std::wstring m_settingsPath;
    std::wstring m_logPath;
    ChildProcess m_process;
};

} // namespace testsupport
