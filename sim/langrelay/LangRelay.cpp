// Stand-in for the maker's language-selection library, LangRelayX64.dll.
// It answers the two exports and the three slots the service uses; its own
// rules for the XML files and the language texts are these:
//
// GetLangRelay(resourceXml, referenceXml, startMenuXml, product, windows8OrLater)
//   returns a new language object, or null when product is not 1 or one of
//   the three files cannot be read or lacks its root element
//   (<LangResource>, <LangReference>, <LangStartMenu>). The version flag and
//   the start-menu entries serve the camera application's installer only.
// LangResource.xml: <Language code="de-DE" path="DEU\IM.dll" [base="none"]/>
//   per language. path is relative to the XML file's folder; with
//   base="none" it is handed out exactly as written.
// LangReference.xml: <LangReference default="en-US"> with
//   <Reference langid="0x0407" code="de-DE"/> (user interface language id to
//   language) and <Alias name="German" code="de-DE"/> (other accepted texts).
// Language texts are the codes of LangResource.xml, or an alias, in any case.
//
// Slot 4 SelectLanguage: E_INVALIDARG for an unknown text.
// Slot 5 GetResourcePath: E_UNEXPECTED before a selection; E_FAIL when the
//   language has no path; otherwise the path into MAX_PATH characters.
// Slot 6 GetDefaultLanguage: the Reference for the user's interface language,
//   else the default, else "en-US".
//
// Built three times more for tests: without "GetLangRelay" (LANGRELAY_NO_GET),
// without "ReleaseLangRelay" (LANGRELAY_NO_RELEASE), and importing a helper
// library that must lie beside it (LANGRELAY_NEEDS_HELPER).
#include "LangRelayContract.h"
#ifdef LANGRELAY_NEEDS_HELPER
#include "sim/helper/LibraryHelper.h"
#endif

#include <cwchar>
#include <cwctype>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

using langrelay::ILangRelay;

namespace {

struct Element {
    std::wstring name;
    std::map<std::wstring, std::wstring> attributes;

    std::wstring Attribute(const wchar_t* key) const
    {
        const auto found = attributes.find(key);
        return found == attributes.end() ? std::wstring() : found->second;
    }
};

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Every element of a small UTF-8 XML file in document order, attributes
// included; comments, declarations and closing tags are skipped. Empty when
// the file cannot be read.
std::vector<Element> ReadElements(const wchar_t* path)
{
    std::vector<Element> elements;
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return elements;
    // A description file is small: anything over 1 MB reads as empty.
    const DWORD size = ::GetFileSize(file, nullptr);
    std::string bytes(size == INVALID_FILE_SIZE || size > 0x100000 ? 0 : size, '\0');
    DWORD read = 0;
    const BOOL ok = ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    if (!ok)
        return elements;
    bytes.resize(read);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    std::wstring text(bytes.size(), L'\0');
    const int chars =
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                              static_cast<int>(text.size()));
    text.resize(chars > 0 ? static_cast<size_t>(chars) : 0);

