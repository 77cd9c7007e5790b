// Face monitoring: device and format choice, the event sink's connection,
// monitor policies, the presence state machine on every event, the countdown
// and the lock actions.
#include "FaceAwayModule.h"

#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "common/Messages.h"
#include "common/RegistryPaths.h"
#include "common/SingleInstance.h"
#include "faceaway/FaceAwayTrace.h"
#include "faceaway/PresenceState.h"
#include "framework/Registry.h"
#include "telemetry/TELOWrapper.h"

#include <ocidl.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

#include <memory>

namespace {

constexpr long kMonitorIntervalMs = 1000;
// The countdown window ticks once a second, so m_nTimerCount counts whole seconds.
constexpr UINT kCountDownTickMs = 1000;
// Delay before OnFaceBackTimer cancels a countdown; a FaceGone step within it kills the timer.
constexpr UINT kFaceBackMs = 1000;
constexpr long kCaptureWidth = 640;
constexpr long kCaptureHeight = 480;
constexpr LONGLONG kFrameInterval = 333333; // 100 ns units: 30 frames per second

// Owns one BSTR copied from a std::wstring and frees it on scope exit. Copying is deleted so the
// string is freed exactly once. A failed allocation leaves null, which get() returns.
class CBstr {
public:
    explicit CBstr(const std::wstring& text) noexcept : m_bstr(::SysAllocString(text.c_str())) {}
    ~CBstr() { ::SysFreeString(m_bstr); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    BSTR get() const noexcept { return m_bstr; }

private:
    BSTR m_bstr;
};

// "FaceMonitorPolicy" (HKLM), read at every call; 0 when missing.
DWORD ReadFaceMonitorPolicy() noexcept
{
    // Stays 0 when the key or the value is missing, and 0 is the identity-passing policy.
    DWORD policy = 0;
    if (const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_LOCAL_MACHINE, kLumoraRegPath, KEY_READ))
        fw::QueryRegDword(key.get(), kRegFaceMonitorPolicy, policy);
    return policy;
}

} // namespace

HRESULT CFaceAwayModule::StartFaceMonitor(BOOL bStartMonitor)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::StartFaceMonitor");
    // S_FALSE when the lock is not allowed for this user; nothing is started.
    if (!m_bFaceAwayEnable) {
        FaceAwayTrace(L"%s", L"FaceAway is not enable");
        return S_FALSE;
    }
    if (!m_spIWebcamFaceLogin) {
        FaceAwayTraceFailure(L"No m_spIWebcamFaceLogin interface", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    // The device must be chosen first, because setCaprueSetting lists formats through the same
    // device-settings interface.
    HRESULT hr = enumAndSelectDevice();
    if (FAILED(hr)) {
        FaceAwayTraceFailure(L"enumAndSelectDevice", hr);
        return hr;
    }
    hr = setCaprueSetting();
    if (FAILED(hr)) {
        FaceAwayTraceFailure(L"setCaprueSetting", hr);
        return hr;
    }
    hr = adviseWebcamFaceLoginEvent(TRUE);
    if (FAILED(hr)) {
        FaceAwayTraceFailure(L"adviseWebcamFaceLoginEvent with TRUE", hr);
        return hr;
    }
    hr = m_spIWebcamFaceLogin->StartPreview();
    if (FAILED(hr)) {
        // Undoes the connection above, so a failed preview leaves the sink disconnected.
        adviseWebcamFaceLoginEvent(FALSE);
        FaceAwayTraceFailure(L"StartPreview", hr);
        return hr;
    }
    if (!bStartMonitor)
        return hr;
    // Starts in the no-face colour; each monitor event then sets the colour from its face flag.
    EnableDrawHintRectFrame(TRUE, FALSE);
    hr = StartFaceMonitorByPolicy(FMP_START);
    if (FAILED(hr))
        FaceAwayTraceFailure(L"StartFaceMonitorByPolicy with FMP_START Failed", hr);
    return hr;
}

HRESULT CFaceAwayModule::enumAndSelectDevice()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::enumAndSelectDevice");
    const auto fail = [](HRESULT hr, const wchar_t* text) {
        FaceAwayTraceFailure(text, hr);
        return hr;
    };
    if (!m_spIVideoCaptureDeviceSettings)
        return fail(E_NOINTERFACE, L"No m_spIVideoCaptureDeviceSettings interface");
    if (!m_spIEnumCaptureDevices)
        return fail(E_NOINTERFACE, L"No m_spIEnumCaptureDevices interface");

    // Devices are enumerated again before the count is read on every start.
    HRESULT hr = m_spIEnumCaptureDevices->EnumVideoDevices();
    if (FAILED(hr))
        return fail(hr, L"m_spIEnumCaptureDevices::EnumVideoDevices");
    long count = 0;
    hr = m_spIEnumCaptureDevices->GetVideoDeviceCounts(&count);
    if (FAILED(hr))
        return fail(hr, L"m_spIEnumCaptureDevices::GetVideoDeviceCounts");
    if (count <= 0)
        return fail(E_FAIL, L"There is no video device in the system.");

    // The first device whose name is in kAcceptedDrivers is selected; an unreadable name skips
    // that device.
    for (long index = 0; index < count; ++index) {
        BSTR name = nullptr;
        hr = m_spIEnumCaptureDevices->GetVideoDeviceName(index, &name);
        if (FAILED(hr)) {
            FaceAwayTraceFailure(L"IEnumCaptureDevices::GetVideoDeviceName", hr);
            continue;
        }
        // The name is freed right after the test, so both branches below leave no BSTR behind.
        const BOOL accepted = IsWebcamDriver(name);
        ::SysFreeString(name);
        if (accepted) {
            FaceAwayTrace(L"%s", L"Found video driver");
            hr = m_spIVideoCaptureDeviceSettings->SelectVideoDevice(index);
            if (FAILED(hr))
                FaceAwayTrace(L"m_spIVideoCaptureDeviceSettings::SelectVideoDevice, video device index: %ld", index);
            // A failed select returns at once without trying later matching devices.
            return hr;
        }
    }
    return fail(E_FAIL, L"No Video Device Available");
}

