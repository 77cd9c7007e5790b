// The face-login component simulator: one object implements every interface
// of the contract, the connection point for the events and the container
// that finds it. It follows its script (SimScript.h), writes every call to the
// log named by LUMORA_FACELOGIN_LOG, fires OnFaceMonitored from a timer of its
// creating thread while monitoring runs, and while previewing draws a moving
// picture into the parent window it was given.
#pragma once

#include "FaceLoginContract.h"
#include "SimScript.h"

#include "framework/ComPtr.h"

#include <ocidl.h>

#include <utility>
#include <vector>

class CFaceLoginSim final : public facelogin::IWebcamFaceLogin,
                            public facelogin::IWebcamFaceLoginDatabase,
                            public facelogin::IWebcamFaceLoginUserDB,
                            public facelogin::IEnumCaptureDevices,
                            public facelogin::IVideoCaptureDeviceSettings,
                            public facelogin::IVideoWindowSettings,
                            public facelogin::IFaceIdentifyDatabase,
                            public facelogin::IWebcamFaceLoginMediaObject,
                            public IConnectionPointContainer,
                            public IConnectionPoint {
public:
    // Window classes of the simulator, registered while any object lives.
    static bool RegisterClasses(HINSTANCE instance);
    static void UnregisterClasses(HINSTANCE instance);

    CFaceLoginSim();
    CFaceLoginSim(const CFaceLoginSim&) = delete;
    CFaceLoginSim& operator=(const CFaceLoginSim&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Placeholders of every interface: never called by the program.
    HRESULT STDMETHODCALLTYPE Placeholder1() override;
    HRESULT STDMETHODCALLTYPE Placeholder2() override;
    HRESULT STDMETHODCALLTYPE Placeholder3() override;
    HRESULT STDMETHODCALLTYPE Placeholder4() override;
    HRESULT STDMETHODCALLTYPE Placeholder5() override;
    HRESULT STDMETHODCALLTYPE Placeholder6() override;
    HRESULT STDMETHODCALLTYPE Placeholder7() override;
    HRESULT STDMETHODCALLTYPE Placeholder8() override;

    // IWebcamFaceLogin
    HRESULT STDMETHODCALLTYPE SetDatabasePath(BSTR bstrFolder) override;
    HRESULT STDMETHODCALLTYPE LoadDatabase(LPCWSTR pszPath) override;
    HRESULT STDMETHODCALLTYPE LoadUserDatabase(LPCWSTR pszPath) override;
    HRESULT STDMETHODCALLTYPE SetPreferredVideoRenderer(long lRenderer) override;
    HRESULT STDMETHODCALLTYPE StartPreview() override;
    HRESULT STDMETHODCALLTYPE StopPreview() override;
    HRESULT STDMETHODCALLTYPE StartFaceMonitor(long lIntervalMs, long lMode, LPCWSTR pszUserName,
                                               BSTR bstrDomain) override;
    HRESULT STDMETHODCALLTYPE StopFaceMonitor() override;

    // IWebcamFaceLoginUserDB
    HRESULT STDMETHODCALLTYPE get_AllowFaceLogout(long* plAllow) override;
    HRESULT STDMETHODCALLTYPE get_TimeBeforeCountDown(long* plMs) override;
    HRESULT STDMETHODCALLTYPE get_FaceAwayCountDownTime(long* plMs) override;
    HRESULT STDMETHODCALLTYPE get_MoniterThreshold(float* pfThreshold) override;
    HRESULT STDMETHODCALLTYPE get_LockMechanism(long* plMechanism) override;

    // IEnumCaptureDevices
    HRESULT STDMETHODCALLTYPE EnumVideoDevices() override;
    HRESULT STDMETHODCALLTYPE GetVideoDeviceCounts(long* plCount) override;
    HRESULT STDMETHODCALLTYPE GetVideoDeviceName(long lIndex, BSTR* pbstrName) override;

    // IVideoCaptureDeviceSettings
    HRESULT STDMETHODCALLTYPE SelectVideoDevice(long lIndex) override;
    HRESULT STDMETHODCALLTYPE GetVideoCapCount(long* plCount) override;
    HRESULT STDMETHODCALLTYPE GetVideoCapInfo(long lIndex, facelogin::VideoCapInfo* pInfo) override;
    HRESULT STDMETHODCALLTYPE SetVideoCap(long lIndex, LONGLONG llFrameInterval) override;

    // IVideoWindowSettings
    HRESULT STDMETHODCALLTYPE SetVideoWindowParent(HWND hWndParent) override;
    HRESULT STDMETHODCALLTYPE SetWindowPosition(long x, long y, long lWidth, long lHeight) override;

    // IFaceIdentifyDatabase
    HRESULT STDMETHODCALLTYPE SetMonitorThresholdToFI(float fThreshold) override;

    // IWebcamFaceLoginMediaObject
    HRESULT STDMETHODCALLTYPE SetHintRectFrameColor(DWORD dwColor) override;
    HRESULT STDMETHODCALLTYPE EnableDrawHintRectFrame(BOOL bEnable) override;

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // IConnectionPoint
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;

private:
    ~CFaceLoginSim();

    static LRESULT CALLBACK EventWindowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK VideoWindowProc(HWND, UINT, WPARAM, LPARAM);

    HRESULT Logged(HRESULT hr, const wchar_t* format, ...) const;
    // A getter's scripted result, the value on success, and its log line.
    template <typename T>
    HRESULT Getter(const wchar_t* method, T* out, const T& value) const;
    HRESULT Placeholder(int number);
    HRESULT LoadFile(const wchar_t* method, LPCWSTR pszPath);
    void StopMonitoring();
    void OnMonitorTick();
    void DestroyVideoWindow();
    void PaintVideo(HDC hdc) const;

    LONG m_cRef = 1;
    SimScript m_script;
    HWND m_hEventWnd = nullptr;
    std::vector<std::pair<DWORD, fw::ComPtr<facelogin::_IWebcamFaceLoginEvents>>> m_sinks;
    DWORD m_dwNextCookie = 1;

    bool m_bMonitoring = false;
    UINT m_nTickMs = 1000;
    LONGLONG m_llStepMs = 1000;
    size_t m_nTicks = 0; // events fired so far: the position in the timeline
    bool m_bFaceSeen = false;

    HWND m_hWndParent = nullptr;
    RECT m_rcVideo = {0, 0, 160, 120};
    HWND m_hVideoWnd = nullptr;
    unsigned m_nFrame = 0;
    DWORD m_dwHintColor = 0xFFFFFF00;
    BOOL m_bHintEnabled = FALSE;
};
