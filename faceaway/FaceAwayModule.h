// CFaceAwayModule, the face-away lock ("Lumora Smart Lock"): on its own
// thread it drives the face-login component (CFaceLoginSession), follows the
// user's presence through the component's events and runs the countdown to
// the lock action (CFaceAwayCountdown). Its hidden window "LMR10_FaceAway"
// (CFaceAwayWindowRouter) takes the session, device and timer events and the
// commands of other programs; this class decides what each of them does.
#pragma once

#include "faceaway/FaceAwayCountdown.h"
#include "faceaway/FaceAwayWindowRouter.h"
#include "faceaway/FaceLoginInterfaces.h"
#include "faceaway/FaceLoginSession.h"
#include "faceaway/LockActions.h"
#include "framework/Handles.h"
#include "module/ModuleSkeleton.h"

#include <windows.h>


// Left in the common face-login folder when another program turns the lock off.
inline constexpr wchar_t kFaceAwayDisabledMarkerFile[] = L"00C985A0-0F0F-44b8-A44F-14AB3629CBE7.bin";

class CFaceAwayModule : public CModuleSkeleton, public _IWebcamFaceLoginEvents, private IFaceAwayWindowEvents {
public:
    // lockActions: what a finished countdown does to the machine; signals:
    // what the smart lock reads from the system. The real ones when null;
    // given ones must outlive the module. context: what the host hands it.
    explicit CFaceAwayModule(ILockActions* lockActions = nullptr, CSmartLockSignals* signals = nullptr,
                             ModuleContext context = {});
    ~CFaceAwayModule() override;

    BOOL OnNotify(WORD wCode, void* pData) override;

    // _IWebcamFaceLoginEvents; the sink lives exactly as long as the module.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnFaceTrained(long lResult) override;
    HRESULT STDMETHODCALLTYPE OnFaceRecognized(long lResult) override;
    HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG llContinueTime, long lHasFace) override;

    // Set-up, reload and teardown.
    BOOL InitInstance() override;
    HRESULT OnReLoadDatabase(BOOL bInit);
    // Unadvises and releases the component; Run does it before leaving COM,
    // because the component's code may go with the apartment.
    void ReleaseComponent() { m_session.Release(); }

    // Starts the installed camera application through the shell.
    void LaunchCameraApp(const wchar_t* pszParameters) const;

    // The parts, each with its own state.
    CFaceLoginSession& Session() noexcept { return m_session; }
    CFaceAwayCountdown& Countdown() noexcept { return m_countdown; }
    CCountdownGate& Gate() noexcept { return m_gate; }
    HWND WindowHandle() const noexcept { return m_window.GetSafeHwnd(); }
    // The session is locked or disconnected.
    BOOL IsSessionLocked() const noexcept { return m_bSessionLock; }
    // A database reload waits for the countdown window to go.
    BOOL IsReloadPending() const noexcept { return m_bReloadPending; }

protected:
    // SM_REMOTESESSION; a seam for tests.
    virtual BOOL IsRemoteSession() const;
    // The component goes before the apartment does.
    void OnRunEnding() override { ReleaseComponent(); }
    BOOL RunResult(BOOL /*started*/) const override { return TRUE; }
    void TraceStep(ModuleStep step, const char* function, BOOL value) const override;

private:
    // IFaceAwayWindowEvents
    void OnWindowCreated(HWND hWnd) override;
    void OnCloseRequest() override;
    void OnSessionEnd() override;
    void OnDisableCommand() override;
    void OnCountDownTimer() override;
    void OnFaceBackTimer() override;
    void OnSpeedUpTimer() override;
    void OnUnlockWaitTimer() override;
    void OnPauseTimer() override;
    void OnCaptureDeviceRemoved(const wchar_t* devicePath) override;
    void OnConsoleConnect() override;
    void OnSessionLockOrDisconnect() override;
    void OnSessionUnlockEvent() override;
    void OnMonitorPower(LPARAM state) override;
    LRESULT OnChangeToLockMode() override;
    void OnReloadSettings() override;
    void OnReloadDatabase() override;
    void OnLanguageChanged() override;
    LRESULT OnSmartLockPause(WPARAM request) override;
    LRESULT OnSmartLockState() override;

    void OnSessionLock();
    void OnSessionUnLock();
    // A pause began or ended: the tray asks for the state again and shows it.
    void TellTrayPauseChanged() const;
    void RunPendingReload();
    void AllowCommandsFromOtherPrograms();

    CFaceAwayWindowRouter m_window{*this};
    CFaceLoginSession m_session{*this};
    CCountdownGate m_gate;
    CFaceAwayCountdown m_countdown;
    BOOL m_bSessionLock = FALSE;
    BOOL m_bReloadPending = FALSE;
};
