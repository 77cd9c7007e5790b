// Any program in the session may send the service's windows anything:
// copy-data of every size with random codes, the private and registered
// messages with random parameters, device and session broadcasts with
// malformed payloads. The service must answer throughout, raise no exception
// (Wine swallows one inside a sent message, so its log is read) and stop
// cleanly afterwards.
#include "RobustService.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "faceaway/FaceAwayModule.h"
#include "mirage/MirageModule.h"
#include "tests/support/Menus.h"
#include "tests/support/Simulators.h"

#include <dbt.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <cstddef>
#include <random>
#include <vector>

using namespace testsupport;
using robustness::Report;

namespace {

constexpr UINT kPrivateMessages[] = {WM_FL_CHANGETOLOCKMODE, WM_FL_RELOADSETTINGS, WM_FL_RELOADDATABASE};
constexpr DWORD kSizes[] = {0, 1, 3, 4, 5, 64, 4096, 1 << 20};
// The tray's private messages, 0x8500 to 0x8507, and what the shell puts in
// the low word of its icon callback.
constexpr UINT kTrayFirstMessage = 0x8500;
constexpr UINT kTrayMessageCount = 8;
constexpr UINT kIconEvents[] = {WM_MOUSEMOVE,  WM_LBUTTONDOWN,      WM_LBUTTONUP,         WM_LBUTTONDBLCLK,
                                WM_RBUTTONUP,  NIN_BALLOONTIMEOUT,  NIN_BALLOONUSERCLICK, NIN_BALLOONSHOW};
constexpr int kCopyDataPerWindow = 1500;
constexpr DWORD kSendBoundMs = 10000;

class Storm {
public:
    explicit Storm(unsigned seed) : m_random(seed) {}

    int sent = 0;
    int unanswered = 0;

