// The face-login COM component: its class, its interfaces and their method
// order, and the capture-format record, as the program declares them, against
// the component's contract table copied as it stands.
#include "ContractSupport.h"

#include "faceaway/FaceLoginInterfaces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

using contract::GuidText;
using contract::SlotCalled;

namespace {

using Call = void (*)(void* object);

// Casts the recording object to the interface type so that the call dispatches through the
// program's declaration; the object only supplies the vtable pointer the call reads.
template <typename I>
I* As(void* object)
{
    return static_cast<I*>(object);
}

// Every method the program calls (or, for the events, implements), by name,
// made through the program's own declaration.
const std::map<std::string, Call> kCalls = {
    {"IWebcamFaceLogin::SetDatabasePath", [](void* o) { As<IWebcamFaceLogin>(o)->SetDatabasePath(nullptr); }},
    {"IWebcamFaceLogin::LoadDatabase", [](void* o) { As<IWebcamFaceLogin>(o)->LoadDatabase(nullptr); }},
    {"IWebcamFaceLogin::LoadUserDatabase", [](void* o) { As<IWebcamFaceLogin>(o)->LoadUserDatabase(nullptr); }},
    {"IWebcamFaceLogin::SetPreferredVideoRenderer",
     [](void* o) { As<IWebcamFaceLogin>(o)->SetPreferredVideoRenderer(VRT_VR); }},
    {"IWebcamFaceLogin::StartPreview", [](void* o) { As<IWebcamFaceLogin>(o)->StartPreview(); }},
    {"IWebcamFaceLogin::StopPreview", [](void* o) { As<IWebcamFaceLogin>(o)->StopPreview(); }},
    {"IWebcamFaceLogin::StartFaceMonitor",
     [](void* o) { As<IWebcamFaceLogin>(o)->StartFaceMonitor(1000, 0, nullptr, nullptr); }},
    {"IWebcamFaceLogin::StopFaceMonitor", [](void* o) { As<IWebcamFaceLogin>(o)->StopFaceMonitor(); }},
    {"IWebcamFaceLoginUserDB::get_AllowFaceLogout",
     [](void* o) { As<IWebcamFaceLoginUserDB>(o)->get_AllowFaceLogout(nullptr); }},
    {"IWebcamFaceLoginUserDB::get_TimeBeforeCountDown",
     [](void* o) { As<IWebcamFaceLoginUserDB>(o)->get_TimeBeforeCountDown(nullptr); }},
    {"IWebcamFaceLoginUserDB::get_FaceAwayCountDownTime",
     [](void* o) { As<IWebcamFaceLoginUserDB>(o)->get_FaceAwayCountDownTime(nullptr); }},
    {"IWebcamFaceLoginUserDB::get_MoniterThreshold",
     [](void* o) { As<IWebcamFaceLoginUserDB>(o)->get_MoniterThreshold(nullptr); }},
    {"IWebcamFaceLoginUserDB::get_LockMechanism",
     [](void* o) { As<IWebcamFaceLoginUserDB>(o)->get_LockMechanism(nullptr); }},
    {"IEnumCaptureDevices::EnumVideoDevices", [](void* o) { As<IEnumCaptureDevices>(o)->EnumVideoDevices(); }},
    {"IEnumCaptureDevices::GetVideoDeviceCounts",
     [](void* o) { As<IEnumCaptureDevices>(o)->GetVideoDeviceCounts(nullptr); }},
    {"IEnumCaptureDevices::GetVideoDeviceName",
     [](void* o) { As<IEnumCaptureDevices>(o)->GetVideoDeviceName(0, nullptr); }},
    {"IVideoCaptureDeviceSettings::SelectVideoDevice",
     [](void* o) { As<IVideoCaptureDeviceSettings>(o)->SelectVideoDevice(0); }},
    {"IVideoCaptureDeviceSettings::GetVideoCapCount",
     [](void* o) { As<IVideoCaptureDeviceSettings>(o)->GetVideoCapCount(nullptr); }},
    {"IVideoCaptureDeviceSettings::GetVideoCapInfo",
     [](void* o) { As<IVideoCaptureDeviceSettings>(o)->GetVideoCapInfo(0, nullptr); }},
    {"IVideoCaptureDeviceSettings::SetVideoCap",
     [](void* o) { As<IVideoCaptureDeviceSettings>(o)->SetVideoCap(0, 333333); }},
    {"IVideoWindowSettings::SetVideoWindowParent",
     [](void* o) { As<IVideoWindowSettings>(o)->SetVideoWindowParent(nullptr); }},
    {"IVideoWindowSettings::SetWindowPosition",
     [](void* o) { As<IVideoWindowSettings>(o)->SetWindowPosition(0, 0, 0, 0); }},
    {"IFaceIdentifyDatabase::SetMonitorThresholdToFI",
     [](void* o) { As<IFaceIdentifyDatabase>(o)->SetMonitorThresholdToFI(0.5f); }},
    {"IWebcamFaceLoginMediaObject::SetHintRectFrameColor",
     [](void* o) { As<IWebcamFaceLoginMediaObject>(o)->SetHintRectFrameColor(0); }},
    {"IWebcamFaceLoginMediaObject::EnableDrawHintRectFrame",
     [](void* o) { As<IWebcamFaceLoginMediaObject>(o)->EnableDrawHintRectFrame(FALSE); }},
    {"_IWebcamFaceLoginEvents::OnFaceTrained", [](void* o) { As<_IWebcamFaceLoginEvents>(o)->OnFaceTrained(0); }},
    {"_IWebcamFaceLoginEvents::OnFaceRecognized",
     [](void* o) { As<_IWebcamFaceLoginEvents>(o)->OnFaceRecognized(0); }},
    {"_IWebcamFaceLoginEvents::OnFaceMonitored",
     [](void* o) { As<_IWebcamFaceLoginEvents>(o)->OnFaceMonitored(0, 0); }},
};

// One interface as both sides give it: name also forms the "Interface::Method" keys looked up in
// kCalls, programId is the program's IID and contractId is the contract's identifier text.
struct InterfaceRow {
    const char* name;
    const GUID* programId;
    const wchar_t* contractId;
    const char* contractMethods; // "Methods used" of the contract, as it stands
};

// IUnknown-based; (+n) marks n methods not called.
const InterfaceRow kInterfaces[] = {
    {"IWebcamFaceLogin", &IID_IWebcamFaceLogin, L"{556DB00F-4B33-4278-A06A-B7B95C68DFE4}",
     "`SetDatabasePath`(BSTR folder); (+1); `LoadDatabase`(wide path); (+1); `LoadUserDatabase`(wide path); "
     "`SetPreferredVideoRenderer`(`VRT_VR` = 0); `StartPreview`(); `StopPreview`(); (+6); "
     "`StartFaceMonitor`(long interval ms, long mode, wide user name, BSTR domain); `StopFaceMonitor`()"},
    {"IWebcamFaceLoginDatabase", &IID_IWebcamFaceLoginDatabase, L"{1F8D4327-495A-4A3C-87E7-B2D955378BA6}",
     "none (held)"},
    {"IWebcamFaceLoginUserDB", &IID_IWebcamFaceLoginUserDB, L"{9B7F1EA3-830D-4862-87B8-413EE92133D8}",
     "`get_AllowFaceLogout`(long*); (+3); `get_TimeBeforeCountDown`(long* ms); (+1); "
     "`get_FaceAwayCountDownTime`(long* ms); (+1); `get_MoniterThreshold`(float*); (+1); `get_LockMechanism`(long*)"},
    {"IEnumCaptureDevices", &IID_IEnumCaptureDevices, L"{E6799112-24A5-4AF9-922A-9AE639338CBE}",
     "`EnumVideoDevices`(); `GetVideoDeviceCounts`(long*); `GetVideoDeviceName`(long index, BSTR* name)"},
    {"IVideoCaptureDeviceSettings", &IID_IVideoCaptureDeviceSettings, L"{EE956F9B-0238-4AD1-8D22-F840BB11222B}",
     "`SelectVideoDevice`(long index); (+2); `GetVideoCapCount`(long*); `GetVideoCapInfo`(long index, "
     "`VideoCapInfo`*); (+1); `SetVideoCap`(long index, frame interval in 100 ns)"},
    {"IVideoWindowSettings", &IID_IVideoWindowSettings, L"{17CC9A5B-63C8-4874-B63F-7C7293D2B5F9}",
     "`SetVideoWindowParent`(HWND); `SetWindowPosition`(x, y, width, height)"},
    {"IFaceIdentifyDatabase", &IID_IFaceIdentifyDatabase, L"{D78473B1-508B-4ED5-86F5-8249878BC734}",
     "`SetMonitorThresholdToFI`(float)"},
    {"IWebcamFaceLoginMediaObject", &IID_IWebcamFaceLoginMediaObject, L"{67045300-8AC3-48FC-AF59-048DBD5570E2}",
     "`SetHintRectFrameColor`(32-bit colour); `EnableDrawHintRectFrame`(BOOL)"},
    {"_IWebcamFaceLoginEvents", &IID__IWebcamFaceLoginEvents, L"{16CEB3FE-BFFE-4C73-8D24-0C0208E0D304}",
     "`OnFaceTrained`, `OnFaceRecognized` (arguments unused), `OnFaceMonitored`(LONGLONG `llContinueTime`, long "
     "`lHasFace`)"},
};

// The class identifier is compared in the braced text form that StringFromGUID2 produces, so
// braces, hyphens and case must match the contract exactly.
TEST(FaceLoginContract, ClassIdentifier)
{
    // A CLSID that differs from the contract's text fails here even when every interface matches.
    EXPECT_EQ(GuidText(CLSID_WebcamFaceLogin), L"{D3B87114-4522-405B-9A7A-00376B6EA617}");
}

// For each interface, the program's IID must equal the contract's, and every method the contract
// text lists must have a call in kCalls that lands on the slot the text gives. An interface whose
// text names no method, such as "none (held)", is checked for its IID alone.
TEST(FaceLoginContract, EveryInterfaceIdentifierAndMethodSlot)
{
    for (const InterfaceRow& row : kInterfaces) {
        // Labels every failure inside the loop with the interface name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GuidText(*row.programId), row.contractId);
        // Slots start at 3 because IUnknown's three methods occupy slots 0 to 2. For
        // IWebcamFaceLoginUserDB the text gives get_AllowFaceLogout 3; then (+3) moves to 7 for
        // get_TimeBeforeCountDown, (+1) to 9, (+1) to 11 and (+1) to 13 for get_LockMechanism.
        for (const contract::Slot& slot : contract::SlotsFromContractText(row.contractMethods, 3)) {
            const std::string method = std::string(row.name) + "::" + slot.name;
            const auto call = kCalls.find(method);
            // ASSERT ends the test here, because the lookup below would otherwise dereference
            // end().
            ASSERT_NE(call, kCalls.end()) << method << " is in the contract but not declared here";
            // Compares the slot the program's declaration actually calls with the slot from the
            // text. For _IWebcamFaceLoginEvents the backticked argument names sit inside
            // parentheses, so only the three event names take slots, namely 3, 4 and 5.
            EXPECT_EQ(SlotCalled(call->second), slot.index) << method;
        }
    }
}

// Checks the record's total size and that width and height are its first two 4-byte fields, which
// is all the quoted contract states about its layout.
TEST(FaceLoginContract, CaptureFormatRecord)
{
    // "32-bit width, 32-bit height, then unread fields (24 bytes in all)".
    EXPECT_EQ(sizeof(VideoCapInfo), 24u);
    // Offsets come from offsetof, so any padding placed before lHeight would move it away from 4
    // and fail.
    EXPECT_EQ(offsetof(VideoCapInfo, lWidth), 0u);
    EXPECT_EQ(sizeof(VideoCapInfo::lWidth), 4u);
    EXPECT_EQ(offsetof(VideoCapInfo, lHeight), 4u);
    EXPECT_EQ(sizeof(VideoCapInfo::lHeight), 4u);
    // The renderer value the program passes must be the contract's zero.
    EXPECT_EQ(VRT_VR, 0);
}

// Tests the text reader on its own against a case worked by hand.
TEST(FaceLoginContract, TheTextReaderCountsSkippedSlots)
{
    // Trace: A takes 3; B is inside parentheses and is ignored; (+2) moves the next slot from 4 to
    // 6, so C is 6, D is 7 and E is 8; (y) adds nothing, giving four slots.
    const auto slots = contract::SlotsFromContractText("`A`(x `B`); (+2); `C`(); `D`, `E` (y)", 3);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].name, "A");
    EXPECT_EQ(slots[0].index, 3);
    EXPECT_EQ(slots[1].name, "C");
    EXPECT_EQ(slots[1].index, 6);
    EXPECT_EQ(slots[3].name, "E");
    EXPECT_EQ(slots[3].index, 8);
}

} // namespace
