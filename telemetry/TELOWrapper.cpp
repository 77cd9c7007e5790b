#include "TELOWrapper.h"

#include "common/HostTrace.h"
#include "common/ProgramFolder.h"

#include <iterator>

namespace {

template <typename Pfn>
bool Resolve(HMODULE module, const char* name, Pfn& entry)
{
    if (!entry)
        entry = reinterpret_cast<Pfn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return entry != nullptr;
}

} // namespace

const std::wstring& GetTELOPath()
{
    static std::wstring s_path;
    if (s_path.empty()) {
        const std::wstring folder = GetProgramFolder();
        if (!folder.empty() && folder.size() + std::size(kTELORelativePath) <= MAX_PATH)
            s_path = folder + kTELORelativePath;
    }
    return s_path;
}

CTELOWrapper::CTELOWrapper(const wchar_t* basePath) : m_strBasePath(basePath ? basePath : L"") {}

CTELOWrapper::~CTELOWrapper()
{
    // A start that did not complete was shut down when it gave up.
    if (m_bInitialized && m_pfnUninit)
        m_pfnUninit(0);
    m_bInitialized = FALSE;
    m_hTELO.reset();
    m_pfnInit = nullptr;
    m_pfnLog = nullptr;
    m_pfnGetUUID = nullptr;
    m_pfnUninit = nullptr;
    m_pfnConfig = nullptr;
}

BOOL CTELOWrapper::Initialize()
{
    if (m_bInitialized)
        return TRUE;

    if (!m_hTELO) {
        const std::wstring& path = GetTELOPath();
        if (path.empty())
            return FALSE;
        m_hTELO.reset(::LoadLibraryExW(path.c_str(), nullptr, OutsideLibraryLoadFlags()));
        if (!m_hTELO)
            return FALSE;
    }

    if (!Resolve(m_hTELO.get(), kTELOConfigExport, m_pfnConfig))
        return FALSE;
    const BYTE useHttps = 1;
    if (m_pfnConfig(TELO_USE_HTTPS, &useHttps, 0) != 0) {
        HostTrace(L"CTELOWrapper::Initialize\tTELO_USE_HTTPS failed\n");
        return FALSE;
    }
    HostTrace(L"CTELOWrapper::Initialize\tTELO_USE_HTTPS Success\n");

    if (!Resolve(m_hTELO.get(), kTELOInitExport, m_pfnInit))
        return FALSE;
    if (m_pfnInit(kTELOAppKey, L"") != 0) {
        HostTrace(L"CTELOWrapper::Initialize\tTELO_Init failed\n");
        return FALSE;
    }
    // From here the library is started: giving up shuts it down again, so
    // that the next event starts it afresh instead of a second time.
    bool complete = true;
    if (m_pfnConfig(TELO_BASE_PATH, m_strBasePath.c_str(), 0) != 0) {
        HostTrace(L"CTELOWrapper::Initialize\tTELO_Config failed\n");
        complete = false;
    }
    // All three are looked up before judging, so that TELO_Uninit is at hand
    // even when another entry point is missing.
    const bool hasLog = Resolve(m_hTELO.get(), kTELOLogExport, m_pfnLog);
    const bool hasUUID = Resolve(m_hTELO.get(), kTELOGetUUIDExport, m_pfnGetUUID);
    const bool hasUninit = Resolve(m_hTELO.get(), kTELOUninitExport, m_pfnUninit);
    if (!complete || !hasLog || !hasUUID || !hasUninit) {
        if (hasUninit)
            m_pfnUninit(0);
        return FALSE;
    }

    m_bInitialized = TRUE;
    return TRUE;
}

BOOL CTELOWrapper::TELOLog(const wchar_t* name, const wchar_t* value)
{
    if (!Initialize() || !name || !value)
        return FALSE;
    const int result = m_pfnLog(name, value);
    HostTrace(L"CTELOWrapper::TELOLog => Name: %s, Value: %s, return: %d", name, value, result);
    return result == 0 ? TRUE : FALSE;
}
