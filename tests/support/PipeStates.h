// The nine states the camera application reports on its pipe, as a pipe
// client holds them, for tests of the tray's pipe client.
#pragma once

#include "tray/NamedPipeClient.h"

#include <string>
#include <vector>

namespace testsupport {

// The nine members in wire order.
inline std::vector<int> States(const CNamedPipeClient& client)
{
    const CameraAppStates& c = client.States();
    return {c.modeSwitchEnabled, c.imModeEnabled, c.exitEnabled, c.displayMode, c.hasDeviceList,
            c.hasResolutionList, c.deviceSelected, c.spare,      c.imPreferred};
}

// What a client holds before the application has reported anything.
inline const std::vector<int> kDefaultStates = {1, 0, 1, 0, 0, 0, 0, 0, 0};

// Gives the client these states in wire order, as a CurrentStates reply
// would; positions left out keep their values.
inline void GiveStates(CNamedPipeClient& client, const std::vector<int>& states)
{
    std::wstring reply;
    for (size_t i = 0; i < states.size(); ++i)
        reply += (i ? L";" : L"") + std::to_wstring(states[i]);
    client.ReadStates(reply);
}

} // namespace testsupport
