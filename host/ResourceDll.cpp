#include "LumoraServiceApp.h"

#include "common/ProgramFolder.h"
#include "framework/Resources.h"
#include "host/LangRelay.h"
#include "host/LanguageSelection.h"

#include <utility>

BOOL CLumoraServiceApp::LoadResourceDll()
{
    return LoadResourceDllFrom(GetProgramFolder());
}

BOOL CLumoraServiceApp::LoadResourceDllFrom(const std::wstring& programFolder)
{
    fw::CsLock lock(m_csResourceDll);
    wchar_t path[MAX_PATH] = {};
    if (!SelectLanguageResourceDllIn(programFolder, path))
        return FALSE;

    // A language pack holds resources only: mapped as an image resource, none
    // of its code runs.
    constexpr DWORD kResourcesOnly = LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE;
    fw::UniqueModule library(::LoadLibraryExW(path, nullptr, kResourcesOnly));
    // The default library is taken from beside the executable only, never
    // through the DLL search order (which starts with the current folder).
    if (!library)
        library = LoadLibraryFrom(programFolder, kDefaultResourceDllName, kResourcesOnly);
    if (!library)
        return FALSE;

    // A second load without a free in between puts the first one away
    // properly instead of keeping it as the "previous" handle.
    if (m_hResourceDll)
        FreeResourceDll();
    m_hResourceDll = std::move(library);
    m_hPrevResourceHandle = fw::SetResourceHandle(m_hResourceDll.get());
    return TRUE;
}

BOOL CLumoraServiceApp::ReloadResourceDll()
{
    fw::CsLock lock(m_csResourceDll);
    FreeResourceDll();
    return LoadResourceDll();
}

void CLumoraServiceApp::FreeResourceDll()
{
    fw::CsLock lock(m_csResourceDll);
    fw::RestoreResourceHandleAndFree(m_hPrevResourceHandle, m_hResourceDll);
}
