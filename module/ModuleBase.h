// The module contract: what the host runs on a thread of its own, how other
// programs address it, and what a module may ask of the program hosting it.
// Modules see only this; the host builds them and hands each its context.
#pragma once

#include "common/CameraApp.h"
#include "common/EventLog.h"
#include "common/Settings.h"
#include "module/ModuleLinks.h"
#include "module/ModuleTable.h"

#include <windows.h>

#include <stdarg.h>

#include <functional>
#include <memory>

// Posted to every module window after the language library was installed
// again: texts shown from now on come from the new one.
inline constexpr UINT kModuleLanguageChanged = WM_APP + 0x100;

// A module's diagnostic channel: formats one line (no line feed in format)
// and writes it the module's way, only while the module's switch is on.
using ModuleTraceLineV = void (*)(const wchar_t* format, va_list args) noexcept;

// What the host hands a module when it builds it.
struct ModuleContext {
    // The service was started silently ("/S" on its command line).
    BOOL bSilentStart = FALSE;
    // Frees the language library and installs the user's choice again, then
    // posts kModuleLanguageChanged to every module window; empty where no
    // program-wide language library is kept.
    std::function<void()> reloadLanguage;
    // Where the module reads its settings; null: the product's one reader.
    const CSettingsReader* settings = nullptr;
    // The module's own diagnostic channel; null: nothing is traced.
    ModuleTraceLineV trace = nullptr;
    // The camera application the module starts and asks about; null: the one
    // beside this program.
    std::shared_ptr<const CCameraAppService> cameraApp;
    // The windows of the sibling modules; the host gives every module of one
    // service the same links.
    std::shared_ptr<CModuleLinks> links;
    // The service's entries in the Event Log; reports nothing where the host
    // gives no sink.
    CServiceEvents events;

    const CSettingsReader& Settings() const noexcept { return settings ? *settings : SettingsReader(); }
    const CCameraAppService& CameraApp() const;
    void Trace(const wchar_t* format, ...) const noexcept
    {
        if (!trace)
            return;
        va_list args;
        va_start(args, format);
        trace(format, args);
        va_end(args);
    }

    // The sibling's window, or null when it does not run or has no links.
    HWND SiblingWindow(DWORD moduleId) const noexcept { return links ? links->Window(moduleId) : nullptr; }
    // Puts the module's own window where its siblings find it, or takes it away.
    void PublishWindow(DWORD moduleId, HWND window) const noexcept
    {
        if (links)
            links->Publish(moduleId, window);
    }
    void WithdrawWindow(DWORD moduleId, HWND window) const noexcept
    {
        if (links)
            links->Withdraw(moduleId, window);
    }
};

class CModuleBase {
public:
    CModuleBase() = default;
    virtual ~CModuleBase() = default;
    CModuleBase(const CModuleBase&) = delete;
    CModuleBase& operator=(const CModuleBase&) = delete;

    // The whole life of the module, on its executor thread; returns when it has ended.
    virtual BOOL Run() = 0;
    // From the main thread, with the executor's lock held: make Run return soon.
    // Must not wait for the module's thread.
    virtual void Abort() = 0;
    // From the main thread while Run may be running; pData is valid only during the call.
    virtual BOOL OnNotify(WORD wCode, void* pData) = 0;

    BOOL m_bAutoDelete = FALSE; // the executor deletes the module when Run returns
    DWORD m_dwModuleID = 0;
};
