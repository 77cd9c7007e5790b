// Records the calls this process makes to the system's message filter
// (ChangeWindowMessageFilter, ChangeWindowMessageFilterEx) while it lives.
// Wine has nothing behind the filter and no lower-integrity programs to
// send with, so which filter a module sets is checked by its calls: the
// first bytes of both functions jump to recorders that answer TRUE.
#pragma once

#include <windows.h>

#include <vector>

namespace testsupport {

class MessageFilterRecorder {
public:
    struct Call {
        HWND window; // null: the process-wide filter
        UINT message;
        DWORD action;
        bool operator==(const Call&) const = default;
    };

    MessageFilterRecorder();
    ~MessageFilterRecorder();
    MessageFilterRecorder(const MessageFilterRecorder&) = delete;
    MessageFilterRecorder& operator=(const MessageFilterRecorder&) = delete;

    bool IsRecording() const { return m_recording; }
    std::vector<Call> Calls() const;

private:
    bool m_recording = false;
};

} // namespace testsupport
