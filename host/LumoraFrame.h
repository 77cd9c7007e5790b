// The hidden frame window "LumoraService Window" of class "LMR10_LumoraService".
// At creation it reads the module switches and starts the enabled modules in
// the order Mirage, tray, face-away; it routes WM_COPYDATA from other programs
// to the module addressed in dwData; destroying it stops the modules in that
// same order, each joined before the next is asked.
#pragma once

#include "framework/CriticalSection.h"
#include "framework/Window.h"
#include "host/ModuleExecutor.h"

#include <list>
#include <memory>

inline constexpr wchar_t kFrameClassName[] = L"LMR10_LumoraService";
inline constexpr wchar_t kFrameWindowName[] = L"LumoraService Window";

// Builds the module with the given identifier for a host that gives it
// context; null for a module this build does not have.
using ModuleFactory = CModuleBase* (*)(DWORD moduleId, const ModuleContext& context);

// The modules of the service itself.
CModuleBase* CreateServiceModule(DWORD moduleId, const ModuleContext& context);

// Registers the frame's window class in this process; TRUE when it exists afterwards.
BOOL RegisterFrameClass();

class CLumoraFrame : public fw::Window {
public:
    explicit CLumoraFrame(ModuleFactory factory = &CreateServiceModule, ModuleContext context = {});
    ~CLumoraFrame() override;

    // Creates the hidden frame window. On success the window owns this object
    // and deletes it when destroyed; on failure the caller still owns it.
    BOOL Create();

    // FALSE when the module could not be started (it is dropped).
    BOOL AddModule(CModuleBase* module);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    int OnCreate(LPCREATESTRUCTW createStruct);
    BOOL OnCopyData(HWND sender, const COPYDATASTRUCT* data);
    // Builds and starts one module; false when it does not run.
    bool AddModuleTraced(DWORD moduleId, const wchar_t* className);

    ModuleFactory m_factory;
    const ModuleContext m_context;
    bool m_bOwnedByWindow = false;
    // The start is in the Event Log, so the stop goes there too.
    bool m_bStartReported = false;
    fw::CriticalSection m_csExecutors;
    std::list<std::unique_ptr<CModuleExecutor>> m_lstExecutors;
};
