/*
 * Captures system-wide debug output by creating the named events and the shared buffer of the
 * OutputDebugString protocol and reading them on a background thread. Listen signals buffer-ready,
 * waits for data-ready, copies the pid and the text from the view, stores the line under the mutex
 * and wakes waiters. Sync writes a numbered marker from this process and waits until the thread
 * has seen it, so Lines and TextsOf include everything output before the call. The destructor sets
 * the stop event and joins the thread before it unmaps the view.
 */
#include "DebugOutputCapture.h"

#include "Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {
constexpr DWORD kBufferSize = 4096;
constexpr char kSyncMarker[] = "\x01lumora-capture-sync ";
}

DebugOutputCapture::DebugOutputCapture()
{
    m_bufferReady.reset(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    m_dataReady.reset(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    m_mapping.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                         L"DBWIN_BUFFER"));
    // Manual reset, so the event stays signaled once it is set.
    m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_bufferReady || !m_dataReady || !m_mapping || !m_stop)
        return;
    m_view = static_cast<const char*>(::MapViewOfFile(m_mapping.get(), FILE_MAP_READ, 0, 0, kBufferSize));
    if (!m_view)
        return;
    // Set only when every handle and the view exist. Sync returns false otherwise.
    m_listening = true;
    m_thread = std::thread([this] { Listen(); });
}

DebugOutputCapture::~DebugOutputCapture()
{
    if (m_thread.joinable()) {
        ::SetEvent(m_stop.get());
        m_thread.join();
    }
    if (m_view)
        ::UnmapViewOfFile(m_view);
}

void DebugOutputCapture::Listen()
{
    const HANDLE waits[] = {m_dataReady.get(), m_stop.get()};
    for (;;) {
        ::SetEvent(m_bufferReady.get());
        // Any result other than data-ready, the stop event included, ends the thread.
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        DebugLine line;
        line.pid = *reinterpret_cast<const DWORD*>(m_view);
        const char* text = m_view + sizeof(DWORD);
        // strnlen keeps the copy inside the view when the text has no terminator, at most 4092
        // characters.
        line.text.assign(text, strnlen(text, kBufferSize - sizeof(DWORD)));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Marker lines from this process only advance m_syncSeen and never reach m_lines.
            if (line.pid == ::GetCurrentProcessId() && line.text.rfind(kSyncMarker, 0) == 0)
                m_syncSeen = static_cast<unsigned>(std::strtoul(line.text.c_str() + sizeof(kSyncMarker) - 1, nullptr, 10));
            else
                m_lines.push_back(std::move(line));
        }
        m_changed.notify_all();
    }
}

bool DebugOutputCapture::Sync() const
{
    if (!m_listening)
        return false;
    // Each call sends a higher number, so the condition seen >= marker also holds once a later
    // marker arrives.
    const unsigned marker = ++m_syncSent;
    ::OutputDebugStringA((kSyncMarker + std::to_string(marker)).c_str());
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns false if the marker is not seen within ten seconds.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_syncSeen >= marker; });
}

std::vector<DebugLine> DebugOutputCapture::Lines() const
{
    Sync();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> DebugOutputCapture::TextsOf(DWORD pid) const
{
    Sync();
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const DebugLine& line : m_lines) {
        if (pid == 0 || line.pid == pid)
            texts.push_back(line.text);
    }
    return texts;
}

void DebugOutputCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

bool DebugOutputCapture::WaitFor(const std::function<bool(const DebugLine&)>& match, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const DebugLine& line : m_lines) {
            if (match(line))
                return true;
        }
        return false;
    });
}

bool DebugOutputCapture::WaitForText(const std::string& text, DWORD pid, DWORD timeoutMs) const
{
    return WaitFor(
        [&](const DebugLine& line) {
            return (pid == 0 || line.pid == pid) && line.text.find(text) != std::string::npos;
        },
        timeoutMs);
}

bool FlushPosted(const DebugOutputCapture& capture, DWORD pid, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam, const std::string& tracedLine, DWORD timeoutMs)
{
    const auto count = [&] {
        const std::vector<std::string> texts = capture.TextsOf(pid);
        // Counts exact matches of the whole line, not substrings.
        return std::count(texts.begin(), texts.end(), tracedLine);
    };
    const auto before = count();
    for (int i = 0; i < 2; ++i)
        ::PostMessageW(window, message, wParam, lParam);
    // Succeeds once both posts have added their traced line. Posted messages are handled in order,
    // so messages posted to the window before them have also been handled by then.
    return PumpUntil([&] { return count() >= before + 2; }, timeoutMs);
}

} // namespace testsupport
