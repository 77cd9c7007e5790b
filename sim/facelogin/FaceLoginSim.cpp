/*
 * Simulates the face-login component in one COM object. It implements every contract interface
 * plus the connection point container and the connection point, and most methods first ask the
 * script (m_script.ResultOf) for their result and then log the call with Logged. A message-only
 * event window on the creating thread carries the monitor timer, whose ticks call OnFaceMonitored
 * on every advised sink with face/no-face values from the script timeline. A child preview window,
 * created by StartPreview under the parent from SetVideoWindowParent at the place from
 * SetWindowPosition, repaints every kFrameMs and draws the face that the last tick reported.
 * RegisterClasses has to succeed before an object is built, or the event window is missing and
 * StartFaceMonitor answers E_UNEXPECTED.
 */
#include "FaceLoginSim.h"

#include "SimModule.h"
#include "sim/common/CallLog.h"

#include <olectl.h>

#include <cstdio>

using namespace facelogin;

namespace {

// Every log line this object writes goes through simlog::AppendLine under this name.
constexpr wchar_t kLogVariable[] = L"LUMORA_FACELOGIN_LOG";
constexpr wchar_t kEventClass[] = L"LumoraFaceLoginSimEvents";
constexpr wchar_t kVideoClass[] = L"LumoraFaceLoginSimVideo";
// The two timers live on different windows, each proc checking its own id; kFrameMs of 50 gives
// about 20 preview frames a second.
constexpr UINT_PTR kMonitorTimer = 1;
constexpr UINT_PTR kFrameTimer = 2;
constexpr UINT kFrameMs = 50;

// A null text is logged as a bare null, so it differs from an empty string, which is logged as two
// quotes.
std::wstring Quoted(LPCWSTR text)
{
    return text ? L"\"" + std::wstring(text) + L"\"" : std::wstring(L"null");
}

// The top (alpha) byte is dropped, so the hint frame is always drawn opaque: 0x80FF8000 gives
// RGB(255, 128, 0).
COLORREF FromArgb(DWORD argb)
{
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Ties an interface id to the name that the script's missing-interface list and the log use.
struct NamedIid {
    const IID* iid;
    const wchar_t* name;
};

// The contract's interfaces, by the names the script and the log use.
const NamedIid kInterfaces[] = {
    {&IID_IWebcamFaceLogin, L"IWebcamFaceLogin"},
    {&IID_IWebcamFaceLoginDatabase, L"IWebcamFaceLoginDatabase"},
    {&IID_IWebcamFaceLoginUserDB, L"IWebcamFaceLoginUserDB"},
    {&IID_IEnumCaptureDevices, L"IEnumCaptureDevices"},
    {&IID_IVideoCaptureDeviceSettings, L"IVideoCaptureDeviceSettings"},
    {&IID_IVideoWindowSettings, L"IVideoWindowSettings"},
    {&IID_IFaceIdentifyDatabase, L"IFaceIdentifyDatabase"},
    {&IID_IWebcamFaceLoginMediaObject, L"IWebcamFaceLoginMediaObject"},
    {&IID_IConnectionPointContainer, L"IConnectionPointContainer"},
};

} // namespace

// The video class copies the event class and changes only proc, cursor and name. If the event
// class fails, the video class is not tried; if only the video class fails, the event class stays
// registered; both cases return false.
bool CFaceLoginSim::RegisterClasses(HINSTANCE instance)
{
    WNDCLASSEXW events = {};
    events.cbSize = sizeof(events);
    events.lpfnWndProc = &EventWindowProc;
    events.hInstance = instance;
    events.lpszClassName = kEventClass;

    WNDCLASSEXW video = events;
    video.lpfnWndProc = &VideoWindowProc;
    video.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    video.lpszClassName = kVideoClass;
    return ::RegisterClassExW(&events) && ::RegisterClassExW(&video);
}

void CFaceLoginSim::UnregisterClasses(HINSTANCE instance)
{
    ::UnregisterClassW(kEventClass, instance);
    ::UnregisterClassW(kVideoClass, instance);
}

// The script is loaded in the initializer, before the constructor body, which logs its problems.
CFaceLoginSim::CFaceLoginSim() : m_script(LoadSimScript())
{
    SimObjectCreated();
    // Events reach the creating thread through its own message loop.
    m_hEventWnd = ::CreateWindowExW(0, kEventClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, SimModuleHandle(),
                                    nullptr);
    // The userdata pointer lets EventWindowProc find this object; no timer runs yet, so no tick
    // can arrive before it is set.
    if (m_hEventWnd)
        ::SetWindowLongPtrW(m_hEventWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    simlog::AppendLine(kLogVariable, L"Created");
    for (const std::wstring& problem : m_script.problems)
        simlog::AppendLine(kLogVariable, L"Script line not understood: %s", problem.c_str());
}

// The preview goes first; clearing the event window's userdata before DestroyWindow keeps
// EventWindowProc from calling into this object while it is torn down, and destroying the window
// also ends any monitor timer on it.
CFaceLoginSim::~CFaceLoginSim()
{
    DestroyVideoWindow();
    if (m_hEventWnd) {
        ::SetWindowLongPtrW(m_hEventWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hEventWnd);
    }
    simlog::AppendLine(kLogVariable, L"Destroyed");
    SimObjectDestroyed();
}

// Writes at most 1023 characters into the zeroed 1024-character buffer, so the last character
// stays a terminator even when the text is cut. Returns hr unchanged so callers can return
// Logged(...) directly; E_NOTIMPL is logged as 0x80004001.
HRESULT CFaceLoginSim::Logged(HRESULT hr, const wchar_t* format, ...) const
{
    wchar_t call[1024] = {};
    va_list args;
    va_start(args, format);
    _vsnwprintf(call, 1023, format, args);
    va_end(args);
    simlog::AppendLine(kLogVariable, L"%s = 0x%08lX", call, static_cast<unsigned long>(hr));
    return hr;
}

// IUnknown

HRESULT CFaceLoginSim::QueryInterface(REFIID riid, void** ppv)
{
    // Looks up the name first: an interface the script lists as missing is refused with a log line
    // before any pointer is handed out.
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const wchar_t* name = nullptr;
    for (const NamedIid& known : kInterfaces) {
        if (::IsEqualIID(riid, *known.iid))
            name = known.name;
    }
    if (name && m_script.missingInterfaces.count(name))
        return Logged(E_NOINTERFACE, L"QueryInterface(%s)", name);

    // IUnknown maps to the IWebcamFaceLogin base, so every query for IUnknown yields the same
    // pointer.
    if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID_IWebcamFaceLogin))
        *ppv = static_cast<IWebcamFaceLogin*>(this);
    else if (::IsEqualIID(riid, IID_IWebcamFaceLoginDatabase))
        *ppv = static_cast<IWebcamFaceLoginDatabase*>(this);
    else if (::IsEqualIID(riid, IID_IWebcamFaceLoginUserDB))
        *ppv = static_cast<IWebcamFaceLoginUserDB*>(this);
    else if (::IsEqualIID(riid, IID_IEnumCaptureDevices))
        *ppv = static_cast<IEnumCaptureDevices*>(this);
    else if (::IsEqualIID(riid, IID_IVideoCaptureDeviceSettings))
        *ppv = static_cast<IVideoCaptureDeviceSettings*>(this);
    else if (::IsEqualIID(riid, IID_IVideoWindowSettings))
        *ppv = static_cast<IVideoWindowSettings*>(this);
    else if (::IsEqualIID(riid, IID_IFaceIdentifyDatabase))
        *ppv = static_cast<IFaceIdentifyDatabase*>(this);
    else if (::IsEqualIID(riid, IID_IWebcamFaceLoginMediaObject))
        *ppv = static_cast<IWebcamFaceLoginMediaObject*>(this);
    else if (::IsEqualIID(riid, IID_IConnectionPointContainer))
        *ppv = static_cast<IConnectionPointContainer*>(this);
    else if (::IsEqualIID(riid, IID_IConnectionPoint))
        *ppv = static_cast<IConnectionPoint*>(this);
    // An unknown id is refused without a log line.
    if (!*ppv)
        return E_NOINTERFACE;
    AddRef();
    if (name)
        Logged(S_OK, L"QueryInterface(%s)", name);
    return S_OK;
}

