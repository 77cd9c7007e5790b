// The executor that runs one module on a thread of its own.
#pragma once

#include "framework/CriticalSection.h"
#include "framework/Handles.h"
#include "module/ModuleBase.h"

#include <windows.h>

#include <atomic>

class CModuleExecutor {
public:
    static constexpr DWORD kStopRequested = 0xFFFFFFFF;
    static constexpr DWORD kNoModule = 0xFFFFFFFF;

    // Starts the thread at once; it idles until a module is handed over.
    CModuleExecutor();
    // The same with the wake event given; without one no thread is started
    // (a thread without it could only spin).
    explicit CModuleExecutor(fw::UniqueHandle wakeEvent);
    // Aborts a running module, then joins the thread without a time limit.
    virtual ~CModuleExecutor();
    CModuleExecutor(const CModuleExecutor&) = delete;
    CModuleExecutor& operator=(const CModuleExecutor&) = delete;

    // Hands the module over and wakes the thread to run it. FALSE when this
    // executor has no thread to run it on: the module is not run, and one
    // that deletes itself is deleted.
    BOOL Start(CModuleBase* module);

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
