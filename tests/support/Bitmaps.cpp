/*
 * Wraps a 32-bit top-down DIB section, selected into a memory DC, so that tests can draw into it,
 * read single pixels, compare two canvases byte for byte and write PNG files through GDI+. The
 * constructor keeps the object that was selected before, and the destructor puts it back before it
 * deletes the DC and the bitmap. Pixel and SameAs read the DIB memory directly, so each calls
 * GdiFlush first to finish pending GDI drawing.
 */
#include "Bitmaps.h"

#include "Process.h"
#include "framework/GdiPlus.h"

#include <cstring>

namespace testsupport {

Canvas::Canvas(int width, int height) : m_width(width), m_height(height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height puts row 0 at the top, so the index y * width + x in Pixel matches window
    // coordinates.
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<const DWORD*>(bits);
    m_dc = ::CreateCompatibleDC(nullptr);
    if (m_dc && m_bitmap)
        m_previous = ::SelectObject(m_dc, m_bitmap);
}

Canvas::~Canvas()
{
    if (m_previous)
        ::SelectObject(m_dc, m_previous);
    if (m_dc)
        ::DeleteDC(m_dc);
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
}

COLORREF Canvas::Pixel(int x, int y) const
{
    if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return CLR_INVALID;
    ::GdiFlush();
    // Each DWORD holds blue in the low byte, then green, then red: 0x00112233 gives RGB(0x11,
    // 0x22, 0x33).
    const DWORD bgrx = m_bits[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
    return RGB((bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF);
}

bool Canvas::SameAs(const Canvas& other) const
{
    if (!m_bits || !other.m_bits || m_width != other.m_width || m_height != other.m_height)
        return false;
    ::GdiFlush();
    // A 32-bit row is always a multiple of four bytes and has no padding, so width * height * 4
    // covers the whole image.
    return std::memcmp(m_bits, other.m_bits, static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4) == 0;
}

bool Canvas::SavePng(const std::wstring& path) const
{
    Gdiplus::GpBitmap* image = nullptr;
    if (gdip::GdipCreateBitmapFromHBITMAP(m_bitmap, nullptr, &image) != Gdiplus::Ok)
        return false;
    const gdip::BitmapPtr owned(image);
    return SaveImagePng(image, path);
}

bool SaveImagePng(Gdiplus::GpImage* image, const std::wstring& path)
{
    // {557CF406-1A04-11D3-9A73-0000F81EF32E}: the built-in PNG encoder.
    static const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    return gdip::GdipSaveImageToFile(image, path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

std::wstring ArtifactFolder()
{
    std::wstring folder = BuiltProgram(L"..\\artifacts");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

} // namespace testsupport
