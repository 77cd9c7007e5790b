// The telemetry wrapper against the telemetry simulator installed where the
// wrapper looks for TELO.dll (below this test program's folder). The
// simulator writes each call it receives to a log file; the wrapper's own
// traces are read from the debugger output.
#include "common/HostTrace.h"
#include "telemetry/TELOWrapper.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Simulators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Each wrapper gets this base path, and it comes back quoted in kConfigBase.
constexpr wchar_t kBasePath[] = L"C:\\Program Files\\Lumora\\";
constexpr wchar_t kEvent[] = L"Std_FaceOut_Succeed";

// Lines the simulator writes for each call, with arguments and result, in the order the calls
// arrive.
const std::string kConfigHttps = "TELO_Config(5, 1, 0) = 0";
const std::string kInitOk = "TELO_Init(\"4F7B2C91-E6D3-41a8-B5C2-9D3E07A16F4B\", \"\") = 0";
const std::string kInitFailed = "TELO_Init(\"4F7B2C91-E6D3-41a8-B5C2-9D3E07A16F4B\", \"\") = 1";
const std::string kConfigBase = "TELO_Config(1, \"C:\\Program Files\\Lumora\\\", 0) = 0";
const std::string kLogEvent = "TELO_Log(\"Std_FaceOut_Succeed\", \"\") = 0";
const std::string kUninit = "TELO_Uninit(0)";

class TELOWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(capture.IsListening());
        // Set for each test and cleared in TearDown, so it never leaks into later tests of the
        // process.
        g_bDumpMsg = true;
    }
    void TearDown() override { g_bDumpMsg = false; }

    std::vector<std::string> Calls() const { return ReadLines(log.Path()); }

    // Every trace of this process so far, once a marker has come through.
    std::vector<std::string> Traces()
    {
        // Traces arrive in order, so once this marker is seen, all earlier traces of the process
        // have arrived.
        HostTrace(L"flush");
        EXPECT_TRUE(capture.WaitForText("[LMRSRV] flush", ::GetCurrentProcessId()));
        return capture.TextsOf(::GetCurrentProcessId());
    }

    // Looked up by full path, so it is null once the wrapper has freed the library.
    static bool IsLoaded() { return ::GetModuleHandleW(TeloInstallPath().c_str()) != nullptr; }

    DebugOutputCapture capture;
    TempFile log{L"tel"};
    // Declared after log, so the path exists when the variable that tells the simulator where to
    // log is set.
    ScopedEnvironment logVariable{L"LUMORA_TELO_LOG", log.Path()};
};

TEST_F(TELOWrapperTest, LibraryLiesBelowTheProgramFolder)
{
    EXPECT_EQ(GetTELOPath(), TeloInstallPath());
}

TEST_F(TELOWrapperTest, WithoutTheLibraryEveryEventFailsSilently)
{
    ASSERT_TRUE(InstallTeloSim(nullptr));
    CTELOWrapper wrapper(kBasePath);
    EXPECT_FALSE(wrapper.TELOLog(kEvent, L""));
    EXPECT_FALSE(wrapper.TELOLog(kEvent, L""));
    // m_hTELO stays null when the library is missing.
    EXPECT_FALSE(wrapper.m_hTELO);
    // A missing library must produce no wrapper traces at all.
    for (const std::string& line : Traces())
        EXPECT_EQ(line.find("CTELOWrapper"), std::string::npos) << line;
}

TEST_F(TELOWrapperTest, ConfiguresOnceThenLogsEachEventAndShutsTheLibraryDown)
{
    ASSERT_TRUE(InstallTeloSim(L"TeloSim.dll"));
    {
        CTELOWrapper wrapper(kBasePath);
        EXPECT_TRUE(wrapper.TELOLog(kEvent, L""));
        EXPECT_TRUE(wrapper.TELOLog(kEvent, L""));
        // A null name or value fails before reaching the library, so only two TELO_Log lines are
        // written.
        EXPECT_FALSE(wrapper.TELOLog(nullptr, L""));
        EXPECT_FALSE(wrapper.TELOLog(kEvent, nullptr));
    }
    // HTTPS config comes before init and the base path after it; the destructor adds TELO_Uninit
    // and unloads the library.
    EXPECT_EQ(Calls(), (std::vector<std::string>{kConfigHttps, kInitOk, kConfigBase, kLogEvent, kLogEvent, kUninit}));
    EXPECT_FALSE(IsLoaded());

    const std::vector<std::string> traces = Traces();
    // One Initialize trace for two events shows the set-up ran once.
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "[LMRSRV] CTELOWrapper::Initialize\tTELO_USE_HTTPS Success\n"),
              1);
    EXPECT_EQ(std::count(traces.begin(), traces.end(),
                         "[LMRSRV] CTELOWrapper::TELOLog => Name: Std_FaceOut_Succeed, Value: , return: 0"),
              2);
}

