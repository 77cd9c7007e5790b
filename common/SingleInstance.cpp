/*
 * Creates the named mutex and reads GetLastError at once to learn whether it already existed.
 */
#include "SingleInstance.h"

CLimitSingleInstance::CLimitSingleInstance(const wchar_t* mutexName) noexcept
    : m_hMutex(::CreateMutexW(nullptr, FALSE, mutexName))
{
    m_dwLastError = ::GetLastError();
}
