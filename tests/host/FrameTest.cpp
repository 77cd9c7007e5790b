// The frame on a real window in this process, with test modules in place of
// the service's own: module switches (at start and by policy while it runs),
// routing of WM_COPYDATA sent by another program, and the order in which
// closing the frame stops the modules.
#include "framework/Window.h"
#include "host/LumoraFrame.h"
#include "tests/support/EventLogRecorder.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// Collects the modules' lifecycle lines under a mutex, since Add is called from the modules' Run,
// Abort, OnNotify and destructors while the test thread reads the journal.
class Journal {
public:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy taken under the lock, so callers can walk it while modules keep adding lines.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool Has(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& e : m_events) {
            if (e == event)
                return true;
        }
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

Journal g_journal;
// Cleared in each SetUp and read without a lock by Run, so a test fills it before the frame starts
// any module.
std::vector<DWORD> g_endAtOnce; // modules whose Run returns at once

// Gives the journal name of a module id; any other id reads "?".
const char* NameOf(DWORD id)
{
    switch (id) {
    case MODULE_ID_TRAY: return "tray";
    case MODULE_ID_MIRAGE: return "mirage";
    case MODULE_ID_FACEAWAY: return "faceaway";
    default: return "?";
    }
}

// A hidden window whose closing ends the module's loop.
class ModuleWindow : public fw::Window {
protected:
    // Posting WM_QUIT on WM_DESTROY is what ends the GetMessage loop in TestModule::Run on the
    // thread that created this window.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DESTROY)
            ::PostQuitMessage(0);
        return DefaultProc(message, wParam, lParam);
    }
};

// Writes create, run, end, abort, notify and delete lines to the journal, so the tests can check
// which modules the frame makes, what reaches them and in what order they are stopped.
class TestModule : public CModuleBase {
public:
    explicit TestModule(DWORD id) : m_name(NameOf(id))
    {
        m_bAutoDelete = TRUE;
        m_dwModuleID = id;
        g_journal.Add("create " + m_name);
    }
    ~TestModule() override { g_journal.Add("delete " + m_name); }

    // Returns FALSE at once for ids in g_endAtOnce, writing no "end" line; otherwise it runs a
    // message loop on a hidden window until Abort closes it.
    BOOL Run() override
    {
        g_journal.Add("run " + m_name);
        for (DWORD id : g_endAtOnce) {
            if (id == m_dwModuleID)
                return FALSE;
        }
        ModuleWindow window;
        if (!window.CreateEx(0, testsupport::TestWindowClass(),
            L"test module", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr))
            return FALSE;
        // Stored before m_aborted is read, while Abort sets m_aborted before reading the handle:
        // with these sequentially consistent atomics at least one side sees the other, so an Abort
        // that lands before the window exists still ends the loop.
        m_hWnd = window.GetSafeHwnd();
        if (m_aborted)
            window.DestroyWindow();
        MSG msg;
        // GetMessageW returns 0 on WM_QUIT and -1 on error; either one ends the loop.
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
            ::DispatchMessageW(&msg);
        // Cleared once the loop is over, so a later Abort finds no handle and posts nothing.
        m_hWnd = nullptr;
        g_journal.Add("end " + m_name);
        return TRUE;
    }

    void Abort() override
    {
        g_journal.Add("abort " + m_name);
        m_aborted = true;
        // WM_CLOSE goes to the default processing, which destroys the window; its WM_DESTROY then
        // posts the quit that ends Run's loop.
        if (const HWND hWnd = m_hWnd)
            ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
    }

    // Narrows each wide character of the payload to a char, so only ASCII text comes through
    // unchanged; code 7 with L"hello" to faceaway gives "notify faceaway 7 hello", and code 0 with
    // a null payload gives "notify faceaway 0 null".
    BOOL OnNotify(WORD wCode, void* pData) override
    {
        std::string text = pData ? std::string(" ") : std::string(" null");
        for (const wchar_t* c = static_cast<const wchar_t*>(pData); c && *c; ++c)
            text += static_cast<char>(*c);
        g_journal.Add("notify " + m_name + " " + std::to_string(wCode) + text);
        return TRUE;
    }

private:
    std::string m_name;
    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<bool> m_aborted{false};
};

