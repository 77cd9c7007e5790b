/*
 * Picks the language resource library's path by loading the language-selection library, creating
 * its language object from three XML files beside the program, and asking it for the chosen
 * language's folder. The object is released before the library is unloaded, and only then is the
 * resulting candidate checked on disk.
 */
#include "LanguageSelection.h"

#include "common/HostTrace.h"
#include "common/ProgramFolder.h"
#include "common/Settings.h"
#include "host/LangRelay.h"
#include "host/Startup.h"

#include <shlwapi.h>

#include <cwchar>

namespace {

// Steps with the language object: which language, then the "IM.dll" in that
// language's folder. Empty when the object refuses or answers with a path
// that is not a full one (a relative one would be looked up from the current
// folder).
std::wstring CandidateFrom(ILangRelay& relay)
{
    std::wstring language = GetCurrentLang();
    // A system-default setting or the text AUTO both defer to the language the object reports for
    // the system.
    if (IsSystemDefaultLang() || _wcsicmp(language.c_str(), L"AUTO") == 0) {
        wchar_t system[MAX_PATH] = {};
        relay.GetDefaultLanguage(system);
        // Forces termination in case the library filled all MAX_PATH characters.
        system[MAX_PATH - 1] = L'\0';
        language = system;
    }
    HostTrace(L"Lang selected in Lumora Service: %s\n", language.c_str());

    if (FAILED(relay.SelectLanguage(language.c_str())))
        return {};
    wchar_t resourcePath[MAX_PATH] = {};
    if (FAILED(relay.GetResourcePath(resourcePath)))
        return {};
    resourcePath[MAX_PATH - 1] = L'\0';
    if (!IsFullPath(resourcePath))
        return {};

    std::wstring candidate = resourcePath;
    candidate.erase(candidate.find_last_of(L"\\/") + 1);
    candidate += kLangResourceDllName;
    // Rejecting MAX_PATH or longer keeps lstrcpynW from truncating the path later.
    if (candidate.size() >= MAX_PATH)
        return {};
    return candidate;
}

} // namespace

BOOL SelectLanguageResourceDll(wchar_t (&path)[MAX_PATH])
{
    return SelectLanguageResourceDllIn(GetProgramFolder(), path);
}

BOOL SelectLanguageResourceDllIn(const std::wstring& programFolder, wchar_t (&path)[MAX_PATH])
{
    fw::UniqueModule relayLibrary = LoadLibraryFrom(programFolder, kLangRelayLibrary, OutsideLibraryLoadFlags());
    if (!relayLibrary)
        return FALSE;
    const auto getLangRelay =
        reinterpret_cast<PFN_GetLangRelay>(reinterpret_cast<void*>(::GetProcAddress(relayLibrary.get(), kGetLangRelayExport)));
    if (!getLangRelay)
        return FALSE;

    const std::wstring resourceXml = programFolder + kLangResourceXml;
    const std::wstring referenceXml = programFolder + kLangReferenceXml;
    const std::wstring startMenuXml = programFolder + kLangStartMenuXml;
    ILangRelay* relay = nullptr;
    std::wstring candidate;
    // Unless all three files exist, no language object is created, the candidate stays empty and
    // the result is FALSE.
    if (::PathFileExistsW(resourceXml.c_str()) && ::PathFileExistsW(referenceXml.c_str()) &&
        ::PathFileExistsW(startMenuXml.c_str())) {
        relay = getLangRelay(resourceXml.c_str(), referenceXml.c_str(), startMenuXml.c_str(), 1,
                             GetWindowsVersionCode() >= 8);
        if (relay)
            candidate = CandidateFrom(*relay);
    }

    const auto releaseLangRelay = reinterpret_cast<PFN_ReleaseLangRelay>(
        reinterpret_cast<void*>(::GetProcAddress(relayLibrary.get(), kReleaseLangRelayExport)));
    // Called even when relay is null, which ReleaseLangRelay accepts; it must come before the
    // reset, since the object's code lives in the library.
    if (releaseLangRelay)
        releaseLangRelay(relay);
    relayLibrary.reset();

    if (candidate.empty() || !::PathFileExistsW(candidate.c_str()))
        return FALSE;
    ::lstrcpynW(path, candidate.c_str(), MAX_PATH);
    return TRUE;
}
