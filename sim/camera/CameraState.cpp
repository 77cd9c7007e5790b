/*
 * Holds the simulated camera's state behind the pipe. Answer maps one request to its reply text
 * and applies the change commands. SetFields, SetDevices and SetResolutions load the state from
 * text in the same separated layout the replies use. A number must fill its whole piece, and a
 * setter that fails keeps the old value.
 */
#include "CameraState.h"

#include "sim/common/CameraAppContract.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

using namespace cameraapp;

namespace {

// A whole-text decimal number; anything else is not one.
bool ParseNumber(const std::wstring& text, int& value)
{
    // wcstol would read an empty piece as 0; it is rejected instead. Leading whitespace is still
    // accepted.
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
    // n separators give n+1 pieces, so "a,b," yields "a", "b" and "" (taking ',' as the
    // separator), and empty text yields one empty piece.
    for (size_t at = text.find(separator); at != std::wstring::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool ParseResolution(const std::wstring& text, SimResolution& resolution)
{
    const std::vector<std::wstring> parts = Split(text, kEntrySeparator);
    // An entry needs exactly three numbers, width, height and flag, or the whole entry fails.
    return parts.size() == 3 && ParseNumber(parts[0], resolution.width) && ParseNumber(parts[1], resolution.height) &&
           ParseNumber(parts[2], resolution.flag);
}

} // namespace

std::wstring CommandWord(const std::wstring& request)
{
    // Without a separator the whole request is the word.
    return request.substr(0, request.find(kSeparator));
}

std::wstring CameraState::Answer(const std::wstring& request, bool& exit)
{
    exit = false;
    const std::wstring word = CommandWord(request);
    // Fixed requests match the entire text; {1,0,3} replies "1", "0", "3" joined by separators.
    if (request == kCurrentStates) {
        std::wstring reply;
        for (int field : fields)
            reply += (reply.empty() ? L"" : std::wstring(1, kSeparator)) + std::to_wstring(field);
        return reply;
    }
    if (request == kGetDeviceInfo) {
        std::wstring reply;
        // Each name is followed by a separator, so the current index is always last; with no
        // devices the reply is only the index.
        for (const std::wstring& name : devices)
            reply += name + kSeparator;
        return reply + std::to_wstring(curDevice);
    }
    if (request == kGetResolutionInfo) {
        std::wstring reply;
        for (const SimResolution& r : resolutions)
            reply += std::to_wstring(r.width) + kEntrySeparator + std::to_wstring(r.height) + kEntrySeparator +
                     std::to_wstring(r.flag) + kSeparator;
        return reply + std::to_wstring(curResolution);
    }
    if (request == kExit) {
        exit = true;
        return L"OK";
    }
    if (request == kCheckLaunchTrayAtStartup)
        return L"OK";

    int value = 0;
    // A separator exists exactly when the word is shorter than the request. "ChangeDevice" alone,
    // or with a non-number after it, gets "Error".
    const bool hasValue = word.size() < request.size() && ParseNumber(request.substr(word.size() + 1), value);
    if (word == kChangeDisplayMode) {
        if (!hasValue || value < 1 || value > 5)
            return L"Error";
        fields[DisplayMode] = value;
        return L"OK";
    }
    if (word == kChangeDevice) {
        if (!hasValue || value < 0 || value >= static_cast<int>(devices.size()))
            return L"Error";
        curDevice = value;
        // Choosing any device also marks the DeviceSelected field as 1.
        fields[DeviceSelected] = 1;
        return L"OK";
    }
    if (word == kChangeResolution) {
        // With an empty list every index is out of range.
        if (!hasValue || value < 0 || value >= static_cast<int>(resolutions.size()))
            return L"Error";
        curResolution = value;
        return L"OK";
    }
    return L"Unknown command";
}

bool CameraState::SetFields(const std::wstring& text)
{
    const std::vector<std::wstring> parts = Split(text, kSeparator);
    if (parts.size() != FieldCount)
        return false;
    int parsed[FieldCount] = {};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!ParseNumber(parts[i], parsed[i]))
            return false;
    }
    // The fields are copied only after all pieces have parsed, so a bad piece changes nothing.
    std::copy(std::begin(parsed), std::end(parsed), fields);
    return true;
}

void CameraState::SetDevices(const std::wstring& text)
{
    devices.clear();
    // Empty text means no devices rather than one empty name.
    if (!text.empty())
        devices = Split(text, kSeparator);
}

bool CameraState::SetResolutions(const std::wstring& text)
{
    std::vector<SimResolution> parsed;
    if (!text.empty()) {
        for (const std::wstring& entry : Split(text, kSeparator)) {
            SimResolution resolution = {};
            if (!ParseResolution(entry, resolution))
                return false;
            parsed.push_back(resolution);
        }
    }
    // Assigned only once every entry has parsed; empty text clears the list.
    resolutions = parsed;
    return true;
}