BOOL CFaceAwayModule::IsWebcamDriver(const wchar_t* pszName)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::IsWebcamDriver");
    FaceAwayTrace(L"Try to found webcam driver: %s", pszName ? pszName : L"");
    if (pszName) {
        for (const wchar_t* driver : kAcceptedDrivers) {
            // Case-insensitive comparison of the whole name.
            if (::lstrcmpiW(pszName, driver) == 0) {
                FaceAwayTrace(L"Found webcam driver [%s]", pszName);
                return TRUE;
            }
        }
    }
    FaceAwayTrace(L"Not found webcam driver.");
    return FALSE;
}

HRESULT CFaceAwayModule::setCaprueSetting()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::setCaprueSetting");
    if (!m_spIVideoCaptureDeviceSettings) {
        FaceAwayTraceFailure(L"There is no video device in the system.", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    long count = 0;
    HRESULT hr = m_spIVideoCaptureDeviceSettings->GetVideoCapCount(&count);
    if (FAILED(hr)) {
        FaceAwayTraceFailure(L"Get Video Cap Count Fail", hr);
        return hr;
    }
    long selected = -1;
    // Stops at the first entry that is exactly 640x480; unreadable entries are skipped, and a
    // count of 0 selects nothing.
    for (long index = 0; index < count && selected < 0; ++index) {
        VideoCapInfo info = {};
        hr = m_spIVideoCaptureDeviceSettings->GetVideoCapInfo(index, &info);
        if (FAILED(hr)) {
            FaceAwayTraceFailure(L"Get Video Cap Info Fail", hr);
            continue;
        }
        if (info.lWidth == kCaptureWidth && info.lHeight == kCaptureHeight)
            selected = index;
    }
    if (selected < 0) {
        FaceAwayTraceFailure(L"lSelectedVideoCapIndex < 0", E_FAIL);
        return E_FAIL;
    }
    FaceAwayTrace(L"lSelectedVideoCapIndex: %ld", selected);
    hr = m_spIVideoCaptureDeviceSettings->SetVideoCap(selected, kFrameInterval);
    if (FAILED(hr))
        FaceAwayTraceFailure(L"Set Video Cap Fail", hr);
    return hr;
}

HRESULT CFaceAwayModule::adviseWebcamFaceLoginEvent(BOOL bAdvise)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::adviseWebcamFaceLoginEvent");
    if (!m_spIWebcamFaceLogin)
        return E_NOINTERFACE;

    const auto findPoint = [this](fw::ComPtr<IConnectionPoint>& point) {
        fw::ComPtr<IConnectionPointContainer> container;
        HRESULT hr = m_spIWebcamFaceLogin.As(container, IID_IConnectionPointContainer);
        if (SUCCEEDED(hr))
            hr = container->FindConnectionPoint(IID__IWebcamFaceLoginEvents, point.put());
        return hr;
    };

    if (bAdvise) {
        if (m_dwAdviseCookie)
            return S_FALSE;
        IUnknown* sink = nullptr;
        // The module itself is the sink. Its reference from this query is released below once
        // Advise has run.
        QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&sink));
        fw::ComPtr<IConnectionPoint> point;
        HRESULT hr = findPoint(point);
        DWORD cookie = 0;
        if (SUCCEEDED(hr))
            hr = point->Advise(sink, &cookie);
        // The cookie is stored only on success; otherwise the sink stays disconnected.
        if (SUCCEEDED(hr))
            m_dwAdviseCookie = cookie;
        FaceAwayTrace(L"%s", L"AtlAdvise _IWebcamFaceLoginEvents");
        sink->Release();
        return hr;
    }

    if (!m_dwAdviseCookie)
        return S_FALSE;
    fw::ComPtr<IConnectionPoint> point;
    HRESULT hr = findPoint(point);
    if (SUCCEEDED(hr))
        hr = point->Unadvise(m_dwAdviseCookie);
    // Cleared even when the lookup or Unadvise fails, so an old cookie is never reused.
    m_dwAdviseCookie = 0;
    FaceAwayTrace(L"%s", L"AtlUnadvise _IWebcamFaceLoginEvents");
    return hr;
}

