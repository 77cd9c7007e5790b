#include "Resources.h"

#include <atomic>

namespace fw {

namespace {

std::atomic<HINSTANCE> g_hResource{nullptr};

bool LoadFrom(HINSTANCE module, UINT id, std::wstring& text)
{
    // With a zero length LoadStringW hands out a pointer into the resource itself.
    const wchar_t* resource = nullptr;
    const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (length <= 0 || !resource)
        return false;
    text.assign(resource, static_cast<size_t>(length));
    return true;
}

} // namespace

HINSTANCE GetResourceHandle() noexcept
{
    const HINSTANCE current = g_hResource.load();
    return current ? current : ::GetModuleHandleW(nullptr);
}

HINSTANCE SetResourceHandle(HINSTANCE hInstance) noexcept
{
    return g_hResource.exchange(hInstance);
}

std::wstring LoadResString(UINT id)
{
    std::wstring text;
    const HINSTANCE own = ::GetModuleHandleW(nullptr);
    const HINSTANCE current = GetResourceHandle();
    if (current != own && LoadFrom(current, id, text))
        return text;
    LoadFrom(own, id, text);
    return text;
}

} // namespace fw
