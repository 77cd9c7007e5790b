/*
 * Gives each test its own camera simulator settings file and log in a fresh temp folder. The
 * settings path is published through an environment variable, so every simulator started later
 * reads and writes there, whether the test starts it or the service does. Start and StartExact
 * launch the simulator and pump until the log records a ready line for that pid. Log parses the
 * tab-separated log file, and Requests, Replies and the wait helpers all filter that parse. The
 * destructor ends the process it started and every other simulator whose pid logged ready, then
 * deletes the files.
 */
#include "CameraSim.h"

#include "Windows.h"

#include "sim/camera/SimSettings.h"
#include "sim/common/CameraAppContract.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Keeps empty fields, the last one included: an empty request is logged as one.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // The text after the last tab is always the final field: "12\tready" gives two fields, and
    // "12\trequest\t" gives three, the last one empty.
    fields.push_back(line.substr(start));
    return fields;
}

bool IsSimulator(HANDLE process)
{
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!::QueryFullProcessImageNameW(process, 0, image, &size))
        return false;
    const std::wstring path = image;
    const std::wstring name = cameraapp::kExeName;
    // Compares only the tail of the image path with the executable name, ignoring case, so a copy
    // set with RunFrom still matches. A path shorter than the name never matches.
    return path.size() >= name.size() && ::lstrcmpiW(path.c_str() + path.size() - name.size(), name.c_str()) == 0;
}

} // namespace

CameraSim::CameraSim() : m_program(BuiltProgram(cameraapp::kExeName))
{
    // The counter separates simulators created within the same tick by one test process.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // Wine soon hands a process id out again: the time keeps a later test's
    // log apart from one that a straggler of an earlier test may still write.
    m_folder = std::wstring(temp) + L"lumora-camera-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
    ::CreateDirectoryW(m_folder.c_str(), nullptr);
    m_settingsPath = m_folder + L"\\camera.ini";
    m_logPath = m_folder + L"\\camera.log";
    // The log path is itself a setting, so simulators learn where to log from the settings file.
    Set(L"Log", m_logPath);
    ::SetEnvironmentVariableW(kSimSettingsVariable, m_settingsPath.c_str());
}

CameraSim::~CameraSim()
{
    Stop();
    // Simulators the service started for this test.
    for (const CameraLogEntry& entry : Log()) {
        // Each simulator that got as far as ready logged its pid, including the ones the service
        // started.
        if (entry.event != "ready")
            continue;
        const fw::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                                                     FALSE, entry.pid));
        // Skips processes that have already ended, and checks the image name because the pid may
        // now belong to another program.
        if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT && IsSimulator(process.get())) {
            ::TerminateProcess(process.get(), 0xDEAD);
            ::WaitForSingleObject(process.get(), 10000);
        }
    }
    ::SetEnvironmentVariableW(kSimSettingsVariable, nullptr);
    ::DeleteFileW(m_settingsPath.c_str());
    ::DeleteFileW(m_logPath.c_str());
    ::RemoveDirectoryW(m_folder.c_str());
}

void CameraSim::Set(const wchar_t* key, const std::wstring& value, const wchar_t* section)
{
    // Quoted, so that blanks at either end survive the profile read.
    ::WritePrivateProfileStringW(section, key, (L"\"" + value + L"\"").c_str(), m_settingsPath.c_str());
}

bool CameraSim::Start(const std::wstring& arguments)
{
    return m_process.Start(m_program, arguments, true) && WaitUntilReady();
}

bool CameraSim::StartExact(const std::wstring& commandLine)
{
    return m_process.StartExact(m_program, commandLine, true) && WaitUntilReady();
}

bool CameraSim::WaitUntilReady()
{
    const DWORD pid = m_process.Pid();
    // Pumps messages while waiting, so the test's own windows keep working, and stops early if the
    // process exits.
    PumpUntil([&] { return !m_process.IsRunning() || WaitForEvent("ready", pid, 0); }, 20000);
    // Checks again after the pump, so both a timeout and an exit give false.
    return m_process.IsRunning() && WaitForEvent("ready", pid, 0);
}

void CameraSim::Stop()
{
    if (m_process.IsRunning())
        m_process.Terminate();
}

std::vector<CameraLogEntry> CameraSim::Log() const
{
    std::vector<CameraLogEntry> entries;
    // Shared with the simulators that are still appending to it.
    const fw::UniqueHandle file(::CreateFileW(m_logPath.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return entries;
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    // A successful read of zero bytes marks the end of the file.
    while (::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        content.append(buffer, read);

    // A line still being written is left for the next read.
    const size_t complete = content.rfind('\n');
    // "1\tready\n2\treq" is cut to "1\tready\n". Content with no newline at all parses to nothing.
    content.resize(complete == std::string::npos ? 0 : complete + 1);
    std::istringstream stream(content);
    std::string line;
    while (std::getline(stream, line)) {
        // Strips the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields = SplitFields(line);
        // A line without both a pid and an event is skipped.
        if (fields.size() < 2)
            continue;
        CameraLogEntry entry;
        entry.pid = static_cast<DWORD>(std::stoul(fields[0]));
        entry.event = fields[1];
        // Keeps the fields after the pid and the event, so index 2 here is the fifth tab-separated
        // column.
        entry.fields.assign(fields.begin() + 2, fields.end());
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The third field of each line of event: the text of a request or a reply.
std::vector<std::string> TextsOf(const std::vector<CameraLogEntry>& log, const std::string& event)
{
    std::vector<std::string> texts;
    for (const CameraLogEntry& entry : log) {
        if (entry.event == event)
            texts.push_back(entry.fields.size() >= 3 ? entry.fields[2] : std::string());
    }
    return texts;
}

} // namespace

std::vector<std::string> CameraSim::Requests() const
{
    return TextsOf(Log(), "request");
}

std::vector<std::string> CameraSim::Replies() const
{
    return TextsOf(Log(), "reply");
}

bool CameraSim::WaitForLog(const std::function<bool(const CameraLogEntry&)>& match, DWORD timeoutMs) const
{
    return PumpUntil(
        [&] {
            // Reads the whole log again on every poll, so lines appended since the last check are
            // seen.
            for (const CameraLogEntry& entry : Log()) {
                if (match(entry))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool CameraSim::WaitForEvent(const std::string& event, DWORD pid, DWORD timeoutMs) const
{
    // A pid of 0 matches any process.
    return WaitForLog([&](const CameraLogEntry& entry) { return entry.event == event && (!pid || entry.pid == pid); },
                      timeoutMs);
}

} // namespace testsupport
