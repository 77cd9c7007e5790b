/*
 * Keeps the process-wide resource handle in an atomic, counts its changes, and loads strings,
 * menus and icons from it, falling back to the program's own module. Every lookup holds a slim
 * reader/writer lock shared. RestoreResourceHandleAndFree holds it exclusive to swap the handle
 * back and free the language library, so no lookup is still reading from a library while it is
 * being unloaded. A null stored handle stands for the program's own module.
 */
#include "Resources.h"

#include <atomic>

namespace fw {

namespace {

std::atomic<HINSTANCE> g_hResource{nullptr};
// Incremented on every set or restore; it is unsigned, so after its maximum it wraps to 0 instead
// of overflowing.
std::atomic<unsigned> g_generation{0};
// Shared by lookups, exclusive while a library is being freed.
SRWLOCK g_resourceLock = SRWLOCK_INIT;

class SharedResourceLock {
public:
    SharedResourceLock() noexcept { ::AcquireSRWLockShared(&g_resourceLock); }
    ~SharedResourceLock() { ::ReleaseSRWLockShared(&g_resourceLock); }
    SharedResourceLock(const SharedResourceLock&) = delete;
    SharedResourceLock& operator=(const SharedResourceLock&) = delete;
};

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

// The module that holds the resource: the current handle first, then the
// program's own; null when neither does. Call under the shared lock.
HINSTANCE FindResourceHandle(UINT id, LPCWSTR type) noexcept
{
    const HINSTANCE own = ::GetModuleHandleW(nullptr);
    const HINSTANCE current = GetResourceHandle();
    // Skipping current when it equals own avoids searching the same module twice.
    if (current != own && ::FindResourceW(current, MAKEINTRESOURCEW(id), type))
        return current;
    return ::FindResourceW(own, MAKEINTRESOURCEW(id), type) ? own : nullptr;
}

} // namespace

HINSTANCE GetResourceHandle() noexcept
{
    const HINSTANCE current = g_hResource.load();
    return current ? current : ::GetModuleHandleW(nullptr);
}

HINSTANCE SetResourceHandle(HINSTANCE hInstance) noexcept
{
    const HINSTANCE previous = g_hResource.exchange(hInstance);
    ++g_generation;
    return previous;
}

unsigned ResourceGeneration() noexcept
{
    return g_generation.load();
}

void RestoreResourceHandleAndFree(HINSTANCE previous, UniqueModule& library) noexcept
{
    ::AcquireSRWLockExclusive(&g_resourceLock);
    // Handle and generation change before the library is freed, all under the exclusive lock, so a
    // lookup that starts afterwards already sees previous.
    g_hResource.store(previous);
    ++g_generation;
    library.reset();
    ::ReleaseSRWLockExclusive(&g_resourceLock);
}

std::wstring LoadResString(UINT id)
{
    std::wstring text;
    const SharedResourceLock lock;
    const HINSTANCE own = ::GetModuleHandleW(nullptr);
    const HINSTANCE current = GetResourceHandle();
    // When current is the program's own module, or lacks the string, the fallback below loads from
    // own, and text stays empty if that fails too.
    if (current != own && LoadFrom(current, id, text))
        return text;
    LoadFrom(own, id, text);
    return text;
}

HMENU LoadResMenu(UINT id) noexcept
{
    const SharedResourceLock lock;
    const HINSTANCE module = FindResourceHandle(id, RT_MENU);
    return module ? ::LoadMenuW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

HICON LoadResIcon(UINT id, int cx, int cy) noexcept
{
    const SharedResourceLock lock;
    const HINSTANCE module = FindResourceHandle(id, RT_GROUP_ICON);
    if (!module)
        return nullptr;
    // With both sizes 0, LoadImageW picks the system's default icon metrics; otherwise the given
    // pixel size is loaded.
    const UINT flags = (cx == 0 && cy == 0) ? LR_DEFAULTSIZE : 0;
    return static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, flags));
}

} // namespace fw