HRESULT CFaceAwayModule::StartFaceMonitorByPolicy(int nPolicy)
{
    if (!m_spIWebcamFaceLogin)
        return S_OK;
    const DWORD setting = ReadFaceMonitorPolicy();
    // A policy setting above 1, or a policy outside FMP_START..FMP_COUNT_DOWN, fails without
    // touching the component.
    if (setting > 1 || nPolicy < FMP_START || nPolicy > FMP_COUNT_DOWN)
        return E_FAIL;

    // Setting 0 passes the user's identity while the face is away; 1 never does.
    const bool identity = setting == 0 && nPolicy != FMP_NOFACE_TO_HASFACE;
    // Mode 1 only for the countdown under setting 0. Setting 1 always passes no identity and mode
    // 0.
    const long mode = setting == 0 && nPolicy == FMP_COUNT_DOWN ? 1 : 0;
    if (!identity)
        return m_spIWebcamFaceLogin->StartFaceMonitor(kMonitorIntervalMs, mode, nullptr, nullptr);
    // CBstr frees the domain string when the call returns.
    const CBstr domain(GetSamUserName());
    return m_spIWebcamFaceLogin->StartFaceMonitor(kMonitorIntervalMs, mode, m_szUserName, domain.get());
}

std::wstring CFaceAwayModule::GetSamUserName()
{
    std::wstring name;
    try {
        ULONG size = 0;
        // The first call reports the needed size in characters; the second fills a buffer of that
        // size.
        if (!::GetUserNameExW(NameSamCompatible, nullptr, &size) && ::GetLastError() == ERROR_MORE_DATA && size > 0) {
            auto buffer = std::make_unique<wchar_t[]>(size);
            if (::GetUserNameExW(NameSamCompatible, buffer.get(), &size))
                name = buffer.get();
        }
        const size_t slash = name.find(L'\\');
        return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash);
    } catch (...) {
        return std::wstring();
    }
}

// Events

HRESULT CFaceAwayModule::OnFaceTrained(long /*lResult*/)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnFaceTrained");
    return S_OK;
}

HRESULT CFaceAwayModule::OnFaceRecognized(long /*lResult*/)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnFaceRecognized");
    return S_OK;
}

HRESULT CFaceAwayModule::OnFaceMonitored(LONGLONG llContinueTime, long lHasFace)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::OnFaceMonitored");
    FaceAwayTrace(L"llContinueTime:%lld", llContinueTime);
    FaceAwayTrace(L"lHasFace:%ld", lHasFace);
    try {
        CheckFaceAwayStatus(llContinueTime, lHasFace);
    } catch (...) {
        // Nothing may unwind into the component.
    }
    // Always S_OK to the component, even when handling threw.
    return S_OK;
}

