// The executor that runs a module on its own thread: a module handed over is
// run once, and an executor that could not get its wake event runs nothing
// instead of spinning.
#include "host/ModuleExecutor.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

class RecordingModule final : public CModuleBase {
public:
    explicit RecordingModule(HANDLE ran, bool& deleted) : m_ran(ran), m_deleted(deleted) { m_bAutoDelete = TRUE; }
    ~RecordingModule() override { m_deleted = true; }
    BOOL Run() override { return ::SetEvent(m_ran); }
    void Abort() override {}
    BOOL OnNotify(WORD, void*) override { return TRUE; }

private:
    HANDLE m_ran;
    bool& m_deleted;
};

TEST(ModuleExecutor, RunsTheModuleOnlyWhenItHasAWakeEvent)
{
    struct Case {
        const char* name;
        bool withWakeEvent;
    };
    for (const Case& c : {Case{"with a wake event", true}, Case{"without one", false}}) {
        SCOPED_TRACE(c.name);
        const fw::UniqueHandle ran(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        bool deleted = false;
        {
            CModuleExecutor executor(
                fw::UniqueHandle(c.withWakeEvent ? ::CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr));
            EXPECT_EQ(executor.Start(new RecordingModule(ran.get(), deleted)), c.withWakeEvent ? TRUE : FALSE);
            EXPECT_EQ(::WaitForSingleObject(ran.get(), c.withWakeEvent ? 10000 : 0),
                      c.withWakeEvent ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        }
        EXPECT_TRUE(deleted);
        EXPECT_EQ(::WaitForSingleObject(ran.get(), 0), c.withWakeEvent ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

} // namespace
