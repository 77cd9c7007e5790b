// What the camera application reports over its pipe, and how its commands
// change it. Not thread-safe: the pipe server serialises access.
#pragma once

#include "sim/common/CameraAppContract.h"

#include <string>
#include <vector>

struct SimResolution {
    int width;
    int height;
    int flag;
};

class CameraState {
public:
    // The CurrentStates fields, in wire order.
    enum Field {
        ModeSwitchEnabled,
        IMModeEnabled,
        ExitEnabled,
        DisplayMode,
        HasDeviceList,
        HasResolutionList,
        DeviceSelected,
        Spare,
        IMPreferred,
        FieldCount
    };
    static_assert(FieldCount == cameraapp::kStateFieldCount);

    int fields[FieldCount] = {1, 1, 1, 1, 1, 1, 1, 0, 0};
    std::vector<std::wstring> devices = {L"Camera A", L"Camera B"};
    int curDevice = 0;
    std::vector<SimResolution> resolutions = {{640, 480, 0}, {1280, 720, 1}};
    int curResolution = 0;

    // The reply to one request; exit is set when the application is to end.
    std::wstring Answer(const std::wstring& request, bool& exit);

    // The same texts as the wire, for set-up: "1;1;...", "A;B", "640,480,0;...".
    bool SetFields(const std::wstring& text);
    void SetDevices(const std::wstring& text);
    bool SetResolutions(const std::wstring& text);
};

// The word before the first ";".
std::wstring CommandWord(const std::wstring& request);
