// The skeleton every module runs on: an exception inside a module ends its
// run with a trace instead of crossing the thread, an abort that comes before
// the window exists closes the window as soon as it does, and the window is
// where siblings find it only while it lives.
#include "module/ModuleSkeleton.h"

#include "framework/Window.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The abort mode in this description is what the second test depends on: an Abort made before any
// window exists still ends the run once InitInstance has created and attached the window.
constexpr ModuleDescription kTestModule = {0x40, L"CTestModule", L"test", L"", nullptr, ModuleAbort::PostClose,
                                           false, nullptr};

// Records every trace step as a string, so a test can compare the whole sequence in one check; it
// also keeps the window handle and the sibling lookup made during InitInstance for the checks that
// run after Run returns.
class TestModule final : public CModuleSkeleton {
public:
    TestModule(ModuleContext context, bool throwAtInit) : CModuleSkeleton(kTestModule, std::move(context), nullptr),
                                                          m_bThrowAtInit(throwAtInit)
    {
        // The tests build the module on their own stack and read its fields after Run returns, so
        // the skeleton is told not to delete it when the run ends.
        m_bAutoDelete = FALSE;
    }
    BOOL OnNotify(WORD, void*) override { return TRUE; }

    std::vector<std::string> steps;
    HWND window = nullptr;
    HWND siblingSeenInLoop = nullptr;

protected:
    BOOL InitInstance() override
    {
        // Throwing here, before any window exists, exercises the path where Run catches the
        // exception and traces "caught Run" instead of letting it leave the thread.
        if (m_bThrowAtInit)
            throw std::runtime_error("init");
        // A zero-sized popup is enough: the window only has to exist so that it can be attached,
        // found by siblings and closed.
        m_window.CreateEx(0, testsupport::TestWindowClass(), L"module", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                          nullptr);
        window = m_window.GetSafeHwnd();
        // Attaching is what makes the window visible to Context().SiblingWindow and lets an
        // earlier Abort reach it.
        AttachWindow(window);
        // Read straight after attaching, while the window is alive, so the second test can prove
        // the window was findable during the run and not only after it.
        siblingSeenInLoop = Context().SiblingWindow(kTestModule.id);
        return window != nullptr;
    }
    // Turns each step into its name by the step's integer value, so the order of names must follow
    // the order of ModuleStep; only Caught adds the function, giving for example "caught Run".
    void TraceStep(ModuleStep step, const char* function, BOOL) const override
    {
        static const char* const names[] = {"run begin", "run end", "init failed", "stray quit",
                                            "abort begin", "abort end", "caught"};
        // TraceStep is const, but recording the step changes the list, hence the cast on this
        // object.
        const_cast<TestModule*>(this)->steps.push_back(std::string(names[static_cast<int>(step)]) +
                                                       (step == ModuleStep::Caught ? std::string(" ") + function : ""));
    }

private:
    // Closing destroys the window, which ends the loop.
    class ModuleWindow : public fw::Window {
    public:
        explicit ModuleWindow(TestModule& owner) : m_owner(owner) {}

    protected:
        // WM_CLOSE detaches before destroying, so the links stop returning the window before its
        // handle is gone; WM_DESTROY then posts the quit that ends the message loop and makes Run
        // return.
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_CLOSE) {
                m_owner.DetachWindow();
                DestroyWindow();
                return 0;
            }
            if (message == WM_DESTROY)
                ::PostQuitMessage(0);
            return DefaultProc(message, wParam, lParam);
        }

    private:
        TestModule& m_owner;
    };

    // Built with a reference to the module that owns it, so the window procedure can detach from
    // that same module.
    ModuleWindow m_window{*this};
    const bool m_bThrowAtInit;
};

TEST(ModuleSkeleton, AnExceptionEndsTheRunWithATrace)
{
    // throwAtInit is true, so InitInstance throws at once and no window is ever made.
    TestModule module({}, true);
    // The exception is caught inside Run, which reports the failed run as FALSE.
    EXPECT_EQ(module.Run(), FALSE);
    EXPECT_EQ(module.steps, (std::vector<std::string>{"run begin", "caught Run", "run end"}));
}

TEST(ModuleSkeleton, AnAbortBeforeTheWindowClosesItAsSoonAsItExists)
{
    ModuleContext context;
    context.links = std::make_shared<CModuleLinks>();
    TestModule module(context, false);
    // Abort comes before Run, so no window exists yet; its begin and end are traced first, ahead
    // of "run begin".
    module.Abort();
    // TRUE shows the loop ended normally through WM_CLOSE and WM_DESTROY rather than through the
    // init failure path.
    EXPECT_EQ(module.Run(), TRUE) << "the loop ended by the close";
    EXPECT_EQ(module.steps, (std::vector<std::string>{"abort begin", "abort end", "run begin", "run end"}));
    EXPECT_NE(module.siblingSeenInLoop, nullptr) << "not put where siblings find it";
    EXPECT_EQ(module.siblingSeenInLoop, module.window);
    // After WM_CLOSE detached the window, the shared links no longer give it for this module's id.
    EXPECT_EQ(context.links->Window(kTestModule.id), nullptr) << "still found once closed";
}

} // namespace
