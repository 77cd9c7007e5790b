/*
 * Reads XML test files through MSXML 6.0 DOM objects. LoadXmlFile creates a document, loads the
 * file synchronously and wraps the root element in an XmlElement. Each XmlElement query turns
 * BSTRs and VARIANTs into std::wstring, and every COM failure becomes an empty result rather than
 * an error. Child lists keep only element nodes, so text, comments and whitespace are skipped. The
 * caller must initialise COM and release every XmlElement before uninitialising it.
 */
#include "Xml.h"

#include <oleauto.h>

namespace testsupport {

namespace {

// MSXML 6.0's document: parses without fetching anything the file refers to.
const CLSID kDomDocument60 = {0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// Takes ownership of the BSTR and frees it. The length comes from SysStringLen, so embedded nulls
// survive, and a null BSTR gives "".
std::wstring TakeBstr(BSTR text)
{
    std::wstring result = text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return result;
}

// The attribute's value, which the caller clears; S_FALSE when it is absent.
HRESULT GetAttribute(IXMLDOMElement* element, const wchar_t* name, VARIANT& value)
{
    ::VariantInit(&value);
    // VariantInit runs before this check, so the caller's VariantClear is valid even when
    // E_POINTER is returned.
    if (!element)
        return E_POINTER;
    BSTR attribute = ::SysAllocString(name);
    const HRESULT hr = attribute ? element->getAttribute(attribute, &value) : E_OUTOFMEMORY;
    ::SysFreeString(attribute);
    return hr;
}

// Gives an empty pointer for a null node, a failed type query or any node that is not an element.
fw::ComPtr<IXMLDOMElement> AsElement(IXMLDOMNode* node)
{
    fw::ComPtr<IXMLDOMElement> element;
    DOMNodeType type = NODE_INVALID;
    if (node && SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT)
        node->QueryInterface(IID_IXMLDOMElement, element.put_void());
    return element;
}

} // namespace

std::wstring XmlElement::Name() const
{
    BSTR name = nullptr;
    if (!m_element || FAILED(m_element->get_baseName(&name)))
        return {};
    return TakeBstr(name);
}

std::wstring XmlElement::Attr(const wchar_t* name) const
{
    VARIANT value;
    std::wstring text;
    // An absent attribute returns S_FALSE, and it reads as "" just like an empty one; use HasAttr
    // to tell the two apart.
    if (GetAttribute(m_element.get(), name, value) == S_OK && value.vt == VT_BSTR)
        text.assign(value.bstrVal, ::SysStringLen(value.bstrVal));
    ::VariantClear(&value);
    return text;
}

bool XmlElement::HasAttr(const wchar_t* name) const
{
    VARIANT value;
    const bool present = GetAttribute(m_element.get(), name, value) == S_OK;
    ::VariantClear(&value);
    return present;
}

std::wstring XmlElement::Text() const
{
    BSTR text = nullptr;
    // get_text joins the text of every node below this element, not only its direct text.
    if (!m_element || FAILED(m_element->get_text(&text)))
        return {};
    return TakeBstr(text);
}

std::vector<XmlElement> XmlElement::Children(const wchar_t* name) const
{
    std::vector<XmlElement> children;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    // A failure at any step gives the same empty list as an element with no children.
    if (!m_element || FAILED(m_element->get_childNodes(nodes.put())) || !nodes || FAILED(nodes->get_length(&count)))
        return children;
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        if (FAILED(nodes->get_item(i, node.put())))
            continue;
        XmlElement child(AsElement(node.get()));
        // The name is compared with the prefix-free base name. A null name keeps every child
        // element.
        if (child && (!name || child.Name() == name))
            children.push_back(std::move(child));
    }
    return children;
}

XmlElement XmlElement::Child(const wchar_t* name) const
{
    std::vector<XmlElement> children = Children(name);
    return children.empty() ? XmlElement() : std::move(children.front());
}

std::vector<XmlElement> XmlElement::Descendants() const
{
    std::vector<XmlElement> all;
    // Pre-order: each child is followed by its whole subtree before the next sibling. For
    // root(a(b), c) the result is a, b, c, and this element itself is not included.
    for (XmlElement& child : Children()) {
        std::vector<XmlElement> below = child.Descendants();
        all.push_back(std::move(child));
        for (XmlElement& element : below)
            all.push_back(std::move(element));
    }
    return all;
}

XmlElement LoadXmlFile(const std::wstring& path, std::wstring& error)
{
    fw::ComPtr<IXMLDOMDocument> document;
    HRESULT hr = ::CoCreateInstance(kDomDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                    document.put_void());
    if (FAILED(hr)) {
        error = L"no XML parser";
        return {};
    }
    // Synchronous loading makes load return only after parsing has finished, so its results can be
    // checked right away.
    document->put_async(VARIANT_FALSE);
    VARIANT file;
    ::VariantInit(&file);
    file.vt = VT_BSTR;
    file.bstrVal = ::SysAllocString(path.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->load(file, &loaded);
    ::VariantClear(&file);
    // A file that fails to load can yield S_FALSE with loaded false, so both values are checked.
    if (hr != S_OK || loaded != VARIANT_TRUE) {
        fw::ComPtr<IXMLDOMParseError> parseError;
        BSTR reason = nullptr;
        long line = 0;
        if (SUCCEEDED(document->get_parseError(parseError.put())) && parseError) {
            parseError->get_reason(&reason);
            parseError->get_line(&line);
        }
        error = path + L", line " + std::to_wstring(line) + L": " + TakeBstr(reason);
        return {};
    }
    fw::ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(root.put())) || !root) {
        error = path + L": no root element";
        return {};
    }
    return XmlElement(std::move(root));
}

} // namespace testsupport
