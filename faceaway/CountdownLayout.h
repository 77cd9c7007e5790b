// The countdown window's text line, apart from any window or screen: which
// count and unit it shows, and where the lock-in text, the count and the unit
// go for given measured sizes.
#pragma once

#include <string>

struct LayoutSize {
    float width;
    float height;
};

struct LayoutRect {
    float x;
    float y;
    float width;
    float height;
};

struct CountdownLine {
    LayoutRect lockIn;
    LayoutRect count;
    LayoutRect unit;
};

// Where the parts of the line go.
enum class CountdownWrap {
    LockInWraps,      // the lock-in text itself takes two lines; count and unit continue the second
    CountAndUnitWrap, // count and unit start the second line
    OneLine,
};

// usableWidth is the drawing width less both margins. The lock-in text wraps
// when it alone is too wide; count and unit move to the second line when the
// three together are too wide. Both tests are strict.
CountdownWrap ChooseCountdownWrap(float usableWidth, LayoutSize lockIn, LayoutSize count, LayoutSize unit);

// The rectangles of the three parts for the wrap chosen. It may have been
// chosen for other sizes (those of the same texts at 96 dpi): where the
// lock-in text then fits after all, the count starts the second line at the margin.
CountdownLine PlaceCountdownLine(CountdownWrap wrap, float usableWidth, LayoutSize lockIn, LayoutSize count,
                                 LayoutSize unit);

// Chosen and placed for the same sizes.
CountdownLine LayoutCountdownLine(float usableWidth, LayoutSize lockIn, LayoutSize count, LayoutSize unit);

struct CountdownText {
    std::wstring count; // the number followed by one space
    const std::wstring* unit;
};

// Under a minute (zero and negative included) the count is in seconds,
// otherwise in whole minutes, truncated.
CountdownText MakeCountdownText(int nCountDown, const std::wstring& seconds, const std::wstring& minutes);
