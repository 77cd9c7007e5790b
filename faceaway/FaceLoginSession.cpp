/*
 * Wraps the face-login COM component for the face-away lock. Create makes the component and
 * queries six more interfaces from it. FindUserAndDatabases fills in the user name and the two
 * database paths that the reload and monitoring calls later pass to the component.
 * StartFaceMonitor runs a fixed chain: choose a capture device, choose a 640x480 format, connect
 * the sink, start preview, then optionally draw the hint rectangle and start monitoring.
 * m_dwAdviseCookie and m_bHintFrameEnabled remember what is connected or drawn, so repeated
 * connect, disconnect, enable or disable calls are skipped. Release disconnects the sink before it
 * drops the interfaces.
 */
#include "FaceLoginSession.h"

#include "common/Settings.h"
#include "faceaway/FaceAwayTrace.h"
#include "framework/Handles.h"

#include <ocidl.h>
#include <shlobj.h>
#include <shlwapi.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

#include <cwchar>
#include <memory>

namespace {

// Passed as the first argument of both StartFaceMonitor calls made by StartFaceMonitorByPolicy.
constexpr long kMonitorIntervalMs = 1000;
// setCaprueSetting accepts only a format of exactly this width and height; no other size is tried.
constexpr long kCaptureWidth = 640;
constexpr long kCaptureHeight = 480;
// SetVideoCap receives this together with the index of the chosen format.
constexpr LONGLONG kFrameInterval = 333333; // 100 ns units: 30 frames per second

bool IsExistingFolder(const wchar_t* path) noexcept
{
    // Gives false when the path does not exist (INVALID_FILE_ATTRIBUTES) and also when it names a
    // file rather than a directory.
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// folder(csidl) + "Veltrix\VXFaceLogin10\" + fileName, or empty.
void FaceLoginDataPath(int csidl, const wchar_t* fileName, wchar_t (&out)[MAX_PATH]) noexcept
{
    // Cleared first, so every early exit leaves an empty path; LoadDatabases passes that empty
    // path to the component unchanged.
    out[0] = L'\0';
    wchar_t path[MAX_PATH] = {};
    // FALSE asks not to create the special folder; if the folder cannot be resolved, out stays
    // empty.
    if (!::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE))
        return;
    // kFaceLoginDataFolder already ends in a backslash. If either append fails, nothing is copied
    // and out stays empty.
    if (::PathAppendW(path, kFaceLoginDataFolder) && ::PathAppendW(path, fileName))
        ::wcscpy_s(out, path);
}

// "FaceMonitorPolicy" (HKLM), read at every call; 0 when missing.
DWORD ReadFaceMonitorPolicy() noexcept
{
    // A fresh reader on each call; StartFaceMonitorByPolicy rejects any value above 1.
    return SettingsReader().Number(setting::FaceMonitorPolicy);
}

} // namespace

// Only the reference is stored; each time monitoring connects the sink, it is queried for
// IUnknown.
CFaceLoginSession::CFaceLoginSession(_IWebcamFaceLoginEvents& sink) noexcept : m_sink(sink) {}

CFaceLoginSession::~CFaceLoginSession()
{
    // Release runs here even after an explicit call; the cookie check inside it skips a second
    // unadvise.
    Release();
}