    size_t at = 0;
    while ((at = text.find(L'<', at)) != std::wstring::npos) {
        ++at;
        if (at < text.size() && (text[at] == L'?' || text[at] == L'!' || text[at] == L'/')) {
            const wchar_t* const end = text.compare(at, 3, L"!--") == 0 ? L"-->" : L">";
            at = text.find(end, at);
            continue;
        }
        Element element;
        while (at < text.size() && !std::iswspace(text[at]) && text[at] != L'/' && text[at] != L'>')
            element.name += text[at++];
        for (;;) {
            while (at < text.size() && std::iswspace(text[at]))
                ++at;
            if (at >= text.size() || text[at] == L'/' || text[at] == L'>')
                break;
            const size_t equals = text.find(L'=', at);
            const size_t open = equals == std::wstring::npos ? equals : text.find_first_of(L"\"'", equals);
            const size_t close = open == std::wstring::npos ? open : text.find(text[open], open + 1);
            if (close == std::wstring::npos)
                return {};
            std::wstring key = text.substr(at, equals - at);
            while (!key.empty() && std::iswspace(key.back()))
                key.pop_back();
            element.attributes[key] = text.substr(open + 1, close - open - 1);
            at = close + 1;
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

bool HasRoot(const std::vector<Element>& elements, const wchar_t* root)
{
    return !elements.empty() && elements.front().name == root;
}

std::wstring FolderOf(const wchar_t* path)
{
    std::wstring folder = path;
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder;
}

HRESULT CopyOut(const std::wstring& text, LPWSTR buffer)
{
    if (!buffer)
        return E_POINTER;
    if (text.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return S_OK;
}

class CLangRelay final : public ILangRelay {
public:
    CLangRelay(std::vector<Element> resources, std::vector<Element> references, std::wstring resourceFolder)
        : m_resources(std::move(resources)), m_references(std::move(references)),
          m_resourceFolder(std::move(resourceFolder))
    {
    }

    HRESULT STDMETHODCALLTYPE Unused0() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE SelectLanguage(LPCWSTR language) override
    {
        if (!language)
            return E_POINTER;
        const std::wstring code = CodeOf(language);
        for (const Element& element : m_resources) {
            if (element.name == L"Language" && SameText(element.Attribute(L"code"), code)) {
                m_selected = &element;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

    HRESULT STDMETHODCALLTYPE GetResourcePath(LPWSTR path) override
    {
        if (!m_selected)
            return E_UNEXPECTED;
        const std::wstring relative = m_selected->Attribute(L"path");
        if (relative.empty())
            return E_FAIL;
        const bool asWritten = SameText(m_selected->Attribute(L"base"), L"none");
        return CopyOut(asWritten ? relative : m_resourceFolder + relative, path);
    }

    HRESULT STDMETHODCALLTYPE GetDefaultLanguage(LPWSTR language) override
    {
        const LANGID user = ::GetUserDefaultUILanguage();
        for (const Element& element : m_references) {
            if (element.name == L"Reference" &&
                std::wcstoul(element.Attribute(L"langid").c_str(), nullptr, 0) == user)
                return CopyOut(element.Attribute(L"code"), language);
        }
        const std::wstring fallback = m_references.front().Attribute(L"default");
        return CopyOut(fallback.empty() ? L"en-US" : fallback, language);
    }

private:
    std::wstring CodeOf(const std::wstring& text) const
    {
        for (const Element& element : m_references) {
            if (element.name == L"Alias" && SameText(element.Attribute(L"name"), text))
                return element.Attribute(L"code");
        }
        return text;
    }

    std::vector<Element> m_resources;
    std::vector<Element> m_references;
    std::wstring m_resourceFolder;
    const Element* m_selected = nullptr;
};

} // namespace

// A variant leaves an export out by not exporting it.
#ifdef LANGRELAY_NO_GET
#define LANGRELAY_EXPORT_GET
#else
#define LANGRELAY_EXPORT_GET __declspec(dllexport)
#endif
#ifdef LANGRELAY_NO_RELEASE
#define LANGRELAY_EXPORT_RELEASE
#else
#define LANGRELAY_EXPORT_RELEASE __declspec(dllexport)
#endif

extern "C" LANGRELAY_EXPORT_GET ILangRelay* WINAPI GetLangRelay(LPCWSTR resourceXml, LPCWSTR referenceXml,
                                                                LPCWSTR startMenuXml, int product, BOOL)
{
    if (product != 1 || !resourceXml || !referenceXml || !startMenuXml)
        return nullptr;
#ifdef LANGRELAY_NEEDS_HELPER
    if (!LibraryHelperReady())
        return nullptr;
#endif
    try {
        std::vector<Element> resources = ReadElements(resourceXml);
        std::vector<Element> references = ReadElements(referenceXml);
        if (!HasRoot(resources, L"LangResource") || !HasRoot(references, L"LangReference") ||
            !HasRoot(ReadElements(startMenuXml), L"LangStartMenu"))
            return nullptr;
        return new CLangRelay(std::move(resources), std::move(references), FolderOf(resourceXml));
    } catch (...) {
        return nullptr;
    }
}

extern "C" LANGRELAY_EXPORT_RELEASE void WINAPI ReleaseLangRelay(ILangRelay* relay)
{
    delete static_cast<CLangRelay*>(relay);
}

static_assert(std::is_same_v<decltype(&GetLangRelay), langrelay::GetLangRelayFn> &&
              std::is_same_v<decltype(&ReleaseLangRelay), langrelay::ReleaseLangRelayFn>);
