// GDI+ through its flat entry points only: its start-up, and owners for the
// objects the countdown window creates. The C++ wrapper classes are avoided
// on purpose: under Wine the generic sans-serif family does not exist and the
// wrapper's FontFamily::GenericSansSerif() crashes on use.
#pragma once

#include <windows.h>
#include <objidl.h>

// The SDK's GDI+ headers use min and max, which NOMINMAX takes away.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

#include <memory>

namespace gdip {

using namespace Gdiplus::DllExports;
using Gdiplus::ARGB;
using Gdiplus::GpStatus;
using Gdiplus::RectF;

template <typename T, GpStatus(WINGDIPAPI* Delete)(T*)>
struct Deleter {
    void operator()(T* p) const noexcept { Delete(p); }
};

inline GpStatus WINGDIPAPI DisposeBitmap(Gdiplus::GpBitmap* p)
{
    return GdipDisposeImage(p);
}
inline GpStatus WINGDIPAPI DeleteSolidFill(Gdiplus::GpSolidFill* p)
{
    return GdipDeleteBrush(p);
}

using BitmapPtr = std::unique_ptr<Gdiplus::GpBitmap, Deleter<Gdiplus::GpBitmap, &DisposeBitmap>>;
using GraphicsPtr = std::unique_ptr<Gdiplus::GpGraphics, Deleter<Gdiplus::GpGraphics, &GdipDeleteGraphics>>;
using FontFamilyPtr =
    std::unique_ptr<Gdiplus::GpFontFamily, Deleter<Gdiplus::GpFontFamily, &GdipDeleteFontFamily>>;
using FontPtr = std::unique_ptr<Gdiplus::GpFont, Deleter<Gdiplus::GpFont, &GdipDeleteFont>>;
using SolidBrushPtr = std::unique_ptr<Gdiplus::GpSolidFill, Deleter<Gdiplus::GpSolidFill, &DeleteSolidFill>>;
using PenPtr = std::unique_ptr<Gdiplus::GpPen, Deleter<Gdiplus::GpPen, &GdipDeletePen>>;
using StringFormatPtr =
    std::unique_ptr<Gdiplus::GpStringFormat, Deleter<Gdiplus::GpStringFormat, &GdipDeleteStringFormat>>;

// GDI+ started with its defaults, until Shutdown or the end of the object.
class GdiplusSession {
public:
    GdiplusSession() noexcept = default;
    ~GdiplusSession() { Shutdown(); }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    // true when GDI+ runs (started now or before).
    bool Start() noexcept
    {
        if (m_token)
            return true;
        const Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok)
            m_token = 0;
        return m_token != 0;
    }

    void Shutdown() noexcept
    {
        if (m_token) {
            Gdiplus::GdiplusShutdown(m_token);
            m_token = 0;
        }
    }

    bool Started() const noexcept { return m_token != 0; }

private:
    ULONG_PTR m_token = 0;
};

} // namespace gdip