HRESULT CFaceLoginSession::Create()
{
    // If this fails, no interface is set and none of the queries below run.
    HRESULT hr = ::CoCreateInstance(CLSID_WebcamFaceLogin, nullptr, CLSCTX_ALL, IID_IWebcamFaceLogin,
                                    m_spIWebcamFaceLogin.put_void());
    if (FaceAwayFailed(hr, L"Fail to create IWebcamFaceLogin instance"))
        return hr;
    // The six interface queries, each with its trace text. The lambdas capture nothing, so they
    // convert to plain function pointers and take the session explicitly.
    const struct {
        HRESULT (*query)(CFaceLoginSession&);
        const wchar_t* failure;
    } queries[] = {
        {[](CFaceLoginSession& s) { return s.m_spIWebcamFaceLogin.As(s.m_spIWebcamFaceLoginDatabase, IID_IWebcamFaceLoginDatabase); },
         L"Fail to query interface : m_spIWebcamFaceLoginDatabase"},
        {[](CFaceLoginSession& s) { return s.m_spIWebcamFaceLogin.As(s.m_spIWebcamFaceLoginUserDB, IID_IWebcamFaceLoginUserDB); },
         L"Fail to query interface : m_spIWebcamFaceLoginUserDB"},
        {[](CFaceLoginSession& s) { return s.m_spIWebcamFaceLogin.As(s.m_spIEnumCaptureDevices, IID_IEnumCaptureDevices); },
         L"Fail to query interface : m_spIEnumCaptureDevices"},
        {[](CFaceLoginSession& s) {
             return s.m_spIWebcamFaceLogin.As(s.m_spIVideoCaptureDeviceSettings, IID_IVideoCaptureDeviceSettings);
         },
         L"Fail to query interface : m_spIVideoCaptureDeviceSettings"},
        {[](CFaceLoginSession& s) { return s.m_spIWebcamFaceLogin.As(s.m_spIVideoWindowSettings, IID_IVideoWindowSettings); },
         L"Fail to query interface : m_spIVideoWindowSettings"},
        {[](CFaceLoginSession& s) { return s.m_spIWebcamFaceLogin.As(s.m_spIFaceIdentifyDatabase, IID_IFaceIdentifyDatabase); },
         L"Fail to query interface : m_spIFaceIdentifyDatabase"},
    };
    // The first failed query returns at once; interfaces obtained before it stay set until Release
    // or the destructor clears them.
    for (const auto& query : queries) {
        hr = query.query(*this);
        if (FaceAwayFailed(hr, query.failure))
            return hr;
    }
    // A renderer failure is traced and also returned, so Create reports failure even though every
    // interface was obtained.
    hr = m_spIWebcamFaceLogin->SetPreferredVideoRenderer(VRT_VR);
    FaceAwayFailed(hr, L"Fail to SetPreferredVideoRenderer with VRT_VR");
    return hr;
}

HRESULT CFaceLoginSession::ShowVideoIn(HWND window, const RECT& area)
{
    // Requires a successful Create, since m_spIVideoWindowSettings is used without a check here.
    HRESULT hr = m_spIVideoWindowSettings->SetVideoWindowParent(window);
    if (FaceAwayFailed(hr, L"Fail to SetVideoWindowParent"))
        return hr;
    // Positioning happens only after the parent is set; a failed parent skips it.
    return MoveVideo(area);
}

HRESULT CFaceLoginSession::MoveVideo(const RECT& area)
{
    if (!m_spIVideoWindowSettings)
        return E_NOINTERFACE;
    // right and bottom go out as width and height, as the header describes area. For example, {10,
    // 20, 320, 240} asks for a 320x240 view at (10, 20), not a rectangle ending at (320, 240).
    const HRESULT hr = m_spIVideoWindowSettings->SetWindowPosition(area.left, area.top, area.right, area.bottom);
    FaceAwayFailed(hr, L"Fail to SetWindowPosition");
    return hr;
}

void CFaceLoginSession::FindUserAndDatabases()
{
    {
        CFaceAwayTraceScope trace("CFaceAwayModule::GetUserNameW");
        // The size is in characters, matching the MAX_PATH length of m_szUserName.
        DWORD size = MAX_PATH;
        if (::GetUserNameW(m_szUserName, &size)) {
            FaceAwayTrace(L"User Name: %s", m_szUserName);
        } else {
            FaceAwayTrace(L"Get User Name fail, error code: %X", ::GetLastError());
            // On failure the empty name is what StartFaceMonitorByPolicy later passes as the
            // user's identity.
            m_szUserName[0] = L'\0';
        }
    }
    // The face database lives under the shared documents folder and the user database under the
    // per-user local application data folder. Each path stays empty if it cannot be built.
    FaceLoginDataPath(CSIDL_COMMON_DOCUMENTS, kFaceDatabaseFile, m_szDatabasePath);
    FaceLoginDataPath(CSIDL_LOCAL_APPDATA, kUserDatabaseFile, m_szUserDatabasePath);
}

