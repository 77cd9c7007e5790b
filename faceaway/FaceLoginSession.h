// The face-login component as the face-away lock uses it: its interfaces,
// the event sink's connection, the preview in the countdown window, the
// databases it loads, the user's settings it keeps, face monitoring and its
// hint rectangle. Everything runs on the module's thread, a single-threaded
// apartment; the component's events reach the sink through its message loop.
#pragma once

#include "faceaway/FaceLoginInterfaces.h"
#include "framework/ComPtr.h"

#include <windows.h>

#include <string>

inline constexpr wchar_t kFaceAwayReloadEventName[] = L"Lumora10_FaceAwayReload";
// Below the common documents folder and the local application data folder.
inline constexpr wchar_t kFaceLoginDataFolder[] = L"Veltrix\\VXFaceLogin10\\";
inline constexpr wchar_t kFaceDatabaseFile[] = L"WFLDB.bin";
inline constexpr wchar_t kUserDatabaseFile[] = L"WFLUDB.bin";

// Friendly names of the capture drivers the lock works with, in order of preference.
inline constexpr const wchar_t* kAcceptedDrivers[] = {L"Veltrix Lumora 10", L"Brava Webcam Splitter"};

inline constexpr DWORD kHintColorFace = 0xFF0080FF;
inline constexpr DWORD kHintColorNoFace = 0xFFFFFF00;

// Argument of StartFaceMonitorByPolicy.
enum FaceMonitorPolicy : int {
    FMP_START = 0,
    FMP_HASFACE_TO_NOFACE = 1,
    FMP_NOFACE_TO_HASFACE = 2,
    FMP_COUNT_DOWN = 3,
};

// What the countdown asks of monitoring as the user's presence changes.
class IFaceMonitorControl {
public:
    virtual HRESULT StartFaceMonitorByPolicy(int nPolicy) = 0;
    virtual HRESULT EnableDrawHintRectFrame(BOOL bEnable, BOOL bHasFace) = 0;

protected:
    ~IFaceMonitorControl() = default;
};

// What a finished countdown does, as the component names it.
enum : int {
    LOCK_MECHANISM_LOCK = 0,
    LOCK_MECHANISM_SLEEP = 1,
    LOCK_MECHANISM_HIBERNATE = 2,
    LOCK_MECHANISM_SCREEN_OFF = 3,
};

// The times and the lock action, as the component and the registry give them.
struct FaceAwaySettings {
    int nCountDownTime = 60000; // ms
    int nDetectTime = 30000;    // ms
    int nLockMechanism = LOCK_MECHANISM_LOCK;
};

class CFaceLoginSession final : public IFaceMonitorControl {
public:
    // sink: handed to the component while monitoring runs; it outlives the session.
    explicit CFaceLoginSession(_IWebcamFaceLoginEvents& sink) noexcept;
    ~CFaceLoginSession();
    CFaceLoginSession(const CFaceLoginSession&) = delete;
    CFaceLoginSession& operator=(const CFaceLoginSession&) = delete;

    // Creates the component, queries its interfaces and prefers its video
    // renderer; every failure is traced and returned.
    HRESULT Create();
    // The preview goes into window, at area (x, y, width, height).
    HRESULT ShowVideoIn(HWND window, const RECT& area);
    // Moves the preview within its window.
    HRESULT MoveVideo(const RECT& area);
    // The log-on user's name and both database paths, for what follows.
    void FindUserAndDatabases();
    // Disconnects the sink and releases every interface; done before the
    // apartment goes, since the component's code may go with it.
    void Release();

    bool HasComponent() const noexcept { return static_cast<bool>(m_spIWebcamFaceLogin); }
    bool HasUserDatabase() const noexcept { return static_cast<bool>(m_spIWebcamFaceLoginUserDB); }

    // The steps of a reload, each tracing its own failures:
    // the hint off, the preview stopped and the sink disconnected;
    HRESULT StopForReload();
    // both databases loaded (loaded: both succeeded); the user database's result;
    HRESULT LoadDatabases(bool& loaded);
    // the database folder handed over when it exists; false stops the reload;
    bool SetDatabaseFolder(HRESULT& hr);
    // the user's settings from the component, into allow and settings;
    HRESULT ReadUserSettings(long& allow, FaceAwaySettings& settings);
    // monitoring's identification threshold.
    HRESULT ApplyMonitorThreshold();

    // Device, format, sink and preview, then monitoring unless bStartMonitor is FALSE.
    HRESULT StartFaceMonitor(BOOL bStartMonitor);
    HRESULT StopFaceMonitor();
    HRESULT StopPreview();

    // IFaceMonitorControl
    HRESULT StartFaceMonitorByPolicy(int nPolicy) override;
    HRESULT EnableDrawHintRectFrame(BOOL bEnable, BOOL bHasFace) override;

    // The face-away lock is allowed for this user (the component says so).
    BOOL IsLockAllowed() const noexcept { return m_bFaceAwayEnable; }
    void SetLockAllowed(BOOL bAllowed) noexcept { m_bFaceAwayEnable = bAllowed; }

    const wchar_t* UserName() const noexcept { return m_szUserName; }
    bool IsSinkConnected() const noexcept { return m_dwAdviseCookie != 0; }

    // The domain (or computer) part of the SAM-compatible user name; "" without one.
    static std::wstring GetSamUserName();

private:
    HRESULT enumAndSelectDevice();
    BOOL IsWebcamDriver(const wchar_t* pszName);
    HRESULT setCaprueSetting();
    HRESULT adviseWebcamFaceLoginEvent(BOOL bAdvise);

    _IWebcamFaceLoginEvents& m_sink;
    wchar_t m_szDatabasePath[MAX_PATH] = {};
    wchar_t m_szUserDatabasePath[MAX_PATH] = {};
    wchar_t m_szUserName[MAX_PATH] = {};
    fw::ComPtr<IWebcamFaceLogin> m_spIWebcamFaceLogin;
    fw::ComPtr<IWebcamFaceLoginDatabase> m_spIWebcamFaceLoginDatabase;
    fw::ComPtr<IWebcamFaceLoginUserDB> m_spIWebcamFaceLoginUserDB;
    fw::ComPtr<IEnumCaptureDevices> m_spIEnumCaptureDevices;
    fw::ComPtr<IVideoCaptureDeviceSettings> m_spIVideoCaptureDeviceSettings;
    fw::ComPtr<IVideoWindowSettings> m_spIVideoWindowSettings;
    fw::ComPtr<IFaceIdentifyDatabase> m_spIFaceIdentifyDatabase;
    DWORD m_dwAdviseCookie = 0;
    BOOL m_bFaceAwayEnable = FALSE;
    // The component is drawing its hint rectangle.
    BOOL m_bHintFrameEnabled = FALSE;
};
