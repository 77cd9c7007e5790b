// The nine states the camera application reports on its pipe, as a pipe
// client holds them, for tests of the tray's pipe client.
#pragma once

#include "tray/NamedPipeClient.h"

#include <vector>

namespace testsupport {

// The nine members in wire order.
inline std::vector<int> States(const CNamedPipeClient& c)
{
    return {c.m_bModeSwitchEnabled, c.m_bIMModeEnabled, c.m_bExitEnabled,      c.m_nDisplayMode, c.m_bHasDeviceList,
            c.m_bHasResolutionList, c.m_bDeviceSelected, c.m_nSpare,            c.m_bIMPreferred};
}

// What a client holds before the application has reported anything.
inline const std::vector<int> kDefaultStates = {1, 0, 1, 0, 0, 0, 0, 0, 0};

} // namespace testsupport
