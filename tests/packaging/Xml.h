// Reading the package's XML files (Group Policy templates) through the
// system's XML parser, as the Group Policy editor does.
#pragma once

#include "framework/ComPtr.h"

#include <msxml2.h>

#include <string>
#include <vector>

namespace testsupport {

class XmlElement {
public:
    XmlElement() = default;
    explicit XmlElement(fw::ComPtr<IXMLDOMElement> element) : m_element(std::move(element)) {}
    XmlElement(XmlElement&&) = default;
    XmlElement& operator=(XmlElement&&) = default;

    explicit operator bool() const noexcept { return static_cast<bool>(m_element); }

    // The name without its namespace prefix.
    std::wstring Name() const;
    // The attribute's text, "" when it is absent.
    std::wstring Attr(const wchar_t* name) const;
    bool HasAttr(const wchar_t* name) const;
    // The text inside, that of the elements below included.
    std::wstring Text() const;
    // Child elements in document order, all or those of one name.
    std::vector<XmlElement> Children(const wchar_t* name = nullptr) const;
    // The first child element of that name; empty when there is none.
    XmlElement Child(const wchar_t* name) const;
    // Every element below this one, depth first.
    std::vector<XmlElement> Descendants() const;

private:
    fw::ComPtr<IXMLDOMElement> m_element;
};

// Loads a file and returns its root element; empty (with error set) when the
// file is missing or not well-formed. COM must be initialised on the thread.
XmlElement LoadXmlFile(const std::wstring& path, std::wstring& error);

} // namespace testsupport
