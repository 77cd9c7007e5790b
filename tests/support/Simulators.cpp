/*
 * Helpers a test uses to set up the simulators: scoped environment variables, fresh temporary
 * paths, and reading and writing text files. It loads FaceLoginSim.dll to call its registration
 * exports, ties a session's script and log files to the simulator's environment variables, and
 * delivers only the simulator's own timer messages. It also places or removes a TeloSim variant at
 * the path where the programs look for the telemetry library.
 */
#include "Simulators.h"

#include "Process.h"
#include "Windows.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : m_name(name)
{
    wchar_t previous[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, previous, MAX_PATH);
    // Length 0 (unset or empty) or MAX_PATH and above leaves m_hadPrevious false, so the
    // destructor deletes the variable instead of restoring it.
    m_hadPrevious = length > 0 && length < MAX_PATH;
    if (m_hadPrevious)
        m_previous.assign(previous, length);
    ::SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    ::SetEnvironmentVariableW(m_name.c_str(), m_hadPrevious ? m_previous.c_str() : nullptr);
}

TempFile::TempFile(const wchar_t* prefix)
{
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, prefix, 0, path); // creates the file empty
    // GetTempFileNameW created the file to reserve a unique name. Deleting it keeps only the path,
    // which the writer creates later.
    m_path = path;
    ::DeleteFileW(path);
}

TempFile::~TempFile()
{
    ::DeleteFileW(m_path.c_str());
}

void WriteTextFile(const std::wstring& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of the statement. Binary
    // mode writes "\n" unchanged.
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    // A missing file fails to open, getline stops at once, and the result is empty.
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        // Strips the "\r" of CRLF line ends left by binary mode.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

bool CallFaceLoginSimExport(const char* name)
{
    // The DLL is loaded into this process just for the call and freed right after.
    HMODULE module = ::LoadLibraryW(BuiltProgram(L"FaceLoginSim.dll").c_str());
    if (!module)
        return false;
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    // A missing export counts as failure, like a failing HRESULT.
    const bool ok = entry && SUCCEEDED(entry());
    ::FreeLibrary(module);
    return ok;
}

} // namespace

bool RegisterFaceLoginSim()
{
    return CallFaceLoginSimExport("DllRegisterServer");
}

bool UnregisterFaceLoginSim()
{
    return CallFaceLoginSimExport("DllUnregisterServer");
}

// m_script and m_log are declared before the variables, so their paths exist when the variables
// are set. Members are destroyed in reverse, so the variables are restored before the files are
// deleted.
FaceLoginSimSession::FaceLoginSimSession(const std::string& script)
    : m_script(L"fls"), m_log(L"fll"), m_scriptVariable(L"LUMORA_FACELOGIN_SCRIPT", m_script.Path()),
      m_logVariable(L"LUMORA_FACELOGIN_LOG", m_log.Path())
{
    WriteTextFile(m_script.Path(), script);
}

bool FaceLoginSimSession::WaitForLog(const std::string& line, DWORD timeoutMs) const
{
    return PumpUntil(
        [&] {
            // Re-reads the whole log file on every check.
            const std::vector<std::string> lines = Log();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeoutMs);
}

bool DeliverFaceLoginEvents(size_t count, DWORD timeoutMs)
{
    // The simulator's message-only window that raises the events on this thread.
    HWND events = nullptr;
    // Other threads may own windows of this class, but only this thread's window can have its
    // messages peeked here.
    for (HWND candidate = ::FindWindowExW(HWND_MESSAGE, nullptr, L"LumoraFaceLoginSimEvents", nullptr); candidate;
         candidate = ::FindWindowExW(HWND_MESSAGE, candidate, L"LumoraFaceLoginSimEvents", nullptr)) {
        if (::GetWindowThreadProcessId(candidate, nullptr) == ::GetCurrentThreadId()) {
            events = candidate;
            break;
        }
    }
    if (!events)
        return false;

    constexpr WPARAM kMonitorTimer = 1;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    size_t delivered = 0;
    while (delivered < count) {
        MSG msg;
        // Filtering on this window and WM_TIMER leaves every other message queued.
        if (::PeekMessageW(&msg, events, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            ::DispatchMessageW(&msg);
            // Only timer id 1 is counted; other timers of the window are dispatched but not
            // counted.
            if (msg.wParam == kMonitorTimer)
                ++delivered;
            continue;
        }
        // The deadline is checked only when no timer message is waiting.
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(1);
    }
    return true;
}

std::wstring TeloInstallPath()
{
    return BuiltProgram(L"subsys\\Starfold\\Runtime\\TELO.dll");
}

bool InstallTeloSim(const wchar_t* variant)
{
    const std::wstring target = TeloInstallPath();
    // A missing file or folder counts as removed; any other failure, such as a file in use,
    // returns false.
    if (!::DeleteFileW(target.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND &&
        ::GetLastError() != ERROR_PATH_NOT_FOUND)
        return false;
    if (!variant)
        return true;
    std::wstring folder;
    // Creates each ancestor folder from the root down, ignoring failures for existing ones. For
    // "C:\a\b\TELO.dll" it tries "C:", "C:\a" and "C:\a\b"; the file name is never made a folder.
    for (size_t slash = target.find(L'\\'); slash != std::wstring::npos; slash = target.find(L'\\', slash + 1)) {
        folder = target.substr(0, slash);
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    // FALSE lets the copy overwrite an existing file.
    return ::CopyFileW(BuiltProgram(variant).c_str(), target.c_str(), FALSE) != FALSE;
}

} // namespace testsupport