void CFaceLoginSession::Release()
{
    // The component must not call a sink that is about to go.
    if (m_spIWebcamFaceLogin && m_dwAdviseCookie)
        adviseWebcamFaceLoginEvent(FALSE);
    // Cleared only after the unadvise above, which needs the main interface to reach the
    // connection point.
    m_spIWebcamFaceLogin.reset();
    m_spIFaceIdentifyDatabase.reset();
    m_spIVideoWindowSettings.reset();
    m_spIVideoCaptureDeviceSettings.reset();
    m_spIEnumCaptureDevices.reset();
    m_spIWebcamFaceLoginUserDB.reset();
    m_spIWebcamFaceLoginDatabase.reset();
}

// Reload

HRESULT CFaceLoginSession::StopForReload()
{
    // The hint is turned off before the preview stops; bHasFace does not matter when disabling.
    EnableDrawHintRectFrame(FALSE, TRUE);
    // If stopping fails, the method returns early and the sink stays connected.
    HRESULT hr = m_spIWebcamFaceLogin->StopPreview();
    if (FaceAwayFailed(hr, L"m_spIWebcamFaceLogin::StopPreview"))
        return hr;
    // Gives S_FALSE, not an error, when the sink was not connected.
    hr = adviseWebcamFaceLoginEvent(FALSE);
    FaceAwayFailed(hr, L"adviseWebcamFaceLoginEvent");
    return hr;
}

HRESULT CFaceLoginSession::LoadDatabases(bool& loaded)
{
    // loaded starts true and either failure clears it; both loads are always attempted.
    loaded = true;
    // Only the user database's result is returned. If the face database fails and the user
    // database succeeds, the result is S_OK with loaded false.
    const HRESULT hrDatabase = m_spIWebcamFaceLogin->LoadDatabase(m_szDatabasePath);
    if (FAILED(hrDatabase)) {
        FaceAwayTrace(L"Fail to load database %s 0x%08x\n", m_szDatabasePath, static_cast<unsigned>(hrDatabase));
        loaded = false;
    }
    const HRESULT hr = m_spIWebcamFaceLogin->LoadUserDatabase(m_szUserDatabasePath);
    if (FAILED(hr)) {
        FaceAwayTrace(L"Fail to load user database %s 0x%08x\n", m_szUserDatabasePath, static_cast<unsigned>(hr));
        loaded = false;
    }
    return hr;
}

bool CFaceLoginSession::SetDatabaseFolder(HRESULT& hr)
{
    // The component takes the folder the face database lies in.
    wchar_t folder[MAX_PATH] = {};
    ::wcscpy_s(folder, m_szDatabasePath);
    ::PathRemoveFileSpecW(folder);
    // A missing folder is not an error: true lets the reload go on, and hr keeps whatever the
    // caller set.
    if (!IsExistingFolder(folder))
        return true;
    // UniqueBstr frees the copy after the call; a null from SysAllocString becomes E_OUTOFMEMORY.
    const fw::UniqueBstr bstrFolder(::SysAllocString(folder));
    hr = bstrFolder ? m_spIWebcamFaceLogin->SetDatabasePath(bstrFolder.get()) : E_OUTOFMEMORY;
    // true only when SetDatabasePath succeeded.
    return !FaceAwayFailed(hr, L"Fail to SetDatabasePath");
}

