// The module contract: what the host runs on a thread of its own, how other
// programs address it, and what a module may ask of the program hosting it.
// Modules see only this; the host builds them and hands each its context.
#pragma once

#include "common/EventLog.h"
#include "module/ModuleLinks.h"
#include "module/ModuleTable.h"

#include <windows.h>

#include <functional>
#include <memory>

// What the host hands a module when it builds it.
struct ModuleContext {
    // The service was started silently ("/S" on its command line).
    BOOL bSilentStart = FALSE;
    // Frees the language library and installs the user's choice again; empty
    // where no program-wide language library is kept.
    std::function<void()> reloadLanguage;
    // The windows of the sibling modules; the host gives every module of one
    // service the same links.
    std::shared_ptr<CModuleLinks> links;
    // The service's entries in the Event Log; reports nothing where the host
    // gives no sink.
    CServiceEvents events;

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
