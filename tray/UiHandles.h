// Owners for the menus and icons the tray loads and builds.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

namespace tray {

struct MenuTraits {
    using Type = HMENU;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { ::DestroyMenu(h); }
};

struct IconTraits {
    using Type = HICON;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { ::DestroyIcon(h); }
};

using UniqueMenu = fw::UniqueResource<MenuTraits>;
using UniqueIcon = fw::UniqueResource<IconTraits>;

} // namespace tray
