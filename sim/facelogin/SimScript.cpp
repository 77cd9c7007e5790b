/*
 * Turns script text into a SimScript: the text is split into lines, '#' comments are cut off, and
 * each "key=value" is applied over the defaults. A line without '=', or one that Apply rejects, is
 * kept in problems and parsing goes on. fail and missing add to what earlier lines set; every
 * other key replaces it. LoadSimScript reads the file as UTF-8 and parses it, and ResultOf gives
 * each method its scripted result.
 */
#include "SimScript.h"

#include "sim/common/CallLog.h"

#include <cwchar>
#include <cwctype>

namespace {

// Strips whitespace from both ends, which also removes the '\r' of CRLF line endings.
std::wstring Trim(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Parts are trimmed and empty ones dropped: "a, ,b" split on ',' gives {"a","b"}, and empty text
// gives no parts.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t next = text.find(separator, start);
        const std::wstring part = Trim(text.substr(start, next == std::wstring::npos ? std::wstring::npos : next - start));
        if (!part.empty())
            parts.push_back(part);
        if (next == std::wstring::npos)
            return parts;
        start = next + 1;
    }
}

// Base 0 accepts "30000", "0x80070002" and octal "010"; the whole text must be consumed, so empty
// text or trailing characters fail.
bool ParseNumber(const std::wstring& text, long long& value)
{
    wchar_t* end = nullptr;
    value = std::wcstoll(text.c_str(), &end, 0);
    return end && end != text.c_str() && *end == L'\0';
}

// Each "WxH" item becomes a format with the fixed interval values 333333 and 666666; the list is
// replaced, not extended.
bool ApplyFormats(const std::wstring& value, SimScript& script)
{
    script.formats.clear();
    for (const std::wstring& item : Split(value, L',')) {
        long width = 0;
        long height = 0;
        if (std::swscanf(item.c_str(), L"%ldx%ld", &width, &height) != 2)
            return false;
        script.formats.push_back({width, height, 333333, 666666});
    }
    return true;
}

// "StartPreview" alone gets E_FAIL, while "LoadDatabase=0x80070002" stores that code, passed
// through unsigned long so its high bit survives as a failing HRESULT; a repeated name keeps its
// last result.
bool ApplyFailures(const std::wstring& value, SimScript& script)
{
    for (const std::wstring& item : Split(value, L',')) {
        const size_t equals = item.find(L'=');
        long long result = static_cast<long long>(E_FAIL);
        if (equals != std::wstring::npos && !ParseNumber(Trim(item.substr(equals + 1)), result))
            return false;
        script.failures[Trim(item.substr(0, equals))] = static_cast<HRESULT>(static_cast<unsigned long>(result));
    }
    return true;
}

// F, f or 1 mark a face, - or 0 none, and whitespace is skipped: "FF --" gives true, true, false,
// false.
bool ApplyTimeline(const std::wstring& value, SimScript& script)
{
    script.timeline.clear();
    for (wchar_t c : value) {
        if (c == L'F' || c == L'f' || c == L'1')
            script.timeline.push_back(true);
        else if (c == L'-' || c == L'0')
            script.timeline.push_back(false);
        else if (!std::iswspace(c))
            return false;
    }
    return true;
}

// Keys match case-sensitively; past the list keys, every key needs a whole number, so "allow=yes"
// or an unknown key returns false.
bool Apply(const std::wstring& key, const std::wstring& value, SimScript& script)
{
    long long number = 0;
    const bool isNumber = ParseNumber(value, number);
    if (key == L"devices") {
        script.devices = Split(value, L'|');
        return true;
    }
    if (key == L"formats")
        return ApplyFormats(value, script);
    if (key == L"fail")
        return ApplyFailures(value, script);
    if (key == L"missing") {
        for (const std::wstring& name : Split(value, L','))
            script.missingInterfaces.insert(name);
        return true;
    }
    if (key == L"timeline")
        return ApplyTimeline(value, script);
    if (key == L"threshold") {
        wchar_t* end = nullptr;
        script.monitorThreshold = std::wcstof(value.c_str(), &end);
        return end && *end == L'\0';
    }
    if (!isNumber)
        return false;
    if (key == L"allow")
        script.allowFaceLogout = static_cast<long>(number);
    else if (key == L"detect")
        script.timeBeforeCountDown = static_cast<long>(number);
    else if (key == L"countdown")
        script.faceAwayCountDownTime = static_cast<long>(number);
    else if (key == L"lock")
        script.lockMechanism = static_cast<long>(number);
    else if (key == L"requirefiles")
        script.requireFiles = number != 0;
    else if (key == L"loop")
        script.loop = number != 0;
    else if (key == L"tick" && number > 0)
        script.tickMs = static_cast<UINT>(number);
    else if (key == L"step")
        script.stepMs = number;
    else if (key == L"start")
        script.startTime = number;
    else
        return false;
    return true;
}

} // namespace

// The method name must match exactly; methods not named under fail succeed.
HRESULT SimScript::ResultOf(const wchar_t* method) const
{
    const auto found = failures.find(method);
    return found == failures.end() ? S_OK : found->second;
}

SimScript ParseSimScript(const std::wstring& text)
{
    SimScript script;
    for (const std::wstring& rawLine : Split(text, L'\n')) {
        // '#' starts a comment anywhere on the line, so no value can contain '#'.
        const std::wstring line = Trim(rawLine.substr(0, rawLine.find(L'#')));
        if (line.empty())
            continue;
        const size_t equals = line.find(L'=');
        // The line splits at its first '=', so in "fail=LoadDatabase=0x80070002" the value keeps
        // its own '='.
        if (equals == std::wstring::npos || !Apply(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), script))
            script.problems.push_back(line);
    }
    return script;
}

SimScript LoadSimScript()
{
    const std::wstring path = simlog::Environment(L"LUMORA_FACELOGIN_SCRIPT");
    if (path.empty())
        return SimScript();
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SimScript script;
        script.problems.push_back(L"cannot open " + path);
        return script;
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // Reading stops at end of file, where ReadFile succeeds with zero bytes, or on an error,
    // keeping what was read.
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    // UTF-8 never needs more UTF-16 units than it has bytes, so this buffer suffices; an empty
    // file or a failed conversion leaves empty text and the defaults.
    std::wstring text(bytes.size(), L'\0');
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                            static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(chars > 0 ? chars : 0));
    return ParseSimScript(text);
}
