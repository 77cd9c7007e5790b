// What every module does the same way, so that a module writes only its own
// handlers: the thread's COM apartment, the run of its hidden window's message
// loop (a WM_QUIT it did not ask for is traced and ignored), the host's abort
// (the close sent or posted as the module's description says, and a window
// that does not exist yet closed as soon as it does), the window put where its
// siblings find it, the session and device notifications it asks for, and a
// trace for anything thrown that reaches the thread's boundary.
#pragma once

#include "framework/Handles.h"
#include "module/ModuleBase.h"

#include <windows.h>

#include <atomic>

// The skeleton's steps, which each module traces in its own words.
enum class ModuleStep {
    RunBegin,
    RunEnd,     // value: what Run returns
    InitFailed, // InitInstance returned FALSE
    StrayQuit,  // a WM_QUIT nobody here posted, ignored
    AbortBegin,
    AbortEnd,
    Caught,     // an exception reached the thread's boundary in function
};

class CModuleSkeleton : public CModuleBase {
public:
    // ownTrace: the module's channel, used unless the host's context names one.
    CModuleSkeleton(const ModuleDescription& description, ModuleContext context, ModuleTraceLineV ownTrace);
    ~CModuleSkeleton() override;

    BOOL Run() final;
    void Abort() final;

    const ModuleDescription& Description() const noexcept { return m_description; }
    const ModuleContext& Context() const noexcept { return m_context; }

protected:
    // Creates the module's hidden window (and calls AttachWindow) and sets the
    // module up; FALSE ends the module at once.
    virtual BOOL InitInstance() = 0;
    // After the message loop, while COM is still up.
    virtual void OnRunEnding() {}
    // On the host's thread as the abort begins, before the close: what the
    // window's thread may be waiting for must give up.
    virtual void OnAbortRequested() {}
    // What Run returns, from whether InitInstance succeeded.
    virtual BOOL RunResult(BOOL started) const { return started; }
    virtual void TraceStep(ModuleStep step, const char* function, BOOL value) const = 0;

    // The module's window, once created: the abort closes it, the loop runs
    // for it, and siblings find it.
    void AttachWindow(HWND window) noexcept;
    // Before the window is destroyed: siblings no longer find it and its
    // session and device notifications end.
    void DetachWindow() noexcept;
    HWND AttachedWindow() const noexcept { return m_hWnd.load(); }
    bool AbortRequested() const noexcept { return m_bAbortRequested.load(); }

    // Session changes (lock, unlock, connect, disconnect) to window; FALSE
    // with the last error when the system refuses.
    BOOL WatchSessionChanges(HWND window) noexcept;
    // Arrivals and removals of device interfaces of category to window.
    BOOL WatchDeviceInterfaces(HWND window, const GUID& category) noexcept;

private:
    const ModuleDescription& m_description;
    const ModuleContext m_context;
    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<bool> m_bAbortRequested{false};
    HWND m_hSessionWindow = nullptr;
    fw::UniqueDevNotify m_hDeviceNotify;
};
