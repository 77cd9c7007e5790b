// Rendering windows into memory and looking at the pixels: GDI+ for the
// test's own process, a 32-bit top-down DIB to draw into, and PNG files.
#pragma once

#include "framework/GdiPlus.h"

#include <windows.h>

#include <string>

namespace testsupport {

// GDI+ started for the scope (the service starts it itself at start-up).
class ScopedGdiplus : public gdip::GdiplusSession {
public:
    ScopedGdiplus() noexcept { Start(); }
};

// A memory device context with a 32-bit DIB of width x height selected.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return m_dc; }
    HBITMAP Bitmap() const { return m_bitmap; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // RGB of a pixel; CLR_INVALID outside the canvas.
    COLORREF Pixel(int x, int y) const;
    bool SameAs(const Canvas& other) const;

    // Saves the canvas as a PNG file (GDI+ must be running).
    bool SavePng(const std::wstring& path) const;

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    const DWORD* m_bits = nullptr;
};

// Saves a GDI+ image as a PNG file.
bool SaveImagePng(Gdiplus::GpImage* image, const std::wstring& path);

// Folder for files a test leaves behind for people to look at: "artifacts"
// in the build tree, beside the program folder. Created when missing.
std::wstring ArtifactFolder();

} // namespace testsupport
