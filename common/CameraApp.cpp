#include "CameraApp.h"

#include "common/DriverConfig.h"
#include "common/ProcessToken.h"
#include "common/ProgramFolder.h"
#include "common/Settings.h"
#include "framework/Handles.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <stdio.h>
#include <string>

namespace {

bool IsExistingFile(const wchar_t* path) noexcept
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HRESULT LastErrorResult() noexcept
{
    const DWORD error = ::GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// path as a full long path, so that a short or relative spelling of the same
// file compares equal; empty when path is not a full path or does not fit.
std::wstring Normalised(const std::wstring& path)
{
    if (!IsFullPath(path.c_str()))
        return {};
    wchar_t full[MAX_PATH] = {};
    DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return {};
    wchar_t longer[MAX_PATH] = {};
    // Only a file that exists has a long form; the full path stands otherwise.
    length = ::GetLongPathNameW(full, longer, MAX_PATH);
    return length != 0 && length < MAX_PATH ? longer : full;
}

bool SameFile(const std::wstring& normalised, const std::wstring& candidate)
{
    const std::wstring other = Normalised(candidate);
    return !normalised.empty() && !other.empty() &&
           ::CompareStringOrdinal(normalised.c_str(), -1, other.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring ProcessImage(HANDLE process)
{
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!process || !::QueryFullProcessImageNameW(process, 0, image, &size))
        return {};
    return std::wstring(image, size);
}

} // namespace

void FormatAppMutexName(wchar_t (&out)[MAX_PATH], const wchar_t* instanceName) noexcept
{
    // An instance name too long for the buffer is cut to fit rather than overrunning it.
    _snwprintf(out, MAX_PATH - 1, L"%s%s", kCameraInstanceMutexPrefix, instanceName ? instanceName : L"");
    out[MAX_PATH - 1] = L'\0';
}

std::wstring CameraAppInstanceName()
{
    const std::wstring name = GetLumoraInstanceName();
    return name.empty() ? kCameraDefaultInstanceName : name;
}

BOOL IsCameraAppRunning(const wchar_t* mutexName) noexcept
{
    const fw::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName));
    return mutex || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

BOOL HasCameraAppWindow() noexcept
{
    return ::FindWindowW(kCameraDummyWndClass, nullptr) != nullptr;
}

std::wstring InstalledCameraAppPath()
{
    const CSettingsReader& settings = SettingsReader();
    std::wstring folder;
    std::wstring app;
    if (!settings.ReadText(setting::InstallPath, folder) || !settings.ReadText(setting::InstallApp, app))
        return {};
    wchar_t path[MAX_PATH] = {};
    if (::wcscpy_s(path, folder.c_str()) != 0 || !::PathAppendW(path, app.c_str()))
        return {};
    return path;
}

std::wstring CameraAppPathIn(const std::wstring& serviceFolder, const wchar_t* relative)
{
    if (serviceFolder.empty() || serviceFolder.back() != L'\\' || !IsFullPath(serviceFolder.c_str()) || !relative ||
        !*relative || relative[0] == L'\\' || relative[0] == L'/' || std::wcschr(relative, L':'))
        return {};
    // Windows drops trailing dots and spaces of a part, so "... " climbs as ".." does.
    for (const wchar_t* part = relative; *part;) {
        const size_t length = std::wcscspn(part, L"\\/");
        if (length > 0 && std::wcsspn(part, L". ") >= length)
            return {};
        part += length;
        if (*part)
            ++part;
    }
    std::wstring path = serviceFolder + relative;
    return path.size() < MAX_PATH ? path : std::wstring();
}

std::vector<CameraAppCandidate> CameraAppPaths(const std::wstring& serviceFolder)
{
    DriverConfigValues config = {};
    ReadDriverConfig(DriverConfigPath(serviceFolder).c_str(), config);
    return {
        {CameraAppStarter::Tray, CameraAppPathIn(serviceFolder, kCameraAppExe)},
        {CameraAppStarter::Watcher, CameraAppPathIn(serviceFolder, config.szAppExe)},
        {CameraAppStarter::FaceAway, InstalledCameraAppPath()},
    };
}

std::wstring CameraAppPath(CameraAppStarter starter, const std::wstring& serviceFolder)
{
    for (CameraAppCandidate& candidate : CameraAppPaths(serviceFolder)) {
        if (candidate.starter == starter)
            return std::move(candidate.path);
    }
    return {};
}

BOOL IsCameraAppProcess(HANDLE process, std::wstring& image)
{
    DWORD ours = MAXDWORD; // unreadable: no process reaches it
    ReadTokenIntegrity(::GetCurrentProcess(), ours);
    return IsCameraAppProcess(process, ours, image);
}

BOOL IsCameraAppProcess(HANDLE process, DWORD minimumIntegrity, std::wstring& image)
{
    image = ProcessImage(process);
    // From the token, not by process id: the id may name another process by now.
    DWORD session = 0;
    DWORD ours = 0;
    if (!ReadTokenSession(process, session) || !ReadTokenSession(::GetCurrentProcess(), ours) || session != ours)
        return FALSE;
    // A lower level would be a sandboxed program that took the name first.
    DWORD level = 0;
    if (!ReadTokenIntegrity(process, level) || level < minimumIntegrity)
        return FALSE;
    const std::wstring normalised = Normalised(image);
    for (const CameraAppCandidate& candidate : CameraAppPaths(GetProgramFolder())) {
        if (SameFile(normalised, candidate.path))
            return TRUE;
    }
    return FALSE;
}

HRESULT StartCameraApp(const std::wstring& path, const wchar_t* arguments, CameraAppLaunch launch) noexcept
{
    if (path.empty() || !IsExistingFile(path.c_str()))
        return S_FALSE;

    if (launch == CameraAppLaunch::ShellOpen) {
        const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", path.c_str(), arguments, nullptr, SW_SHOWNORMAL);
        // 32 or less is an error code of the shell's own (0: out of memory).
        const INT_PTR code = reinterpret_cast<INT_PTR>(result);
        if (code > 32)
            return S_OK;
        return code == 0 ? E_OUTOFMEMORY : HRESULT_FROM_WIN32(static_cast<DWORD>(code));
    }

    // CreateProcessW may write into the command line.
    std::wstring commandLine;
    try {
        commandLine = arguments ? arguments : L"";
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info = {};
    // The application gets none of our handles: it has no use for them.
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                          nullptr, &startup, &info))
        return LastErrorResult();
    // The application runs on its own; nothing here waits for it.
    const fw::UniqueHandle process(info.hProcess);
    const fw::UniqueHandle thread(info.hThread);
    return S_OK;
}

CCameraAppService::CCameraAppService(std::wstring serviceFolder)
    : m_serviceFolder(serviceFolder.empty() ? GetProgramFolder() : std::move(serviceFolder))
{
}

HRESULT CCameraAppService::Start(CameraAppStarter starter, const wchar_t* arguments, std::wstring& path) const
{
    path = Path(starter);
    return StartCameraApp(path, arguments,
                          starter == CameraAppStarter::FaceAway ? CameraAppLaunch::ShellOpen
                                                                : CameraAppLaunch::CreateProcess);
}

BOOL CCameraAppService::IsRunning() const
{
    wchar_t mutexName[MAX_PATH] = {};
    FormatAppMutexName(mutexName, CameraAppInstanceName().c_str());
    return IsCameraAppRunning(mutexName);
}
