// Tells one window when something under a few registry keys changes: each key
// is watched with RegNotifyChangeKeyValue (a key that does not exist yet
// through its nearest existing parent), re-armed after each change, on one
// thread of its own that only waits. Optionally Group Policy's own notice
// (RegisterGPNotification, where the system has it) wakes it too.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <atomic>
#include <vector>

struct WatchedKey {
    HKEY root;
    const wchar_t* subkey; // must outlive the watch
};

class CSettingsWatch {
public:
    // The bit TakeChanges reports for Group Policy's own notice.
    static constexpr DWORD kGroupPolicyBit = 0x80000000u;

    CSettingsWatch() = default;
    ~CSettingsWatch();
    CSettingsWatch(const CSettingsWatch&) = delete;
    CSettingsWatch& operator=(const CSettingsWatch&) = delete;

    // Starts watching keys (at most 30) for window, to which message is
    // posted once a change is seen; it is posted again only after
    // TakeChanges. Returns once the keys are watched; FALSE when the thread
    // could not start.
    BOOL Start(std::vector<WatchedKey> keys, HWND window, UINT message, bool groupPolicy = false);
    // Ends the thread and joins it; the window gets nothing afterwards.
    void Stop() noexcept;

    // The keys that changed since the last call, bit i for keys[i]; from the
    // window's thread when the message arrives.
    DWORD TakeChanges() noexcept { return m_changes.exchange(0); }

private:
    static DWORD WINAPI ThreadProc(LPVOID param);
    void Run() noexcept;
    void Changed(DWORD bit) noexcept;

    std::vector<WatchedKey> m_keys;
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::atomic<DWORD> m_changes{0};
    fw::UniqueHandle m_stop;
    fw::UniqueHandle m_armed; // set once every key is watched
    fw::UniqueHandle m_gpMachine; // Group Policy's events, null where not registered
    fw::UniqueHandle m_gpUser;
    fw::UniqueModule m_userenv;
    fw::UniqueHandle m_thread;
};
