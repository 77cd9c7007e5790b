// The countdown line's layout and texts as plain functions: no window, no GDI+.
#include "faceaway/CountdownLayout.h"

#include <gtest/gtest.h>

namespace {

// One input set for LayoutCountdownLine and the three rectangles it must return.
struct LayoutCase {
    const char* name;
    float usable;
    LayoutSize lockIn, count, unit;
    CountdownLine expected;
};

// Compares each coordinate separately and names the case and part, so a failure shows which field
// was off.
void ExpectRect(const LayoutRect& actual, const LayoutRect& expected, const char* name, const char* which)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << name << ": " << which << ".x";
    EXPECT_FLOAT_EQ(actual.y, expected.y) << name << ": " << which << ".y";
    EXPECT_FLOAT_EQ(actual.width, expected.width) << name << ": " << which << ".width";
    EXPECT_FLOAT_EQ(actual.height, expected.height) << name << ": " << which << ".height";
}

// Example from the first case: 180+30+60=270 fits in 298. The count then starts at 7+180=187 with
// 298−180=118 left, and the unit starts at 187+30=217 with 88 left. The next two cases show the
// limit: a total of exactly 298 stays on one line, and 299 wraps.
TEST(CountdownLayout, PlacesLockInCountAndUnitOnOneOrTwoLines)
{
    // Usable width 298 (a 311-pixel window: 312 drawn, less 14).
    const LayoutCase cases[] = {
        {"all on one line", 298, {180, 17}, {30, 25}, {60, 17},
         {{7, 304, 298, 17}, {187, 298, 118, 25}, {217, 304, 88, 17}}},
        {"exactly the usable width stays on one line", 298, {200, 17}, {38, 25}, {60, 17},
         {{7, 304, 298, 17}, {207, 298, 98, 25}, {245, 304, 60, 17}}},
        {"one pixel wider: count and unit on the second line", 298, {200, 17}, {39, 25}, {60, 17},
         {{7, 304, 298, 17}, {7, 315, 298, 25}, {46, 321, 259, 17}}},
        {"text exactly the usable width does not wrap itself", 298, {298, 17}, {30, 25}, {60, 17},
         {{7, 304, 298, 17}, {7, 315, 298, 25}, {37, 321, 268, 17}}},
        {"text wider than the usable width wraps; count continues it", 298, {350, 17}, {30, 25}, {60, 17},
         {{7, 304, 298, 34}, {59, 315, 298, 25}, {89, 321, 268, 17}}},
    };
    // In the wrapping case, the count starts after the overflow: 350−298=52, so it sits at x 59,
    // and the lock-in rectangle is two lines of 17 high.
    for (const LayoutCase& c : cases) {
        const CountdownLine line = LayoutCountdownLine(c.usable, c.lockIn, c.count, c.unit);
        ExpectRect(line.lockIn, c.expected.lockIn, c.name, "lock-in");
        ExpectRect(line.count, c.expected.count, c.name, "count");
        ExpectRect(line.unit, c.expected.unit, c.name, "unit");
    }
}

// At another dpi the wrap is chosen with the sizes at 96 dpi and the parts
// placed with the sizes as drawn, which may differ by a pixel or two.
TEST(CountdownLayout, PlacesAWrapChosenForOtherSizes)
{
    const struct {
        const char* name;
        CountdownWrap wrap;
        LayoutSize lockIn;
        CountdownLine expected;
    } cases[] = {
        {"one line that came out wider stays one line", CountdownWrap::OneLine, {210, 17},
         {{7, 304, 298, 17}, {217, 298, 88, 25}, {247, 304, 58, 17}}},
        {"a wrapping text that fits after all: the count starts the second line", CountdownWrap::LockInWraps,
         {296, 17}, {{7, 304, 298, 34}, {7, 315, 298, 25}, {37, 321, 268, 17}}},
    };
    for (const auto& c : cases) {
        // The wrap is given rather than measured. So 210+30+60=300 still stays on one line, and a
        // 296-wide text that fits still takes two lines.
        const CountdownLine line = PlaceCountdownLine(c.wrap, 298, c.lockIn, {30, 25}, {60, 17});
        ExpectRect(line.lockIn, c.expected.lockIn, c.name, "lock-in");
        ExpectRect(line.count, c.expected.count, c.name, "count");
        ExpectRect(line.unit, c.expected.unit, c.name, "unit");
    }
}

// Values under 60 give seconds. From 60 on, minutes are whole and truncated, so 119 gives "1".
// Zero and negative values stay in seconds. Every count ends with a space.
TEST(CountdownLayout, CountsSecondsUnderAMinuteAndWholeMinutesFromThere)
{
    const std::wstring seconds = L"second(s)";
    const std::wstring minutes = L"minute(s)";
    const struct {
        int countDown;
        const wchar_t* count;
        // The unit is compared by pointer, against the address of the seconds or minutes string.
        const std::wstring* unit;
    } cases[] = {
        {59, L"59 ", &seconds}, {60, L"1 ", &minutes},  {119, L"1 ", &minutes},
        {120, L"2 ", &minutes}, {0, L"0 ", &seconds},   {-5, L"-5 ", &seconds},
    };
    for (const auto& c : cases) {
        const CountdownText text = MakeCountdownText(c.countDown, seconds, minutes);
        EXPECT_EQ(text.count, c.count) << c.countDown;
        EXPECT_EQ(text.unit, c.unit) << c.countDown;
    }
}

} // namespace
