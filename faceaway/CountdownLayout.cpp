/*
 * Works out the countdown text line with no window or drawing. ChooseCountdownWrap picks one of
 * three arrangements from the measured widths. PlaceCountdownLine turns that choice into three
 * rectangles, using fixed top offsets and a 7-pixel left margin, and LayoutCountdownLine chains
 * the two. MakeCountdownText returns the count string and a pointer to one of the caller's two
 * unit strings, so those strings must outlive the result.
 */
#include "CountdownLayout.h"

#include <algorithm>

namespace {

constexpr float kMargin = 7.0f;
constexpr float kTextTop = 304.0f;
// The 20-pixel count sits 6 pixels higher than the 14-pixel texts of its line.
constexpr float kCountTop = 298.0f;

} // namespace

CountdownWrap ChooseCountdownWrap(float usableWidth, LayoutSize lockIn, LayoutSize count, LayoutSize unit)
{
    if (lockIn.width > usableWidth)
        return CountdownWrap::LockInWraps;
    // Strict: with a usable width of 200 and widths 120, 30 and 50, the sum is 200, which is not
    // greater than 200, so the result is OneLine.
    if (count.width + lockIn.width + unit.width > usableWidth)
        return CountdownWrap::CountAndUnitWrap;
    return CountdownWrap::OneLine;
}

CountdownLine PlaceCountdownLine(CountdownWrap wrap, float usableWidth, LayoutSize lockIn, LayoutSize count,
                                 LayoutSize unit)
{
    const float a = usableWidth;
    switch (wrap) {
    case CountdownWrap::LockInWraps: {
        // The count continues the wrapped second line where the text overflowed the first.
        const float x = std::max(lockIn.width - a, 0.0f) + kMargin;
        // Twice the text height, for the two lines the lock-in text takes.
        return {{kMargin, kTextTop, a, 2 * lockIn.height},
                {x, lockIn.height + kCountTop, a, count.height},
                {x + count.width, lockIn.height + kTextTop, a - count.width, unit.height}};
    }
    case CountdownWrap::CountAndUnitWrap:
        return {{kMargin, kTextTop, a, lockIn.height},
                {kMargin, lockIn.height + kCountTop, a, count.height},
                {kMargin + count.width, lockIn.height + kTextTop, a - count.width, unit.height}};
    case CountdownWrap::OneLine:
        break;
    }
    // On one line, count and unit follow the lock-in text, and each width loses what comes before
    // it.
    return {{kMargin, kTextTop, a, lockIn.height},
            {kMargin + lockIn.width, kCountTop, a - lockIn.width, count.height},
            {kMargin + lockIn.width + count.width, kTextTop, a - lockIn.width - count.width, unit.height}};
}

CountdownLine LayoutCountdownLine(float usableWidth, LayoutSize lockIn, LayoutSize count, LayoutSize unit)
{
    return PlaceCountdownLine(ChooseCountdownWrap(usableWidth, lockIn, count, unit), usableWidth, lockIn, count,
                              unit);
}

// 59 gives "59 " with seconds, and 125 gives "2 " with minutes.
CountdownText MakeCountdownText(int nCountDown, const std::wstring& seconds, const std::wstring& minutes)
{
    if (nCountDown < 60)
        return {std::to_wstring(nCountDown) + L" ", &seconds};
    return {std::to_wstring(nCountDown / 60) + L" ", &minutes};
}