HRESULT CFaceLoginSession::ReadUserSettings(long& allow, FaceAwaySettings& settings)
{
    // The locals start from the caller's values, so each setting is written back only after its
    // getter succeeds.
    long detect = settings.nDetectTime;
    long countDown = settings.nCountDownTime;
    long mechanism = settings.nLockMechanism;
    // Reading stops at the first failure, and fields already copied stay updated. For example, a
    // failing get_FaceAwayCountDownTime keeps the new nDetectTime but leaves the old countdown
    // time and lock mechanism.
    HRESULT hr = m_spIWebcamFaceLoginUserDB->get_AllowFaceLogout(&allow);
    if (FaceAwayFailed(hr, L"Fail to get_AllowFaceLogout"))
        return hr;
    hr = m_spIWebcamFaceLoginUserDB->get_TimeBeforeCountDown(&detect);
    if (FaceAwayFailed(hr, L"Fail to get_TimeBeforeCountDown"))
        return hr;
    settings.nDetectTime = detect;
    hr = m_spIWebcamFaceLoginUserDB->get_FaceAwayCountDownTime(&countDown);
    if (FaceAwayFailed(hr, L"Fail to get_FaceAwayCountDownTime"))
        return hr;
    settings.nCountDownTime = countDown;
    hr = m_spIWebcamFaceLoginUserDB->get_LockMechanism(&mechanism);
    if (FaceAwayFailed(hr, L"Fail to get_LockMechanism"))
        return hr;
    settings.nLockMechanism = mechanism;
    return hr;
}

HRESULT CFaceLoginSession::ApplyMonitorThreshold()
{
    float threshold = 0.0f;
    HRESULT hr = m_spIWebcamFaceLoginUserDB->get_MoniterThreshold(&threshold);
    if (FaceAwayFailed(hr, L"Fail to get_MoniterThreshold"))
        return hr;
    FaceAwayTrace(L"Monitor threshold: %f", static_cast<double>(threshold));
    // Without the identify interface the threshold is only traced, and the successful read's
    // result is returned.
    if (m_spIFaceIdentifyDatabase) {
        hr = m_spIFaceIdentifyDatabase->SetMonitorThresholdToFI(threshold);
        FaceAwayFailed(hr, L"Fail to SetMonitorThresholdToFI");
    }
    return hr;
}

// Monitoring

