// The real service in a throw-away install, started with Wine's exception
// reports on, stopped the way the session stops it, and the figures the
// suite reports.
#pragma once

#include "tests/support/CameraSim.h"
#include "tests/support/DebuggedProcess.h"
#include "tests/support/Process.h"
#include "tests/support/ProcessObjects.h"
#include "tests/support/TestInstall.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace robustness {

// Which modules run; the tray only where its test asks for it.
struct ModuleSet {
    bool mirage = true;
    bool faceAway = true;
    bool tray = false;
};

// Resets the product's registry key and writes the module switches.
void ResetSettings(const ModuleSet& modules);

// The camera application's instance name this test process uses.
std::string InstanceName();
// Makes the simulators camera starts run as that instance.
void UseInstanceName(testsupport::CameraSim& camera);

class RobustService {
public:
    // An install with LumoraService.exe and a DriverConfig.ini naming InstanceName().
    RobustService();

    testsupport::TestInstall& Install() { return m_install; }
    testsupport::ChildProcess& Process() { return m_process; }
    HWND Frame() const { return m_frame; }

    // Starts the service and waits for its frame; under debugger's loop when given.
    ::testing::AssertionResult Start(testsupport::DebuggedProcess* debugger = nullptr);
    // A window of the service (top-level or message-only), waited for.
    HWND WaitForModuleWindow(const wchar_t* className, DWORD timeoutMs = 20000) const;
    // True while the frame answers a sent message within the bound.
    bool Answers(DWORD timeoutMs = 10000) const;
    // WM_CLOSE to the frame; the process must end by itself with exit code 0.
    ::testing::AssertionResult Stop();

private:
    testsupport::TestInstall m_install;
    testsupport::ChildProcess m_process;
    HWND m_frame = nullptr;
};

// Fails the running test for every exception Wine reported in the services
// this test process started.
void ExpectNoExceptions();

// One line of figures on standard output, prefixed "[robustness] ".
void Report(const char* format, ...);

// After warm-up a few handles and objects come and go with timers, painting
// and menus; growth with every round would pass these within a run.
inline constexpr long kHandleTolerance = 10;
inline constexpr long kObjectTolerance = 10;
inline constexpr SIZE_T kMemoryToleranceKb = 2048;

// The figures of one measurement, as one line of the report.
void ReportObjects(const char* run, const char* when, const testsupport::ProcessObjects& objects);
// Fails the running test for every figure that grew from start to end by more than its tolerance.
void ExpectFlat(const testsupport::ProcessObjects& start, const testsupport::ProcessObjects& end);

} // namespace robustness
