// The camera application at the other end of the tray's pipe misbehaves in
// every way its simulator knows (replies too long and without terminator,
// spoiled numbers, an end closed or dropped before or after the reply, every
// instance taken for good) or is killed while the tray talks to it, while the
// tray is driven by clicks on its icon and by the application's copy-data
// codes. The tray must answer throughout, raise no exception and stop cleanly.
#include "RobustService.h"

#include "common/CameraApp.h"
#include "tests/support/CameraSim.h"

#include <string>

using namespace testsupport;
using robustness::Report;

namespace {

constexpr DWORD kSendBoundMs = 30000;
constexpr UINT kIconCallback = 0x8500;
constexpr WPARAM kIconId = 16;

struct PeerCase {
    const wchar_t* mode;
    // The requests a case drives: every instance taken costs the tray a wait each time.
    int doubleClicks;
    // Ends the simulator once it has received its first request.
    bool kill;
};

constexpr PeerCase kCases[] = {
    {L"long-reply", 6, false},
    {L"malformed", 6, false},
    {L"close-before-reply", 6, false},
    {L"close-after-reply", 6, false},
    {L"disconnect-before-reply", 6, false},
    {L"busy", 3, false},
    {L"normal", 12, true},
};

class TrayDriver {
public:
    explicit TrayDriver(HWND tray) : m_tray(tray) {}

    int sent = 0;
    int unanswered = 0;

    void Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        DWORD_PTR ignored = 0;
        ++sent;
        if (!::SendMessageTimeoutW(m_tray, message, wParam, lParam, SMTO_BLOCK | SMTO_ABORTIFHUNG, kSendBoundMs,
                                   &ignored))
            ++unanswered;
    }

    void Code(ULONG_PTR code, DWORD value)
    {
        COPYDATASTRUCT data = {code, sizeof(value), &value};
        Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    void DoubleClick() { Send(kIconCallback, kIconId, WM_LBUTTONDBLCLK); }
    void PostDoubleClick() { ::PostMessageW(m_tray, kIconCallback, kIconId, WM_LBUTTONDBLCLK); }

private:
    HWND m_tray;
};

TEST(TrayPeerTest, TheTraySurvivesEveryHostileCameraApplication)
{
    robustness::ResetSettings({false, false, true});
    robustness::RobustService service;
    ASSERT_TRUE(service.Start());
    const HWND tray = service.WaitForModuleWindow(kTrayWndClass);
    ASSERT_NE(tray, nullptr);
    const std::string instance = robustness::InstanceName();

    TrayDriver driver(tray);
    int requests = 0;
    for (const PeerCase& peer : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::string(peer.mode, peer.mode + wcslen(peer.mode)));
        CameraSim sim;
        sim.Set(L"InstanceName", std::wstring(instance.begin(), instance.end()));
        sim.SetMode(peer.mode);
        ASSERT_TRUE(sim.Start());

        driver.Code(COPYDATA_TRAY_CONNECT_PIPE, 1);
        if (peer.kill) {
            for (int i = 0; i < peer.doubleClicks; ++i)
                driver.PostDoubleClick();
            EXPECT_TRUE(sim.WaitForEvent("request")) << "the tray never asked";
            sim.Process().Terminate();
        }
        for (int i = 0; i < peer.doubleClicks; ++i)
            driver.DoubleClick();
        driver.Code(COPYDATA_TRAY_DISPLAY_BALLOON_TIP, 0);
        driver.Code(COPYDATA_TRAY_SHOW_ICON, 1);
        driver.DoubleClick();
        driver.Code(COPYDATA_TRAY_DISCONNECT_PIPE, 1);
        // Everything posted before has been handled once a sent message returns.
        driver.Send(WM_NULL, 0, 0);
        requests += static_cast<int>(sim.Requests().size());
        EXPECT_TRUE(::IsWindow(tray)) << "the tray window went away";
    }

    EXPECT_EQ(driver.unanswered, 0) << "sent messages that timed out: the tray hung";
    EXPECT_TRUE(service.Answers());
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
    Report("hostile exchanges: %zu camera application modes (one killed mid-exchange), %d requests reached it; "
           "%d clicks and copy-data codes to the tray, unanswered %d",
           std::size(kCases), requests, driver.sent, driver.unanswered);
}

} // namespace
