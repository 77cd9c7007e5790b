/*
 * Converts wide text to UTF-8 with two WideCharToMultiByte calls: one to measure, one to fill.
 */
#include "Text.h"

#include <windows.h>

namespace testsupport {

std::string Narrow(const std::wstring& text)
{
    // Handled first because a size of 0 would otherwise look like a failed conversion.
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    // A failed measure gives size 0, and so an empty result.
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

} // namespace testsupport
