/*
 * Turns a menu into text lines by recursing into its submenus, and finds a process's visible popup
 * menu window by its class name "#32768". The waits pump messages through PumpUntil until a window
 * appears or none is left.
 */
#include "Menus.h"

#include "Text.h"
#include "Windows.h"

namespace testsupport {

namespace {

void Describe(HMENU menu, const std::string& indent, std::vector<std::string>& lines)
{
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t caption[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = caption;
        // Captions longer than 255 characters are cut.
        info.cch = 256;
        // Items are read by position; an item that cannot be read shows as "?".
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
            lines.push_back(indent + "?");
            continue;
        }
        if (info.fType & MFT_SEPARATOR) {
            lines.push_back(indent + "-");
            continue;
        }
        // A submenu item shows ">" in place of its id.
        std::string line = indent + (info.hSubMenu ? std::string(">") : std::to_string(info.wID)) + " " + Narrow(caption);
        if (info.fState & MFS_GRAYED)
            line += " grayed";
        if (info.fState & MFS_CHECKED)
            line += " checked";
        if (info.fType & MFT_RADIOCHECK)
            line += " radio";
        lines.push_back(line);
        // Each level is indented two more blanks.
        if (info.hSubMenu)
            Describe(info.hSubMenu, indent + "  ", lines);
    }
}

HWND FindOpenMenu(DWORD pid)
{
    return FindTopLevelWindow(pid, [](HWND hWnd) {
        // 16 characters hold "#32768"; longer class names are cut, so they cannot match.
        wchar_t className[16] = {};
        ::GetClassNameW(hWnd, className, 16);
        return ::lstrcmpW(className, L"#32768") == 0 && ::IsWindowVisible(hWnd);
    });
}

} // namespace

std::vector<std::string> DescribeMenu(HMENU menu)
{
    std::vector<std::string> lines;
    if (menu)
        Describe(menu, "", lines);
    return lines;
}

HWND WaitForOpenMenu(DWORD pid, DWORD timeoutMs)
{
    HWND found = nullptr;
    // The lambda stores the last window found; it stays null on timeout.
    PumpUntil([&] { return (found = FindOpenMenu(pid)) != nullptr; }, timeoutMs);
    return found;
}

bool WaitForMenuClosed(DWORD pid, DWORD timeoutMs)
{
    return PumpUntil([&] { return FindOpenMenu(pid) == nullptr; }, timeoutMs);
}

} // namespace testsupport
