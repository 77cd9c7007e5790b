// The Event Log as a test sees it: every entry the service's events would
// have written, in order, from any thread.
#pragma once

#include "common/EventLog.h"
#include "tests/support/Text.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct LoggedEvent {
    WORD type;
    DWORD id;
    std::vector<std::wstring> strings;

    bool operator==(const LoggedEvent&) const = default;
};

class EventLogRecorder : public IEventLogSink {
public:
    void Write(WORD type, DWORD id, const std::vector<std::wstring>& strings) noexcept override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({type, id, strings});
    }

    // The entries so far, taken: the next call sees only newer ones.
    std::vector<LoggedEvent> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::vector<LoggedEvent> m_events;
};

// A recorder and the events that write to it, for a module's context.
struct RecordedEvents {
    std::shared_ptr<EventLogRecorder> log = std::make_shared<EventLogRecorder>();
    CServiceEvents events{log};
};

// For failure messages: "1100 (type 4) [\"35\", \"5\"]".
inline void PrintTo(const LoggedEvent& event, std::ostream* out)
{
    *out << event.id << " (type " << event.type << ") [";
    for (size_t i = 0; i < event.strings.size(); ++i)
        *out << (i ? ", \"" : "\"") << Narrow(event.strings[i]) << "\"";
    *out << "]";
}

} // namespace testsupport
