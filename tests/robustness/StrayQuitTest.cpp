// Any program in the session may post WM_QUIT to any window. Taken as a stop
// it would end a module's loop while its window stays, and every program that
// sends to that window would hang. Each window must go on answering, and the
// service must still stop cleanly.
#include "RobustService.h"

#include "common/CameraApp.h"
#include "faceaway/FaceAwayModule.h"
#include "mirage/MirageModule.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Registry.h"
#include "tests/support/Simulators.h"

using namespace testsupport;

namespace {

TEST(StrayQuitTest, EveryWindowAnswersAfterAPostedQuitAndTheServiceStopsCleanly)
{
    robustness::ResetSettings({true, true, true});
    // The traces show when each window's thread has taken its quit message.
    for (const wchar_t* subkey : {static_cast<const wchar_t*>(nullptr), L"FaceAway", L"Mirage"})
        SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1, subkey);
    ASSERT_TRUE(RegisterFaceLoginSim());
    const FaceLoginSimSession sim("requirefiles=0\ntimeline=F\n");
    const DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());

    robustness::RobustService service;
    ASSERT_TRUE(service.Start());
    struct Target {
        const char* name;
        HWND window;
        const char* trace;
    };
    const Target targets[] = {
        {"frame", service.Frame(), "[LMRService] WM_QUIT ignored"},
        {"tray", service.WaitForModuleWindow(kTrayWndClass), "CModuleTray::Run, WM_QUIT ignored"},
        {"face-away", service.WaitForModuleWindow(kFaceAwayModuleClass), "CFaceAwayModule::Run, WM_QUIT ignored"},
        {"Mirage", service.WaitForModuleWindow(kMirageWindowClass), "CMirageModule::Run - WM_QUIT ignored"},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        ASSERT_NE(target.window, nullptr);
        ASSERT_TRUE(::PostMessageW(target.window, WM_QUIT, 0, 0));
        EXPECT_TRUE(capture.WaitForText(target.trace, service.Process().Pid()));
        DWORD_PTR result = 0;
        EXPECT_NE(::SendMessageTimeoutW(target.window, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 1000, &result),
                  0)
            << "no answer within a second";
    }
    EXPECT_TRUE(service.Stop());
    robustness::ExpectNoExceptions();
}

} // namespace
