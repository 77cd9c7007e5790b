// What assistive technology reads of the countdown window: the client area is
// the system's standard accessible object for the window, except that its
// name is the countdown's text with the time left, so that a screen reader
// reads it and, told by the window at every tick, reads it again. The
// system's accessibility library is loaded from the system folder at run
// time; where it is missing the window answers as any window does.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

// The name the client area gives; the window writes it, on its own thread,
// and accessible objects handed out earlier read it there.
struct CountdownAccessibleName {
    std::wstring text;
};

// The answer to WM_GETOBJECT (wParam, lParam) for the client area of window,
// named by name; 0 when the request is for another object or the standard
// object cannot be had.
LRESULT AnswerCountdownGetObject(HWND window, WPARAM wParam, LPARAM lParam,
                                 const std::shared_ptr<const CountdownAccessibleName>& name);
