/*
 * Replaces the first 12 bytes of user32's ChangeWindowMessageFilter and
 * ChangeWindowMessageFilterEx in this process with an absolute jump to recorders that log each
 * call and return TRUE. The patches and the call list are globals, so every instance shares them.
 * The constructor clears the list and installs both patches; the destructor writes the saved bytes
 * back, in reverse order of installing.
 */
#include "MessageFilterRecorder.h"

#include <cstring>
#include <mutex>

namespace testsupport {

namespace {

// mov rax, <address>; jmp rax
constexpr size_t kJumpBytes = 12;

struct Patch {
    // Null means nothing is installed.
    BYTE* target = nullptr;
    BYTE saved[kJumpBytes] = {};
};

std::mutex g_mutex;
std::vector<MessageFilterRecorder::Call> g_calls;
Patch g_processWide;
Patch g_perWindow;

BOOL WINAPI RecordProcessWide(UINT message, DWORD action)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Process-wide calls are recorded with a null window.
    g_calls.push_back({nullptr, message, action});
    return TRUE;
}

BOOL WINAPI RecordPerWindow(HWND window, UINT message, DWORD action, void*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({window, message, action});
    return TRUE;
}

// Makes the bytes writable, copies, restores the old protection, then flushes so the new code is
// executed.
bool Write(BYTE* target, const BYTE* bytes)
{
    DWORD old = 0;
    if (!::VirtualProtect(target, kJumpBytes, PAGE_EXECUTE_READWRITE, &old))
        return false;
    std::memcpy(target, bytes, kJumpBytes);
    ::VirtualProtect(target, kJumpBytes, old, &old);
    ::FlushInstructionCache(::GetCurrentProcess(), target, kJumpBytes);
    return true;
}

bool Install(const char* name, void* hook, Patch& patch)
{
    patch.target = reinterpret_cast<BYTE*>(::GetProcAddress(::GetModuleHandleW(L"USER32"), name));
    if (!patch.target)
        return false;
    // Saved before overwriting so Remove can put them back.
    std::memcpy(patch.saved, patch.target, kJumpBytes);
    // 0x48 0xB8 at offsets 0 and 1, the 8-byte address at 2 to 9, then 0xFF 0xE0 at 10 and 11: 12
    // bytes.
    BYTE jump[kJumpBytes] = {0x48, 0xB8};
    const auto address = reinterpret_cast<ULONG_PTR>(hook);
    std::memcpy(jump + 2, &address, sizeof(address));
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    if (Write(patch.target, jump))
        return true;
    // A failed write leaves target null, so Remove does not restore bytes that were never changed.
    patch.target = nullptr;
    return false;
}

void Remove(Patch& patch)
{
    if (patch.target)
        Write(patch.target, patch.saved);
    patch.target = nullptr;
}

} // namespace

MessageFilterRecorder::MessageFilterRecorder()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
    }
    // The Ex patch is only tried when the first succeeds; a first patch left alone by a failed
    // second stays until the destructor.
    m_recording = Install("ChangeWindowMessageFilter", reinterpret_cast<void*>(&RecordProcessWide), g_processWide) &&
                  Install("ChangeWindowMessageFilterEx", reinterpret_cast<void*>(&RecordPerWindow), g_perWindow);
}

MessageFilterRecorder::~MessageFilterRecorder()
{
    // Removing a patch that was never installed does nothing.
    Remove(g_perWindow);
    Remove(g_processWide);
}

std::vector<MessageFilterRecorder::Call> MessageFilterRecorder::Calls() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

} // namespace testsupport
