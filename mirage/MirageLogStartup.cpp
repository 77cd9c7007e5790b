// Linked into the programs that keep the Mirage log: the switches are read
// and the file opened during static initialisation, before the application
// starts, and the file is closed at process exit.
#include "MirageTrace.h"

namespace {

struct MirageLogLifetime {
    MirageLogLifetime() noexcept { StartMirageLog(); }
    ~MirageLogLifetime() { StopMirageLog(); }
    MirageLogLifetime(const MirageLogLifetime&) = delete;
    MirageLogLifetime& operator=(const MirageLogLifetime&) = delete;
};

const MirageLogLifetime g_mirageLog;

} // namespace