void CFaceAwayModule::CheckFaceAwayStatus(LONGLONG llContinueTime, long lHasFace)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::CheckFaceAwayStatus");
    // Inputs for the state machine: elapsed time, face flag, whether a countdown runs, whether the
    // countdown window is visible, and the detect time.
    const PresenceEvent event = {llContinueTime, lHasFace != 0, m_bCountDown,
                                 ::IsWindowVisible(m_wndFaceAway.GetSafeHwnd()), m_nDetectTime};
    // m_nMonitorState and m_llAwayStart go in together with the snapshot; the returned step alone
    // chooses the action below.
    const PresenceStep step = AdvancePresence(m_nMonitorState, m_llAwayStart, event);
    // The hint colour follows every event, whatever the step.
    EnableDrawHintRectFrame(TRUE, event.bHasFace);

    switch (step) {
    case PresenceStep::FaceBack:
        SetFrame(kFrameColorFace);
        // Monitoring restarts under the face-returned policy. The countdown itself is cancelled
        // only when the face-back timer fires a second later.
        StartFaceMonitorByPolicy(FMP_NOFACE_TO_HASFACE);
        ::SetTimer(m_hWnd, IDT_TIMER_FACEBACK, kFaceBackMs, nullptr);
        break;
    case PresenceStep::FaceGone: {
        // A face that came and went within the second must not cancel a countdown.
        ::KillTimer(m_hWnd, IDT_TIMER_FACEBACK);
        SetFrame(kFrameColorNoFace);
        // A failed restart is traced only; the frame colour is already set.
        const HRESULT hr = StartFaceMonitorByPolicy(FMP_HASFACE_TO_NOFACE);
        if (FAILED(hr))
            FaceAwayTrace(L"StartFaceMonitorByPolicy with FMP_HASFACE_TO_NOFACE failed, error code: 0x%08x",
                          static_cast<unsigned>(hr));
        break;
    }
    case PresenceStep::CountDownOver:
        // Only the flag is cleared; the next absence can start a new countdown.
        m_bCountDown = FALSE;
        break;
    case PresenceStep::LongEnough:
        // When no instance runs in another session, the absence start moves to this event's time
        // and no countdown begins.
        if (!IsGraphRunningInOtherSession()) {
            m_llAwayStart = llContinueTime;
            break;
        }
        {
            ::PostMessageW(HWND_BROADCAST, FACEAWAY_COUNT_DOWN_EVENT, 0, 0);
            // The window is shown and its timer started before m_bCountDown is set, and monitoring
            // then restarts under the countdown policy.
            ShowWindow(TRUE);
            m_bCountDown = TRUE;
            const HRESULT hr = StartFaceMonitorByPolicy(FMP_COUNT_DOWN);
            if (FAILED(hr))
                FaceAwayTrace(L"StartFaceMonitorByPolicy with FMP_COUNT_DOWN failed, error code: 0x%08x",
                              static_cast<unsigned>(hr));
        }
        break;
    case PresenceStep::FaceStays:
    case PresenceStep::CountDownShowing:
    case PresenceStep::NotLongEnough:
        break;
    }
}

BOOL CFaceAwayModule::ShowWindow(BOOL bShow)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::ShowWindow");
    const HWND window = m_wndFaceAway.GetSafeHwnd();
    // Compared as booleans, so any nonzero bShow matches a visible window. When already in the
    // wanted state, TRUE is returned and nothing changes.
    if (!bShow == !::IsWindowVisible(window)) {
        if (bShow)
            FaceAwayTrace(L"%s", L"Face away window was already visible.");
        return TRUE;
    }
    if (bShow) {
        // A countdown shorter than a second still runs one tick: started at 0
        // the count would never come down to 0 and the lock would never happen.
        m_nTimerCount = m_nCountDownTime / 1000;
        // For example, 60000 ms gives 60 ticks, and 500 ms gives 0, which is raised to 1.
        if (m_nTimerCount < 1)
            m_nTimerCount = 1;
        m_wndFaceAway.m_nCountDown = m_nTimerCount;
        Repaint();
        ::SetTimer(m_hWnd, IDT_TIMER_COUNTDOWN, kCountDownTickMs, nullptr);
        ::ShowWindow(window, SW_SHOWNORMAL);
    } else {
        HideCountDown();
    }
    // FALSE means the visibility changed.
    return FALSE;
}

void CFaceAwayModule::OnCountDownTimer()
{
    // When the count reaches 0 the window is hidden, then the lock action runs, then the event is
    // logged; a count of 3 locks on the third tick.
    --m_nTimerCount;
    if (m_nTimerCount != 0) {
        FaceAwayTrace(L"Current timer count: %ld", static_cast<long>(m_nTimerCount));
        m_wndFaceAway.m_nCountDown = m_nTimerCount;
        Repaint();
        return;
    }
    FaceAwayTrace(L"Kill IDT_TIMER_COUNTDOWN");
    HideCountDown();
    LockMachine();
    LogAPEvent();
    // m_bCountDown stays set: the next event without a face starts a new absence.
}

