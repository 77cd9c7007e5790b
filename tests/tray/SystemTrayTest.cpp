// The icon window on this thread against the session's real notification
// area: when an icon can be added, passing the callback message on, balloons,
// and coming back after the shell restarts.
#include "TrayHarness.h"

#include "framework/Dpi.h"
#include "framework/Window.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Lies above WM_APP, so NotifyWindow records it; kCallback + 1 does too, so its absence from
// received shows the tray filtered it out.
constexpr UINT kCallback = WM_APP + 0x100;

// Records what reaches it and answers with a value of its own.
class NotifyWindow : public fw::Window {
public:
    // Each message at or above WM_APP that reached the window, in order of arrival, with both
    // parameters.
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> received;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= WM_APP) {
            received.emplace_back(message, wParam, lParam);
            // A distinctive answer: the pass-on test expects 1 back from the tray's window, so the
            // tray does not hand this value on to the sender.
            return 42;
        }
        return DefaultProc(message, wParam, lParam);
    }
};

class SystemTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A zero-sized popup on the test thread, so messages the tray sends to it are handled
        // before SendMessageW returns.
        ASSERT_TRUE(notify.CreateEx(0, testsupport::TestWindowClass(),
            L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr));
        // Set before any notify window exists; kTrayIconId is the id that ShellHasIcon asks the
        // shell about.
        tray.SetIcon(::LoadIconW(nullptr, IDI_APPLICATION), kTrayIconId);
    }

    // Gives the tray both the window and the callback message, which AddIcon needs before it
    // succeeds.
    void Ready()
    {
        tray.SetNotifyWindow(notify.GetSafeHwnd(), kCallback);
    }

    NotifyWindow notify;
    CSystemTray tray;
};

TEST_F(SystemTrayTest, NoIconWithoutTheNotifyWindowAndTheCallbackMessage)
{
    EXPECT_FALSE(tray.AddIcon());
    ASSERT_NE(tray.GetSafeHwnd(), nullptr) << "the first AddIcon creates the window";
    EXPECT_FALSE(tray.IconShown());
    EXPECT_FALSE(ShellHasIcon(tray.GetSafeHwnd()));
    EXPECT_FALSE(tray.ShowBalloon(L"text", L"title"));
    EXPECT_EQ(tray.Record().szInfo[0], L'\0') << "a balloon for a hidden icon was kept";

    // A callback message of 0 counts as missing even though the window is now set.
    tray.SetNotifyWindow(notify.GetSafeHwnd(), 0);
    EXPECT_FALSE(tray.AddIcon()) << "no callback message yet";
    Ready();
    EXPECT_TRUE(tray.AddIcon());
    EXPECT_TRUE(ShellHasIcon(tray.GetSafeHwnd()));
    // Adding an icon that is already shown still succeeds and leaves it in the shell.
    EXPECT_TRUE(tray.AddIcon()) << "adding a shown icon again";
    EXPECT_TRUE(ShellHasIcon(tray.GetSafeHwnd()));

    EXPECT_TRUE(tray.RemoveIcon());
    EXPECT_FALSE(ShellHasIcon(tray.GetSafeHwnd()));
    // Removing an icon that is already hidden also reports success.
    EXPECT_TRUE(tray.RemoveIcon());
}

TEST_F(SystemTrayTest, PassesOnlyTheCallbackMessageOnAndWaitsForIt)
{
    Ready();
    ASSERT_TRUE(tray.AddIcon());
    EXPECT_EQ(::SendMessageW(tray.GetSafeHwnd(), kCallback, kTrayIconId, WM_LBUTTONDBLCLK), 1);
    ::SendMessageW(tray.GetSafeHwnd(), kCallback + 1, 1, 2);
    using Received = std::tuple<UINT, WPARAM, LPARAM>;
    // Only the callback reaches the window, with the icon id and mouse event unchanged; the
    // kCallback + 1 message sent above is not passed on.
    const std::vector<Received> expected = {Received{kCallback, kTrayIconId, WM_LBUTTONDBLCLK}};
    EXPECT_EQ(notify.received, expected);
}

TEST_F(SystemTrayTest, BalloonTextsAreCutToTheirFields)
{
    Ready();
    ASSERT_TRUE(tray.AddIcon());
    // Longer than the NOTIFYICONDATAW fields: szInfo holds 256 and szInfoTitle 64 characters, so
    // 255 and 63 remain before the terminator.
    const std::wstring text(300, L't');
    const std::wstring title(100, L'T');
    EXPECT_TRUE(tray.ShowBalloon(text.c_str(), title.c_str()));
    EXPECT_EQ(std::wstring(tray.Record().szInfo), text.substr(0, 255));
    EXPECT_EQ(std::wstring(tray.Record().szInfoTitle), title.substr(0, 63));
    // Null texts empty both fields and still report success.
    EXPECT_TRUE(tray.ShowBalloon(nullptr, nullptr));
    EXPECT_EQ(tray.Record().szInfo[0], L'\0');
    EXPECT_EQ(tray.Record().szInfoTitle[0], L'\0');
}

TEST_F(SystemTrayTest, AShellRestartBringsAShownIconBackAndLeavesAHiddenOneAway)
{
    Ready();
    ASSERT_TRUE(tray.AddIcon());
    const HWND hWnd = tray.GetSafeHwnd();
    // The shell broadcasts this registered message when the taskbar is created again.
    const UINT taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");

    // A new shell knows no icons.
    NOTIFYICONDATAW nid = tray.Record();
    // Deleting the icon through the shell with the tray's own record mimics a restarted shell
    // while the tray still counts its icon as shown.
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &nid));
    ASSERT_FALSE(ShellHasIcon(hWnd));
    EXPECT_EQ(::SendMessageW(hWnd, taskbarCreated, 0, 0), 0);
    EXPECT_TRUE(ShellHasIcon(hWnd)) << "the shown icon did not come back";

    // Once hidden, the icon must stay away after the same broadcast.
    tray.RemoveIcon();
    ::SendMessageW(hWnd, taskbarCreated, 0, 0);
    EXPECT_FALSE(ShellHasIcon(hWnd)) << "a hidden icon came back";
}

} // namespace

namespace {

// The width of the icon's colour bitmap, or of its mask when it has none; 0 when GetIconInfo
// fails.
int IconWidth(HICON icon)
{
    ICONINFO info = {};
    if (!::GetIconInfo(icon, &info))
        return 0;
    BITMAP bitmap = {};
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    // GetIconInfo hands back bitmaps that the caller owns, so both are deleted here.
    if (info.hbmColor)
        ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

} // namespace

TEST_F(SystemTrayTest, TheIconHasTheSmallIconSizeOfItsScreensDpiAndFollowsAChange)
{
    Ready();
    tray.SetIconResource(IDI_LUMORA_TRAY, kTrayIconId);
    ASSERT_TRUE(tray.AddIcon());
    const int atStart = fw::SmallIconSize(fw::WindowDpi(tray.GetSafeHwnd()));
    EXPECT_EQ(tray.IconSize(), atStart);
    EXPECT_EQ(IconWidth(tray.Record().hIcon), atStart);

    const struct {
        UINT dpi;
        int size;
    } cases[] = {{144, 24}, {192, 32}, {96, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        ::SendMessageW(tray.GetSafeHwnd(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), 0);
        EXPECT_EQ(tray.IconSize(), c.size);
        EXPECT_EQ(IconWidth(tray.Record().hIcon), c.size);
        EXPECT_TRUE(ShellHasIcon(tray.GetSafeHwnd())) << "still shown";
    }
}
