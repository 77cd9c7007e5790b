#include "CameraState.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace {

// A whole-text decimal number; anything else is not one.
bool ParseNumber(const std::wstring& text, int& value)
{
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    const long number = std::wcstol(text.c_str(), &end, 10);
    if (*end != L'\0')
        return false;
    value = static_cast<int>(number);
    return true;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::wstring::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool ParseResolution(const std::wstring& text, SimResolution& resolution)
{
    const std::vector<std::wstring> parts = Split(text, L',');
    return parts.size() == 3 && ParseNumber(parts[0], resolution.width) && ParseNumber(parts[1], resolution.height) &&
           ParseNumber(parts[2], resolution.flag);
}

} // namespace

std::wstring CommandWord(const std::wstring& request)
{
    return request.substr(0, request.find(L';'));
}

std::wstring CameraState::Answer(const std::wstring& request, bool& exit)
{
    exit = false;
    const std::wstring word = CommandWord(request);
    if (request == L"CurrentStates") {
        std::wstring reply;
        for (int field : fields)
            reply += (reply.empty() ? L"" : L";") + std::to_wstring(field);
        return reply;
    }
    if (request == L"GetDeviceInfo") {
        std::wstring reply;
        for (const std::wstring& name : devices)
            reply += name + L";";
        return reply + std::to_wstring(curDevice);
    }
    if (request == L"GetResolutionInfo") {
        std::wstring reply;
        for (const SimResolution& r : resolutions)
            reply += std::to_wstring(r.width) + L"," + std::to_wstring(r.height) + L"," + std::to_wstring(r.flag) + L";";
        return reply + std::to_wstring(curResolution);
    }
    if (request == L"Exit") {
        exit = true;
        return L"OK";
    }
    if (request == L"CheckLaunchTrayAtStartup")
        return L"OK";

    int value = 0;
    const bool hasValue = word.size() < request.size() && ParseNumber(request.substr(word.size() + 1), value);
    if (word == L"ChangeDisplayMode") {
        if (!hasValue || value < 1 || value > 5)
            return L"Error";
        fields[DisplayMode] = value;
        return L"OK";
    }
    if (word == L"ChangeDevice") {
        if (!hasValue || value < 0 || value >= static_cast<int>(devices.size()))
            return L"Error";
        curDevice = value;
        fields[DeviceSelected] = 1;
        return L"OK";
    }
    if (word == L"ChangeResolution") {
        if (!hasValue || value < 0 || value >= static_cast<int>(resolutions.size()))
            return L"Error";
        curResolution = value;
        return L"OK";
    }
    return L"Unknown command";
}

bool CameraState::SetFields(const std::wstring& text)
{
    const std::vector<std::wstring> parts = Split(text, L';');
    if (parts.size() != FieldCount)
        return false;
    int parsed[FieldCount] = {};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!ParseNumber(parts[i], parsed[i]))
            return false;
    }
    std::copy(std::begin(parsed), std::end(parsed), fields);
    return true;
}

void CameraState::SetDevices(const std::wstring& text)
{
    devices.clear();
    if (!text.empty())
        devices = Split(text, L';');
}

bool CameraState::SetResolutions(const std::wstring& text)
{
    std::vector<SimResolution> parsed;
    if (!text.empty()) {
        for (const std::wstring& entry : Split(text, L';')) {
            SimResolution resolution = {};
            if (!ParseResolution(entry, resolution))
                return false;
            parsed.push_back(resolution);
        }
    }
    resolutions = parsed;
    return true;
}
