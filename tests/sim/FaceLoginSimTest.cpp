// A small COM client of the face-login simulator, the way the face-away module
// uses the component: created by its class through the registry, every
// interface queried, the scripted answers read, events received through an
// advised sink on this thread's message loop. The class and interface ids
// are the contract's text, not the simulator's header, so that a slip in the
// simulator fails here.
#include "framework/ComPtr.h"
#include "framework/Handles.h"
#include "framework/Registry.h"
#include "sim/facelogin/FaceLoginContract.h"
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
// Only the simulator's interface declarations: its ids are not taken.
using facelogin::_IWebcamFaceLoginEvents;
using facelogin::IEnumCaptureDevices;
using facelogin::IFaceIdentifyDatabase;
using facelogin::IVideoCaptureDeviceSettings;
using facelogin::IVideoWindowSettings;
using facelogin::IWebcamFaceLogin;
using facelogin::IWebcamFaceLoginDatabase;
using facelogin::IWebcamFaceLoginMediaObject;
using facelogin::IWebcamFaceLoginUserDB;
using facelogin::VideoCapInfo;

namespace {

// The class id and the InprocServer32 key of that class as the contract writes them; the key is
// read under both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
constexpr wchar_t kClassId[] = L"{D3B87114-4522-405B-9A7A-00376B6EA617}";
constexpr wchar_t kServerKey[] = L"Software\\Classes\\CLSID\\{D3B87114-4522-405B-9A7A-00376B6EA617}\\InprocServer32";

// The primary template is null, and each specialization gives one contract interface its id as
// text, so only the interfaces specialized here have an id.
template <typename Interface>
const wchar_t* const kIid = nullptr;
template <>
const wchar_t* const kIid<IWebcamFaceLogin> = L"{556DB00F-4B33-4278-A06A-B7B95C68DFE4}";
template <>
const wchar_t* const kIid<IWebcamFaceLoginDatabase> = L"{1F8D4327-495A-4A3C-87E7-B2D955378BA6}";
template <>
const wchar_t* const kIid<IWebcamFaceLoginUserDB> = L"{9B7F1EA3-830D-4862-87B8-413EE92133D8}";
template <>
const wchar_t* const kIid<IEnumCaptureDevices> = L"{E6799112-24A5-4AF9-922A-9AE639338CBE}";
template <>
const wchar_t* const kIid<IVideoCaptureDeviceSettings> = L"{EE956F9B-0238-4AD1-8D22-F840BB11222B}";
template <>
const wchar_t* const kIid<IVideoWindowSettings> = L"{17CC9A5B-63C8-4874-B63F-7C7293D2B5F9}";
template <>
const wchar_t* const kIid<IFaceIdentifyDatabase> = L"{D78473B1-508B-4ED5-86F5-8249878BC734}";
template <>
const wchar_t* const kIid<IWebcamFaceLoginMediaObject> = L"{67045300-8AC3-48FC-AF59-048DBD5570E2}";
template <>
const wchar_t* const kIid<_IWebcamFaceLoginEvents> = L"{16CEB3FE-BFFE-4C73-8D24-0C0208E0D304}";

// A string that fails to parse is recorded as a test failure, and the zeroed GUID is returned so
// the test can go on.
GUID FromText(const wchar_t* text)
{
    GUID guid = {};
    EXPECT_EQ(::CLSIDFromString(text, &guid), S_OK) << testing::PrintToString(text);
    return guid;
}

// Parses the contract text for the simulator's interfaces. IConnectionPointContainer is a standard
// COM interface, so its specialization returns the system's IID instead of an entry of kIid.
template <typename Interface>
IID IidOf()
{
    return FromText(kIid<Interface>);
}
template <>
IID IidOf<IConnectionPointContainer>()
{
    return IID_IConnectionPointContainer;
}

// One OnFaceMonitored call, with the id of the thread it arrived on so the test can check where
// events are delivered.
struct Monitored {
    LONGLONG time;
    long hasFace;
    DWORD thread;
};

// Lives on the test's stack; COM never owns it.
class RecordingSink : public _IWebcamFaceLoginEvents {
public:
    // Answers only IUnknown and the events interface under its contract id. Any other request
    // leaves *ppv null and returns E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!::IsEqualIID(riid, IID_IUnknown) && !::IsEqualIID(riid, IidOf<_IWebcamFaceLoginEvents>()))
            return E_NOINTERFACE;
        *ppv = static_cast<_IWebcamFaceLoginEvents*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnFaceTrained(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFaceRecognized(long) override { return S_OK; }
    // The only event recorded; OnFaceTrained and OnFaceRecognized just return S_OK.
    HRESULT STDMETHODCALLTYPE OnFaceMonitored(LONGLONG time, long hasFace) override
    {
        events.push_back({time, hasFace, ::GetCurrentThreadId()});
        return S_OK;
    }

    std::vector<Monitored> events;
};

// A null name reads the key's default value. The size passed leaves the buffer's last wchar_t
// zero, so a stored value without a terminator still ends. A missing key or a failed query gives
// an empty string.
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

// Returns the index of the first line that starts with the prefix (rfind at position 0), or
// lines.size() when no line does. A missing line therefore compares as later than every present
// one.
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
        // Registration comes first. If it fails, the ASSERT returns before COM starts, and
        // m_comStarted stays false so TearDown does not call CoUninitialize.
        ASSERT_TRUE(RegisterFaceLoginSim());
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        m_comStarted = true;
    }
    void TearDown() override
    {
        if (m_comStarted)
            ::CoUninitialize();
    }

