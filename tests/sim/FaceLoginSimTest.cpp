// A small COM client of the face-login simulator, the way the face-away module
// uses the component: created by its class through the registry, every
// interface queried, the scripted answers read, events received through an
// advised sink on this thread's message loop.
#include "faceaway/FaceLoginInterfaces.h"
#include "framework/ComPtr.h"
#include "framework/Handles.h"
#include "framework/Registry.h"
#include "tests/support/Bitmaps.h"
#include "tests/support/Process.h"
#include "tests/support/Simulators.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr wchar_t kServerKey[] = L"Software\\Classes\\CLSID\\{D3B87114-4522-405B-9A7A-00376B6EA617}\\InprocServer32";

struct Monitored {
    LONGLONG time;
    long hasFace;
    DWORD thread;
};

// Lives on the test's stack; COM never owns it.
class RecordingSink : public _IWebcamFaceLoginEvents {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!::IsEqualIID(riid, IID_IUnknown) && !::IsEqualIID(riid, IID__IWebcamFaceLoginEvents))
            return E_NOINTERFACE;
        *ppv = static_cast<_IWebcamFaceLoginEvents*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnFaceTrained(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFaceRecognized(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG time, long hasFace) override
    {
        events.push_back({time, hasFace, ::GetCurrentThreadId()});
        return S_OK;
    }

    std::vector<Monitored> events;
};

std::wstring ReadDefaultString(HKEY root, const wchar_t* path, const wchar_t* name)
{
    const fw::UniqueRegKey key = fw::OpenRegKey(root, path);
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (!key || ::RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size))
        return L"";
    return value;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    }
    return lines.size();
}

class FaceLoginSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterFaceLoginSim());
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        m_comStarted = true;
    }
    void TearDown() override
    {
        if (m_comStarted)
            ::CoUninitialize();
    }

    static fw::ComPtr<IWebcamFaceLogin> CreateComponent()
    {
        fw::ComPtr<IWebcamFaceLogin> component;
        EXPECT_EQ(::CoCreateInstance(CLSID_WebcamFaceLogin, nullptr, CLSCTX_ALL, IID_IWebcamFaceLogin,
                                     component.put_void()),
                  S_OK);
        return component;
    }

    template <typename T>
    static fw::ComPtr<T> Query(const fw::ComPtr<IWebcamFaceLogin>& component, REFIID iid)
    {
        fw::ComPtr<T> result;
        EXPECT_EQ(component.As(result, iid), S_OK);
        return result;
    }

    bool m_comStarted = false;
};

