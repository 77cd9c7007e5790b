// Driving the simulators from a test: scratch files, environment variables
// (which programs started by the test inherit), the face-login simulator's
// registration, script and call log, and the telemetry simulator's install.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Sets an environment variable of this process for the scope, then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring m_name;
    std::wstring m_previous;
    bool m_hadPrevious = false;
};

// A fresh path in the temporary folder, deleted with the object.
class TempFile {
public:
    explicit TempFile(const wchar_t* prefix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

void WriteTextFile(const std::wstring& path, const std::string& text);
// The file's lines without line ends; none when it does not exist.
std::vector<std::string> ReadLines(const std::wstring& path);

// Registers FaceLoginSim.dll (beside the test program) as the face-login
// component's class in both hives, through its own DllRegisterServer.
bool RegisterFaceLoginSim();
bool UnregisterFaceLoginSim();

// The script of, and the log written by, every face-login simulator object
// created while this lives (in this process or in programs it starts).
class FaceLoginSimSession {
public:
    explicit FaceLoginSimSession(const std::string& script = "");
    FaceLoginSimSession(const FaceLoginSimSession&) = delete;
    FaceLoginSimSession& operator=(const FaceLoginSimSession&) = delete;

    std::vector<std::string> Log() const { return ReadLines(m_log.Path()); }
    // Dispatches this thread's messages until a log line equals line.
    bool WaitForLog(const std::string& line, DWORD timeoutMs = 10000) const;

private:
    TempFile m_script;
    TempFile m_log;
    ScopedEnvironment m_scriptVariable;
    ScopedEnvironment m_logVariable;
};

// Fires the next count monitoring events of the face-login simulator object
// created on this thread, and nothing else: only its own timer messages are
// dispatched, so the timers of the program under test never run by
// themselves. The time stamps follow the script's start and step whatever the
// real tick. False when monitoring does not run or the events did not come
// within timeoutMs.
bool DeliverFaceLoginEvents(size_t count, DWORD timeoutMs = 10000);

// Where the programs in the build folder look for the telemetry library.
std::wstring TeloInstallPath();
// Copies the simulator variant (L"TeloSim.dll", L"TeloSimNoUUID.dll") there,
// or removes what is there when variant is null. False when that failed.
bool InstallTeloSim(const wchar_t* variant);

} // namespace testsupport
