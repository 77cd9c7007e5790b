// Usage events through the telemetry library TELO.dll, loaded on the first
// event from below the program's folder. Used from one thread only.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <string>

inline constexpr wchar_t kTELORelativePath[] = L"subsys\\Starfold\\Runtime\\TELO.dll";
// The application key handed to TELO_Init: a GUID's text without braces.
inline constexpr wchar_t kTELOAppKey[] = L"4F7B2C91-E6D3-41a8-B5C2-9D3E07A16F4B";
inline constexpr char kTELOConfigExport[] = "TELO_Config";
inline constexpr char kTELOInitExport[] = "TELO_Init";
inline constexpr char kTELOLogExport[] = "TELO_Log";
inline constexpr char kTELOGetUUIDExport[] = "TELO_GetUUID";
inline constexpr char kTELOUninitExport[] = "TELO_Uninit";
// TELO_Config options: a pointer to one byte holding 1, and a pointer to the base folder.
inline constexpr int TELO_USE_HTTPS = 5;
inline constexpr int TELO_BASE_PATH = 1;

// The library's place: the program's folder + kTELORelativePath.
// Empty while the program's path cannot be read; a later call tries again.
const std::wstring& GetTELOPath();

class CTELOWrapper {
public:
    using PFN_TELO_Config = int(__cdecl*)(int nOption, const void* pValue, int nReserved);
    using PFN_TELO_Init = int(__cdecl*)(const wchar_t* pszAppKey, const wchar_t* pszReserved);
    using PFN_TELO_Log = int(__cdecl*)(const wchar_t* pszName, const wchar_t* pszValue);
    using PFN_TELO_GetUUID = int(__cdecl*)(wchar_t* pszUUID, int cchUUID);
    using PFN_TELO_Uninit = int(__cdecl*)(int nReserved);

    // basePath: the program's folder with a trailing backslash.
    explicit CTELOWrapper(const wchar_t* basePath);
    ~CTELOWrapper();
    CTELOWrapper(const CTELOWrapper&) = delete;
    CTELOWrapper& operator=(const CTELOWrapper&) = delete;

    // TRUE when the library is loaded, configured and every entry point found.
    BOOL Initialize();
    // TRUE when the library accepted the event.
    BOOL TELOLog(const wchar_t* name, const wchar_t* value);

    std::wstring m_strBasePath;
    BOOL m_bInitialized = FALSE;
    fw::UniqueModule m_hTELO;
    PFN_TELO_Init m_pfnInit = nullptr;
    PFN_TELO_Log m_pfnLog = nullptr;
    PFN_TELO_GetUUID m_pfnGetUUID = nullptr; // must exist; never called
    PFN_TELO_Uninit m_pfnUninit = nullptr;
    PFN_TELO_Config m_pfnConfig = nullptr;
};
