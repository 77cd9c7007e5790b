// What the in-process benchmark programs share: a millisecond clock and the
// JSON list they print their samples in.
#pragma once

#include <windows.h>

#include <cstdio>
#include <vector>

inline double NowMs()
{
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// "name": [v1, v2, ...] followed by ", " unless it is the last list.
inline void PrintList(const char* name, const std::vector<double>& values, bool last)
{
    std::printf("\"%s\": [", name);
    for (size_t i = 0; i < values.size(); ++i)
        std::printf("%s%.3f", i ? ", " : "", values[i]);
    std::printf("]%s", last ? "" : ", ");
}
