// The process-wide current resource handle: where strings (and, for the
// modules, menus and icons) are looked up first. A language library installs
// itself here; lookups fall back to the program's own module.
#pragma once

#include <windows.h>

#include <string>

namespace fw {

HINSTANCE GetResourceHandle() noexcept;
// Returns the previous handle. Null means "the program's own module".
HINSTANCE SetResourceHandle(HINSTANCE hInstance) noexcept;

// String id from the current resource handle, else from the program's own
// module; empty when neither has it.
std::wstring LoadResString(UINT id);

} // namespace fw