TEST_F(FaceLoginSimTest, RegistersItsClassPerUserAndMachineWide)
{
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        EXPECT_EQ(::lstrcmpiW(ReadDefaultString(root, kServerKey, nullptr).c_str(),
                              BuiltProgram(L"FaceLoginSim.dll").c_str()),
                  0);
        EXPECT_EQ(ReadDefaultString(root, kServerKey, L"ThreadingModel"), L"Apartment");
    }

    ASSERT_TRUE(UnregisterFaceLoginSim());
    fw::ComPtr<IWebcamFaceLogin> component;
    EXPECT_EQ(::CoCreateInstance(CLSID_WebcamFaceLogin, nullptr, CLSCTX_ALL, IID_IWebcamFaceLogin,
                                 component.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(FaceLoginSimTest, AnswersThroughEveryInterfaceAsScriptedAndLogsEachCall)
{
    const FaceLoginSimSession session("devices=Integrated Camera|Veltrix Lumora 10\n"
                                      "formats=320x240, 640x480\n"
                                      "allow=1\ndetect=5000\ncountdown=10000\nthreshold=0.75\nlock=3\n"
                                      "requirefiles=0\n");
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);
    const auto database = Query<IWebcamFaceLoginDatabase>(component, IID_IWebcamFaceLoginDatabase);
    const auto userDb = Query<IWebcamFaceLoginUserDB>(component, IID_IWebcamFaceLoginUserDB);
    const auto devices = Query<IEnumCaptureDevices>(component, IID_IEnumCaptureDevices);
    const auto capture = Query<IVideoCaptureDeviceSettings>(component, IID_IVideoCaptureDeviceSettings);
    const auto video = Query<IVideoWindowSettings>(component, IID_IVideoWindowSettings);
    const auto identify = Query<IFaceIdentifyDatabase>(component, IID_IFaceIdentifyDatabase);
    const auto media = Query<IWebcamFaceLoginMediaObject>(component, IID_IWebcamFaceLoginMediaObject);
    const auto points = Query<IConnectionPointContainer>(component, IID_IConnectionPointContainer);
    ASSERT_TRUE(database && userDb && devices && capture && video && identify && media && points);

    long allow = 0, detect = 0, countdown = 0, lock = 0;
    float threshold = 0.0f;
    EXPECT_EQ(userDb->get_AllowFaceLogout(&allow), S_OK);
    EXPECT_EQ(userDb->get_TimeBeforeCountDown(&detect), S_OK);
    EXPECT_EQ(userDb->get_FaceAwayCountDownTime(&countdown), S_OK);
    EXPECT_EQ(userDb->get_MoniterThreshold(&threshold), S_OK);
    EXPECT_EQ(userDb->get_LockMechanism(&lock), S_OK);
    EXPECT_EQ(allow, 1);
    EXPECT_EQ(detect, 5000);
    EXPECT_EQ(countdown, 10000);
    EXPECT_FLOAT_EQ(threshold, 0.75f);
    EXPECT_EQ(lock, 3);

    long count = 0;
    EXPECT_EQ(devices->EnumVideoDevices(), S_OK);
    EXPECT_EQ(devices->GetVideoDeviceCounts(&count), S_OK);
    ASSERT_EQ(count, 2);
    BSTR name = nullptr;
    ASSERT_EQ(devices->GetVideoDeviceName(1, &name), S_OK);
    EXPECT_STREQ(name, L"Veltrix Lumora 10");
    ::SysFreeString(name);
    EXPECT_EQ(devices->GetVideoDeviceName(2, &name), E_INVALIDARG);
    EXPECT_EQ(capture->SelectVideoDevice(1), S_OK);

    EXPECT_EQ(capture->GetVideoCapCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    VideoCapInfo info = {};
    EXPECT_EQ(capture->GetVideoCapInfo(1, &info), S_OK);
    EXPECT_EQ(info.lWidth, 640);
    EXPECT_EQ(info.lHeight, 480);
    EXPECT_EQ(capture->SetVideoCap(1, 333333), S_OK);

    EXPECT_EQ(identify->SetMonitorThresholdToFI(0.75f), S_OK);
    EXPECT_EQ(media->SetHintRectFrameColor(0xFF0080FF), S_OK);
    EXPECT_EQ(component->LoadDatabase(L"C:\\db\\WFLDB.bin"), S_OK);
    BSTR domain = ::SysAllocString(L"WORKGROUP");
    EXPECT_EQ(component->StartFaceMonitor(1000, 1, L"alice", domain), S_OK);
    ::SysFreeString(domain);
    EXPECT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(component->StopFaceMonitor(), S_OK);

    const std::vector<std::string> log = session.Log();
    for (const char* line : {"Created", "QueryInterface(IWebcamFaceLogin) = 0x00000000",
                             "QueryInterface(IFaceIdentifyDatabase) = 0x00000000", "get_LockMechanism() = 0x00000000",
                             "GetVideoDeviceName(1) = 0x00000000", "GetVideoDeviceName(2) = 0x80070057",
                             "SelectVideoDevice(1) = 0x00000000", "SetVideoCap(1, 333333) = 0x00000000",
                             "SetMonitorThresholdToFI(0.75) = 0x00000000",
                             "SetHintRectFrameColor(0xFF0080FF) = 0x00000000",
                             "LoadDatabase(\"C:\\db\\WFLDB.bin\") = 0x00000000",
                             "StartFaceMonitor(1000, 1, \"alice\", \"WORKGROUP\") = 0x00000000",
                             "StartFaceMonitor(1000, 0, null, null) = 0x00000000", "StopFaceMonitor() = 0x00000000"})
        EXPECT_TRUE(HasLine(log, line)) << line;
}

TEST_F(FaceLoginSimTest, FailsTheScriptedCallsAndRefusesMissingInterfaces)
{
    TempFile present(L"fdb");
    WriteTextFile(present.Path(), "faces");
    const FaceLoginSimSession session("fail=StartPreview, LoadUserDatabase=0x80070005\n"
                                      "missing=IFaceIdentifyDatabase\n");
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);

    EXPECT_EQ(component->StartPreview(), E_FAIL);
    EXPECT_EQ(component->LoadUserDatabase(present.Path().c_str()), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(component->LoadDatabase(present.Path().c_str()), S_OK);
    EXPECT_EQ(component->LoadDatabase(L"C:\\nowhere\\WFLDB.bin"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(component->StopPreview(), S_OK);
    fw::ComPtr<IFaceIdentifyDatabase> identify;
    EXPECT_EQ(component.As(identify, IID_IFaceIdentifyDatabase), E_NOINTERFACE);
    EXPECT_TRUE(HasLine(session.Log(), "StartPreview() = 0x80004005"));
}

TEST_F(FaceLoginSimTest, FiresTheTimelineOnTheCreatingThreadOnlyWhileMonitoring)
{
    const FaceLoginSimSession session("timeline=FF--F\ntick=20\nstep=1000\nstart=5000\n");
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);
    const auto points = Query<IConnectionPointContainer>(component, IID_IConnectionPointContainer);
    ASSERT_TRUE(points);
    fw::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(IID__IWebcamFaceLoginEvents, point.put()), S_OK);
    RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    ASSERT_NE(cookie, 0u);

    ASSERT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink.events.size() >= 2; }, 10000));
    ASSERT_EQ(component->StopFaceMonitor(), S_OK);
    const size_t atStop = sink.events.size();

    // Stopped, the timeline stands still: the next event after a restart is the next tick.
    ASSERT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink.events.size() >= atStop + 5; }, 10000));
    EXPECT_EQ(component->StopFaceMonitor(), S_OK);

    const long faces[] = {1, 1, 0, 0, 1, 1, 1}; // after the end the last entry holds
    for (size_t i = 0; i < std::size(faces) && i < sink.events.size(); ++i) {
        EXPECT_EQ(sink.events[i].time, 5000 + 1000 * static_cast<LONGLONG>(i)) << i;
        EXPECT_EQ(sink.events[i].hasFace, faces[i]) << i;
        EXPECT_EQ(sink.events[i].thread, ::GetCurrentThreadId()) << i;
    }
    const std::vector<std::string> log = session.Log();
    EXPECT_LT(IndexOf(log, "StartFaceMonitor("), IndexOf(log, "Event OnFaceMonitored("));

    // An unadvised sink hears nothing more while events go on.
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    const size_t heard = sink.events.size();
    ASSERT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    EXPECT_TRUE(session.WaitForLog("Event OnFaceMonitored(" + std::to_string(5000 + 1000 * (heard + 2)) + ", 1)"));
    EXPECT_EQ(sink.events.size(), heard);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(FaceLoginSimTest, PreviewDrawsAMovingPictureIntoTheGivenParent)
{
    const FaceLoginSimSession session;
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);
    const auto video = Query<IVideoWindowSettings>(component, IID_IVideoWindowSettings);
    ASSERT_TRUE(video);
    const HWND parent = ::CreateWindowExW(0, L"STATIC", L"preview parent", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 311, 400,
                                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);

    ASSERT_EQ(video->SetVideoWindowParent(parent), S_OK);
    ASSERT_EQ(video->SetWindowPosition(20, 62, 271, 204), S_OK);
    ASSERT_EQ(component->StartPreview(), S_OK);
    const HWND picture = ::GetWindow(parent, GW_CHILD);
    ASSERT_NE(picture, nullptr);
    RECT rect = {};
    ::GetWindowRect(picture, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 62);
    EXPECT_EQ(rect.right - rect.left, 271);
    EXPECT_EQ(rect.bottom - rect.top, 204);

    const Canvas first(271, 204);
    ::SendMessageW(picture, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(first.Dc()), PRF_CLIENT);
    const Canvas later(271, 204);
    EXPECT_TRUE(PumpUntil(
        [&] {
            ::SendMessageW(picture, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(later.Dc()), PRF_CLIENT);
            return !later.SameAs(first);
        },
        5000));

    EXPECT_EQ(component->StopPreview(), S_OK);
    EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr);
    ::DestroyWindow(parent);
}

} // namespace
