// Finding a window of a given class that belongs to one process, whether it
// is a top-level or a message-only window.
#pragma once

#include <windows.h>

#include <initializer_list>

inline HWND FindProcessWindow(const wchar_t* className, DWORD pid)
{
    for (HWND parent : {static_cast<HWND>(nullptr), HWND_MESSAGE}) {
        HWND hWnd = nullptr;
        while ((hWnd = ::FindWindowExW(parent, hWnd, className, nullptr)) != nullptr) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hWnd, &owner);
            if (owner == pid)
                return hWnd;
        }
    }
    return nullptr;
}
