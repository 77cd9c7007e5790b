// Text as tests compare it: 8-bit, the way the debug output, the simulators'
// logs and gtest's messages carry it.
#pragma once

#include <string>

namespace testsupport {

// UTF-8 of text.
std::string Narrow(const std::wstring& text);

} // namespace testsupport