// The factory handed to the frame; it builds a TestModule for whatever id it is asked for and
// ignores the context.
CModuleBase* CreateTestModule(DWORD id, const ModuleContext&)
{
    return new TestModule(id);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLumoraRegistry();
        g_journal.Clear();
        g_endAtOnce.clear();
        ASSERT_TRUE(RegisterFrameClass());
    }

    // Closes a frame a test left open, for instance after an assertion failed midway.
    void TearDown() override
    {
        if (m_frame)
            CloseFrame();
    }

    void CreateFrame(ModuleContext context = {})
    {
        auto* frame = new CLumoraFrame(&CreateTestModule, std::move(context));
        // On failure ASSERT_TRUE leaves only this helper, so m_frame stays null and TearDown
        // closes nothing.
        ASSERT_TRUE(frame->Create());
        m_frame = frame->GetSafeHwnd();
    }

    // WM_CLOSE as another program sends it; returns once the frame is gone.
    void CloseFrame()
    {
        ::SendMessageW(m_frame, WM_CLOSE, 0, 0);
        // SendMessageW returns only after the frame has handled WM_CLOSE, so by now the window
        // must be destroyed.
        EXPECT_FALSE(::IsWindow(m_frame));
        m_frame = nullptr;
    }

    std::vector<std::string> Created()
    {
        std::vector<std::string> created;
        for (const std::string& e : g_journal.Events()) {
            // rfind from position 0 is a prefix test; substr(7) drops "create ", so "create tray"
            // yields "tray", in the order the modules were created.
            if (e.rfind("create ", 0) == 0)
                created.push_back(e.substr(7));
        }
        return created;
    }

    HWND m_frame = nullptr;
};

// Each value is written as the four bytes of value whatever type says, so a REG_BINARY case stores
// the same bytes as a REG_DWORD one.
struct RegValue {
    HKEY root;
    const wchar_t* name;
    DWORD type;
    DWORD value;
};

struct SwitchCase {
    const char* name;
    std::vector<RegValue> values;
    std::vector<std::string> modules;
};

TEST_F(FrameTest, ModuleSwitchesFromBothHives)
{
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    const std::vector<std::string> all = {"mirage", "tray", "faceaway"};
    const std::vector<SwitchCase> cases = {
        {"no values", {}, all},
        {"user face-away off wins over machine on",
         {{user, L"EnableFaceAway", REG_DWORD, 0}, {machine, L"EnableFaceAway", REG_DWORD, 1}},
         {"mirage", "tray"}},
        {"user face-away on wins over machine off",
         {{user, L"EnableFaceAway", REG_DWORD, 1}, {machine, L"EnableFaceAway", REG_DWORD, 0}},
         all},
        {"user value of another type is ignored",
         {{user, L"EnableFaceAway", REG_BINARY, 1}, {machine, L"EnableFaceAway", REG_DWORD, 0}},
         {"mirage", "tray"}},
        {"machine key absent: face-away follows the user", {{user, L"EnableFaceAway", REG_DWORD, 0}},
         {"mirage", "tray"}},
        {"user key decides only face-away",
         {{user, L"EnableMirage", REG_DWORD, 0}, {user, L"EnableTray", REG_DWORD, 0}},
         all},
        {"machine switches off",
         {{machine, L"EnableMirage", REG_DWORD, 0}, {machine, L"EnableTray", REG_DWORD, 0},
          {machine, L"EnableFaceAway", REG_DWORD, 0}},
         {}},
        {"machine values missing mean enabled", {{machine, L"Unrelated", REG_DWORD, 0}}, all},
        {"machine value type is not examined", {{machine, L"EnableTray", REG_BINARY, 0}}, {"mirage", "faceaway"}},
    };
    // Every created module's Run returns at once, so each case's frame closes with no module loop
    // to stop, and the frame's choice shows only in the create lines.
    g_endAtOnce = {MODULE_ID_MIRAGE, MODULE_ID_TRAY, MODULE_ID_FACEAWAY};
    for (const SwitchCase& c : cases) {
        ResetLumoraRegistry();
        for (const RegValue& v : c.values)
            SetLumoraValue(v.root, v.name, v.type, &v.value, sizeof(v.value));
        g_journal.Clear();
        CreateFrame();
        CloseFrame();
        EXPECT_EQ(Created(), c.modules) << c.name;
    }
}