ULONG CFaceLoginSim::AddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&m_cRef));
}

// Returns the decremented value, not m_cRef, because the object may already be deleted.
ULONG CFaceLoginSim::Release()
{
    const LONG count = ::InterlockedDecrement(&m_cRef);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// Placeholders

HRESULT CFaceLoginSim::Placeholder(int number)
{
    // Placeholders ignore the script and always fail, logging the slot number so an unexpected
    // call shows which slot was hit.
    return Logged(E_NOTIMPL, L"Placeholder%d()", number);
}

HRESULT CFaceLoginSim::Placeholder1() { return Placeholder(1); }
HRESULT CFaceLoginSim::Placeholder2() { return Placeholder(2); }
HRESULT CFaceLoginSim::Placeholder3() { return Placeholder(3); }
HRESULT CFaceLoginSim::Placeholder4() { return Placeholder(4); }
HRESULT CFaceLoginSim::Placeholder5() { return Placeholder(5); }
HRESULT CFaceLoginSim::Placeholder6() { return Placeholder(6); }
HRESULT CFaceLoginSim::Placeholder7() { return Placeholder(7); }
HRESULT CFaceLoginSim::Placeholder8() { return Placeholder(8); }

// IWebcamFaceLogin

HRESULT CFaceLoginSim::SetDatabasePath(BSTR bstrFolder)
{
    return Logged(m_script.ResultOf(L"SetDatabasePath"), L"SetDatabasePath(%s)", Quoted(bstrFolder).c_str());
}

// Checks in order: scripted result, then a null path (E_POINTER), then, when the script requires
// files, the path's existence (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002).
HRESULT CFaceLoginSim::LoadFile(const wchar_t* method, LPCWSTR pszPath)
{
    HRESULT hr = m_script.ResultOf(method);
    if (SUCCEEDED(hr) && !pszPath)
        hr = E_POINTER;
    if (SUCCEEDED(hr) && m_script.requireFiles && ::GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES)
        hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return Logged(hr, L"%s(%s)", method, Quoted(pszPath).c_str());
}

HRESULT CFaceLoginSim::LoadDatabase(LPCWSTR pszPath)
{
    return LoadFile(L"LoadDatabase", pszPath);
}

HRESULT CFaceLoginSim::LoadUserDatabase(LPCWSTR pszPath)
{
    return LoadFile(L"LoadUserDatabase", pszPath);
}

HRESULT CFaceLoginSim::SetPreferredVideoRenderer(long lRenderer)
{
    return Logged(m_script.ResultOf(L"SetPreferredVideoRenderer"), L"SetPreferredVideoRenderer(%ld)", lRenderer);
}

HRESULT CFaceLoginSim::StartPreview()
{
    HRESULT hr = m_script.ResultOf(L"StartPreview");
    // A window is made only once and only under a parent that is still a window; with no parent
    // set, StartPreview still succeeds but shows nothing.
    if (SUCCEEDED(hr) && !m_hVideoWnd && m_hWndParent && ::IsWindow(m_hWndParent)) {
        // m_rcVideo holds x, y, width and height in left, top, right and bottom, so right and
        // bottom are passed as the size.
        m_hVideoWnd = ::CreateWindowExW(0, kVideoClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, m_rcVideo.left,
                                        m_rcVideo.top, m_rcVideo.right, m_rcVideo.bottom, m_hWndParent, nullptr,
                                        SimModuleHandle(), nullptr);
        if (m_hVideoWnd) {
            ::SetWindowLongPtrW(m_hVideoWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ::SetTimer(m_hVideoWnd, kFrameTimer, kFrameMs, nullptr);
        } else {
            // Reached only when CreateWindowExW failed, so its last error becomes the result.
            hr = HRESULT_FROM_WIN32(::GetLastError());
        }
    }
    return Logged(hr, L"StartPreview()");
}

HRESULT CFaceLoginSim::StopPreview()
{
    const HRESULT hr = m_script.ResultOf(L"StopPreview");
    if (SUCCEEDED(hr)) {
        // Without frames there is nothing to monitor.
        StopMonitoring();
        DestroyVideoWindow();
    }
    return Logged(hr, L"StopPreview()");
}

HRESULT CFaceLoginSim::StartFaceMonitor(long lIntervalMs, long lMode, LPCWSTR pszUserName, BSTR bstrDomain)
{
    HRESULT hr = m_script.ResultOf(L"StartFaceMonitor");
    if (SUCCEEDED(hr) && !m_hEventWnd)
        hr = E_UNEXPECTED;
    // Called again while running it only switches mode and identity.
    if (SUCCEEDED(hr) && !m_bMonitoring) {
        // Timing is set only on the first start. The script's tickMs wins; otherwise the caller's
        // interval is used, and zero or negative gives 1000. With tickMs 0 and lIntervalMs 500 the
        // timer runs every 500 ms.
        m_nTickMs = m_script.tickMs ? m_script.tickMs : static_cast<UINT>(lIntervalMs > 0 ? lIntervalMs : 1000);
        // The reported clock advances by stepMs per tick, or by the tick length: with tickMs 100
        // and stepMs 1000, ten ticks a second each add 1000 ms.
        m_llStepMs = m_script.stepMs ? m_script.stepMs : static_cast<LONGLONG>(m_nTickMs);
        if (::SetTimer(m_hEventWnd, kMonitorTimer, m_nTickMs, nullptr))
            m_bMonitoring = true;
        else
            hr = HRESULT_FROM_WIN32(::GetLastError());
    }
    return Logged(hr, L"StartFaceMonitor(%ld, %ld, %s, %s)", lIntervalMs, lMode, Quoted(pszUserName).c_str(),
                  Quoted(bstrDomain).c_str());
}

HRESULT CFaceLoginSim::StopFaceMonitor()
{
    const HRESULT hr = m_script.ResultOf(L"StopFaceMonitor");
    if (SUCCEEDED(hr))
        StopMonitoring();
    return Logged(hr, L"StopFaceMonitor()");
}

// m_nTicks is kept, so a later StartFaceMonitor continues the timeline and the clock from the next
// index.
void CFaceLoginSim::StopMonitoring()
{
    if (m_bMonitoring && m_hEventWnd)
        ::KillTimer(m_hEventWnd, kMonitorTimer);
    m_bMonitoring = false;
}

// IWebcamFaceLoginUserDB

template <typename T>
HRESULT CFaceLoginSim::Getter(const wchar_t* method, T* out, const T& value) const
{
    // The value is written only on success and is not shown in the log.
    HRESULT hr = m_script.ResultOf(method);
    if (SUCCEEDED(hr) && !out)
        hr = E_POINTER;
    if (SUCCEEDED(hr))
        *out = value;
    return Logged(hr, L"%s()", method);
}

HRESULT CFaceLoginSim::get_AllowFaceLogout(long* plAllow)
{
    return Getter(L"get_AllowFaceLogout", plAllow, m_script.allowFaceLogout);
}

HRESULT CFaceLoginSim::get_TimeBeforeCountDown(long* plMs)
{
    return Getter(L"get_TimeBeforeCountDown", plMs, m_script.timeBeforeCountDown);
}

HRESULT CFaceLoginSim::get_FaceAwayCountDownTime(long* plMs)
{
    return Getter(L"get_FaceAwayCountDownTime", plMs, m_script.faceAwayCountDownTime);
}

HRESULT CFaceLoginSim::get_MoniterThreshold(float* pfThreshold)
{
    return Getter(L"get_MoniterThreshold", pfThreshold, m_script.monitorThreshold);
}

HRESULT CFaceLoginSim::get_LockMechanism(long* plMechanism)
{
    return Getter(L"get_LockMechanism", plMechanism, m_script.lockMechanism);
}

// IEnumCaptureDevices

HRESULT CFaceLoginSim::EnumVideoDevices()
{
    return Logged(m_script.ResultOf(L"EnumVideoDevices"), L"EnumVideoDevices()");
}

HRESULT CFaceLoginSim::GetVideoDeviceCounts(long* plCount)
{
    return Getter(L"GetVideoDeviceCounts", plCount, static_cast<long>(m_script.devices.size()));
}

HRESULT CFaceLoginSim::GetVideoDeviceName(long lIndex, BSTR* pbstrName)
{
    // Checks pointer, then index, then allocation; on any failure *pbstrName is left as it was.
    // With two devices, index 2 gives E_INVALIDARG.
    HRESULT hr = m_script.ResultOf(L"GetVideoDeviceName");
    if (SUCCEEDED(hr) && !pbstrName)
        hr = E_POINTER;
    else if (SUCCEEDED(hr) && (lIndex < 0 || static_cast<size_t>(lIndex) >= m_script.devices.size()))
        hr = E_INVALIDARG;
    else if (SUCCEEDED(hr) && !(*pbstrName = ::SysAllocString(m_script.devices[static_cast<size_t>(lIndex)].c_str())))
        hr = E_OUTOFMEMORY;
    return Logged(hr, L"GetVideoDeviceName(%ld)", lIndex);
}

// IVideoCaptureDeviceSettings

HRESULT CFaceLoginSim::SelectVideoDevice(long lIndex)
{
    HRESULT hr = m_script.ResultOf(L"SelectVideoDevice");
    // Only the index is checked; no selection is stored.
    if (SUCCEEDED(hr) && (lIndex < 0 || static_cast<size_t>(lIndex) >= m_script.devices.size()))
        hr = E_INVALIDARG;
    return Logged(hr, L"SelectVideoDevice(%ld)", lIndex);
}

HRESULT CFaceLoginSim::GetVideoCapCount(long* plCount)
{
    return Getter(L"GetVideoCapCount", plCount, static_cast<long>(m_script.formats.size()));
}

HRESULT CFaceLoginSim::GetVideoCapInfo(long lIndex, VideoCapInfo* pInfo)
{
    HRESULT hr = m_script.ResultOf(L"GetVideoCapInfo");
    // Unlike GetVideoDeviceName, the index is checked before the pointer.
    if (SUCCEEDED(hr) && (lIndex < 0 || static_cast<size_t>(lIndex) >= m_script.formats.size()))
        hr = E_INVALIDARG;
    else if (SUCCEEDED(hr) && !pInfo)
        hr = E_POINTER;
    else if (SUCCEEDED(hr))
        *pInfo = m_script.formats[static_cast<size_t>(lIndex)];
    return Logged(hr, L"GetVideoCapInfo(%ld)", lIndex);
}

HRESULT CFaceLoginSim::SetVideoCap(long lIndex, LONGLONG llFrameInterval)
{
    HRESULT hr = m_script.ResultOf(L"SetVideoCap");
    // The frame interval is logged but not checked against the format's range.
    if (SUCCEEDED(hr) && (lIndex < 0 || static_cast<size_t>(lIndex) >= m_script.formats.size()))
        hr = E_INVALIDARG;
    return Logged(hr, L"SetVideoCap(%ld, %lld)", lIndex, llFrameInterval);
}

// IVideoWindowSettings

HRESULT CFaceLoginSim::SetVideoWindowParent(HWND hWndParent)
{
    const HRESULT hr = m_script.ResultOf(L"SetVideoWindowParent");
    // The handle is stored unchecked; StartPreview tests it with IsWindow, and the log shows only
    // whether it was null.
    if (SUCCEEDED(hr))
        m_hWndParent = hWndParent;
    return Logged(hr, L"SetVideoWindowParent(%s)", hWndParent ? L"window" : L"null");
}

HRESULT CFaceLoginSim::SetWindowPosition(long x, long y, long lWidth, long lHeight)
{
    const HRESULT hr = m_script.ResultOf(L"SetWindowPosition");
    if (SUCCEEDED(hr)) {
        // Kept as x, y, width and height for a later StartPreview, not as a rectangle's corners.
        m_rcVideo = {x, y, lWidth, lHeight};
        if (m_hVideoWnd)
            ::MoveWindow(m_hVideoWnd, x, y, lWidth, lHeight, TRUE);
    }
    return Logged(hr, L"SetWindowPosition(%ld, %ld, %ld, %ld)", x, y, lWidth, lHeight);
}

// IFaceIdentifyDatabase

HRESULT CFaceLoginSim::SetMonitorThresholdToFI(float fThreshold)
{
    return Logged(m_script.ResultOf(L"SetMonitorThresholdToFI"), L"SetMonitorThresholdToFI(%g)",
                  static_cast<double>(fThreshold));
}

// IWebcamFaceLoginMediaObject

HRESULT CFaceLoginSim::SetHintRectFrameColor(DWORD dwColor)
{
    const HRESULT hr = m_script.ResultOf(L"SetHintRectFrameColor");
    // PaintVideo reads the new colour on the next frame.
    if (SUCCEEDED(hr))
        m_dwHintColor = dwColor;
    return Logged(hr, L"SetHintRectFrameColor(0x%08lX)", static_cast<unsigned long>(dwColor));
}

HRESULT CFaceLoginSim::EnableDrawHintRectFrame(BOOL bEnable)
{
    const HRESULT hr = m_script.ResultOf(L"EnableDrawHintRectFrame");
    // Read by PaintVideo on the next frame as well.
    if (SUCCEEDED(hr))
        m_bHintEnabled = bEnable;
    return Logged(hr, L"EnableDrawHintRectFrame(%d)", bEnable);
}

// IConnectionPointContainer

HRESULT CFaceLoginSim::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    // No enumerator is offered; the out pointer is only cleared.
    if (ppEnum)
        *ppEnum = nullptr;
    return Logged(E_NOTIMPL, L"EnumConnectionPoints()");
}

HRESULT CFaceLoginSim::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    // The script is asked first; the interface id matters only when the script lets the call
    // succeed, and then a wrong id gives CONNECT_E_NOCONNECTION.
    const bool events = ::IsEqualIID(riid, IID__IWebcamFaceLoginEvents);
    HRESULT hr = m_script.ResultOf(L"FindConnectionPoint");
    if (SUCCEEDED(hr) && !events)
        hr = CONNECT_E_NOCONNECTION;
    if (SUCCEEDED(hr)) {
        *ppCP = static_cast<IConnectionPoint*>(this);
        AddRef();
    }
    return Logged(hr, L"FindConnectionPoint(%s)", events ? L"_IWebcamFaceLoginEvents" : L"other");
}

