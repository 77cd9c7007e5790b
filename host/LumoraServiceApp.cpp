#include "LumoraServiceApp.h"

#include "common/HostTrace.h"
#include "common/Settings.h"
#include "host/LumoraFrame.h"
#include "host/Startup.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include <cwchar>

// The flat GDI+ start-up entry points; the C++ wrapper headers are not needed here.
extern "C" {
struct LumoraGdiplusStartupInput {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};
int WINAPI GdiplusStartup(ULONG_PTR* token, const LumoraGdiplusStartupInput* input, void* output);
void WINAPI GdiplusShutdown(ULONG_PTR token);
}

CLimitSingleInstance::CLimitSingleInstance(const wchar_t* mutexName) noexcept
{
    m_hMutex = ::CreateMutexW(nullptr, FALSE, mutexName);
    m_dwLastError = ::GetLastError();
}

CLimitSingleInstance::~CLimitSingleInstance()
{
    if (m_hMutex)
        ::CloseHandle(m_hMutex);
}

CLumoraServiceApp::CLumoraServiceApp(const CLimitSingleInstance& instanceGuard) noexcept
    : m_instanceGuard(instanceGuard)
{
}

BOOL CLumoraServiceApp::InitInstance()
{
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

    m_bComInitialized = SUCCEEDED(::CoInitialize(nullptr));

    // The countdown window draws with GDI+; it runs before any module does.
    const LumoraGdiplusStartupInput gdiplusInput = {1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&m_gdiplusToken, &gdiplusInput, nullptr) != 0)
        m_gdiplusToken = 0;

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
    context.reloadLanguage = [this] {
        FreeResourceDll();
        LoadResourceDll();
    };
    return context;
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

    if (m_gdiplusToken) {
        GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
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

    wchar_t programPath[MAX_PATH] = {};
    const size_t programLength = ::GetModuleFileNameW(nullptr, programPath, MAX_PATH);
    if (programLength >= std::wcslen(commandLine))
        return;
    if (HasSilentSwitch(commandLine, programLength))
        app->m_bSilentStart = TRUE;
}