struct RouteCase {
    const wchar_t* dwData;
    const wchar_t* payload;
    DWORD result;
    const char* event; // expected journal line, or null
};

TEST_F(FrameTest, CopyDataFromAnotherProgramReachesTheAddressedModule)
{
    // The tray's Run ends at once, so once its delete line appears only mirage and faceaway are
    // still running, and the last case addresses a module that has finished.
    g_endAtOnce = {MODULE_ID_TRAY};
    CreateFrame();
    ASSERT_TRUE(PumpUntil(
        [] { return g_journal.Has("delete tray") && g_journal.Has("run mirage") && g_journal.Has("run faceaway"); },
        10000));

    const std::wstring peer = BuiltProgram(L"lumora_peer.exe");
    const RouteCase cases[] = {
        {L"00070004", L"text:hello", 1, "notify faceaway 7 hello"},
        {L"4", L"empty", 1, "notify faceaway 0 null"},
        {L"FFFFFFFF00050002", L"text:x", 1, "notify mirage 5 x"},
        {L"3", L"text:nobody", 0, nullptr},
        {L"8", L"empty", 0, nullptr},
        {L"1", L"text:ended", 0, nullptr}, // the tray module's Run has ended
    };
    // Each case has the peer program send WM_COPYDATA with the given dwData and payload to the
    // frame and compares its exit code with result; a case with a null event expects no journal
    // line at all.
    for (const RouteCase& c : cases) {
        g_journal.Clear();
        const std::wstring arguments = std::wstring(L"copydata LMR10_LumoraService ") + c.dwData + L" " + c.payload;
        EXPECT_EQ(RunToExit(peer, arguments), c.result) << std::string(c.dwData, c.dwData + wcslen(c.dwData));
        const std::vector<std::string> events = g_journal.Events();
        // The streamed events.front() is evaluated only when the expectation fails, which means
        // events is not empty, so it never reads an empty vector.
        if (c.event)
            EXPECT_EQ(events, std::vector<std::string>{c.event});
        else
            EXPECT_TRUE(events.empty()) << events.front();
    }

    // Wine cannot carry a null COPYDATASTRUCT across processes; from this thread it arrives as sent.
    g_journal.Clear();
    // Sent with a null lParam, the frame returns 0 and notifies no module.
    EXPECT_EQ(::SendMessageW(m_frame, WM_COPYDATA, 0, 0), 0);
    EXPECT_TRUE(g_journal.Events().empty());
}

TEST_F(FrameTest, ClosingStopsModulesInOrderEachJoinedBeforeTheNext)
{
    CreateFrame();
    ASSERT_TRUE(PumpUntil(
        [] { return g_journal.Has("run mirage") && g_journal.Has("run tray") && g_journal.Has("run faceaway"); },
        10000));
    g_journal.Clear();
    CloseFrame();
    // Each module is aborted, ends and is deleted before the next is aborted, in the order mirage,
    // tray, faceaway, so a module still stopping never overlaps the next.
    const std::vector<std::string> expected = {
        "abort mirage", "end mirage",   "delete mirage", "abort tray",     "end tray",
        "delete tray",  "abort faceaway", "end faceaway", "delete faceaway",
    };
    EXPECT_EQ(g_journal.Events(), expected);
}

