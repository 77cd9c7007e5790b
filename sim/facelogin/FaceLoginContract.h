// The face-login component as this simulator implements it: its class, its
// interfaces in vtable order with their ids, and the event interface of its
// connection point, written from the component's published contract. Slots
// the service never calls are declared as PlaceholderN so that every later
// method sits in its own slot.
#pragma once

#include "sim/common/GuidText.h"

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

namespace facelogin {

inline constexpr wchar_t kClassIdText[] = L"{D3B87114-4522-405B-9A7A-00376B6EA617}";
inline constexpr CLSID CLSID_WebcamFaceLogin = simguid::GuidFromText(kClassIdText);

inline constexpr IID IID_IWebcamFaceLogin = simguid::GuidFromText(L"{556DB00F-4B33-4278-A06A-B7B95C68DFE4}");
inline constexpr IID IID_IWebcamFaceLoginDatabase = simguid::GuidFromText(L"{1F8D4327-495A-4A3C-87E7-B2D955378BA6}");
inline constexpr IID IID_IWebcamFaceLoginUserDB = simguid::GuidFromText(L"{9B7F1EA3-830D-4862-87B8-413EE92133D8}");
inline constexpr IID IID_IEnumCaptureDevices = simguid::GuidFromText(L"{E6799112-24A5-4AF9-922A-9AE639338CBE}");
inline constexpr IID IID_IVideoCaptureDeviceSettings =
    simguid::GuidFromText(L"{EE956F9B-0238-4AD1-8D22-F840BB11222B}");
inline constexpr IID IID_IVideoWindowSettings = simguid::GuidFromText(L"{17CC9A5B-63C8-4874-B63F-7C7293D2B5F9}");
inline constexpr IID IID_IFaceIdentifyDatabase = simguid::GuidFromText(L"{D78473B1-508B-4ED5-86F5-8249878BC734}");
inline constexpr IID IID_IWebcamFaceLoginMediaObject =
    simguid::GuidFromText(L"{67045300-8AC3-48FC-AF59-048DBD5570E2}");
inline constexpr IID IID__IWebcamFaceLoginEvents = simguid::GuidFromText(L"{16CEB3FE-BFFE-4C73-8D24-0C0208E0D304}");

// The only renderer the service asks for.
enum : long { VRT_VR = 0 };

// One capture format. The service reads the size only; this component puts
// the frame-interval range it offers in the rest of the 24 bytes.
struct VideoCapInfo {
    LONG lWidth;
    LONG lHeight;
    LONGLONG llMinFrameInterval; // 100 ns units
    LONGLONG llMaxFrameInterval;
};
static_assert(sizeof(VideoCapInfo) == 24);

struct IWebcamFaceLogin : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetDatabasePath(BSTR bstrFolder) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder1() = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadDatabase(LPCWSTR pszPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder2() = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadUserDatabase(LPCWSTR pszPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreferredVideoRenderer(long lRenderer) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartPreview() = 0;
    virtual HRESULT STDMETHODCALLTYPE StopPreview() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder8() = 0;
    // Called again while monitoring runs, it only switches mode and identity.
    virtual HRESULT STDMETHODCALLTYPE StartFaceMonitor(long lIntervalMs, long lMode, LPCWSTR pszUserName,
                                                       BSTR bstrDomain) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopFaceMonitor() = 0;
};

// Handed out and held; the service calls none of its methods.
struct IWebcamFaceLoginDatabase : public IUnknown {};

struct IWebcamFaceLoginUserDB : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AllowFaceLogout(long* plAllow) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder2() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder3() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TimeBeforeCountDown(long* plMs) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder4() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FaceAwayCountDownTime(long* plMs) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder5() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MoniterThreshold(float* pfThreshold) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder6() = 0;
    // 0 lock, 1 sleep, 2 hibernate, 3 screen off.
    virtual HRESULT STDMETHODCALLTYPE get_LockMechanism(long* plMechanism) = 0;
};

struct IEnumCaptureDevices : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumVideoDevices() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoDeviceCounts(long* plCount) = 0;
    // The caller frees the name.
    virtual HRESULT STDMETHODCALLTYPE GetVideoDeviceName(long lIndex, BSTR* pbstrName) = 0;
};

struct IVideoCaptureDeviceSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SelectVideoDevice(long lIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder2() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoCapCount(long* plCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoCapInfo(long lIndex, VideoCapInfo* pInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder3() = 0;
    // The frame interval in 100 ns units.
    virtual HRESULT STDMETHODCALLTYPE SetVideoCap(long lIndex, LONGLONG llFrameInterval) = 0;
};

struct IVideoWindowSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetVideoWindowParent(HWND hWndParent) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWindowPosition(long x, long y, long lWidth, long lHeight) = 0;
};

struct IFaceIdentifyDatabase : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMonitorThresholdToFI(float fThreshold) = 0;
};

struct IWebcamFaceLoginMediaObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetHintRectFrameColor(DWORD dwColor) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableDrawHintRectFrame(BOOL bEnable) = 0;
};

// What the connection point calls on each advised sink.
struct _IWebcamFaceLoginEvents : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnFaceTrained(long lResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnFaceRecognized(long lResult) = 0;
    // llContinueTime: a millisecond clock; lHasFace non-zero while a face is seen.
    virtual HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG llContinueTime, long lHasFace) = 0;
};

} // namespace facelogin
