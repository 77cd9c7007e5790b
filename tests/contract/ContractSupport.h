// Helpers for comparing the program's own constants with text copied from
// the contracts it shares with outside programs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace contract {

// One value of a contract: the program's constant and the contract's text.
struct TextRow {
    const char* what;
    std::wstring program;
    const wchar_t* contract;
};
struct NumberRow {
    const char* what;
    unsigned long long program;
    unsigned long long contract;
};
// Each row's program value must equal the contract's, letter for letter.
void ExpectSame(const std::vector<TextRow>& rows);
void ExpectSame(const std::vector<NumberRow>& rows);
// For names handed to GetProcAddress.
std::wstring Wide(const char* text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as the registry writes identifiers.
std::wstring GuidText(const GUID& guid);

// The vtable slots a contract's method list gives, read from its own text:
// each `Name` outside parentheses takes the next slot, "(+n)" skips n
// slots, and the first slot is firstSlot (3 after IUnknown's).
struct Slot {
    std::string name;
    int index;
};
std::vector<Slot> SlotsFromContractText(const std::string& text, int firstSlot);

// Calls one method of an interface on an object whose every vtable slot
// records its own index, and returns the index the call went through.
// call receives the object as void* and makes the call through the
// program's own declaration of the interface.
int SlotCalled(void (*call)(void* object));

} // namespace contract
