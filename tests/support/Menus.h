// Menus as a test sees them: the items of a menu built in this process (Wine
// keeps a menu's items inside the process that built it), and the popup menu
// window ("#32768") a menu loop has open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// One line per item, in order: "<id> <caption>" with " grayed", " checked"
// and " radio" as they apply, "-" for a separator, "> <caption>" for a
// submenu followed by its own items indented by two blanks. UTF-8.
std::vector<std::string> DescribeMenu(HMENU menu);

// The visible popup menu window of process pid (0: any); waits up to timeoutMs.
HWND WaitForOpenMenu(DWORD pid, DWORD timeoutMs = 10000);
// Waits until process pid has no visible popup menu window.
bool WaitForMenuClosed(DWORD pid, DWORD timeoutMs = 10000);

} // namespace testsupport
