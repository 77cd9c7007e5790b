// Lumora10.exe for tests and the demo: stands in for the camera application.
// It holds the instance mutex, keeps a hidden window of the class other
// programs look for, serves the pipe from a state its commands change, and
// records everything in its log (see SimLog.h and SimSettings.h).
//
//   Lumora10 [anything]            run; the command line is only recorded
//   Lumora10 send <code> [value]   send WM_COPYDATA with that code (and one
//                                  32-bit value) to the tray window and exit
//                                  with the result, or 0x100 without a window
#include "PipeServer.h"
#include "SimLog.h"
#include "SimSettings.h"
#include "TraySender.h"

#include "framework/Application.h"
#include "framework/Window.h"
#include "sim/common/CameraAppContract.h"

#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <string>

namespace {

class CCameraSimApp : public fw::Application {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    int SendToTray(const wchar_t* codeText, const wchar_t* valueText);
    BOOL StartCamera();

    SimSettings m_settings;
    std::unique_ptr<SimLog> m_log;
    fw::UniqueHandle m_hMutex;
    fw::Window m_wnd;
    std::unique_ptr<PipeServer> m_server;
};

BOOL CCameraSimApp::InitInstance()
{
    m_settings = LoadSimSettings();
    m_log = std::make_unique<SimLog>(m_settings.logPath);
    m_log->Write("start", {::GetCommandLineW()});

    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const bool send = argv && argc >= 3 && std::wcscmp(argv[1], L"send") == 0;
    if (send)
        m_nExitCode = SendToTray(argv[2], argc >= 4 ? argv[3] : nullptr);
    ::LocalFree(argv);
    return send ? FALSE : StartCamera();
}

BOOL CCameraSimApp::StartCamera()
{
    m_hMutex.reset(::CreateMutexW(nullptr, FALSE,
                                  (std::wstring(cameraapp::kInstanceMutexPrefix) + m_settings.instanceName).c_str()));
    if (m_hMutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        m_log->Write("already-running");
        return FALSE;
    }
    m_nExitCode = 1;
    if (!m_hMutex)
        return FALSE;

    fw::WindowClass windowClass;
    windowClass.name = cameraapp::kDummyWindowClass;
    if (!fw::RegisterWindowClass(windowClass) ||
        !m_wnd.CreateEx(0, cameraapp::kDummyWindowClass, L"Lumora10", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr))
        return FALSE;
    m_pMainWnd = &m_wnd;

    m_server = std::make_unique<PipeServer>(m_settings, *m_log);
    if (!m_server->Start(m_wnd.GetSafeHwnd()))
        return FALSE;
    m_nExitCode = 0;
    m_log->Write("ready", {std::to_wstring(m_settings.instances)});
    return TRUE;
}

int CCameraSimApp::ExitInstance()
{
    if (m_server)
        m_server->Stop();
    m_log->Write("exit", {std::to_wstring(m_nExitCode)});
    return m_nExitCode;
}

int CCameraSimApp::SendToTray(const wchar_t* codeText, const wchar_t* valueText)
{
    const DWORD value = valueText ? std::wcstoul(valueText, nullptr, 0) : 0;
    return ::SendToTray(std::wcstoul(codeText, nullptr, 0), valueText ? &value : nullptr, *m_log);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    CCameraSimApp app;
    return app.RunToEnd();
}
