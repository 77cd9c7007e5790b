/*
 * Runs the application's life: InitInstance prepares the process in a fixed order (DLL search,
 * single instance, OLE, optional token lowering, resources, command line, COM, GDI+) and ends by
 * creating the hidden frame as the main window. ExitInstance destroys that frame first, so the
 * modules stop while COM, GDI+ and the resource library still exist, then releases the rest. The
 * modules' shared context comes from ModuleContextForModules, whose language reload calls back
 * into this object.
 */
#include "LumoraServiceApp.h"

#include "common/HostTrace.h"
#include "common/ProgramFolder.h"
#include "common/Settings.h"
#include "host/LumoraFrame.h"
#include "host/Startup.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include <cwchar>

CLumoraServiceApp::CLumoraServiceApp(const CLimitSingleInstance& instanceGuard) noexcept
    : m_instanceGuard(instanceGuard)
{
}

BOOL CLumoraServiceApp::InitInstance()
{
    // Set before any library is loaded, so every later load by bare name already skips the current
    // folder.
    LimitDllSearchToSafeFolders();
    if (m_instanceGuard.IsAnotherInstanceRunning()) {
        HostTrace(L"[LMRService] Already running\n");
        return FALSE;
    }

    if (FAILED(::OleInitialize(nullptr))) {
        HostTrace(L"OLE Initialization Failed!");
        return FALSE;
    }
    m_bOleInitialized = true;

    IsFirstLaunch();

    if (::IsUserAnAdmin() && GetWindowsVersionCode() >= 11)
        ChangeIntegrityAndPrivilege();

    ::InitCommonControls();
    LoadResourceDll();
    ParseCommandLine(this, ::GetCommandLineW());

    // OleInitialize has already initialised COM on this thread, so this call normally returns
    // S_FALSE, which still counts as success; the flag then makes ExitInstance balance it with
    // CoUninitialize.
    m_bComInitialized = SUCCEEDED(::CoInitialize(nullptr));

    // The countdown window draws with GDI+; it runs before any module does.
    m_gdiplus.Start();

    if (!RegisterFrameClass())
        return FALSE;

    auto* const frame = new CLumoraFrame(&CreateServiceModule, ModuleContextForModules());
    if (!frame->Create()) {
        delete frame;
        return FALSE;
    }
    m_pMainWnd = frame;
    return TRUE;
}

ModuleContext CLumoraServiceApp::ModuleContextForModules()
{
    ModuleContext context;
    context.bSilentStart = m_bSilentStart;
    context.events = CServiceEvents(OpenEventLogSink());
    context.links = std::make_shared<CModuleLinks>();
    context.cameraApp = std::make_shared<const CCameraAppService>();
    // Whoever asks (the tray told by the camera application, the frame seeing
    // the setting change), every module shows the new texts.
    context.reloadLanguage = [this, links = std::weak_ptr<CModuleLinks>(context.links)] {
        // The lambda holds the links weakly: once the shared links are gone, a late call still
        // reloads the resources but posts to nobody.
        ReloadResourceDll();
        if (const auto shared = links.lock())
            shared->PostToAll(kModuleLanguageChanged, 0, 0);
    };
    return context;
}

void CLumoraServiceApp::OnStrayQuit() noexcept
{
    HostTrace(L"[LMRService] WM_QUIT ignored\n");
}

int CLumoraServiceApp::ExitInstance()
{
    if (m_pMainWnd) {
        // Destroying the frame stops every module before this returns.
        if (m_pMainWnd->GetSafeHwnd())
            m_pMainWnd->DestroyWindow();
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
    }

    m_gdiplus.Shutdown();
    if (m_bComInitialized) {
        ::CoUninitialize();
        m_bComInitialized = false;
    }
    FreeResourceDll();
    if (m_bOleInitialized) {
        ::OleUninitialize();
        m_bOleInitialized = false;
    }
    return fw::Application::ExitInstance();
}

void ParseCommandLine(CLumoraServiceApp* app, const wchar_t* commandLine)
{
    if (!app || !commandLine)
        return;
    HostTrace(L"Command executed: %s\n", commandLine);

    const size_t programLength = GetProgramPath().size();
    // Nothing follows the program path, as with a command line of the path alone, so there is no
    // switch to look for.
    if (programLength >= std::wcslen(commandLine))
        return;
    if (HasSilentSwitch(commandLine, programLength))
        app->m_bSilentStart = TRUE;
}
