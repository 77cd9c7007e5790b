// The camera application (Lumora10.exe) as the service knows it: what the
// two agree on (its file name, the names that show it runs, its pipe, its
// start switches and the WM_COPYDATA codes it sends to the tray window), and
// the one way the modules find out whether it runs and start it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

inline constexpr wchar_t kCameraAppExe[] = L"Lumora10.exe";

// The application holds "Global\" + its instance name while it runs, in any session.
inline constexpr wchar_t kCameraInstanceMutexPrefix[] = L"Global\\";
// Used when the driver configuration names no instance.
inline constexpr wchar_t kCameraDefaultInstanceName[] = L"Lumora31_SingleInstance";

// A window of this class exists while the application runs.
inline constexpr wchar_t kCameraDummyWndClass[] = L"LMR10_LumoraDummyWndClass";

inline constexpr wchar_t kCameraPipeServer[] = L".";
inline constexpr wchar_t kCameraPipeName[] = L"Lumora10";

// "\\<server>\pipe\Lumora10"
inline std::wstring CameraPipePath(const wchar_t* server = kCameraPipeServer)
{
    return std::wstring(L"\\\\") + server + L"\\pipe\\" + kCameraPipeName;
}

// Requests on the pipe, one UTF-16 text per message. The three Change
// requests carry a number: "<word>;<number>".
inline constexpr wchar_t kPipeCurrentStates[] = L"CurrentStates";
inline constexpr wchar_t kPipeGetDeviceInfo[] = L"GetDeviceInfo";
inline constexpr wchar_t kPipeGetResolutionInfo[] = L"GetResolutionInfo";
inline constexpr wchar_t kPipeChangeDisplayMode[] = L"ChangeDisplayMode";
inline constexpr wchar_t kPipeChangeDevice[] = L"ChangeDevice";
inline constexpr wchar_t kPipeChangeResolution[] = L"ChangeResolution";
inline constexpr wchar_t kPipeExit[] = L"Exit";
inline constexpr wchar_t kPipeCheckLaunchTrayAtStartup[] = L"CheckLaunchTrayAtStartup";
// The CurrentStates reply when the application has no states to give (any case).
inline constexpr wchar_t kPipeNoMappingReply[] = L"No mapping service!";

// Command lines the application is started with.
inline constexpr wchar_t kCameraArgFaceLogin[] = L"/f";     // the tray, for face login
inline constexpr wchar_t kCameraArgFaceOut[] = L"/s";       // the tray, for face out
inline constexpr wchar_t kCameraArgVirtualCamera[] = L" /D"; // the watcher: another program opened the virtual camera
inline constexpr wchar_t kCameraArgSpeedUp[] = L"/d speedup"; // the face-away pre-start

// The tray window the application steers with WM_COPYDATA.
inline constexpr wchar_t kTrayWndClass[] = L"LMR10_QUICKLAUNCHTRAY";

// dwData of that WM_COPYDATA. The codes marked "value" carry one 32-bit
// unsigned integer in lpData.
enum : ULONG_PTR {
    COPYDATA_TRAY_CONNECT_PIPE = 0x3001,      // value: 1 = also show the icon
    COPYDATA_TRAY_DISPLAY_BALLOON_TIP = 0x3003,
    COPYDATA_TRAY_DISCONNECT_PIPE = 0x3004,   // value: 1 = also hide the icon
    COPYDATA_TRAY_SHOW_ICON = 0x3005,         // value: 1 = show, else hide
    COPYDATA_TRAY_LANGUAGE_CHANGED = 0x3007,
};

// "Global\" + instanceName, cut to fit MAX_PATH: the mutex the application
// holds while it runs.
void FormatAppMutexName(wchar_t (&out)[MAX_PATH], const wchar_t* instanceName) noexcept;

// The application's instance name: "LumoraInstanceName" of the driver
// configuration beside the service, else the default.
std::wstring CameraAppInstanceName();

