// Listens to the debugger output of every process in the session through the
// DBWIN_BUFFER protocol, the way a debug-output viewer does. One listener per
// session at a time: tests that capture share a resource lock.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct DebugLine {
    DWORD pid;
    std::string text;
};

class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    bool IsListening() const { return m_listening; }

    // Every line written before the call: lines still on their way from the
    // buffer to this listener are waited for (see Sync).
    std::vector<DebugLine> Lines() const;
    // Lines of one process only (0: every process), as Lines().
    std::vector<std::string> TextsOf(DWORD pid) const;
    // Returns once every line written before the call has been captured: a
    // writer returns as soon as the buffer is handed over, before this
    // listener has read it. Writes a marker line that is not kept.
    bool Sync() const;
    void Clear();

    // Waits until a captured line satisfies match; false after timeoutMs.
    bool WaitFor(const std::function<bool(const DebugLine&)>& match, DWORD timeoutMs = 10000) const;
    // Waits for a line of pid (0: any) that contains text.
    bool WaitForText(const std::string& text, DWORD pid = 0, DWORD timeoutMs = 10000) const;

private:
    void Listen();

    fw::UniqueHandle m_bufferReady;
    fw::UniqueHandle m_dataReady;
    fw::UniqueHandle m_mapping;
    fw::UniqueHandle m_stop;
    const char* m_view = nullptr;
    bool m_listening = false;

    mutable std::mutex m_mutex;
    mutable std::atomic<unsigned> m_syncSent{0};
    unsigned m_syncSeen = 0;
    mutable std::condition_variable m_changed;
    std::vector<DebugLine> m_lines;
    std::thread m_thread;
};

// Waits until the thread of window has handled everything posted to it so
// far: posts message twice, each traced as tracedLine when its handling
// begins, and waits for the second line, which comes only once the first
// message (and all posted before it) is done. A sent message proves nothing
// here: it is handled before posted ones, and also inside any handler that
// waits on a call to another thread.
bool FlushPosted(const DebugOutputCapture& capture, DWORD pid, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam, const std::string& tracedLine, DWORD timeoutMs = 10000);

} // namespace testsupport
