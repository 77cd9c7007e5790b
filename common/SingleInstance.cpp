#include "SingleInstance.h"

#include <string>

CCheckSingleInstanceBase::~CCheckSingleInstanceBase()
{
    if (m_hMutex) {
        ::CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

CCheckSingleInstanceInDiffSessions::CCheckSingleInstanceInDiffSessions(const wchar_t* name)
{
    const std::wstring globalName = std::wstring(L"Global\\") + (name ? name : L"");
    m_hMutex = ::CreateMutexW(nullptr, FALSE, globalName.c_str());
    m_dwLastError = ::GetLastError();
    if (m_hMutex && (m_dwLastError == ERROR_ALREADY_EXISTS || m_dwLastError == ERROR_ACCESS_DENIED)) {
        ::CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

bool CCheckSingleInstanceInDiffSessions::IsAnotherInstanceRunning() const
{
    return m_dwLastError == ERROR_ALREADY_EXISTS || m_dwLastError == ERROR_ACCESS_DENIED;
}
