// How the modules of one service reach each other: each module puts its own
// hidden window here once it exists and takes it away before destroying it;
// a sibling asks for it by module identifier. Never a window search: any
// program of the session can create a window of a module's class, and the
// newest window of a class is found first.
#pragma once

#include "framework/CriticalSection.h"

#include <windows.h>

#include <map>

class CModuleLinks {
public:
    CModuleLinks() = default;
    CModuleLinks(const CModuleLinks&) = delete;
    CModuleLinks& operator=(const CModuleLinks&) = delete;

    void Publish(DWORD moduleId, HWND window) noexcept
    {
        fw::CsLock lock(m_cs);
        try {
            m_windows[moduleId] = window;
        } catch (...) {
            // Out of memory: the module stays unreachable, as if it did not run.
        }
    }

    // Takes the module's window away, if it is still the one published.
    void Withdraw(DWORD moduleId, HWND window) noexcept
    {
        fw::CsLock lock(m_cs);
        const auto it = m_windows.find(moduleId);
        if (it != m_windows.end() && it->second == window)
            m_windows.erase(it);
    }

    // The sibling's window, or null while it has none.
    HWND Window(DWORD moduleId) const noexcept
    {
        fw::CsLock lock(m_cs);
        const auto it = m_windows.find(moduleId);
        return it != m_windows.end() ? it->second : nullptr;
    }

    // Posts message to every window published now.
    void PostToAll(UINT message, WPARAM wParam, LPARAM lParam) const noexcept
    {
        fw::CsLock lock(m_cs);
        for (const auto& module : m_windows)
            ::PostMessageW(module.second, message, wParam, lParam);
    }

private:
    mutable fw::CriticalSection m_cs;
    std::map<DWORD, HWND> m_windows;
};