void CFaceAwayModule::LockMachine()
{
    // Sleep, hibernate and any other value go to SetSuspendState, which hibernates only for
    // LOCK_MECHANISM_HIBERNATE.
    switch (m_nLockMechanism) {
    case LOCK_MECHANISM_LOCK:
        FaceAwayTrace(L"Lock Computer");
        m_lockActions.LockWorkStation();
        break;
    case LOCK_MECHANISM_SCREEN_OFF:
        FaceAwayTrace(L"Screen off");
        m_lockActions.TurnMonitorOff();
        break;
    default:
        SetSuspendState(m_nLockMechanism);
        break;
    }
}

void CFaceAwayModule::OnFaceBackTimer()
{
    ::KillTimer(m_hWnd, IDT_TIMER_FACEBACK);
    // The face has stayed for the whole face-back delay, so a running countdown is cancelled and
    // the frame reset.
    if (m_bCountDown) {
        ShowWindow(FALSE);
        m_bCountDown = FALSE;
        SetFrame(kFrameColorNoFace);
    }
    // Called on every face-back tick, whether or not a countdown was cancelled.
    RunPendingReload();
}

void CFaceAwayModule::SetSuspendState(int nMechanism)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::SetSuspendState");
    const BOOLEAN hibernate = nMechanism == LOCK_MECHANISM_HIBERNATE;
    FaceAwayTrace(hibernate ? L"S4:Hibernate" : L"S3:Sleep");
    // With no suspend function loaded, only the trace above happens.
    if (m_pfnSetSuspendState)
        m_lockActions.SetSuspendState(m_pfnSetSuspendState, hibernate, TRUE, TRUE);
}

BOOL CFaceAwayModule::LogAPEvent()
{
    FaceAwayTrace(L"%S(Event Name = %s, Value = %s)", "CFaceAwayModule::LogAPEvent", kUsageEvent, L"");
    // No telemetry wrapper: nothing is logged and FALSE is returned.
    if (!m_pTELOWrapper)
        return FALSE;
    // A user key without "EnableCEIP" (or with 0) has not agreed to usage reports.
    if (const fw::UniqueRegKey key = fw::OpenRegKey(HKEY_CURRENT_USER, kLumoraRegPath, KEY_READ)) {
        DWORD enabled = 0;
        fw::QueryRegDword(key.get(), kRegEnableCEIP, enabled);
        if (!enabled)
            return FALSE;
    }
    return m_pTELOWrapper->TELOLog(kUsageEvent, L"");
}

HRESULT CFaceAwayModule::EnableDrawHintRectFrame(BOOL bEnable, BOOL bHasFace)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::EnableDrawHintRectFrame");
    fw::ComPtr<IWebcamFaceLoginMediaObject> media;
    // The media interface is queried on every call; any missing piece gives E_NOINTERFACE.
    if (!m_spIWebcamFaceLogin || FAILED(m_spIWebcamFaceLogin.As(media, IID_IWebcamFaceLoginMediaObject)) || !media) {
        FaceAwayTraceFailure(L"No IWebcamFaceLoginMediaObject interface", E_NOINTERFACE);
        return E_NOINTERFACE;
    }

    HRESULT hr = E_NOINTERFACE;
    if (bEnable) {
        // The colour is set on every enable call; drawing is switched on only while
        // g_bHintFrameEnabled is clear.
        hr = media->SetHintRectFrameColor(bHasFace ? kHintColorFace : kHintColorNoFace);
        if (FAILED(hr)) {
            FaceAwayTraceFailure(L"SetHintRectFrameColor fail", hr);
            return hr;
        }
        if (g_bHintFrameEnabled)
            return hr;
        hr = media->EnableDrawHintRectFrame(TRUE);
        if (FAILED(hr))
            FaceAwayTraceFailure(L"EnableDrawHintRectFrame fail", hr);
        else
            g_bHintFrameEnabled = TRUE;
        return hr;
    }

    // Disabling when nothing is drawn returns E_NOINTERFACE without calling the component.
    if (!g_bHintFrameEnabled)
        return hr;
    hr = media->EnableDrawHintRectFrame(FALSE);
    if (FAILED(hr))
        FaceAwayTraceFailure(L"DisableDrawHintRectFrame fail.", hr);
    else
        g_bHintFrameEnabled = FALSE;
    return hr;
}

BOOL CFaceAwayModule::IsGraphRunningInOtherSession()
{
    // Without a configured name the camera application uses its default.
    std::wstring name = GetLumoraInstanceName();
    if (name.empty())
        name = kCameraDefaultInstanceName;
    // A probe built on each call; TRUE when another session runs an instance under that name.
    const CCheckSingleInstanceInDiffSessions probe(name.c_str());
    return probe.IsAnotherInstanceRunning() ? TRUE : FALSE;
}
