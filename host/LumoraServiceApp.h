// The application object: decides whether this process may run (one
// instance per log-on session), prepares the process, creates the hidden
// frame that starts the modules, and tears it all down in reverse order.
#pragma once

#include "common/SingleInstance.h"
#include "framework/CriticalSection.h"
#include "framework/Application.h"
#include "framework/GdiPlus.h"
#include "framework/Handles.h"
#include "module/ModuleBase.h"

#include <windows.h>

#include <string>

inline constexpr wchar_t kServiceInstanceMutexName[] = L"{36494F24-605A-4166-9827-6C22AF985F82}";

class CLumoraServiceApp : public fw::Application {
public:
    explicit CLumoraServiceApp(const CLimitSingleInstance& instanceGuard) noexcept;

    BOOL InitInstance() override;
    int ExitInstance() override;
    void OnStrayQuit() noexcept override;

    // Installs the user's language resource library as the current resource
    // handle; TRUE when one is installed. Failing leaves everything as it was.
    BOOL LoadResourceDll();
    // The same for an install laid out under programFolder (a full path
    // ending with a backslash) instead of the executable's folder.
    BOOL LoadResourceDllFrom(const std::wstring& programFolder);
    // Puts the previous resource handle back and frees the library.
    void FreeResourceDll();
    // FreeResourceDll, then LoadResourceDll, as one step: the tray's thread
    // and the frame's may both ask.
    BOOL ReloadResourceDll();

    // What the modules get from this application: the silent switch as read
    // from the command line, and the language reload. The application must
    // outlive the modules.
    ModuleContext ModuleContextForModules();

    fw::UniqueModule m_hResourceDll;
    HINSTANCE m_hPrevResourceHandle = nullptr;
    BOOL m_bSilentStart = FALSE;

private:
    const CLimitSingleInstance& m_instanceGuard;
    fw::CriticalSection m_csResourceDll;
    bool m_bOleInitialized = false;
    bool m_bComInitialized = false;
    gdip::GdiplusSession m_gdiplus;
};

// Sets the silent switch from the process command line.
void ParseCommandLine(CLumoraServiceApp* app, const wchar_t* commandLine);
