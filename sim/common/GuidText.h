// Class and interface ids written as the registry shows them,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", and turned into a GUID while
// compiling: the text reads letter for letter like the component's documented
// ids, and a malformed one does not compile.
#pragma once

#include <guiddef.h>

namespace simguid {

consteval unsigned long HexValue(const wchar_t* text, int digits)
{
    unsigned long value = 0;
    for (int i = 0; i < digits; ++i) {
        const wchar_t c = text[i];
        unsigned long digit = 0;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned long>(c - L'0');
        else if (c >= L'A' && c <= L'F')
            digit = static_cast<unsigned long>(c - L'A' + 10);
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<unsigned long>(c - L'a' + 10);
        else
            throw "not a hexadecimal digit";
        value = value * 16 + digit;
    }
    return value;
}

consteval GUID GuidFromText(const wchar_t (&text)[39])
{
    if (text[0] != L'{' || text[9] != L'-' || text[14] != L'-' || text[19] != L'-' || text[24] != L'-' ||
        text[37] != L'}')
        throw "not in the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    GUID guid = {};
    guid.Data1 = HexValue(text + 1, 8);
    guid.Data2 = static_cast<unsigned short>(HexValue(text + 10, 4));
    guid.Data3 = static_cast<unsigned short>(HexValue(text + 15, 4));
    guid.Data4[0] = static_cast<unsigned char>(HexValue(text + 20, 2));
    guid.Data4[1] = static_cast<unsigned char>(HexValue(text + 22, 2));
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = static_cast<unsigned char>(HexValue(text + 25 + 2 * i, 2));
    return guid;
}

} // namespace simguid