TEST_F(FrameTest, APolicyStopsAndStartsModulesWhileTheFrameRuns)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", 1);
    CreateFrame();
    ASSERT_TRUE(PumpUntil(
        [] { return g_journal.Has("run mirage") && g_journal.Has("run tray") && g_journal.Has("run faceaway"); },
        10000));

    // Off: stopped as at shut-down; the others go on.
    g_journal.Clear();
    // Only tray is stopped, with the same abort, end, delete sequence as at shut-down; the exact
    // comparison shows mirage and faceaway get no line.
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"EnableTray", 0);
    ASSERT_TRUE(PumpUntil([] { return g_journal.Has("delete tray"); }, 10000));
    EXPECT_EQ(g_journal.Events(), (std::vector<std::string>{"abort tray", "end tray", "delete tray"}));

    // On again (the user's policy cannot switch a machine-only module, the machine's can).
    g_journal.Clear();
    // The user's policy alone changes nothing for tray; the machine's policy turns it on, and only
    // tray is created again.
    SetLumoraPolicyDword(HKEY_CURRENT_USER, L"EnableTray", 1);
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"EnableTray", 1);
    ASSERT_TRUE(PumpUntil([] { return g_journal.Has("run tray"); }, 10000));
    EXPECT_EQ(Created(), std::vector<std::string>{"tray"});

    // Removed: the preference decides again, and it says on, so nothing changes.
    g_journal.Clear();
    // Clearing the registry drops the tray policies; the preference written back says on, so tray
    // keeps running, while the user's face-away policy set to 0 stops faceaway.
    ResetLumoraRegistry();
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", 1);
    SetLumoraPolicyDword(HKEY_CURRENT_USER, L"EnableFaceAway", 0);
    ASSERT_TRUE(PumpUntil([] { return g_journal.Has("delete faceaway"); }, 10000));
    EXPECT_TRUE(Created().empty());
    EXPECT_FALSE(g_journal.Has("abort tray"));

    // The restarted tray is stopped in the table's order at shut-down.
    g_journal.Clear();
    // Faceaway was stopped earlier, so only mirage and tray remain, and tray, though started last,
    // is still stopped after mirage.
    CloseFrame();
    const std::vector<std::string> expected = {"abort mirage", "end mirage", "delete mirage",
                                               "abort tray",   "end tray",   "delete tray"};
    EXPECT_EQ(g_journal.Events(), expected);
}

TEST_F(FrameTest, ClosingRightAfterCreationStillStopsEveryModule)
{
    // The close can arrive before any module has made its window; the m_aborted check in Run
    // covers that case, so each still reaches its delete line.
    CreateFrame();
    CloseFrame();
    for (const char* name : {"mirage", "tray", "faceaway"})
        EXPECT_TRUE(g_journal.Has(std::string("delete ") + name)) << name;
}

// The Event Log has the start, with the version and the modules that run,
// once the modules are started, and the stop once they have all ended.
TEST_F(FrameTest, StartAndStopAreInTheEventLogOnceEach)
{
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"EnableTray", 0);
    RecordedEvents recorded;
    ModuleContext context;
    context.events = recorded.events;
    CreateFrame(context);
    // Concatenating L"" with the version macro makes the whole literal wide.
    const std::wstring version = L"" LUMORA_VERSION_TEXT;
    EXPECT_EQ(recorded.log->Take(),
              (std::vector<LoggedEvent>{
                  {EVENTLOG_INFORMATION_TYPE, 1000, {version, L"Mirage (virtual camera watcher), face-away lock"}}}));
    CloseFrame();
    EXPECT_TRUE(g_journal.Has("delete faceaway"));
    EXPECT_EQ(recorded.log->Take(), (std::vector<LoggedEvent>{{EVENTLOG_INFORMATION_TYPE, 1001, {version}}}));
}