HRESULT CFaceLoginSession::StartFaceMonitor(BOOL bStartMonitor)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::StartFaceMonitor");
    // S_FALSE, not an error, when the lock is not allowed for this user; nothing is started.
    if (!m_bFaceAwayEnable) {
        FaceAwayTrace(L"%s", L"FaceAway is not enable");
        return S_FALSE;
    }
    if (!m_spIWebcamFaceLogin) {
        FaceAwayTraceFailure(L"No m_spIWebcamFaceLogin interface", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    // setCaprueSetting reads formats through the same device-settings interface, so the device
    // must be selected before it runs.
    HRESULT hr = enumAndSelectDevice();
    if (FaceAwayFailed(hr, L"enumAndSelectDevice"))
        return hr;
    hr = setCaprueSetting();
    if (FaceAwayFailed(hr, L"setCaprueSetting"))
        return hr;
    hr = adviseWebcamFaceLoginEvent(TRUE);
    if (FaceAwayFailed(hr, L"adviseWebcamFaceLoginEvent with TRUE"))
        return hr;
    hr = m_spIWebcamFaceLogin->StartPreview();
    if (FAILED(hr)) {
        // Undoes the connection made above, so a failed start leaves the sink disconnected as it
        // was before the call.
        adviseWebcamFaceLoginEvent(FALSE);
        FaceAwayTraceFailure(L"StartPreview", hr);
        return hr;
    }
    // Preview only; the hint rectangle and monitoring stay off.
    if (!bStartMonitor)
        return hr;
    // Drawn in the no-face colour until the first monitor event passes its own face flag.
    EnableDrawHintRectFrame(TRUE, FALSE);
    hr = StartFaceMonitorByPolicy(FMP_START);
    FaceAwayFailed(hr, L"StartFaceMonitorByPolicy with FMP_START Failed");
    return hr;
}

HRESULT CFaceLoginSession::StopFaceMonitor()
{
    if (!m_spIWebcamFaceLogin) {
        FaceAwayTrace(L"No m_spIWebcamFaceLogin interface");
        return E_NOINTERFACE;
    }
    // The preview keeps running: only the monitoring stops.
    const HRESULT hr = m_spIWebcamFaceLogin->StopFaceMonitor();
    if (FAILED(hr))
        FaceAwayTrace(L"m_spIWebcamFaceLogin::StopFaceMonitor failed, error code: 0x%08x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CFaceLoginSession::StopPreview()
{
    if (!m_spIWebcamFaceLogin) {
        FaceAwayTrace(L"No m_spIWebcamFaceLogin interface.");
        return E_NOINTERFACE;
    }
    // Unlike StopForReload, this leaves the sink connected and the hint state unchanged.
    const HRESULT hr = m_spIWebcamFaceLogin->StopPreview();
    if (FAILED(hr))
        FaceAwayTrace(L"m_spIWebcamFaceLogin::StopPreview failed, error code: 0x%08x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CFaceLoginSession::enumAndSelectDevice()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::enumAndSelectDevice");
    // Traces and returns hr, so each early exit takes one line.
    const auto fail = [](HRESULT hr, const wchar_t* text) {
        FaceAwayTraceFailure(text, hr);
        return hr;
    };
    if (!m_spIVideoCaptureDeviceSettings)
        return fail(E_NOINTERFACE, L"No m_spIVideoCaptureDeviceSettings interface");
    if (!m_spIEnumCaptureDevices)
        return fail(E_NOINTERFACE, L"No m_spIEnumCaptureDevices interface");

    // Devices are enumerated again on every start before the count is read.
    HRESULT hr = m_spIEnumCaptureDevices->EnumVideoDevices();
    if (FAILED(hr))
        return fail(hr, L"m_spIEnumCaptureDevices::EnumVideoDevices");
    long count = 0;
    hr = m_spIEnumCaptureDevices->GetVideoDeviceCounts(&count);
    if (FAILED(hr))
        return fail(hr, L"m_spIEnumCaptureDevices::GetVideoDeviceCounts");
    if (count <= 0)
        return fail(E_FAIL, L"There is no video device in the system.");

    // The first device whose name matches kAcceptedDrivers wins; a device whose name cannot be
    // read is skipped, not treated as fatal.
    for (long index = 0; index < count; ++index) {
        fw::UniqueBstr name;
        hr = m_spIEnumCaptureDevices->GetVideoDeviceName(index, name.put());
        if (FAILED(hr)) {
            FaceAwayTraceFailure(L"IEnumCaptureDevices::GetVideoDeviceName", hr);
            continue;
        }
        const BOOL accepted = IsWebcamDriver(name.get());
        name.reset();
        if (accepted) {
            FaceAwayTrace(L"%s", L"Found video driver");
            hr = m_spIVideoCaptureDeviceSettings->SelectVideoDevice(index);
            if (FAILED(hr))
                FaceAwayTrace(L"m_spIVideoCaptureDeviceSettings::SelectVideoDevice, video device index: %ld", index);
            // The select result is returned as it is; a failed select does not go on to later
            // matching devices.
            return hr;
        }
    }
    // Reached when no name matched, including when every name read failed.
    return fail(E_FAIL, L"No Video Device Available");
}

BOOL CFaceLoginSession::IsWebcamDriver(const wchar_t* pszName)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::IsWebcamDriver");
    // A null name is traced as empty and never matches.
    FaceAwayTrace(L"Try to found webcam driver: %s", pszName ? pszName : L"");
    if (pszName) {
        for (const wchar_t* driver : kAcceptedDrivers) {
            // Case-insensitive comparison of the whole name, so extra text before or after an
            // accepted name does not match.
            if (::lstrcmpiW(pszName, driver) == 0) {
                FaceAwayTrace(L"Found webcam driver [%s]", pszName);
                return TRUE;
            }
        }
    }
    FaceAwayTrace(L"Not found webcam driver.");
    return FALSE;
}

HRESULT CFaceLoginSession::setCaprueSetting()
{
    CFaceAwayTraceScope trace("CFaceAwayModule::setCaprueSetting");
    if (!m_spIVideoCaptureDeviceSettings) {
        FaceAwayTraceFailure(L"There is no video device in the system.", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    long count = 0;
    HRESULT hr = m_spIVideoCaptureDeviceSettings->GetVideoCapCount(&count);
    if (FaceAwayFailed(hr, L"Get Video Cap Count Fail"))
        return hr;
    long selected = -1;
    // Stops at the first 640x480 entry; entries whose info cannot be read are skipped.
    for (long index = 0; index < count && selected < 0; ++index) {
        VideoCapInfo info = {};
        hr = m_spIVideoCaptureDeviceSettings->GetVideoCapInfo(index, &info);
        if (FaceAwayFailed(hr, L"Get Video Cap Info Fail"))
            continue;
        if (info.lWidth == kCaptureWidth && info.lHeight == kCaptureHeight)
            selected = index;
    }
    // Also reached when count is zero or negative, because the loop never runs.
    if (selected < 0) {
        FaceAwayTraceFailure(L"lSelectedVideoCapIndex < 0", E_FAIL);
        return E_FAIL;
    }
    FaceAwayTrace(L"lSelectedVideoCapIndex: %ld", selected);
    hr = m_spIVideoCaptureDeviceSettings->SetVideoCap(selected, kFrameInterval);
    FaceAwayFailed(hr, L"Set Video Cap Fail");
    return hr;
}

HRESULT CFaceLoginSession::adviseWebcamFaceLoginEvent(BOOL bAdvise)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::adviseWebcamFaceLoginEvent");
    if (!m_spIWebcamFaceLogin)
        return E_NOINTERFACE;

    // The connection point is looked up afresh for both advise and unadvise rather than kept.
    const auto findPoint = [this](fw::ComPtr<IConnectionPoint>& point) {
        fw::ComPtr<IConnectionPointContainer> container;
        HRESULT hr = m_spIWebcamFaceLogin.As(container, IID_IConnectionPointContainer);
        if (SUCCEEDED(hr))
            hr = container->FindConnectionPoint(IID__IWebcamFaceLoginEvents, point.put());
        return hr;
    };

    if (bAdvise) {
        // Already connected: S_FALSE, so no second connection is made that would deliver each
        // event twice.
        if (m_dwAdviseCookie)
            return S_FALSE;
        fw::ComPtr<IUnknown> sink;
        // Advise is given the sink's IUnknown, which fw::ComPtr releases on scope exit.
        m_sink.QueryInterface(IID_IUnknown, sink.put_void());
        fw::ComPtr<IConnectionPoint> point;
        HRESULT hr = findPoint(point);
        DWORD cookie = 0;
        if (SUCCEEDED(hr))
            hr = point->Advise(sink.get(), &cookie);
        if (SUCCEEDED(hr))
            m_dwAdviseCookie = cookie;
        FaceAwayTrace(L"%s", L"AtlAdvise _IWebcamFaceLoginEvents");
        return hr;
    }

    if (!m_dwAdviseCookie)
        return S_FALSE;
    fw::ComPtr<IConnectionPoint> point;
    HRESULT hr = findPoint(point);
    if (SUCCEEDED(hr))
        hr = point->Unadvise(m_dwAdviseCookie);
    // Cleared even when the lookup or Unadvise fails, so later calls never retry with the old
    // cookie.
    m_dwAdviseCookie = 0;
    FaceAwayTrace(L"%s", L"AtlUnadvise _IWebcamFaceLoginEvents");
    return hr;
}

HRESULT CFaceLoginSession::StartFaceMonitorByPolicy(int nPolicy)
{
    // No component means S_OK and nothing is started.
    if (!m_spIWebcamFaceLogin)
        return S_OK;
    const DWORD setting = ReadFaceMonitorPolicy();
    // A policy setting above 1, or an argument outside FMP_START..FMP_COUNT_DOWN, fails before the
    // component is touched.
    if (setting > 1 || nPolicy < FMP_START || nPolicy > FMP_COUNT_DOWN)
        return E_FAIL;

    // Setting 0 passes the user's identity while the face is away; 1 never does.
    const bool identity = setting == 0 && nPolicy != FMP_NOFACE_TO_HASFACE;
    // Traces: setting 0 with FMP_COUNT_DOWN gives identity and mode 1. Setting 0 with
    // FMP_NOFACE_TO_HASFACE gives no identity and mode 0. Setting 1 with any policy gives no
    // identity and mode 0.
    const long mode = setting == 0 && nPolicy == FMP_COUNT_DOWN ? 1 : 0;
    if (!identity)
        return m_spIWebcamFaceLogin->StartFaceMonitor(kMonitorIntervalMs, mode, nullptr, nullptr);
    // The user name from FindUserAndDatabases goes with the domain part of the SAM name;
    // UniqueBstr frees it after the call.
    const fw::UniqueBstr domain(::SysAllocString(GetSamUserName().c_str()));
    return m_spIWebcamFaceLogin->StartFaceMonitor(kMonitorIntervalMs, mode, m_szUserName, domain.get());
}

std::wstring CFaceLoginSession::GetSamUserName()
{
    std::wstring name;
    try {
        ULONG size = 0;
        // The first call, with a null buffer, only asks for the size in characters; the second
        // call fills a buffer of that size.
        if (!::GetUserNameExW(NameSamCompatible, nullptr, &size) && ::GetLastError() == ERROR_MORE_DATA && size > 0) {
            auto buffer = std::make_unique<wchar_t[]>(size);
            if (::GetUserNameExW(NameSamCompatible, buffer.get(), &size))
                name = buffer.get();
        }
        const size_t slash = name.find(L'\\');
        return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash);
    } catch (...) {
        // An exception from make_unique or from a string copy becomes an empty result instead of
        // reaching the caller.
        return std::wstring();
    }
}

HRESULT CFaceLoginSession::EnableDrawHintRectFrame(BOOL bEnable, BOOL bHasFace)
{
    CFaceAwayTraceScope trace("CFaceAwayModule::EnableDrawHintRectFrame");
    fw::ComPtr<IWebcamFaceLoginMediaObject> media;
    // The media interface is queried on every call, not kept; any missing piece gives
    // E_NOINTERFACE.
    if (!m_spIWebcamFaceLogin || FAILED(m_spIWebcamFaceLogin.As(media, IID_IWebcamFaceLoginMediaObject)) || !media) {
        FaceAwayTraceFailure(L"No IWebcamFaceLoginMediaObject interface", E_NOINTERFACE);
        return E_NOINTERFACE;
    }

    // Disabling when the hint is not drawn returns this E_NOINTERFACE unchanged.
    HRESULT hr = E_NOINTERFACE;
    if (bEnable) {
        // The colour is set on every enable call, so a rectangle already drawn just changes
        // colour; drawing is switched on only the first time.
        hr = media->SetHintRectFrameColor(bHasFace ? kHintColorFace : kHintColorNoFace);
        if (FaceAwayFailed(hr, L"SetHintRectFrameColor fail") || m_bHintFrameEnabled)
            return hr;
        hr = media->EnableDrawHintRectFrame(TRUE);
        if (!FaceAwayFailed(hr, L"EnableDrawHintRectFrame fail"))
            m_bHintFrameEnabled = TRUE;
        return hr;
    }

    if (!m_bHintFrameEnabled)
        return hr;
    hr = media->EnableDrawHintRectFrame(FALSE);
    if (!FaceAwayFailed(hr, L"DisableDrawHintRectFrame fail."))
        m_bHintFrameEnabled = FALSE;
    return hr;
}
