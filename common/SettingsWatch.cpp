#include "SettingsWatch.h"

#include "common/HostTrace.h"
#include "common/ProgramFolder.h"
#include "framework/Registry.h"

#include <string>
#include <utility>

namespace {

// userenv.dll; under Wine both exist but the events are never signalled.
using RegisterGPNotificationFn = BOOL(WINAPI*)(HANDLE, BOOL);
using UnregisterGPNotificationFn = BOOL(WINAPI*)(HANDLE);

template <typename Fn>
Fn Export(HMODULE module, const char* name) noexcept
{
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

constexpr DWORD kKeyFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

// One registration: an open key and the event its change sets.
struct Notify {
    fw::UniqueRegKey key;
    fw::UniqueHandle event; // auto-reset
};

// One key as it is watched now: the key itself with what lies below it, and
// its parent for the key going or coming back (a handle to a deleted key
// hears nothing of a new one); while it is missing, its nearest existing
// parent for a subkey appearing.
struct Armed {
    Notify key;
    Notify parent;
};

// The nearest part of subkey under root that exists, opened for notification.
fw::UniqueRegKey OpenNearest(HKEY root, const std::wstring& subkey, std::wstring& opened)
{
    opened = subkey;
    for (;;) {
        fw::UniqueRegKey key = fw::OpenRegKey(root, opened.c_str(), KEY_NOTIFY);
        if (key || opened.empty())
            return key;
        const size_t slash = opened.rfind(L'\\');
        opened.erase(slash == std::wstring::npos ? 0 : slash);
    }
}

// Registers key with a new event. Always a new one: closing the key that
// was watched before may still set the old event.
Notify Register(fw::UniqueRegKey key, BOOL subtree, DWORD filter, const std::wstring& path)
{
    Notify notify;
    if (!key)
        return notify;
    notify.event.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!notify.event)
        return notify;
    const LSTATUS status = ::RegNotifyChangeKeyValue(key.get(), subtree, filter, notify.event.get(), TRUE);
    if (status != ERROR_SUCCESS) {
        HostTrace(L"%S, %s: RegNotifyChangeKeyValue failed with %ld\n", "CSettingsWatch", path.c_str(),
                  static_cast<long>(status));
        notify.event.reset();
        return notify;
    }
    notify.key = std::move(key);
    return notify;
}

std::wstring ParentOf(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return path.substr(0, slash == std::wstring::npos ? 0 : slash);
}

// Watches subkey afresh, as the registry is now.
Armed Arm(HKEY root, const std::wstring& subkey)
{
    Armed armed;
    std::wstring nearest;
    fw::UniqueRegKey key = OpenNearest(root, subkey, nearest);
    if (nearest == subkey) {
        armed.key = Register(std::move(key), TRUE, kKeyFilter, nearest);
        const std::wstring parent = ParentOf(subkey);
        armed.parent =
            Register(fw::OpenRegKey(root, parent.c_str(), KEY_NOTIFY), FALSE, REG_NOTIFY_CHANGE_NAME, parent);
        return armed;
    }
    // Only subkeys coming and going, so that other programs' writes beside
    // the missing key wake nobody.
    armed.parent = Register(std::move(key), FALSE, REG_NOTIFY_CHANGE_NAME, nearest);
    // A subkey made between the look and the arming was not seen: look once more.
    std::wstring now;
    OpenNearest(root, subkey, now);
    if (now != nearest && armed.parent.event)
        ::SetEvent(armed.parent.event.get());
    return armed;
}

} // namespace

CSettingsWatch::~CSettingsWatch()
{
    Stop();
}

BOOL CSettingsWatch::Start(std::vector<WatchedKey> keys, HWND window, UINT message, bool groupPolicy)
{
    Stop();
    if (keys.size() > 30)
        return FALSE;
    m_keys = std::move(keys);
    m_window = window;
    m_message = message;
    m_changes = 0;
    m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_stop)
        return FALSE;

    if (groupPolicy) {
        // Windows signals these after it applied policy; Wine has a stub that never does.
        m_userenv = LoadSystemLibrary(L"userenv.dll");
        const auto registerGP = Export<RegisterGPNotificationFn>(m_userenv.get(), "RegisterGPNotification");
        if (registerGP) {
            m_gpMachine.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
            m_gpUser.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
            if (m_gpMachine && !registerGP(m_gpMachine.get(), TRUE))
                m_gpMachine.reset();
            if (m_gpUser && !registerGP(m_gpUser.get(), FALSE))
                m_gpUser.reset();
        }
    }

    m_armed.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (m_armed)
        m_thread.reset(::CreateThread(nullptr, 0, &ThreadProc, this, 0, nullptr));
    if (!m_thread) {
        Stop();
        return FALSE;
    }
    // A change after Start returns is seen: the keys are armed by then.
    const HANDLE waits[] = {m_armed.get(), m_thread.get()};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    return TRUE;
}

void CSettingsWatch::Stop() noexcept
{
    if (m_thread) {
        ::SetEvent(m_stop.get());
        ::WaitForSingleObject(m_thread.get(), INFINITE);
        m_thread.reset();
    }
    const auto unregisterGP = Export<UnregisterGPNotificationFn>(m_userenv.get(), "UnregisterGPNotification");
    for (fw::UniqueHandle* gp : {&m_gpMachine, &m_gpUser}) {
        if (*gp && unregisterGP)
            unregisterGP(gp->get());
        gp->reset();
    }
    m_userenv.reset();
    m_armed.reset();
    m_stop.reset();
    m_window = nullptr;
}

DWORD WINAPI CSettingsWatch::ThreadProc(LPVOID param)
{
    static_cast<CSettingsWatch*>(param)->Run();
    return 0;
}

void CSettingsWatch::Changed(DWORD bit) noexcept
{
    // One message until the window has taken what changed: a burst of writes is one notice.
    if (m_changes.fetch_or(bit) == 0)
        ::PostMessageW(m_window, m_message, 0, 0);
}

void CSettingsWatch::Run() noexcept
{
    try {
        std::vector<Armed> armed;
        for (const WatchedKey& key : m_keys)
            armed.push_back(Arm(key.root, key.subkey));
        ::SetEvent(m_armed.get());

        for (;;) {
            // What each handle waited on stands for: a key's bit, or Group Policy's.
            std::vector<HANDLE> waits = {m_stop.get()};
            std::vector<DWORD> bits = {0};
            for (size_t i = 0; i < armed.size(); ++i) {
                for (const Notify* notify : {&armed[i].key, &armed[i].parent}) {
                    if (notify->event) {
                        waits.push_back(notify->event.get());
                        bits.push_back(1u << i);
                    }
                }
            }
            for (const fw::UniqueHandle* gp : {&m_gpMachine, &m_gpUser}) {
                if (*gp) {
                    waits.push_back(gp->get());
                    bits.push_back(kGroupPolicyBit);
                }
            }
            const DWORD result =
                ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
            if (result <= WAIT_OBJECT_0 || result >= WAIT_OBJECT_0 + waits.size())
                break;
            const DWORD bit = bits[result - WAIT_OBJECT_0];
            for (size_t i = 0; i < armed.size(); ++i) {
                if (bit == 1u << i)
                    armed[i] = Arm(m_keys[i].root, m_keys[i].subkey);
            }
            Changed(bit);
        }
    } catch (...) {
        // Out of memory at most: without the watch, changes apply at the next start.
        HostTrace(L"%S ended by an exception\n", "CSettingsWatch::Run");
    }
}
