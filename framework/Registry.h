// Small registry helpers over UniqueRegKey.
#pragma once

#include "Handles.h"

namespace fw {

// Opens root\path; an empty owner when the key cannot be opened.
UniqueRegKey OpenRegKey(HKEY root, LPCWSTR path, REGSAM access = KEY_READ) noexcept;

// Reads a value of at most 4 bytes into value, which keeps its preset when the
// read fails. type receives the stored type. Returns the RegQueryValueExW status.
LSTATUS QueryRegDword(HKEY key, LPCWSTR name, DWORD& value, DWORD* type = nullptr) noexcept;

} // namespace fw
