#include "Registry.h"

#include <cwchar>

namespace fw {

UniqueRegKey OpenRegKey(HKEY root, LPCWSTR path, REGSAM access) noexcept
{
    UniqueRegKey key;
    if (::RegOpenKeyExW(root, path, 0, access, key.put()) != ERROR_SUCCESS)
        key.release();
    return key;
}

LSTATUS QueryRegDword(HKEY key, LPCWSTR name, DWORD& value, DWORD* type) noexcept
{
    DWORD data = value;
    DWORD size = sizeof(data);
    DWORD storedType = REG_NONE;
    const LSTATUS status =
        ::RegQueryValueExW(key, name, nullptr, &storedType, reinterpret_cast<BYTE*>(&data), &size);
    if (status == ERROR_SUCCESS)
        value = data;
    if (type)
        *type = storedType;
    return status;
}

bool QueryRegString(HKEY key, LPCWSTR name, wchar_t (&out)[MAX_PATH]) noexcept
{
    out[0] = L'\0';
    wchar_t value[MAX_PATH] = {};
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(value);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS)
        return false;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes % sizeof(wchar_t) != 0)
        return false;
    const size_t chars = bytes / sizeof(wchar_t);
    if (chars > 0 && value[chars - 1] != L'\0')
        return false;
    ::wcscpy_s(out, value);
    return true;
}

} // namespace fw
