/*
 * Registers a fake video input filter through the filter mapper and removes it again, each time
 * inside a COM scope of its own. The constructor first removes any earlier registration under the
 * same name, then registers under the video input category and writes DevicePath into the
 * moniker's property bag. m_registered and m_ready record how far it got. The destructor
 * unregisters only when registration succeeded.
 */
#include "FakeVideoDevice.h"

#include "framework/ComPtr.h"

#include <ocidl.h>
#include <oleauto.h>
#include <strmif.h>
#include <uuids.h>

namespace testsupport {

namespace {

// The filter the fake device claims to be; nothing ever creates it.
constexpr CLSID kFakeFilterClsid = {0x6c1a4e52, 0x0b7e, 0x4c1f, {0x9a, 0x31, 0x5e, 0x2d, 0x77, 0x40, 0x1b, 0x8c}};

// COM for the calling thread for as long as the helper needs it.
class ComScope {
public:
    // The result is kept so that CoUninitialize balances only a successful initialization; S_FALSE
    // also counts as success.
    ComScope() noexcept : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hr;
};

fw::ComPtr<IFilterMapper2> CreateMapper()
{
    // Empty when CoCreateInstance fails; callers check.
    fw::ComPtr<IFilterMapper2> mapper;
    ::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void());
    return mapper;
}

} // namespace

FakeVideoDevice::FakeVideoDevice(const std::wstring& friendlyName, const std::wstring& devicePath)
    : m_friendlyName(friendlyName)
{
    Remove(friendlyName);
    ComScope com;
    const fw::ComPtr<IFilterMapper2> mapper = CreateMapper();
    if (!mapper)
        return;
    REGFILTER2 filter = {};
    filter.dwVersion = 1;
    filter.dwMerit = MERIT_DO_NOT_USE;
    fw::ComPtr<IMoniker> moniker;
    // The friendly name doubles as the instance name, so one name is one device.
    if (FAILED(mapper->RegisterFilter(kFakeFilterClsid, friendlyName.c_str(), moniker.put(),
                                      &CLSID_VideoInputDeviceCategory, friendlyName.c_str(), &filter)) ||
        !moniker)
        return;
    // From here on the destructor removes the registration, even if the DevicePath step below
    // fails.
    m_registered = true;

    fw::ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void())))
        return;
    VARIANT path;
    ::VariantInit(&path);
    path.vt = VT_BSTR;
    path.bstrVal = ::SysAllocString(devicePath.c_str());
    // VariantClear then frees the BSTR allocated above.
    m_ready = SUCCEEDED(bag->Write(L"DevicePath", &path));
    ::VariantClear(&path);
}

FakeVideoDevice::~FakeVideoDevice()
{
    if (m_registered)
        Remove(m_friendlyName);
}

// Failures are ignored, so calling it for a name that is not registered is harmless.
void FakeVideoDevice::Remove(const std::wstring& friendlyName)
{
    ComScope com;
    if (const fw::ComPtr<IFilterMapper2> mapper = CreateMapper())
        mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, friendlyName.c_str(), kFakeFilterClsid);
}

} // namespace testsupport
