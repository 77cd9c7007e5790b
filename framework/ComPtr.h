// Owner of one COM interface pointer: AddRef on copy-in, Release when done.
// Not copyable, so an interface is never released twice by accident.
#pragma once

#include <unknwn.h>

namespace fw {

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ~ComPtr() { reset(); }

    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other)
            attach(other.detach());
        return *this;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Takes over a reference the caller already owns.
    void attach(T* p) noexcept
    {
        reset();
        m_p = p;
    }

    T* detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    void reset() noexcept
    {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

    // For APIs that return a new reference through T**.
    T** put() noexcept
    {
        reset();
        return &m_p;
    }

    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    template <typename U>
    HRESULT As(ComPtr<U>& out, REFIID iid) const noexcept
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, out.put_void());
    }

private:
    T* m_p = nullptr;
};

} // namespace fw
