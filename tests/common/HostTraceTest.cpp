/*
 * Tests HostTrace and ReadHostTraceSwitch by capturing debug output and keeping only the lines
 * sent by this process's id. Each test starts from a reset registry with the global switch
 * g_bDumpMsg off, and TearDown turns it off again. Assertions on the captured lines come only
 * after Flush, which traces a marker and waits for it to arrive. Every expected line carries the
 * "[LMRSRV] " tag and arrives as narrow text, even when the format and its arguments are wide.
 */
#include "common/HostTrace.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

class HostTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLumoraRegistry();
        // The switch is a process-wide global, so a test that turned it on would otherwise leak
        // that state into the next test.
        g_bDumpMsg = false;
        ASSERT_TRUE(capture.IsListening());
    }
    void TearDown() override { g_bDumpMsg = false; }

    std::vector<std::string> OwnLines() const { return capture.TextsOf(::GetCurrentProcessId()); }

    // Traces a marker and waits for it, so that every earlier line has arrived.
    void Flush()
    {
        // The old state is saved and restored, so a Flush in a test that checks the off state
        // still gets its marker out and leaves the switch as it found it.
        const bool was = g_bDumpMsg;
        g_bDumpMsg = true;
        HostTrace(L"flush\n");
        g_bDumpMsg = was;
        ASSERT_TRUE(capture.WaitForText("[LMRSRV] flush\n", ::GetCurrentProcessId()));
    }

    DebugOutputCapture capture;
};

struct SwitchCase {
    const char* name;
    HKEY root;
    bool write;
    DWORD type;
    DWORD value;
    bool on;
};

TEST_F(HostTraceTest, SwitchIsTheMachineWideDumpMsg)
{
    // Only a non-zero HKLM value turns the switch on, whatever its registry type; a per-user value
    // is ignored.
    const SwitchCase cases[] = {
        {"absent", HKEY_LOCAL_MACHINE, false, REG_DWORD, 0, false},
        {"zero", HKEY_LOCAL_MACHINE, true, REG_DWORD, 0, false},
        {"one", HKEY_LOCAL_MACHINE, true, REG_DWORD, 1, true},
        {"all bits", HKEY_LOCAL_MACHINE, true, REG_DWORD, 0xFFFFFFFF, true},
        {"binary non-zero, type not checked", HKEY_LOCAL_MACHINE, true, REG_BINARY, 2, true},
        {"per-user only", HKEY_CURRENT_USER, true, REG_DWORD, 1, false},
    };
    for (const SwitchCase& c : cases) {
        ResetLumoraRegistry();
        if (c.write)
            SetLumoraValue(c.root, L"DumpMsg", c.type, &c.value, sizeof(c.value));
        // The switch starts at the opposite of the expected result, so a pass proves
        // ReadHostTraceSwitch wrote it. For example, the "one" case starts false and must end
        // true.
        g_bDumpMsg = !c.on;
        ReadHostTraceSwitch();
        EXPECT_EQ(g_bDumpMsg, c.on) << c.name;
    }
}

TEST_F(HostTraceTest, OffWritesNothing)
{
    // The switch is still off from SetUp here.
    HostTrace(L"%S Begin\n", "Silent::Call");
    Flush();
    for (const std::string& line : OwnLines())
        EXPECT_EQ(line.find("Silent::Call"), std::string::npos) << line;
}

TEST_F(HostTraceTest, OnWritesTheTaggedLineWithWideAndNarrowArguments)
{
    g_bDumpMsg = true;
    HostTrace(L"%S Begin\n", "CLumoraFrame::OnCreate");
    HostTrace(L"LookupPrivilegeValue(%s) error: %u\n", L"SeShutdownPrivilege", 1313u);
    // Text without a trailing newline still comes out as a line of its own.
    HostTrace(L"no newline");
    Flush();
    const std::vector<std::string> expected = {
        "[LMRSRV] CLumoraFrame::OnCreate Begin\n",
        "[LMRSRV] LookupPrivilegeValue(SeShutdownPrivilege) error: 1313\n",
        "[LMRSRV] no newline",
        "[LMRSRV] flush\n",
    };
    EXPECT_EQ(OwnLines(), expected);
}

TEST_F(HostTraceTest, LongMessageIsCutTo1023Characters)
{
    g_bDumpMsg = true;
    // 5 + 1995 = 2000 characters. The captured line must be 1023 characters, tag included, and the
    // flush marker must follow as the second line.
    const std::wstring message = L"START" + std::wstring(1995, L'x');
    HostTrace(L"%s", message.c_str());
    Flush();
    const std::vector<std::string> lines = OwnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 1023u);
    EXPECT_EQ(lines[0].rfind("[LMRSRV] STARTxxx", 0), 0u);
}

} // namespace