    void Send(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
    {
        DWORD_PTR ignored = 0;
        ++sent;
        if (!::SendMessageTimeoutW(target, message, wParam, lParam, SMTO_BLOCK | SMTO_ABORTIFHUNG, kSendBoundMs,
                                   &ignored)) {
            ++unanswered;
            ADD_FAILURE() << "no answer to message 0x" << std::hex << message << " wParam 0x" << wParam
                          << " lParam 0x" << lParam;
        }
    }

    // Random codes and sizes, sometimes with no data behind the size.
    void CopyData(HWND target, bool avoidDisable)
    {
        std::vector<BYTE> payload;
        for (int i = 0; i < kCopyDataPerWindow; ++i) {
            COPYDATASTRUCT data = {};
            data.dwData = Pick(i);
            // A real command: it ends the module.
            if (avoidDisable && data.dwData == FL_COPYDATA_DISABLEFACEAWAY)
                data.dwData = 0;
            data.cbData = kSizes[m_random() % std::size(kSizes)];
            const bool nullData = m_random() % 8 == 0;
            if (!nullData && data.cbData) {
                payload.resize(data.cbData);
                for (BYTE& b : payload)
                    b = static_cast<BYTE>(m_random());
                data.lpData = payload.data();
            }
            Send(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        }
    }

    void PrivateMessages(HWND target, int count)
    {
        for (int i = 0; i < count; ++i) {
            const UINT message = i % 4 == 3 ? FACEAWAY_COUNT_DOWN_EVENT : kPrivateMessages[i % 3];
            Send(target, message, static_cast<WPARAM>(Pick(i)), static_cast<LPARAM>(Pick(i + 1)));
        }
    }

    // The tray's private messages with random parameters; its icon callback
    // with the shell's events in the low word and noise in the high one.
    void TrayMessages(HWND target, int count)
    {
        for (int i = 0; i < count; ++i) {
            const UINT message = kTrayFirstMessage + static_cast<UINT>(i) % kTrayMessageCount;
            LPARAM lParam = static_cast<LPARAM>(Pick(i + 1));
            if (message == kTrayFirstMessage)
                lParam = MAKELPARAM(kIconEvents[m_random() % std::size(kIconEvents)], m_random());
            Send(target, message, static_cast<WPARAM>(Pick(i)), lParam);
        }
    }

    // Session events of every code, known or not.
    void SessionChanges(HWND target)
    {
        for (WPARAM code = 0; code < 16; ++code)
            Send(target, WM_WTSSESSION_CHANGE, code, static_cast<LPARAM>(m_random()));
        // End unlocked, so the module is left as it was.
        Send(target, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1);
    }

    // Broadcast headers that claim less than their type needs, names without
    // terminator, and other devices' events.
    void DeviceChanges(HWND target)
    {
        union {
            DEV_BROADCAST_HDR header;
            DEV_BROADCAST_HANDLE handle;
            DEV_BROADCAST_DEVICEINTERFACE_W device;
            BYTE bytes[512];
        } buffer;
        const auto send = [&](WPARAM event, DWORD type, DWORD size) {
            buffer.header.dbch_size = size;
            buffer.header.dbch_devicetype = type;
            Send(target, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&buffer));
        };
        for (int round = 0; round < 20; ++round) {
            for (BYTE& b : buffer.bytes)
                b = static_cast<BYTE>(m_random());
            for (const WPARAM event : {DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEQUERYREMOVE, DBT_DEVICEARRIVAL}) {
                for (const DWORD type : {DBT_DEVTYP_DEVICEINTERFACE, DBT_DEVTYP_HANDLE, DBT_DEVTYP_VOLUME}) {
                    send(event, type, sizeof(DEV_BROADCAST_HDR));
                    send(event, type, offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify));
                    send(event, type, static_cast<DWORD>(sizeof(buffer)));
                }
            }
            // A capture device whose name runs to the end of what was sent.
            buffer.device.dbcc_classguid = kCaptureCategory;
            send(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, static_cast<DWORD>(sizeof(buffer)));
            send(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
                 offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + 1);
            Send(target, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
            Send(target, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, static_cast<LPARAM>(m_random()));
        }
    }

private:
    // Mostly plain random values, sometimes the edges and the module ids.
    ULONG_PTR Pick(int i)
    {
        static constexpr ULONG_PTR kEdges[] = {0,
                                               1,
                                               2,
                                               4,
                                               0xFFFF,
                                               0x10000,
                                               0x10002,
                                               0x20004,
                                               0x7FFFFFFF,
                                               ~ULONG_PTR(0),
                                               COPYDATA_TRAY_CONNECT_PIPE,
                                               COPYDATA_TRAY_DISPLAY_BALLOON_TIP,
                                               COPYDATA_TRAY_DISCONNECT_PIPE,
                                               COPYDATA_TRAY_SHOW_ICON,
                                               COPYDATA_TRAY_LANGUAGE_CHANGED};
        if (i % 3 == 0)
            return kEdges[m_random() % std::size(kEdges)];
        return (static_cast<ULONG_PTR>(m_random()) << 32) | m_random();
    }

    std::mt19937 m_random;
};

TEST(MessageStormTest, TheServiceAnswersEveryHostileMessageAndStopsCleanly)
{
    robustness::ResetSettings({});
    ASSERT_TRUE(RegisterFaceLoginSim());
    const FaceLoginSimSession sim("requirefiles=0\ntimeline=F\n");

    robustness::RobustService service;
    ASSERT_TRUE(service.Start());
    const HWND faceAway = service.WaitForModuleWindow(kFaceAwayModuleClass);
    const HWND mirage = service.WaitForModuleWindow(kMirageWindowClass);
    ASSERT_NE(faceAway, nullptr);
    ASSERT_NE(mirage, nullptr);

    Storm storm(20261213);
    storm.CopyData(service.Frame(), false);
    storm.CopyData(faceAway, true);
    storm.CopyData(mirage, false);
    storm.PrivateMessages(faceAway, 200);
    storm.PrivateMessages(service.Frame(), 40);
    for (const HWND target : {faceAway, mirage}) {
        storm.SessionChanges(target);
        storm.DeviceChanges(target);
    }
    for (WPARAM power = 0; power < 20; ++power)
        storm.Send(mirage, WM_POWERBROADCAST, power, 0);

    EXPECT_EQ(storm.unanswered, 0) << "sent messages that timed out: the service hung";
    EXPECT_TRUE(service.Answers());
    EXPECT_TRUE(::IsWindow(faceAway) && ::IsWindow(mirage)) << "a module window went away";
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
    Report("messages sent: %d (copy-data %d to frame, face-away and Mirage windows; private, registered, device, "
           "session and power messages), unanswered %d",
           storm.sent, 3 * kCopyDataPerWindow, storm.unanswered);
}

TEST(MessageStormTest, TheTrayWindowAnswersHostileCopyDataAndMessages)
{
    robustness::ResetSettings({false, false, true});
    robustness::RobustService service;
    ASSERT_TRUE(service.Start());
    const HWND tray = service.WaitForModuleWindow(kTrayWndClass);
    ASSERT_NE(tray, nullptr);

    Storm storm(20261214);
    storm.CopyData(tray, false);
    storm.TrayMessages(tray, 400);
    storm.PrivateMessages(tray, 40);
    storm.SessionChanges(tray);
    // A countdown closes a popup that a click opened.
    storm.Send(tray, FACEAWAY_COUNT_DOWN_EVENT, 0, 0);

    EXPECT_EQ(storm.unanswered, 0) << "sent messages that timed out: the tray hung";
    EXPECT_TRUE(WaitForMenuClosed(service.Process().Pid())) << "a popup stayed open";
    EXPECT_TRUE(service.Answers());
    EXPECT_TRUE(::IsWindow(tray)) << "the tray window went away";
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
    Report("messages sent to the tray window: %d (copy-data %d with random and tray codes; its private messages, "
           "icon callbacks, registered and session messages), unanswered %d",
           storm.sent, kCopyDataPerWindow, storm.unanswered);
}

} // namespace