// IConnectionPoint

HRESULT CFaceLoginSim::GetConnectionInterface(IID* pIID)
{
    // Neither scripted nor logged.
    if (!pIID)
        return E_POINTER;
    *pIID = IID__IWebcamFaceLoginEvents;
    return S_OK;
}

HRESULT CFaceLoginSim::GetConnectionPointContainer(IConnectionPointContainer** ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    *ppCPC = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

HRESULT CFaceLoginSim::Advise(IUnknown* pUnkSink, DWORD* pdwCookie)
{
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    HRESULT hr = m_script.ResultOf(L"Advise");
    fw::ComPtr<_IWebcamFaceLoginEvents> sink;
    // The sink is queried for the event interface; the ComPtr keeps that reference for as long as
    // the sink stays advised.
    if (SUCCEEDED(hr) && (!pUnkSink || FAILED(pUnkSink->QueryInterface(IID__IWebcamFaceLoginEvents, sink.put_void()))))
        hr = CONNECT_E_CANNOTCONNECT;
    if (SUCCEEDED(hr)) {
        *pdwCookie = m_dwNextCookie++;
        m_sinks.emplace_back(*pdwCookie, std::move(sink));
    }
    return Logged(hr, L"Advise(%lu)", static_cast<unsigned long>(*pdwCookie));
}

HRESULT CFaceLoginSim::Unadvise(DWORD dwCookie)
{
    HRESULT hr = m_script.ResultOf(L"Unadvise");
    if (SUCCEEDED(hr)) {
        // An unknown cookie yields CONNECT_E_NOCONNECTION; erasing releases the sink's reference,
        // and the break is needed because erase invalidates the iterator.
        hr = CONNECT_E_NOCONNECTION;
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->first == dwCookie) {
                m_sinks.erase(it);
                hr = S_OK;
                break;
            }
        }
    }
    return Logged(hr, L"Unadvise(%lu)", static_cast<unsigned long>(dwCookie));
}

