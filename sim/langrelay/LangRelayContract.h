// The language-selection library as this stand-in implements it: the language
// object's table of operations and the two exports, "GetLangRelay" and
// "ReleaseLangRelay", looked up by name.
#pragma once

#include <windows.h>

namespace langrelay {

// Slots 0 to 3 are the library's own; the service calls only 4, 5 and 6.
// There is no destructor slot: ReleaseLangRelay disposes of the object.
struct ILangRelay {
    virtual HRESULT STDMETHODCALLTYPE Unused0() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused2() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    // Slot 4: chooses the language by its text.
    virtual HRESULT STDMETHODCALLTYPE SelectLanguage(LPCWSTR language) = 0;
    // Slot 5: a file path in the chosen language's folder, into MAX_PATH characters.
    virtual HRESULT STDMETHODCALLTYPE GetResourcePath(LPWSTR path) = 0;
    // Slot 6: the system's language text, into MAX_PATH characters.
    virtual HRESULT STDMETHODCALLTYPE GetDefaultLanguage(LPWSTR language) = 0;
};

// (resource XML, reference XML, start-menu XML, product 1, Windows 8 or later)
using GetLangRelayFn = ILangRelay*(WINAPI*)(LPCWSTR resourceXml, LPCWSTR referenceXml, LPCWSTR startMenuXml,
                                            int product, BOOL windows8OrLater);
// The object may be null.
using ReleaseLangRelayFn = void(WINAPI*)(ILangRelay* relay);

} // namespace langrelay