// TRUE while the application runs, in this or another session: its instance
// mutex (a full name from FormatAppMutexName) exists. Only a name that does
// not exist means "not running"; one that exists but may not be opened runs.
// The mutex is opened, never created, so asking cannot make the application
// itself believe that another copy runs.
BOOL IsCameraAppRunning(const wchar_t* mutexName) noexcept;

// TRUE while a window of the application's own class exists in this session.
BOOL HasCameraAppWindow() noexcept;

// Where the installer put the application: HKLM "InstallPath" joined with
// "InstallApp"; empty unless both are text.
std::wstring InstalledCameraAppPath();

// serviceFolder (a full path ending with a backslash) joined with a path
// relative to it. Empty when the folder is not a full path, when relative is
// empty, absolute, has a drive or a stream, or a part of only dots (and
// spaces) that could leave the folder, or when the result would not fit
// MAX_PATH: such a path could name another program.
std::wstring CameraAppPathIn(const std::wstring& serviceFolder, const wchar_t* relative);

// Who starts the application. Each start keeps the path it has always used.
enum class CameraAppStarter {
    Tray,     // serviceFolder + "Lumora10.exe"
    Watcher,  // serviceFolder + APPExe of the driver configuration there
    FaceAway, // the installer's registration, for the pre-start
};
struct CameraAppCandidate {
    CameraAppStarter starter;
    std::wstring path; // empty when that start has no path
};
// The one rule for the application's path: every start takes its path from
// here, and a process is the application only at one of these paths.
std::vector<CameraAppCandidate> CameraAppPaths(const std::wstring& serviceFolder);
std::wstring CameraAppPath(CameraAppStarter starter, const std::wstring& serviceFolder);

// Whether the process (a handle with PROCESS_QUERY_LIMITED_INFORMATION
// access) is the camera application of this session, so that a program that
// took the machine-wide pipe name first, or shows a window of the
// application's class, is not trusted: its token's session is this
// process's, its integrity level is not below this process's, and its image
// is one the service starts (CameraAppPaths of this program's folder),
// compared without regard to case in their full long forms. A process whose token
// cannot be read is not it. image receives the process's image path, empty
// when it cannot be read.
BOOL IsCameraAppProcess(HANDLE process, std::wstring& image);
// The same with the integrity level the process must reach given.
BOOL IsCameraAppProcess(HANDLE process, DWORD minimumIntegrity, std::wstring& image);

// How a module starts the application. Each module keeps the way it has
// always used, so the application is started the way it expects from each.
enum class CameraAppLaunch {
    // CreateProcessW, path as the program and arguments as the whole command
    // line (the tray's "/f", "/s" or nothing; the watcher's " /D").
    CreateProcess,
    // ShellExecuteW "open" with arguments as the parameters: the face-away
    // pre-start ("/d speedup") of the installed application.
    ShellOpen,
};

// Starts the application at path and does not wait for it. S_OK when it was
// started; S_FALSE when path names no file (nothing is done); the failure
// otherwise, for the caller to trace.
HRESULT StartCameraApp(const std::wstring& path, const wchar_t* arguments, CameraAppLaunch launch) noexcept;

// The camera application as one module sees it: the paths and starts of the
// one rule above for one service folder, so that a host (or a test) decides
// which installation its modules start.
class CCameraAppService {
public:
    // serviceFolder: a full path ending with a backslash; empty: this
    // program's folder.
    explicit CCameraAppService(std::wstring serviceFolder = {});

    const std::wstring& ServiceFolder() const noexcept { return m_serviceFolder; }
    std::wstring Path(CameraAppStarter starter) const { return CameraAppPath(starter, m_serviceFolder); }
    // Starts the application the way that starter always has (the face-away
    // pre-start through the shell, the others as a process) and does not
    // wait; path receives what was started. As StartCameraApp.
    HRESULT Start(CameraAppStarter starter, const wchar_t* arguments, std::wstring& path) const;
    // Whether the application runs now, by its instance mutex.
    BOOL IsRunning() const;

private:
    std::wstring m_serviceFolder;
};
