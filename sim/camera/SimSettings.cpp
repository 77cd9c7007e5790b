/*
 * Builds a SimSettings from the settings file named in the environment, falling back to the
 * defaults in SimSettings for every key that is missing. Profile lookups go through ReadString,
 * which returns the fallback at once when no file is named, so with the variable unset nothing is
 * read from a settings file. The instance name alone also consults the driver configuration beside
 * the program.
 */
#include "SimSettings.h"

#include "sim/common/CameraAppContract.h"

#include <cwchar>
#include <initializer_list>
#include <iterator>

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // With no backslash, npos + 1 wraps to 0 and the folder becomes empty.
    folder.erase(folder.find_last_of(L'\\') + 1);
    return folder;
}

// Reads one value of a profile file; an empty file name gives the fallback.
std::wstring ReadString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                        const std::wstring& fallback)
{
    if (file.empty())
        return fallback;
    wchar_t value[4096] = {};
    ::GetPrivateProfileStringW(section, key, fallback.c_str(), value, static_cast<DWORD>(std::size(value)),
                               file.c_str());
    return value;
}

// True when the key is there, even with an empty value.
bool ReadIfPresent(const std::wstring& file, const wchar_t* section, const wchar_t* key, std::wstring& value)
{
    // A control-character fallback lets an empty value still differ from it, so "States=" counts
    // as present.
    const std::wstring absent = L"\x01";
    value = ReadString(file, section, key, absent);
    return value != absent;
}

// Always reads section Camera; base 0 accepts hex and octal, so "0x3005" gives 12293 and "010"
// gives 8; an empty or missing value keeps the fallback.
int ReadInt(const std::wstring& file, const wchar_t* key, int fallback)
{
    const std::wstring text = ReadString(file, L"Camera", key, L"");
    return text.empty() ? fallback : static_cast<int>(std::wcstol(text.c_str(), nullptr, 0));
}

SimMode ParseMode(const std::wstring& text)
{
    static const struct {
        const wchar_t* name;
        SimMode mode;
    } kModes[] = {
        {L"long-reply", SimMode::LongReply},
        {L"malformed", SimMode::Malformed},
        {L"close-before-reply", SimMode::CloseBeforeReply},
        {L"close-after-reply", SimMode::CloseAfterReply},
        {L"disconnect-before-reply", SimMode::DisconnectBeforeReply},
        {L"busy", SimMode::Busy},
        {L"no-reply", SimMode::NoReply},
        {L"send-before-reply", SimMode::SendBeforeReply},
    };
    // Unknown names, including "normal", give Normal.
    for (const auto& entry : kModes) {
        if (text == entry.name)
            return entry.mode;
    }
    return SimMode::Normal;
}

} // namespace

SimSettings LoadSimSettings()
{
    SimSettings settings;
    const std::wstring folder = ProgramFolder();

    wchar_t file[MAX_PATH] = {};
    // When the variable is unset the name stays empty, and every ReadString below returns its
    // fallback.
    if (!::GetEnvironmentVariableW(kSimSettingsVariable, file, MAX_PATH))
        file[0] = L'\0';
    const std::wstring ini = file;

    // Read from the file beside the program regardless of the variable, so it also feeds the
    // default when no settings file is named.
    std::wstring instanceName = ReadString(folder + cameraapp::kDriverConfigFile, cameraapp::kDriverConfigSection,
                                          cameraapp::kDriverConfigInstanceKey, L"");
    if (instanceName.empty())
        instanceName = cameraapp::kDefaultInstanceName;
    settings.instanceName = ReadString(ini, L"Camera", L"InstanceName", instanceName);
    settings.logPath = ReadString(ini, L"Camera", L"Log", folder + L"Lumora10.sim.log");
    settings.instances = ReadInt(ini, L"Instances", settings.instances);
    settings.mode = ParseMode(ReadString(ini, L"Camera", L"Mode", L"normal"));
    settings.modeCommand = ReadString(ini, L"Camera", L"ModeCommand", L"");
    settings.replyChars = ReadInt(ini, L"ReplyChars", settings.replyChars);
    settings.busyMs = static_cast<DWORD>(ReadInt(ini, L"BusyMs", 0));
    settings.sendCode = static_cast<ULONG_PTR>(ReadInt(ini, L"SendCode", static_cast<int>(settings.sendCode)));
    settings.sendValue = static_cast<DWORD>(ReadInt(ini, L"SendValue", static_cast<int>(settings.sendValue)));

    CameraState& state = settings.state;
    std::wstring text;
    if (ReadIfPresent(ini, L"Camera", L"States", text))
        state.SetFields(text);
    if (ReadIfPresent(ini, L"Camera", L"Devices", text))
        state.SetDevices(text);
    if (ReadIfPresent(ini, L"Camera", L"Resolutions", text))
        state.SetResolutions(text);
    // Read after the lists so the index applies to whichever device and resolution lists were
    // loaded.
    state.curDevice = ReadInt(ini, L"CurrentDevice", state.curDevice);
    state.curResolution = ReadInt(ini, L"CurrentResolution", state.curResolution);

    // Only the known request words are looked up; a present but empty value makes an empty literal
    // reply.
    for (const wchar_t* word : cameraapp::kRequestWords) {
        if (ReadIfPresent(ini, L"Replies", word, text))
            settings.replies[word] = text;
    }
    return settings;
}
