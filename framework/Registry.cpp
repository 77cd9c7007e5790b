/*
 * Opens registry keys into an owning handle and reads values of up to four bytes.
 */
#include "Registry.h"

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
    // Starting from the caller's preset means that a failed or oversized read, which returns
    // ERROR_MORE_DATA, leaves value untouched.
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

} // namespace fw
