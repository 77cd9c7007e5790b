/*
 * Implements the contract helpers: labelled equality checks over rows, conversions that put
 * program values into the contract's text form, a reader that turns a contract's method list into
 * vtable slot numbers, and a fake object whose 32 vtable entries each record their own index, so a
 * call through any interface declaration reveals the slot it used.
 */
#include "ContractSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace contract {

void ExpectSame(const std::vector<TextRow>& rows)
{
    for (const TextRow& row : rows)
        EXPECT_EQ(row.program, row.contract) << row.what;
}

void ExpectSame(const std::vector<NumberRow>& rows)
{
    for (const NumberRow& row : rows)
        EXPECT_EQ(row.program, row.contract) << row.what;
}

std::wstring Wide(const char* text)
{
    // Widens each char to a wchar_t of the same value, which matches the contract text only for
    // ASCII names.
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring GuidText(const GUID& guid)
{
    wchar_t text[64] = {};
    ::StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
    return text;
}

std::vector<Slot> SlotsFromContractText(const std::string& text, int firstSlot)
{
    std::vector<Slot> slots;
    int next = firstSlot;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // "(+n)" counts only outside parentheses; inside them, brackets only change depth, so
        // backticked words in argument lists are not slots. Trace: "`A`(x `B`); (+2); `C`"
        // starting from 3 gives A=3, moves the next slot from 4 to 6, then C=6.
        if (depth == 0 && text.compare(i, 2, "(+") == 0) {
            size_t end = text.find(')', i);
            next += std::stoi(text.substr(i + 2, end - i - 2));
            i = end;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            --depth;
        } else if (text[i] == '`') {
            const size_t end = text.find('`', i + 1);
            if (depth == 0)
                slots.push_back({text.substr(i + 1, end - i - 1), next++});
            i = end;
        }
    }
    return slots;
}

namespace {

int g_slotCalled = -1;

// The x64 calling convention lets a callee ignore arguments it does not
// declare, so one stub shape serves every method.
template <int N>
HRESULT STDMETHODCALLTYPE RecordSlot(void*)
{
    g_slotCalled = N;
    return S_OK;
}

using Stub = HRESULT(STDMETHODCALLTYPE*)(void*);

template <int... N>
constexpr std::array<Stub, sizeof...(N)> MakeTable(std::integer_sequence<int, N...>)
{
    return {&RecordSlot<N>...};
}

// The stubs cover slots 0 to 31, so every interface tested must keep its methods within them.
const std::array<Stub, 32> g_table = MakeTable(std::make_integer_sequence<int, 32>());

struct RecordingObject {
    const Stub* vtable;
};

} // namespace

int SlotCalled(void (*call)(void* object))
{
    RecordingObject object{g_table.data()};
    // Reset first, so that a call which reaches no stub returns -1 rather than the previous
    // result.
    g_slotCalled = -1;
    call(&object);
    return g_slotCalled;
}

} // namespace contract
