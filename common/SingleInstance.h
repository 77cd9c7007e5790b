// One instance of this program per log-on session, guarded by a named mutex.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

// Creates the mutex at once and keeps it for as long as it lives, whatever it
// found: a bare name lives in the session's namespace. The service builds
// one during static initialisation.
class CLimitSingleInstance {
public:
    explicit CLimitSingleInstance(const wchar_t* mutexName) noexcept;
    virtual ~CLimitSingleInstance() = default;
    CLimitSingleInstance(const CLimitSingleInstance&) = delete;
    CLimitSingleInstance& operator=(const CLimitSingleInstance&) = delete;

    // The mutex existed already when this one was created.
    bool IsAnotherInstanceRunning() const noexcept { return m_dwLastError == ERROR_ALREADY_EXISTS; }

private:
    DWORD m_dwLastError = 0;
    fw::UniqueHandle m_hMutex;
};
