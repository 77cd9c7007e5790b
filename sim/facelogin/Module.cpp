// DLL entry points of the face-login simulator: class object, unloading and
// self-registration. Registration writes the per-user class key that Windows
// reads and the machine-wide one, because Wine reads only that.
#include "FaceLoginSim.h"
#include "SimModule.h"

#include "framework/CriticalSection.h"
#include "framework/Handles.h"

#include <olectl.h>

#include <new>
#include <string>

namespace {

// Set by DllMain on process attach; used to register the window classes and to find the DLL's own
// path.
HINSTANCE g_hModule = nullptr;
// References on the static class factory plus LockServer locks; only DllCanUnloadNow reads it.
LONG g_cLocks = 0;
// Guards g_cObjects so that registering and removing the window classes cannot interleave.
fw::CriticalSection g_csObjects;
LONG g_cObjects = 0;

// The class's key below HKCU or HKLM.
std::wstring ClassKey()
{
    return std::wstring(L"Software\\Classes\\CLSID\\") + facelogin::kClassIdText;
}

class CClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (::IsEqualIID(riid, IID_IUnknown) || ::IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static: its count only keeps the DLL loaded.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&g_cLocks)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(::InterlockedDecrement(&g_cLocks)); }

    // A new simulator starts with one reference; QueryInterface takes its own on success and
    // Release then drops the first, so the caller holds the only reference, and on an unknown
    // interface the object is destroyed before returning.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        CFaceLoginSim* const sim = new (std::nothrow) CFaceLoginSim();
        if (!sim)
            return E_OUTOFMEMORY;
        const HRESULT hr = sim->QueryInterface(riid, ppv);
        sim->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            ::InterlockedIncrement(&g_cLocks);
        else
            ::InterlockedDecrement(&g_cLocks);
        return S_OK;
    }
};

CClassFactory g_factory;

LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The byte count includes the terminating null: "Apartment" has 9 characters, so 10 wide
    // characters, 20 bytes.
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Each step runs only while the previous one succeeded, so the first failing status becomes the
// result and ERROR_SUCCESS becomes S_OK; a null value name writes the key's default value.
HRESULT RegisterUnder(HKEY root, const std::wstring& modulePath)
{
    fw::UniqueRegKey classKey;
    fw::UniqueRegKey serverKey;
    LSTATUS status =
        ::RegCreateKeyExW(root, ClassKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, classKey.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = SetString(classKey.get(), nullptr, L"Lumora face-login simulator");
    if (status == ERROR_SUCCESS)
        status = ::RegCreateKeyExW(classKey.get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                   serverKey.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = SetString(serverKey.get(), nullptr, modulePath);
    if (status == ERROR_SUCCESS)
        status = SetString(serverKey.get(), L"ThreadingModel", L"Apartment");
    return HRESULT_FROM_WIN32(status);
}

} // namespace

HINSTANCE SimModuleHandle()
{
    return g_hModule;
}

// Only the change from zero to one live object registers the window classes.
void SimObjectCreated()
{
    fw::CsLock lock(g_csObjects);
    if (g_cObjects++ == 0)
        CFaceLoginSim::RegisterClasses(g_hModule);
}

void SimObjectDestroyed()
{
    fw::CsLock lock(g_csObjects);
    // Classes of a DLL outlive its unloading unless it removes them itself.
    if (--g_cObjects == 0)
        CFaceLoginSim::UnregisterClasses(g_hModule);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // DisableThreadLibraryCalls spares the DLL per-thread attach and detach notifications, which
    // it does not handle.
    if (reason == DLL_PROCESS_ATTACH) {
        g_hModule = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!::IsEqualCLSID(rclsid, facelogin::CLSID_WebcamFaceLogin))
        return CLASS_E_CLASSNOTAVAILABLE;
    // The factory's QueryInterface returns the pointer without counting it, so the reference
    // handed to the caller is added here.
    const HRESULT hr = g_factory.QueryInterface(riid, ppv);
    if (SUCCEEDED(hr))
        g_factory.AddRef();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    fw::CsLock lock(g_csObjects);
    // The DLL may unload only when no simulator lives and nothing holds the factory or a server
    // lock.
    return g_cObjects == 0 && g_cLocks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(g_hModule, path, MAX_PATH);
    // A length of MAX_PATH or more means the path was cut off, so nothing is registered.
    if (length == 0 || length >= MAX_PATH)
        return SELFREG_E_CLASS;
    // A failed per-user key returns before the machine-wide one is tried.
    const HRESULT hr = RegisterUnder(HKEY_CURRENT_USER, path);
    if (FAILED(hr))
        return hr;
    // Windows itself needs only the per-user key; a non-elevated user may not write this one.
    RegisterUnder(HKEY_LOCAL_MACHINE, path);
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    const std::wstring classKey = ClassKey();
    // Both hives are tried and the result is always S_OK, so absent keys or an unwritable machine
    // hive do not fail unregistration.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const LSTATUS status = ::RegDeleteTreeW(root, classKey.c_str());
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
            ::RegDeleteKeyW(root, classKey.c_str());
    }
    return S_OK;
}
