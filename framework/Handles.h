// RAII owners for the raw Win32 handles the program keeps, one traits type
// per kind of handle. Each owner is movable and not copyable, so a handle is
// released exactly once.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace fw {

template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Type value) noexcept : m_value(value) {}
    ~UniqueResource() { reset(); }

    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    Type get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return Traits::IsValid(m_value); }

    Type release() noexcept
    {
        Type value = m_value;
        m_value = Traits::Invalid();
        return value;
    }

    void reset(Type value = Traits::Invalid()) noexcept
    {
        if (Traits::IsValid(m_value))
            Traits::Close(m_value);
        m_value = value;
    }

    // For APIs that hand a new handle out through a pointer.
    Type* put() noexcept
    {
        reset();
        return &m_value;
    }

private:
    Type m_value = Traits::Invalid();
};

// Kernel objects: null and INVALID_HANDLE_VALUE both mean "none" because
// CreateFileW and CreateEventW disagree on how they fail.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};

// A file search from FindFirstFileW, ended by FindClose.
struct FindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::FindClose(h); }
};

// Handles for which null means "none", released by one call.
template <typename T, auto Release>
struct NullIsNoneTraits {
    using Type = T;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { Release(h); }
};

using RegKeyTraits = NullIsNoneTraits<HKEY, &::RegCloseKey>;
using ModuleTraits = NullIsNoneTraits<HMODULE, &::FreeLibrary>;
using GdiObjectTraits = NullIsNoneTraits<HGDIOBJ, &::DeleteObject>;
using SidTraits = NullIsNoneTraits<PSID, &::FreeSid>;
using DevNotifyTraits = NullIsNoneTraits<HDEVNOTIFY, &::UnregisterDeviceNotification>;
using MenuTraits = NullIsNoneTraits<HMENU, &::DestroyMenu>;
using IconTraits = NullIsNoneTraits<HICON, &::DestroyIcon>;
// A device context this program created (CreateDCW, CreateCompatibleDC).
using DcTraits = NullIsNoneTraits<HDC, &::DeleteDC>;
// An event log source from RegisterEventSourceW.
using EventSourceTraits = NullIsNoneTraits<HANDLE, &::DeregisterEventSource>;
// A string from SysAllocString, or one a COM method handed out.
using BstrTraits = NullIsNoneTraits<BSTR, &::SysFreeString>;

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueRegKey = UniqueResource<RegKeyTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueGdiObject = UniqueResource<GdiObjectTraits>;
using UniqueSid = UniqueResource<SidTraits>;
using UniqueDevNotify = UniqueResource<DevNotifyTraits>;
using UniqueMenu = UniqueResource<MenuTraits>;
using UniqueIcon = UniqueResource<IconTraits>;
using UniqueDc = UniqueResource<DcTraits>;
using UniqueBstr = UniqueResource<BstrTraits>;
using UniqueFind = UniqueResource<FindHandleTraits>;
using UniqueEventSource = UniqueResource<EventSourceTraits>;

} // namespace fw
