// A critical section and its scope guard.
#pragma once

#include <windows.h>

namespace fw {

// Not copyable, since an initialized CRITICAL_SECTION must not be copied; it stays initialized for
// the object's whole lifetime.
class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&m_cs); }
    ~CriticalSection() { ::DeleteCriticalSection(&m_cs); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() noexcept { ::EnterCriticalSection(&m_cs); }
    void Leave() noexcept { ::LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

// Enters on construction and leaves on destruction, so every exit from the scope, exceptions
// included, releases the section; one thread may nest locks because critical sections are
// recursive.
class CsLock {
public:
    explicit CsLock(CriticalSection& cs) noexcept : m_cs(cs) { m_cs.Enter(); }
    ~CsLock() { m_cs.Leave(); }
    CsLock(const CsLock&) = delete;
    CsLock& operator=(const CsLock&) = delete;

private:
    CriticalSection& m_cs;
};

} // namespace fw
