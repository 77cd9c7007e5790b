/*
 * Face-away diagnostics go out through the host's trace line only while the switch is on. The
 * switch is read once during static initialisation and again whenever ReadFaceAwayTraceSwitch is
 * called. Each helper here ends in FaceAwayTraceV.
 */
#include "FaceAwayTrace.h"

#include "common/HostTrace.h"
#include "common/Settings.h"

#include <stdarg.h>

#include <string>

// Atomic because it can be set again while other threads are tracing.
std::atomic<bool> g_bFaceAwayDumpMsg{false};

namespace {

constexpr size_t kMessageChars = 520;
constexpr size_t kLineChars = 780;

// Read before any module exists.
const bool g_bFaceAwaySwitchRead = (ReadFaceAwayTraceSwitch(), true);

} // namespace

void ReadFaceAwayTraceSwitch() noexcept
{
    g_bFaceAwayDumpMsg = SettingsReader().Number(setting::FaceAwayDumpMsg) != 0;
}

void FaceAwayTrace(const wchar_t* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    FaceAwayTraceV(format, args);
    va_end(args);
}

void FaceAwayTraceV(const wchar_t* format, va_list args) noexcept
{
    // A null format is dropped as well as a switched-off channel.
    if (!g_bFaceAwayDumpMsg || !format)
        return;
    OutputTraceLineV(L"[LMRService][FaceAway] %s\n", kMessageChars, kLineChars, format, args);
}

CFaceAwayTraceScope::CFaceAwayTraceScope(const char* name) noexcept : m_name(name)
{
    FaceAwayTrace(L"%S Begin", m_name);
}

CFaceAwayTraceScope::~CFaceAwayTraceScope()
{
    FaceAwayTrace(L"%S End", m_name);
}

void FaceAwayTraceFailure(const wchar_t* text, HRESULT hr) noexcept
{
    // The cast keeps %X matched to an unsigned argument for codes with the high bit set.
    FaceAwayTrace(L"%s, Failed with return code: 0x%X", text, static_cast<unsigned>(hr));
}

bool FaceAwayFailed(HRESULT hr, const wchar_t* text) noexcept
{
    // Success traces nothing, so callers can write "if (FaceAwayFailed(hr, text)) return".
    if (SUCCEEDED(hr))
        return false;
    FaceAwayTraceFailure(text, hr);
    return true;
}
