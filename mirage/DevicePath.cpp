/*
 * Looks a video input device up by friendly name: it walks the system device enumerator's video
 * input category, reads each moniker's property bag, and copies the DevicePath of the first device
 * whose name matches. VariantOwner owns each variant, so every exit clears it.
 */
#include "DevicePath.h"

#include "framework/ComPtr.h"

#include <ocidl.h>
#include <oleauto.h>
#include <strmif.h>
#include <uuids.h>

#include <cwchar>

namespace {

// A string property of the bag into an empty variant; a value of another type
// counts as a failed read.
HRESULT ReadString(IPropertyBag* bag, const wchar_t* name, VARIANT& value) noexcept
{
    const HRESULT hr = bag->Read(name, &value, nullptr);
    if (FAILED(hr))
        return hr;
    if (value.vt != VT_BSTR || !value.bstrVal) {
        ::VariantClear(&value);
        return E_FAIL;
    }
    return S_OK;
}

class VariantOwner {
public:
    VARIANT value;
    VariantOwner() noexcept { ::VariantInit(&value); }
    ~VariantOwner() { ::VariantClear(&value); }
    VariantOwner(const VariantOwner&) = delete;
    VariantOwner& operator=(const VariantOwner&) = delete;
};

} // namespace

HRESULT GetDevicePath(const wchar_t* friendlyName, wchar_t* buffer, DWORD* length) noexcept
{
    if (!buffer || !length || *length == 0 || !friendlyName)
        return E_INVALIDARG;
    // Every failure after this point leaves an empty string in the buffer.
    buffer[0] = L'\0';

    fw::ComPtr<ICreateDevEnum> devices;
    HRESULT hr = ::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                    devices.put_void());
    if (FAILED(hr))
        return hr;

    fw::ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK || !monikers)
        return E_FAIL; // S_FALSE: the category is empty

    for (;;) {
        fw::ComPtr<IMoniker> moniker;
        // Running out of monikers means no device had that name.
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK)
            return E_FAIL;
        fw::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void())))
            continue;

        VariantOwner name;
        // The name match ignores case; the first match decides, so a later device with the same
        // name is never read.
        if (FAILED(ReadString(bag.get(), L"FriendlyName", name.value)) || _wcsicmp(name.value.bstrVal, friendlyName) != 0)
            continue;

        VariantOwner path;
        hr = ReadString(bag.get(), L"DevicePath", path.value);
        if (FAILED(hr))
            return hr;
        // needed counts the terminator: a 40-character path needs 41, so a length of 40 gets 41
        // back with S_FALSE.
        const size_t needed = std::wcslen(path.value.bstrVal) + 1;
        if (*length < needed) {
            *length = static_cast<DWORD>(needed);
            return S_FALSE;
        }
        std::wmemcpy(buffer, path.value.bstrVal, needed);
        return S_OK;
    }
}
