// The module contract and the executor that runs one module on a thread of
// its own. Modules are addressed by identifier: 1 tray, 2 Mirage, 4 face-away.
#pragma once

#include "framework/CriticalSection.h"
#include "framework/Handles.h"

#include <windows.h>

#include <atomic>

enum : DWORD {
    MODULE_ID_TRAY = 1,
    MODULE_ID_MIRAGE = 2,
    MODULE_ID_FACEAWAY = 4,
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

class CModuleExecutor {
public:
    static constexpr DWORD kStopRequested = 0xFFFFFFFF;
    static constexpr DWORD kNoModule = 0xFFFFFFFF;

    // Starts the thread at once; it idles until a module is handed over.
    CModuleExecutor();
    // Aborts a running module, then joins the thread without a time limit.
    virtual ~CModuleExecutor();
    CModuleExecutor(const CModuleExecutor&) = delete;
    CModuleExecutor& operator=(const CModuleExecutor&) = delete;

    // Hands the module over and wakes the thread to run it.
    void Start(CModuleBase* module);

    // The identifier of the module while it runs, else kNoModule.
    DWORD ModuleId();

    // OnNotify of the running module under its lock; FALSE when it has ended.
    BOOL Notify(WORD wCode, void* pData);

private:
    static DWORD WINAPI ExecutorThreadProc(LPVOID param);
    void ThreadMain();

    CModuleBase* m_pModule = nullptr;
    fw::CriticalSection m_csModule;
    std::atomic<DWORD> m_dwState{0};
    fw::UniqueHandle m_hWakeEvent;
    fw::UniqueHandle m_hThread;
};
