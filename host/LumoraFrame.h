// The hidden frame window "LumoraService Window" of class "LMR10_LumoraService".
// At creation it reads the module switches and starts the enabled modules in
// the order Mirage, tray, face-away; it routes WM_COPYDATA from other programs
// to the module addressed in dwData; destroying it stops the modules in that
// same order, each joined before the next is asked. It watches the policy
// keys while it lives: when a policy changes, a module switched off stops and
// one switched on starts, and the diagnostic switches are read again.
#pragma once

#include "common/Settings.h"
#include "common/SettingsWatch.h"
#include "framework/CriticalSection.h"
#include "framework/Window.h"
#include "host/ModuleExecutor.h"

#include <list>
#include <memory>
#include <vector>

inline constexpr wchar_t kFrameClassName[] = L"LMR10_LumoraService";
inline constexpr wchar_t kFrameWindowName[] = L"LumoraService Window";
// Posted to the frame by its settings watch.
inline constexpr UINT WM_LMR_SETTINGS_CHANGED = WM_APP + 0x101;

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
    struct Executor {
        DWORD moduleId; // kept after the module has ended
        std::unique_ptr<CModuleExecutor> executor;
    };
    // A setting as last seen.
    struct Seen {
        DWORD value;
        SettingOrigin origin;
    };

    int OnCreate(LPCREATESTRUCTW createStruct);
    BOOL OnCopyData(HWND sender, const COPYDATASTRUCT* data);
    // Builds and starts one module; false when it does not run.
    bool AddModuleTraced(DWORD moduleId, const wchar_t* className);
    // Ends the module's executor (the module is aborted and joined), as at shut-down.
    void StopModule(DWORD moduleId);

    // Something under the watched keys changed, or Windows says policy was
    // applied: every reaction to a changed setting starts here.
    void OnSettingsChanged();
    // A policy now decides setting (or no longer does): known here once per change.
    void OnPolicyChangedSetting(const SettingDesc& setting, DWORD value, SettingOrigin origin);
    void SwitchModules(const std::vector<Seen>& before);
    std::vector<Seen> ReadPolicySettings() const;

    ModuleFactory m_factory;
    const ModuleContext m_context;
    bool m_bOwnedByWindow = false;
    // The start is in the Event Log, so the stop goes there too.
    bool m_bStartReported = false;
    fw::CriticalSection m_csExecutors;
    std::list<Executor> m_lstExecutors; // in the module table's order
    CSettingsWatch m_watch;
    std::wstring m_language; // the language choice as last seen
    std::vector<Seen> m_seen; // each setting of kSettingTable a policy may decide, in its order
};
