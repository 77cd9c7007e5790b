// The presence state machine as a table: each row is one event arriving in a
// given state, with the step the module has to carry out and where the state
// and the start of the absence end up.
#include "faceaway/PresenceState.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* name;
    int state;
    LONGLONG awayStart;
    PresenceEvent event;
    PresenceStep step;
    int nextState;
    LONGLONG nextAwayStart;
};

constexpr LONGLONG kDetect = 30000;

TEST(PresenceState, EveryTransition)
{
    const Row rows[] = {
        {"first event, face", 0, 0, {5000, TRUE, FALSE, FALSE, kDetect}, PresenceStep::FaceBack, 1, 5000},
        {"first event, no face", 0, 0, {5000, FALSE, FALSE, FALSE, kDetect}, PresenceStep::NotLongEnough, 2, 5000},
        {"face stays", 1, 5000, {6000, TRUE, FALSE, FALSE, kDetect}, PresenceStep::FaceStays, 1, 5000},
        {"face goes", 1, 5000, {6000, FALSE, FALSE, FALSE, kDetect}, PresenceStep::FaceGone, 2, 6000},
        {"face back", 2, 5000, {9000, TRUE, FALSE, FALSE, kDetect}, PresenceStep::FaceBack, 1, 5000},
        {"face back during a countdown", 2, 5000, {9000, TRUE, TRUE, TRUE, kDetect}, PresenceStep::FaceBack, 1, 5000},
        {"countdown running", 2, 5000, {90000, FALSE, TRUE, TRUE, kDetect}, PresenceStep::CountDownShowing, 2, 5000},
        {"countdown ended", 2, 5000, {90000, FALSE, TRUE, FALSE, kDetect}, PresenceStep::CountDownOver, 2, 90000},
        {"just short", 2, 5000, {34999, FALSE, FALSE, FALSE, kDetect}, PresenceStep::NotLongEnough, 2, 5000},
        {"exactly the detect time", 2, 5000, {35000, FALSE, FALSE, FALSE, kDetect}, PresenceStep::LongEnough, 2, 5000},
        {"clock far beyond 32 bits", 2, 0x100000000LL, {0x100000000LL + kDetect, FALSE, FALSE, FALSE, kDetect},
         PresenceStep::LongEnough, 2, 0x100000000LL},
    };
    for (const Row& row : rows) {
        int state = row.state;
        LONGLONG awayStart = row.awayStart;
        EXPECT_EQ(AdvancePresence(state, awayStart, row.event), row.step) << row.name;
        EXPECT_EQ(state, row.nextState) << row.name;
        EXPECT_EQ(awayStart, row.nextAwayStart) << row.name;
    }
}

} // namespace
