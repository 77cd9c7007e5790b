/*
 * Runs the life every module shares. Run sets up a single-threaded COM apartment when the
 * description asks for one, calls InitInstance, runs the message loop for the attached window,
 * calls OnRunEnding, and undoes COM only if its start succeeded. Abort runs on the host's thread:
 * it records the request first, then closes whatever window exists, and AttachWindow closes a
 * window that appears later. AttachWindow and DetachWindow put the window into the shared links
 * and take it out again, and DetachWindow also ends the notifications the Watch methods
 * registered.
 */
#include "ModuleSkeleton.h"

#include "framework/Window.h"

#include <dbt.h>
#include <objbase.h>
#include <wtsapi32.h>

#include <utility>

namespace {

// A channel named by the host wins; ownTrace only fills the gap, so m_context can stay const after
// construction.
ModuleContext WithTrace(ModuleContext context, ModuleTraceLineV ownTrace)
{
    if (!context.trace)
        context.trace = ownTrace;
    return context;
}

} // namespace

CModuleSkeleton::CModuleSkeleton(const ModuleDescription& description, ModuleContext context,
                                 ModuleTraceLineV ownTrace)
    : m_description(description), m_context(WithTrace(std::move(context), ownTrace))
{
    m_dwModuleID = description.id;
    m_bAutoDelete = TRUE;
}

CModuleSkeleton::~CModuleSkeleton()
{
    DetachWindow();
}

BOOL CModuleSkeleton::Run()
{
    TraceStep(ModuleStep::RunBegin, "Run", FALSE);
    // E_FAIL stands for no apartment so the SUCCEEDED test below skips CoUninitialize; S_FALSE
    // (already initialized) counts as success and is balanced too.
    const HRESULT com = m_description.comApartment ? ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    BOOL started = FALSE;
    try {
        started = InitInstance();
        if (started)
            fw::RunMessageLoop(AttachedWindow(), [this] { TraceStep(ModuleStep::StrayQuit, "Run", FALSE); });
        else
            TraceStep(ModuleStep::InitFailed, "Run", FALSE);
        // The module's COM objects go before the apartment does.
        OnRunEnding();
    } catch (...) {
        // If InitInstance throws, started stays FALSE; a throw after it leaves started TRUE for
        // RunResult.
        TraceStep(ModuleStep::Caught, "Run", FALSE);
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    const BOOL result = RunResult(started);
    TraceStep(ModuleStep::RunEnd, "Run", result);
    return result;
}

void CModuleSkeleton::Abort()
{
    TraceStep(ModuleStep::AbortBegin, "Abort", FALSE);
    // Remembered first: a window that does not exist yet closes as soon as it does.
    m_bAbortRequested = true;
    try {
        OnAbortRequested();
    } catch (...) {
        TraceStep(ModuleStep::Caught, "Abort", FALSE);
    }
    // Abort reads the handle on the host's thread while the module thread may attach or detach it;
    // IsWindow skips a handle whose window is already gone.
    const HWND hWnd = m_hWnd.load();
    if (hWnd && ::IsWindow(hWnd)) {
        // SendClose blocks the host until the window's thread has handled WM_CLOSE.
        if (m_description.abort == ModuleAbort::SendClose)
            ::SendMessageW(hWnd, WM_CLOSE, 0, 0);
        else
            ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
    }
    TraceStep(ModuleStep::AbortEnd, "Abort", FALSE);
}

void CModuleSkeleton::AttachWindow(HWND window) noexcept
{
    m_hWnd = window;
    m_context.PublishWindow(m_description.id, window);
    // An abort that came before the window existed had nothing to close.
    if (window && m_bAbortRequested)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
}

void CModuleSkeleton::DetachWindow() noexcept
{
    // exchange makes the withdrawal happen once, whether the module or the destructor calls first.
    if (const HWND window = m_hWnd.exchange(nullptr))
        m_context.WithdrawWindow(m_description.id, window);
    m_hDeviceNotify.reset();
    if (m_hSessionWindow) {
        ::WTSUnRegisterSessionNotification(m_hSessionWindow);
        m_hSessionWindow = nullptr;
    }
}

// The window is remembered only on success, so DetachWindow unregisters only what was registered.
BOOL CModuleSkeleton::WatchSessionChanges(HWND window) noexcept
{
    if (!::WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION))
        return FALSE;
    m_hSessionWindow = window;
    return TRUE;
}

BOOL CModuleSkeleton::WatchDeviceInterfaces(HWND window, const GUID& category) noexcept
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = category;
    // reset drops any earlier registration; on failure the handle stays empty and FALSE is
    // returned.
    m_hDeviceNotify.reset(::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    return m_hDeviceNotify ? TRUE : FALSE;
}

const CCameraAppService& ModuleContext::CameraApp() const
{
    if (cameraApp)
        return *cameraApp;
    // Built once on first use; C++ makes that initialization thread-safe.
    static const CCameraAppService besideThisProgram;
    return besideThisProgram;
}