HRESULT CFaceLoginSim::EnumConnections(IEnumConnections** ppEnum)
{
    if (ppEnum)
        *ppEnum = nullptr;
    return Logged(E_NOTIMPL, L"EnumConnections()");
}

// Events and the preview

void CFaceLoginSim::OnMonitorTick()
{
    // A WM_TIMER may already be queued when monitoring stops, so late ticks are dropped here.
    if (!m_bMonitoring)
        return;
    const std::vector<bool>& timeline = m_script.timeline;
    const size_t n = m_nTicks++;
    bool face = true;
    if (!timeline.empty())
        face = n < timeline.size() ? timeline[n] : m_script.loop ? timeline[n % timeline.size()] : timeline.back();
    m_bFaceSeen = face;
    // With startTime 0 and step 500, tick n = 4 reports 2000.
    const LONGLONG time = m_script.startTime + static_cast<LONGLONG>(n) * m_llStepMs;
    simlog::AppendLine(kLogVariable, L"Event OnFaceMonitored(%lld, %d)", time, face ? 1 : 0);

    // A sink may unadvise, stop monitoring or release this object while it is called.
    std::vector<_IWebcamFaceLoginEvents*> sinks;
    // Each sink gets its own reference and this object takes one too, so a sink that unadvises or
    // drops the last reference during its call does not free what the loop still uses.
    for (const auto& entry : m_sinks) {
        entry.second->AddRef();
        sinks.push_back(entry.second.get());
    }
    AddRef();
    for (_IWebcamFaceLoginEvents* sink : sinks) {
        sink->OnFaceMonitored(time, face ? 1 : 0);
        sink->Release();
    }
    // This may delete the object, so nothing after it may touch members.
    Release();
}

