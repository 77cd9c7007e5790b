// The settings watch against the real registry: a key that does not exist yet
// is seen appearing, then its values changing, its removal and its return;
// a burst of changes is one message until the window takes them; a write
// beside a missing key wakes nobody.
#include "common/RegistryPaths.h"
#include "common/SettingsWatch.h"
#include "framework/Handles.h"
#include "framework/Window.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

constexpr UINT kChanged = WM_APP + 7;

void DeleteBeside()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Policies\\Veltrix\\Beside");
}

TEST(SettingsWatch, SeesTheKeyComeChangeGoAndComeBack)
{
    ResetLumoraRegistry();
    DeleteBeside();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Policies\\Veltrix");
    MessageCounter listener(kChanged);
    ASSERT_TRUE(listener.CreateEx(0, TestWindowClass(), L"listener", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr));

    CSettingsWatch watch;
    ASSERT_TRUE(watch.Start({{HKEY_LOCAL_MACHINE, kLumoraPolicyRegPath}, {HKEY_CURRENT_USER, kLumoraPolicyRegPath}},
                            listener.GetSafeHwnd(), kChanged, true));

    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"key created with a value", [] { SetLumoraPolicyDword(HKEY_CURRENT_USER, L"EnableTray", 0); }},
        {"value changed", [] { SetLumoraPolicyDword(HKEY_CURRENT_USER, L"EnableTray", 1); }},
        {"subkey value", [] { SetLumoraPolicyDword(HKEY_CURRENT_USER, L"DumpMsg", 1, L"Mirage"); }},
        {"key removed", [] { ResetLumoraRegistry(); }},
        {"key back", [] { SetLumoraPolicyDword(HKEY_CURRENT_USER, L"EnableMirage", 0); }},
    };
    for (const auto& step : steps) {
        listener.m_nReceived = 0;
        step.change();
        EXPECT_TRUE(PumpUntil([&] { return listener.m_nReceived > 0; }, 10000)) << step.name;
        // Until taken, further changes post nothing more.
        EXPECT_EQ(listener.m_nReceived, 1) << step.name;
        EXPECT_EQ(watch.TakeChanges() & 2u, 2u) << step.name << ": the user's key";
        // The whole burst may come in more than one notice: let it settle.
        PumpUntil([] { return false; }, 300);
        watch.TakeChanges();
    }

    // Values written beside the missing key, under its watched parent, wake nobody.
    ResetLumoraRegistry();
    HKEY raw = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Policies\\Veltrix\\Beside", 0, nullptr, 0,
                                KEY_WRITE, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    const fw::UniqueRegKey beside(raw);
    PumpUntil([] { return false; }, 500);
    watch.TakeChanges();
    listener.m_nReceived = 0;
    const DWORD one = 1;
    ::RegSetValueExW(beside.get(), L"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(listener.m_nReceived, 0);

    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"EnableTray", 0);
    EXPECT_TRUE(PumpUntil([&] { return listener.m_nReceived > 0; }, 10000)) << "machine key";
    EXPECT_EQ(watch.TakeChanges() & 1u, 1u);

    watch.Stop();
    listener.DestroyWindow();
    DeleteBeside();
    ResetLumoraRegistry();
}

} // namespace