// A policy that comes, changes and goes is one Event Log entry each time;
// a channel's own switch is told apart by its subkey.
TEST_F(FrameTest, EachPolicyChangeIsInTheEventLogOnce)
{
    RecordedEvents recorded;
    ModuleContext context;
    context.events = recorded.events;
    CreateFrame(context);
    // Discards the start entry so only policy entries are counted.
    recorded.log->Take();
    std::vector<LoggedEvent> seen;
    // Take drains what has been logged so far and the entries pile up in seen, so count is a
    // running total: waitFor(2) waits for one entry beyond the first.
    const auto waitFor = [&](size_t count) {
        return PumpUntil(
            [&] {
                for (LoggedEvent& event : recorded.log->Take())
                    seen.push_back(std::move(event));
                return seen.size() >= count;
            },
            10000);
    };
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayCancelOnInput", 1);
    ASSERT_TRUE(waitFor(1));
    // Writing the same value again logs nothing, so the second entry is the change to 0.
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayCancelOnInput", 1); // the same value: no change
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"FaceAwayCancelOnInput", 0);
    ASSERT_TRUE(waitFor(2));
    // The preference in the FaceAway subkey is not a policy and logs nothing; the policy that
    // follows is logged under "FaceAway\\DumpMsg".
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 0, L"FaceAway");
    SetLumoraPolicyDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, L"FaceAway");
    ASSERT_TRUE(waitFor(3));
    // Removing everything takes away both policies, each logged once as 1401, the subkey's entry
    // first.
    ResetLumoraRegistry();
    ASSERT_TRUE(waitFor(5));
    const std::vector<LoggedEvent> expected = {
        {EVENTLOG_INFORMATION_TYPE, 1400, {L"FaceAwayCancelOnInput", L"1"}},
        {EVENTLOG_INFORMATION_TYPE, 1400, {L"FaceAwayCancelOnInput", L"0"}},
        {EVENTLOG_INFORMATION_TYPE, 1400, {L"FaceAway\\DumpMsg", L"1"}},
        {EVENTLOG_INFORMATION_TYPE, 1401, {L"FaceAway\\DumpMsg"}},
        {EVENTLOG_INFORMATION_TYPE, 1401, {L"FaceAwayCancelOnInput"}},
    };
    EXPECT_EQ(seen, expected);
    CloseFrame();
}

// The user's language choice changing reloads the language once, also with
// no tray to be told; other values of the user's key do not.
TEST_F(FrameTest, TheUsersLanguageChoiceChangingReloadsTheLanguageOnce)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"IsSystemDefault", 0);
    SetLumoraString(HKEY_CURRENT_USER, L"CurrentLang", L"en-US");
    // The lambda holds its own reference to an atomic counter, so the test can read the count
    // while the frame calls the callback.
    auto reloads = std::make_shared<std::atomic<int>>(0);
    ModuleContext context;
    context.reloadLanguage = [reloads] { ++*reloads; };
    CreateFrame(context);

    // The unrelated value comes first; only the CurrentLang change after it makes the first
    // reload.
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 1);
    SetLumoraString(HKEY_CURRENT_USER, L"CurrentLang", L"de-DE");
    ASSERT_TRUE(PumpUntil([&] { return *reloads >= 1; }, 10000));
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 0);
    SetLumoraDword(HKEY_CURRENT_USER, L"IsSystemDefault", 1);
    ASSERT_TRUE(PumpUntil([&] { return *reloads >= 2; }, 10000));
    // Unrelated to the choice: an other value, and the language text while
    // the system's language is chosen. Then the choice changes once more.
    SetLumoraDword(HKEY_CURRENT_USER, L"FaceAwayCancelOnInput", 1);
    // With IsSystemDefault at 1 this CurrentLang change is not a change of the choice and must not
    // reload; setting IsSystemDefault back to 0 then makes the third.
    SetLumoraString(HKEY_CURRENT_USER, L"CurrentLang", L"fr-FR");
    SetLumoraDword(HKEY_CURRENT_USER, L"IsSystemDefault", 0);
    ASSERT_TRUE(PumpUntil([&] { return *reloads >= 3; }, 10000));
    // Exactly three: neither FaceAwayCancelOnInput write nor the CurrentLang write under the
    // system default added a reload.
    EXPECT_EQ(*reloads, 3);
    CloseFrame();
}

} // namespace
