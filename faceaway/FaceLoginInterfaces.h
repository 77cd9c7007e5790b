// The face-login COM component as this program sees it: its class, its
// interfaces in vtable order and its event interface. Methods the program
// never calls are kept as placeholders (Placeholder*) so that every slot after
// them lines up with the component's own vtables; nobody calls a placeholder.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

// {D3B87114-4522-405B-9A7A-00376B6EA617}
inline constexpr CLSID CLSID_WebcamFaceLogin = {
    0xD3B87114, 0x4522, 0x405B, {0x9A, 0x7A, 0x00, 0x37, 0x6B, 0x6E, 0xA6, 0x17}};

inline constexpr IID IID_IWebcamFaceLogin = {
    0x556DB00F, 0x4B33, 0x4278, {0xA0, 0x6A, 0xB7, 0xB9, 0x5C, 0x68, 0xDF, 0xE4}};
inline constexpr IID IID_IWebcamFaceLoginDatabase = {
    0x1F8D4327, 0x495A, 0x4A3C, {0x87, 0xE7, 0xB2, 0xD9, 0x55, 0x37, 0x8B, 0xA6}};
inline constexpr IID IID_IWebcamFaceLoginUserDB = {
    0x9B7F1EA3, 0x830D, 0x4862, {0x87, 0xB8, 0x41, 0x3E, 0xE9, 0x21, 0x33, 0xD8}};
inline constexpr IID IID_IEnumCaptureDevices = {
    0xE6799112, 0x24A5, 0x4AF9, {0x92, 0x2A, 0x9A, 0xE6, 0x39, 0x33, 0x8C, 0xBE}};
inline constexpr IID IID_IVideoCaptureDeviceSettings = {
    0xEE956F9B, 0x0238, 0x4AD1, {0x8D, 0x22, 0xF8, 0x40, 0xBB, 0x11, 0x22, 0x2B}};
inline constexpr IID IID_IVideoWindowSettings = {
    0x17CC9A5B, 0x63C8, 0x4874, {0xB6, 0x3F, 0x7C, 0x72, 0x93, 0xD2, 0xB5, 0xF9}};
inline constexpr IID IID_IFaceIdentifyDatabase = {
    0xD78473B1, 0x508B, 0x4ED5, {0x86, 0xF5, 0x82, 0x49, 0x87, 0x8B, 0xC7, 0x34}};
inline constexpr IID IID_IWebcamFaceLoginMediaObject = {
    0x67045300, 0x8AC3, 0x48FC, {0xAF, 0x59, 0x04, 0x8D, 0xBD, 0x55, 0x70, 0xE2}};
inline constexpr IID IID__IWebcamFaceLoginEvents = {
    0x16CEB3FE, 0xBFFE, 0x4C73, {0x8D, 0x24, 0x0C, 0x02, 0x08, 0xE0, 0xD3, 0x04}};

// Video renderer choice for SetPreferredVideoRenderer.
enum : long { VRT_VR = 0 };

// One capture format. Only the size is read; the frame-interval range fills
// the record to its 24 bytes.
struct VideoCapInfo {
    LONG lWidth;
    LONG lHeight;
    LONGLONG llMinFrameInterval; // 100 ns units
    LONGLONG llMaxFrameInterval;
};
static_assert(sizeof(VideoCapInfo) == 24, "VideoCapInfo is 24 bytes");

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
    // lMode 1 only while a countdown runs; pszUserName and bstrDomain may be null.
    virtual HRESULT STDMETHODCALLTYPE StartFaceMonitor(long lIntervalMs, long lMode, LPCWSTR pszUserName,
                                                       BSTR bstrDomain) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopFaceMonitor() = 0;
};

// Held only: the program calls none of its methods.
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
    // The caller frees *pbstrName.
    virtual HRESULT STDMETHODCALLTYPE GetVideoDeviceName(long lIndex, BSTR* pbstrName) = 0;
};

struct IVideoCaptureDeviceSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SelectVideoDevice(long lIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder2() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoCapCount(long* plCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoCapInfo(long lIndex, VideoCapInfo* pInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder3() = 0;
    // llFrameInterval in 100 ns units (333333 = 30 frames per second).
    virtual HRESULT STDMETHODCALLTYPE SetVideoCap(long lIndex, LONGLONG llFrameInterval) = 0;
};

struct IVideoWindowSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetVideoWindowParent(HWND hWndParent) = 0;
    // In the parent's client coordinates.
    virtual HRESULT STDMETHODCALLTYPE SetWindowPosition(long x, long y, long lWidth, long lHeight) = 0;
};

struct IFaceIdentifyDatabase : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMonitorThresholdToFI(float fThreshold) = 0;
};

struct IWebcamFaceLoginMediaObject : public IUnknown {
    // ARGB.
    virtual HRESULT STDMETHODCALLTYPE SetHintRectFrameColor(DWORD dwColor) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableDrawHintRectFrame(BOOL bEnable) = 0;
};

// Outgoing interface of IWebcamFaceLogin's connection point.
struct _IWebcamFaceLoginEvents : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnFaceTrained(long lResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnFaceRecognized(long lResult) = 0;
    // About once per monitor interval while monitoring runs. llContinueTime is
    // a millisecond clock (only differences mean anything); lHasFace non-zero
    // when a face is seen.
    virtual HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG llContinueTime, long lHasFace) = 0;
};