TEST_F(TELOWrapperTest, InitFailingOnceIsRetriedWithTheWholeSetUpOnTheNextEvent)
{
    ASSERT_TRUE(InstallTeloSim(L"TeloSim.dll"));
    // The simulator fails TELO_Init once while this variable is set.
    const ScopedEnvironment failOnce(L"LUMORA_TELO_FAIL_INIT", L"1");
    CTELOWrapper wrapper(kBasePath);

    EXPECT_FALSE(wrapper.TELOLog(kEvent, L""));
    EXPECT_EQ(Calls(), (std::vector<std::string>{kConfigHttps, kInitFailed}));
    const std::vector<std::string> traces = Traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "[LMRSRV] CTELOWrapper::Initialize\tTELO_Init failed\n"),
              traces.end());

    // The retry repeats the HTTPS config and init before the base path and the log.
    EXPECT_TRUE(wrapper.TELOLog(kEvent, L""));
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{kConfigHttps, kInitFailed, kConfigHttps, kInitOk, kConfigBase, kLogEvent}));
}

TEST_F(TELOWrapperTest, BasePathFailingAfterInitShutsTheLibraryDownBeforeTheNextEvent)
{
    ASSERT_TRUE(InstallTeloSim(L"TeloSim.dll"));
    const ScopedEnvironment failOnce(L"LUMORA_TELO_FAIL_BASE_PATH", L"1");
    const std::string configBaseFailed = "TELO_Config(1, \"C:\\Program Files\\Lumora\\\", 0) = 1";
    {
        CTELOWrapper wrapper(kBasePath);
        EXPECT_FALSE(wrapper.TELOLog(kEvent, L""));
        // A base-path failure after a successful init calls TELO_Uninit at once.
        EXPECT_EQ(Calls(), (std::vector<std::string>{kConfigHttps, kInitOk, configBaseFailed, kUninit}));
        // The next event redoes the whole set-up, and the destructor ends it with another
        // TELO_Uninit.
        EXPECT_TRUE(wrapper.TELOLog(kEvent, L""));
    }
    EXPECT_EQ(Calls(), (std::vector<std::string>{kConfigHttps, kInitOk, configBaseFailed, kUninit, kConfigHttps,
                                                 kInitOk, kConfigBase, kLogEvent, kUninit}));
}

TEST_F(TELOWrapperTest, WithoutGetUUIDEachStartIsShutDownBeforeTheNextOne)
{
    ASSERT_TRUE(InstallTeloSim(L"TeloSimNoUUID.dll"));
    {
        CTELOWrapper wrapper(kBasePath);
        EXPECT_FALSE(wrapper.TELOLog(kEvent, L""));
        EXPECT_FALSE(wrapper.TELOLog(kEvent, L""));
        // m_bInitialized stays false, so each event starts and shuts down the library again.
        EXPECT_FALSE(wrapper.m_bInitialized);
    }
    // Never two TELO_Init without a TELO_Uninit between them, and none left over for the end.
    EXPECT_EQ(Calls(), (std::vector<std::string>{kConfigHttps, kInitOk, kConfigBase, kUninit, kConfigHttps, kInitOk,
                                                 kConfigBase, kUninit}));
}

TEST_F(TELOWrapperTest, ALibraryFindsTheHelperLibraryItShipsBesideItself)
{
    ASSERT_TRUE(InstallTeloSim(L"TeloSimNeedsHelper.dll"));
    const std::wstring library = TeloInstallPath();
    // The helper goes in the same folder as the installed library.
    const std::wstring helper = library.substr(0, library.find_last_of(L'\\') + 1) + L"LibraryHelper.dll";
    ASSERT_TRUE(::CopyFileW(BuiltProgram(L"LibraryHelper\\LibraryHelper.dll").c_str(), helper.c_str(), FALSE));
    {
        CTELOWrapper wrapper(kBasePath);
        EXPECT_TRUE(wrapper.TELOLog(kEvent, L""));
    }
    EXPECT_EQ(Calls(), (std::vector<std::string>{kConfigHttps, kInitOk, kConfigBase, kLogEvent, kUninit}));
    ::DeleteFileW(helper.c_str());
}

TEST_F(TELOWrapperTest, AWrapperThatNeverLoggedNeverLoadsTheLibrary)
{
    ASSERT_TRUE(InstallTeloSim(L"TeloSim.dll"));
    {
        // Constructing a wrapper alone neither loads the library nor calls it.
        const CTELOWrapper wrapper(kBasePath);
        EXPECT_FALSE(IsLoaded());
    }
    EXPECT_FALSE(IsLoaded());
    EXPECT_TRUE(Calls().empty());
}

} // namespace
