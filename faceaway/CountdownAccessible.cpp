/*
 * Answers a window's request for its client-area accessible object with a wrapper around the
 * standard object from oleacc.dll, whose own name comes from a shared CountdownAccessibleName.
 * AnswerCountdownGetObject checks the requested id, takes the library from Library, builds the
 * standard object, wraps it in CNamedClient and hands it to LresultFromObject. CNamedClient
 * overrides only get_accName for itself and QueryInterface; every other call passes straight to
 * the standard object. Its lifetime is plain reference counting, and it keeps both the inner
 * object and the name alive.
 */
#include "CountdownAccessible.h"

#include "common/ProgramFolder.h"
#include "framework/ComPtr.h"
#include "framework/Handles.h"

#include <oleacc.h>

#include <atomic>
#include <utility>

namespace {

// {618736E0-3C3D-11CF-810C-00AA00389B71}
constexpr IID kIIDAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

// The module is kept beside the two exports so that the pointers stay valid; either pointer is
// null when the library or that export is missing, and callers check both.
struct OleAcc {
    fw::UniqueModule module;
    CreateStdAccessibleObjectFn createStd = nullptr;
    LresultFromObjectFn lresultFromObject = nullptr;
};

// Loaded once and kept for the process: objects handed out live as long as
// their clients hold them.
const OleAcc& Library()
{
    // A function-local static is built once, even when several threads call at the same time; a
    // failed load is never retried, so the null pointers stay for the rest of the process.
    static const OleAcc library = [] {
        OleAcc loaded;
        loaded.module = LoadSystemLibrary(L"oleacc.dll");
        if (const HMODULE module = loaded.module.get()) {
            loaded.createStd = reinterpret_cast<CreateStdAccessibleObjectFn>(
                reinterpret_cast<void*>(::GetProcAddress(module, "CreateStdAccessibleObject")));
            loaded.lresultFromObject = reinterpret_cast<LresultFromObjectFn>(
                reinterpret_cast<void*>(::GetProcAddress(module, "LresultFromObject")));
        }
        return loaded;
    }();
    return library;
}

// Only a VT_I4 holding CHILDID_SELF counts as the object itself; any other child id or variant
// type goes to the standard object.
bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The standard object with the name replaced; everything else is the standard
// object's answer.
class CNamedClient final : public IAccessible {
public:
    // Takes over the reference held in inner and shares the name with the caller, so the text
    // stays alive for as long as any client holds this object.
    CNamedClient(fw::ComPtr<IAccessible> inner, std::shared_ptr<const CountdownAccessibleName> name)
        : m_inner(std::move(inner)), m_name(std::move(name))
    {
    }
    CNamedClient(const CNamedClient&) = delete;
    CNamedClient& operator=(const CNamedClient&) = delete;

    // A null ppv gives E_POINTER; for an unknown interface *ppv is cleared before E_NOINTERFACE,
    // as COM requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID_IDispatch) || ::IsEqualIID(riid, kIIDAccessible)) {
            *ppv = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The children and the window come from the standard object; nothing
        // else does, so that no marshaller of its own can hand out the object
        // without this name.
        if (::IsEqualIID(riid, IID_IEnumVARIANT) || ::IsEqualIID(riid, IID_IOleWindow))
            return m_inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Atomic, because clients may call from any thread; returns the count after the increment.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Decrements first and deletes at zero, which releases the inner object and this object's
        // share of the name; the returned count is read before the delete, so 0 means the object
        // is gone.
        const ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

    // Only the object's own name is replaced; the names of its children come from the standard
    // object.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        if (!IsSelf(child))
            return m_inner->get_accName(child, name);
        *name = ::SysAllocString(m_name->text.c_str());
        // SysAllocString copies the text into a new BSTR that the caller frees; a null result can
        // only mean the allocation failed.
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // The rest as the standard object answers.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_inner->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return m_inner->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return m_inner->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override
    {
        return m_inner->Invoke(id, riid, lcid, flags, params, result, exception, argError);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return m_inner->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return m_inner->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override
    {
        return m_inner->get_accChild(child, dispatch);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return m_inner->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return m_inner->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return m_inner->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return m_inner->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return m_inner->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return m_inner->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return m_inner->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return m_inner->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return m_inner->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return m_inner->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return m_inner->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return m_inner->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return m_inner->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return m_inner->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return m_inner->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return m_inner->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return m_inner->put_accValue(child, value);
    }

private:
    // Private, so the object can only be deleted through Release and must live on the heap.
    ~CNamedClient() = default;

    const fw::ComPtr<IAccessible> m_inner;
    const std::shared_ptr<const CountdownAccessibleName> m_name;
    // Starts at 1: the creator owns the first reference, which AnswerCountdownGetObject attaches
    // instead of adding another.
    std::atomic<ULONG> m_refs{1};
};

} // namespace

// Returns 0 for any other object id, a null name, a missing library or a standard object that
// could not be made, leaving the request to the default answer.
LRESULT AnswerCountdownGetObject(HWND window, WPARAM wParam, LPARAM lParam,
                                 const std::shared_ptr<const CountdownAccessibleName>& name)
{
    // The object id arrives as 32 bits whatever the sender's width.
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT || !name)
        return 0;
    const OleAcc& library = Library();
    if (!library.createStd || !library.lresultFromObject)
        return 0;
    fw::ComPtr<IAccessible> standard;
    // A failed HRESULT and a success with a null pointer both end in 0.
    if (FAILED(library.createStd(window, OBJID_CLIENT, kIIDAccessible, standard.put_void())) || !standard)
        return 0;
    fw::ComPtr<IAccessible> named;
    // attach takes the initial count of 1 without an AddRef, so named owns exactly that reference
    // and releases it when the function returns.
    named.attach(new CNamedClient(std::move(standard), name)); // created with its one reference
    // LresultFromObject gives the requester its own reference; when named is released on return,
    // for example taking the count from 2 to 1, the wrapper then lives only on the requester's
    // side.
    return library.lresultFromObject(kIIDAccessible, wParam, named.get());
}
