// The process-wide current resource handle: where strings, menus and icons
// are looked up first. A language library installs itself here; lookups fall
// back to the program's own module.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <string>

namespace fw {

HINSTANCE GetResourceHandle() noexcept;
// Returns the previous handle. Null means "the program's own module".
HINSTANCE SetResourceHandle(HINSTANCE hInstance) noexcept;

// Changes with every change of the current handle: whoever keeps texts loaded
// from it loads them again when this differs from what it loaded them at.
unsigned ResourceGeneration() noexcept;

// Makes previous the current handle and frees library, while no lookup
// below runs: a lookup on another thread finishes before the library goes.
// Lookups must go through the functions below, never through a kept handle.
void RestoreResourceHandleAndFree(HINSTANCE previous, UniqueModule& library) noexcept;

// String id from the current resource handle, else from the program's own
// module; empty when neither has it.
std::wstring LoadResString(UINT id);

// Menu id from the module that holds it (current handle first, then the
// program's own); null when neither has it. The caller destroys the menu.
HMENU LoadResMenu(UINT id) noexcept;

// Icon id at cx by cy pixels (0: the system's default icon size), looked up
// the same way; null when neither module has it. The caller destroys it.
HICON LoadResIcon(UINT id, int cx = 0, int cy = 0) noexcept;

} // namespace fw
