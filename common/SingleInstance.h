// Probes for another program instance through a named mutex.
#pragma once

#include <windows.h>

class CCheckSingleInstanceBase {
public:
    virtual ~CCheckSingleInstanceBase();
    virtual bool IsAnotherInstanceRunning() const = 0;

    CCheckSingleInstanceBase(const CCheckSingleInstanceBase&) = delete;
    CCheckSingleInstanceBase& operator=(const CCheckSingleInstanceBase&) = delete;

protected:
    CCheckSingleInstanceBase() = default;

    HANDLE m_hMutex = nullptr;
    DWORD m_dwLastError = 0;
};

// Looks across every session: the mutex is "Global\" + name. Holds the mutex
// (and so the name) until destroyed when no other instance was found.
class CCheckSingleInstanceInDiffSessions : public CCheckSingleInstanceBase {
public:
    explicit CCheckSingleInstanceInDiffSessions(const wchar_t* name);
    // TRUE when the mutex already existed, or exists and may not be opened.
    bool IsAnotherInstanceRunning() const override;
};
