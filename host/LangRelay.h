// What the program needs of the maker's language-selection library
// (LangRelay\LangRelayX64.dll beside the executable): two exports and three
// slots of the language object's table of operations.
#pragma once

#include <windows.h>

// Slots 0 to 3 belong to the library and are never called here; they are
// declared only so that the three used operations sit in slots 4, 5 and 6.
// The table has no destructor: ReleaseLangRelay disposes of the object.
struct ILangRelay {
    virtual HRESULT STDMETHODCALLTYPE Unused0() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused2() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    // Slot 4: choose the language by its text.
    virtual HRESULT STDMETHODCALLTYPE SelectLanguage(LPCWSTR language) = 0;
    // Slot 5: a file path inside the chosen language's folder, into MAX_PATH characters.
    virtual HRESULT STDMETHODCALLTYPE GetResourcePath(LPWSTR path) = 0;
    // Slot 6: the system's language text, into MAX_PATH characters.
    virtual HRESULT STDMETHODCALLTYPE GetDefaultLanguage(LPWSTR language) = 0;
};

// "GetLangRelay"(resource XML, reference XML, start-menu XML, 1, Windows 8 or later)
using PFN_GetLangRelay = ILangRelay*(WINAPI*)(LPCWSTR resourceXml, LPCWSTR referenceXml, LPCWSTR startMenuXml,
                                              int product, BOOL windows8OrLater);
// "ReleaseLangRelay"(object); the object may be null.
using PFN_ReleaseLangRelay = void(WINAPI*)(ILangRelay* relay);

inline constexpr char kGetLangRelayExport[] = "GetLangRelay";
inline constexpr char kReleaseLangRelayExport[] = "ReleaseLangRelay";

inline constexpr wchar_t kLangRelayLibrary[] = L"LangRelay\\LangRelayX64.dll";
inline constexpr wchar_t kLangResourceXml[] = L"LangRelay\\LangResource.xml";
inline constexpr wchar_t kLangReferenceXml[] = L"LangRelay\\LangReference.xml";
inline constexpr wchar_t kLangStartMenuXml[] = L"LangRelay\\LangStartMenu.xml";
// The language resource library inside the folder the library chose, and the
// one beside the executable taken when that fails.
inline constexpr wchar_t kLangResourceDllName[] = L"IM.dll";
inline constexpr wchar_t kDefaultResourceDllName[] = L"DIRu.dll";
