// The face-away module's own diagnostic channel: one line per call to the
// debugger output, "[LMRService][FaceAway] " + message + line feed, only
// while HKLM ...\Lumora10\FaceAway "DumpMsg" (or its policy) is non-zero. The
// switch is read at process start and again when a policy changes; with it
// off nothing is formatted.
#pragma once

#include <windows.h>

#include <stdarg.h>

#include <atomic>

extern std::atomic<bool> g_bFaceAwayDumpMsg; // set again when a policy changes

// Sets g_bFaceAwayDumpMsg from the machine-wide switch.
void ReadFaceAwayTraceSwitch() noexcept;

// Wide printf-style format ("%S" takes an 8-bit string). Messages longer than
// 519 characters are cut there.
void FaceAwayTrace(const wchar_t* format, ...) noexcept;
void FaceAwayTraceV(const wchar_t* format, va_list args) noexcept;

// "%S Begin" now and "%S End" when the scope is left, by whatever way.
class CFaceAwayTraceScope {
public:
    explicit CFaceAwayTraceScope(const char* name) noexcept;
    ~CFaceAwayTraceScope();
    CFaceAwayTraceScope(const CFaceAwayTraceScope&) = delete;
    CFaceAwayTraceScope& operator=(const CFaceAwayTraceScope&) = delete;

private:
    const char* m_name;
};

// "<text>, Failed with return code: 0x<hr>"
void FaceAwayTraceFailure(const wchar_t* text, HRESULT hr) noexcept;

// Traces a failed step as above; true when it failed and the caller stops.
bool FaceAwayFailed(HRESULT hr, const wchar_t* text) noexcept;