void CFaceLoginSim::DestroyVideoWindow()
{
    if (m_hVideoWnd) {
        // The handle and userdata are cleared before DestroyWindow, so WM_NCDESTROY in
        // VideoWindowProc finds no object and does not write into this one.
        const HWND video = m_hVideoWnd;
        m_hVideoWnd = nullptr;
        ::SetWindowLongPtrW(video, GWLP_USERDATA, 0);
        ::DestroyWindow(video);
    }
}

// A dark scene with a bright bar sweeping across, a face while one is "seen",
// and the hint rectangle around it while the component is asked to draw it.
void CFaceLoginSim::PaintVideo(HDC hdc) const
{
    RECT client = {};
    ::GetClientRect(m_hVideoWnd, &client);
    const int width = client.right;
    const int height = client.bottom;
    // An empty client draws nothing, which also keeps the bar's modulo from dividing by zero.
    if (width <= 0 || height <= 0)
        return;

    HBRUSH background = ::CreateSolidBrush(RGB(24, 40, 56));
    ::FillRect(hdc, &client, background);
    ::DeleteObject(background);

    // The bar moves 6 pixels per frame and wraps: width 320 at frame 60 gives 360 % 320 = 40.
    const int barX = static_cast<int>((m_nFrame * 6) % static_cast<unsigned>(width));
    RECT bar = {barX, 0, barX + 12, height};
    HBRUSH barBrush = ::CreateSolidBrush(RGB(90, 140, 190));
    ::FillRect(hdc, &bar, barBrush);
    ::DeleteObject(barBrush);

    // The face is centred, 2/5 of the height wide and half the height tall; at 320x240 it spans
    // 112..208 by 60..180, with eyes at x 136 and 184, y 100.
    const RECT face = {width / 2 - height / 5, height / 4, width / 2 + height / 5, height / 4 + height / 2};
    if (m_bFaceSeen) {
        HBRUSH skin = ::CreateSolidBrush(RGB(224, 188, 150));
        const HGDIOBJ oldBrush = ::SelectObject(hdc, skin);
        ::Ellipse(hdc, face.left, face.top, face.right, face.bottom);
        ::SelectObject(hdc, ::GetStockObject(BLACK_BRUSH));
        const int eyeY = face.top + (face.bottom - face.top) / 3;
        const int eyeDx = (face.right - face.left) / 4;
        const int centre = (face.left + face.right) / 2;
        ::Ellipse(hdc, centre - eyeDx - 4, eyeY - 4, centre - eyeDx + 4, eyeY + 4);
        ::Ellipse(hdc, centre + eyeDx - 4, eyeY - 4, centre + eyeDx + 4, eyeY + 4);
        ::SelectObject(hdc, oldBrush);
        ::DeleteObject(skin);
    }
    // The frame sits 8 pixels outside the face and uses NULL_BRUSH so the face stays visible
    // inside it.
    if (m_bHintEnabled) {
        HPEN pen = ::CreatePen(PS_SOLID, 2, FromArgb(m_dwHintColor));
        const HGDIOBJ oldPen = ::SelectObject(hdc, pen);
        const HGDIOBJ oldBrush = ::SelectObject(hdc, ::GetStockObject(NULL_BRUSH));
        ::Rectangle(hdc, face.left - 8, face.top - 8, face.right + 8, face.bottom + 8);
        ::SelectObject(hdc, oldBrush);
        ::SelectObject(hdc, oldPen);
        ::DeleteObject(pen);
    }
}

LRESULT CALLBACK CFaceLoginSim::EventWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* const sim = reinterpret_cast<CFaceLoginSim*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // Only the monitor timer is handled; without a userdata pointer, during creation or teardown,
    // everything goes to DefWindowProcW.
    if (sim && message == WM_TIMER && wParam == kMonitorTimer) {
        sim->OnMonitorTick();
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CFaceLoginSim::VideoWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* const sim = reinterpret_cast<CFaceLoginSim*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // Messages sent before the pointer is set, during CreateWindowExW, or after DestroyVideoWindow
    // cleared it go to the default proc.
    if (!sim)
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        // Each frame tick advances the counter that places the bar and asks for a repaint.
        ++sim->m_nFrame;
        ::InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        // PaintVideo fills the whole client, so skipping the erase avoids a flicker between
        // frames.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps = {};
        if (HDC hdc = ::BeginPaint(hWnd, &ps)) {
            sim->PaintVideo(hdc);
            ::EndPaint(hWnd, &ps);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        // Lets a print of the parent capture the current frame into the DC it supplies.
        sim->PaintVideo(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_NCDESTROY:
        // The parent went first and took this window with it.
        sim->m_hVideoWnd = nullptr;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}
