#include "ModuleExecutor.h"

#include "common/HostTrace.h"

#include <utility>

// The three short sleeps below (a yield before each wake-up, a millisecond as
// the thread starts) keep the start and stop timing the modules have always
// had. Nothing relies on them: the wake event is auto-reset and the state is
// read again after every wait, so a module handed over before or after the
// thread first looks is run exactly once, and a stop is never missed.

CModuleExecutor::CModuleExecutor() : CModuleExecutor(fw::UniqueHandle(::CreateEventW(nullptr, FALSE, FALSE, nullptr)))
{
}

CModuleExecutor::CModuleExecutor(fw::UniqueHandle wakeEvent) : m_hWakeEvent(std::move(wakeEvent))
{
    if (m_hWakeEvent)
        m_hThread.reset(::CreateThread(nullptr, 0, &ExecutorThreadProc, this, 0, nullptr));
}

CModuleExecutor::~CModuleExecutor()
{
    if (m_hThread) {
        {
            fw::CsLock lock(m_csModule);
            if (m_pModule)
                m_pModule->Abort();
        }
        m_dwState = kStopRequested;
        ::Sleep(0);
        ::SetEvent(m_hWakeEvent.get());
        ::WaitForSingleObject(m_hThread.get(), INFINITE);
        m_hThread.reset();
    }
    // A module handed over but never run (the thread could not start) is still ours.
    if (m_pModule && m_pModule->m_bAutoDelete)
        delete m_pModule;
    m_pModule = nullptr;
}

BOOL CModuleExecutor::Start(CModuleBase* module)
{
    if (!m_hThread) {
        if (module && module->m_bAutoDelete)
            delete module;
        return FALSE;
    }
    {
        fw::CsLock lock(m_csModule);
        m_pModule = module;
    }
    ::Sleep(0);
    ::SetEvent(m_hWakeEvent.get());
    return TRUE;
}

DWORD CModuleExecutor::ModuleId()
{
    fw::CsLock lock(m_csModule);
    return m_pModule ? m_pModule->m_dwModuleID : kNoModule;
}

BOOL CModuleExecutor::Notify(WORD wCode, void* pData)
{
    fw::CsLock lock(m_csModule);
    return m_pModule ? m_pModule->OnNotify(wCode, pData) : FALSE;
}

DWORD WINAPI CModuleExecutor::ExecutorThreadProc(LPVOID param)
{
    ::Sleep(1);
    auto* const executor = static_cast<CModuleExecutor*>(param);
    if (!executor || executor->m_dwState == kStopRequested)
        return 0;
    executor->ThreadMain();
    return 0;
}

void CModuleExecutor::ThreadMain()
{
    for (;;) {
        CModuleBase* module = nullptr;
        {
            fw::CsLock lock(m_csModule);
            module = m_pModule;
        }
        if (module) {
            // Run holds no lock: the main thread must be able to Abort and Notify meanwhile.
            try {
                module->Run();
            } catch (...) {
                // A module that throws has ended all the same; nothing crosses the thread.
                HostTrace(L"%S, module %lu ended by an exception\n", "CModuleExecutor::ThreadMain",
                          static_cast<unsigned long>(module->m_dwModuleID));
            }
            fw::CsLock lock(m_csModule);
            if (module->m_bAutoDelete)
                delete module;
            m_pModule = nullptr;
        }
        if (::WaitForSingleObject(m_hWakeEvent.get(), INFINITE) != WAIT_OBJECT_0 || m_dwState == kStopRequested)
            break;
    }
}