    // The class id comes from text and the call uses CLSCTX_ALL. A failure is recorded and an
    // empty pointer is returned, so callers assert on it.
    static fw::ComPtr<IWebcamFaceLogin> CreateComponent()
    {
        fw::ComPtr<IWebcamFaceLogin> component;
        EXPECT_EQ(::CoCreateInstance(FromText(kClassId), nullptr, CLSCTX_ALL, IidOf<IWebcamFaceLogin>(),
                                     component.put_void()),
                  S_OK);
        return component;
    }

    // Queries by the contract id. A refusal is recorded together with the id text, and an empty
    // pointer is returned.
    template <typename T>
    static fw::ComPtr<T> Query(const fw::ComPtr<IWebcamFaceLogin>& component)
    {
        fw::ComPtr<T> result;
        EXPECT_EQ(component.As(result, IidOf<T>()), S_OK) << testing::PrintToString(kIid<T>);
        return result;
    }

    bool m_comStarted = false;
};

TEST_F(FaceLoginSimTest, RegistersItsClassPerUserAndMachineWide)
{
    // Both hives must name the built DLL (compared without case, as paths) with the Apartment
    // threading model.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        EXPECT_EQ(::lstrcmpiW(ReadDefaultString(root, kServerKey, nullptr).c_str(),
                              BuiltProgram(L"FaceLoginSim.dll").c_str()),
                  0);
        EXPECT_EQ(ReadDefaultString(root, kServerKey, L"ThreadingModel"), L"Apartment");
    }

    // Once unregistered, creation fails with REGDB_E_CLASSNOTREG, so creating the class depends on
    // these keys. SetUp registers again for each test.
    ASSERT_TRUE(UnregisterFaceLoginSim());
    fw::ComPtr<IWebcamFaceLogin> component;
    EXPECT_EQ(::CoCreateInstance(FromText(kClassId), nullptr, CLSCTX_ALL, IidOf<IWebcamFaceLogin>(),
                                 component.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(FaceLoginSimTest, AnswersThroughEveryInterfaceAsScriptedAndLogsEachCall)
{
    // Devices are separated by '|' and formats by commas. The remaining keys become the values the
    // user-database getters return. requirefiles=0 lets LoadDatabase succeed on a path that does
    // not exist.
    const FaceLoginSimSession session("devices=Integrated Camera|Veltrix Lumora 10\n"
                                      "formats=320x240, 640x480\n"
                                      "allow=1\ndetect=5000\ncountdown=10000\nthreshold=0.75\nlock=3\n"
                                      "requirefiles=0\n");
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);
    const auto database = Query<IWebcamFaceLoginDatabase>(component);
    const auto userDb = Query<IWebcamFaceLoginUserDB>(component);
    const auto devices = Query<IEnumCaptureDevices>(component);
    const auto capture = Query<IVideoCaptureDeviceSettings>(component);
    const auto video = Query<IVideoWindowSettings>(component);
    const auto identify = Query<IFaceIdentifyDatabase>(component);
    const auto media = Query<IWebcamFaceLoginMediaObject>(component);
    const auto points = Query<IConnectionPointContainer>(component);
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
    // Enumeration comes before counting. Index 1 names the second device, and index 2 is past the
    // end, so it gives E_INVALIDARG, which the log shows as 0x80070057.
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
    // Format 1 is the second scripted entry, 640x480, after the space that follows the comma.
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

    // Each call is logged with its arguments and its HRESULT in eight hex digits; null string
    // arguments appear as null.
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
    // A file that exists, so that LoadDatabase succeeds while requirefiles takes its default.
    TempFile present(L"fdb");
    WriteTextFile(present.Path(), "faces");
    // A name alone in fail= makes that call return E_FAIL (0x80004005 in the log), and name=value
    // returns that HRESULT. missing= makes QueryInterface refuse the named interface.
    const FaceLoginSimSession session("fail=StartPreview, LoadUserDatabase=0x80070005\n"
                                      "missing=IFaceIdentifyDatabase\n");
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);

    EXPECT_EQ(component->StartPreview(), E_FAIL);
    EXPECT_EQ(component->LoadUserDatabase(present.Path().c_str()), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(component->LoadDatabase(present.Path().c_str()), S_OK);
    // With the default script, a path that does not exist fails with the Win32 file-not-found
    // error as an HRESULT.
    EXPECT_EQ(component->LoadDatabase(L"C:\\nowhere\\WFLDB.bin"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(component->StopPreview(), S_OK);
    fw::ComPtr<IFaceIdentifyDatabase> identify;
    EXPECT_EQ(component.As(identify, IidOf<IFaceIdentifyDatabase>()), E_NOINTERFACE);
    EXPECT_TRUE(HasLine(session.Log(), "StartPreview() = 0x80004005"));
}

TEST_F(FaceLoginSimTest, FiresTheTimelineOnTheCreatingThreadOnlyWhileMonitoring)
{
    // "FF--F" gives one event per tick; F reports a face (1) and - reports none (0). Event times
    // start at 5000 and grow by 1000 each, so event i has time 5000 + 1000 * i.
    const FaceLoginSimSession session("timeline=FF--F\ntick=20\nstep=1000\nstart=5000\n");
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);
    const auto points = Query<IConnectionPointContainer>(component);
    ASSERT_TRUE(points);
    fw::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(IidOf<_IWebcamFaceLoginEvents>(), point.put()), S_OK);
    RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    ASSERT_NE(cookie, 0u);

    ASSERT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    // Events arrive only while the message loop runs, here inside PumpUntil on the creating
    // thread.
    ASSERT_TRUE(PumpUntil([&] { return sink.events.size() >= 2; }, 10000));
    ASSERT_EQ(component->StopFaceMonitor(), S_OK);
    const size_t atStop = sink.events.size();

    // Stopped, the timeline stands still: the next event after a restart is the next tick.
    ASSERT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink.events.size() >= atStop + 5; }, 10000));
    EXPECT_EQ(component->StopFaceMonitor(), S_OK);

    // For example, events 5 and 6 come after the five entries of the timeline and repeat its last
    // F as 1.
    const long faces[] = {1, 1, 0, 0, 1, 1, 1}; // after the end the last entry holds
    for (size_t i = 0; i < std::size(faces) && i < sink.events.size(); ++i) {
        EXPECT_EQ(sink.events[i].time, 5000 + 1000 * static_cast<LONGLONG>(i)) << i;
        EXPECT_EQ(sink.events[i].hasFace, faces[i]) << i;
        EXPECT_EQ(sink.events[i].thread, ::GetCurrentThreadId()) << i;
    }
    const std::vector<std::string> log = session.Log();
    // The first event is logged after the first StartFaceMonitor call, so nothing fires before
    // monitoring starts.
    EXPECT_LT(IndexOf(log, "StartFaceMonitor("), IndexOf(log, "Event OnFaceMonitored("));

    // An unadvised sink hears nothing more while events go on.
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    // Times continue from the events already heard. Waiting for the event two places after the
    // next one leaves time for those events to be delivered. For example, with heard = 7 it waits
    // for "Event OnFaceMonitored(14000, 1)"; the last F holds, so the face flag is 1.
    const size_t heard = sink.events.size();
    ASSERT_EQ(component->StartFaceMonitor(1000, 0, nullptr, nullptr), S_OK);
    EXPECT_TRUE(session.WaitForLog("Event OnFaceMonitored(" + std::to_string(5000 + 1000 * (heard + 2)) + ", 1)"));
    EXPECT_EQ(sink.events.size(), heard);
    // The cookie was already used to unadvise, so a second Unadvise finds no connection.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(FaceLoginSimTest, PreviewDrawsAMovingPictureIntoTheGivenParent)
{
    const FaceLoginSimSession session;
    const fw::ComPtr<IWebcamFaceLogin> component = CreateComponent();
    ASSERT_TRUE(component);
    const auto video = Query<IVideoWindowSettings>(component);
    ASSERT_TRUE(video);
    // An unowned popup large enough for the picture: 20 + 271 = 291 fits in the width of 311, and
    // 62 + 204 = 266 fits in the height of 400.
    const HWND parent = ::CreateWindowExW(0, L"STATIC", L"preview parent", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 311, 400,
                                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);

    ASSERT_EQ(video->SetVideoWindowParent(parent), S_OK);
    ASSERT_EQ(video->SetWindowPosition(20, 62, 271, 204), S_OK);
    ASSERT_EQ(component->StartPreview(), S_OK);
    // The parent and the position are set before StartPreview; the picture is then the parent's
    // first child.
    const HWND picture = ::GetWindow(parent, GW_CHILD);
    ASSERT_NE(picture, nullptr);
    RECT rect = {};
    ::GetWindowRect(picture, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 62);
    EXPECT_EQ(rect.right - rect.left, 271);
    EXPECT_EQ(rect.bottom - rect.top, 204);

    // WM_PRINTCLIENT draws the picture into an off-screen canvas. Drawing again until a later
    // canvas differs shows that the picture moves, within five seconds.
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
    // StopPreview removes the picture window from the parent.
    EXPECT_EQ(::GetWindow(parent, GW_CHILD), nullptr);
    ::DestroyWindow(parent);
}

} // namespace
