// The service's events against the table administrators rely on: each
// event's id (the README's numbers, written here again), its type and its
// strings, and a text for it in English and German in the message table of
// the built LumoraService.exe, with the strings where the text wants them.
#include "common/EventLog.h"
#include "framework/Handles.h"
#include "tests/support/EventLogRecorder.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Short names for the two event types the table below expects.
constexpr WORD kError = EVENTLOG_ERROR_TYPE;
constexpr WORD kInfo = EVENTLOG_INFORMATION_TYPE;

// One row of the table: a call on CServiceEvents and the single event it must record (type, id,
// strings in order). The English fragment is then searched for in the service's message table for
// that id.
struct EventCase {
    const char* name;
    std::function<void(const CServiceEvents&)> raise;
    LoggedEvent expected;
    // Part of the English text with the strings in place.
    const wchar_t* english;
};

// Built once, on the first call, and shared by both tests, so the recorded ids and the
// message-table checks always use the same rows. In "started", the module list is joined with ", "
// into the second string. An empty list becomes "-". AbsenceAction's first argument picks the id,
// 0 to 3 giving 1100 to 1103.
const std::vector<EventCase>& Cases()
{
    static const std::vector<EventCase> cases = {
        {"started", [](const CServiceEvents& e) { e.ServiceStarted(L"10.0.1", {L"tray", L"face-away lock"}); },
         {kInfo, 1000, {L"10.0.1", L"tray, face-away lock"}},
         L"10.0.1 started. Modules running: tray, face-away lock."},
        {"started without modules", [](const CServiceEvents& e) { e.ServiceStarted(L"10.0.1", {}); },
         {kInfo, 1000, {L"10.0.1", L"-"}}, L"Modules running: -."},
        {"stopped", [](const CServiceEvents& e) { e.ServiceStopped(L"10.0.1"); }, {kInfo, 1001, {L"10.0.1"}},
         L"10.0.1 stopped"},
        {"locked", [](const CServiceEvents& e) { e.AbsenceAction(0, 35, 5); }, {kInfo, 1100, {L"35", L"5"}},
         L"locked: the user's face had been away for 35 seconds, and the countdown of 5 seconds"},
        {"slept", [](const CServiceEvents& e) { e.AbsenceAction(1, 90, 60); }, {kInfo, 1101, {L"90", L"60"}},
         L"sleep: the user's face had been away for 90 seconds"},
        {"hibernated", [](const CServiceEvents& e) { e.AbsenceAction(2, 90, 60); }, {kInfo, 1102, {L"90", L"60"}},
         L"hibernated"},
        {"screen off", [](const CServiceEvents& e) { e.AbsenceAction(3, 90, 60); }, {kInfo, 1103, {L"90", L"60"}},
         L"screen was turned off"},
        {"timed pause", [](const CServiceEvents& e) { e.PauseBegan(15); }, {kInfo, 1200, {L"15"}},
         L"paused for 15 minutes from the notification area icon"},
        {"pause until sign-in", [](const CServiceEvents& e) { e.PauseUntilSignIn(); }, {kInfo, 1201, {}},
         L"until the user signs in again"},
        {"pause ended", [](const CServiceEvents& e) { e.PauseEnded(); }, {kInfo, 1202, {}}, L"pause ended"},
        {"component not registered", [](const CServiceEvents& e) { e.FaceLoginUnavailable(REGDB_E_CLASSNOTREG); },
         {kError, 1300, {L"0x80040154"}}, L"face-login component is not registered (0x80040154)"},
        {"component failing", [](const CServiceEvents& e) { e.FaceLoginUnavailable(E_NOINTERFACE); },
         {kError, 1301, {L"0x80004002"}}, L"face-login component failed (0x80004002)"},
        {"camera application missing", [](const CServiceEvents& e) { e.CameraAppMissing(L"C:\\x\\Lumora10.exe"); },
         {kError, 1302, {L"C:\\x\\Lumora10.exe"}}, L"C:\\x\\Lumora10.exe does not exist"},
        {"policy set", [](const CServiceEvents& e) { e.PolicySet(L"EnableTray", 0); },
         {kInfo, 1400, {L"EnableTray", L"0"}}, L"A policy set EnableTray to 0."},
        {"policy removed", [](const CServiceEvents& e) { e.PolicyRemoved(L"EnableTray"); },
         {kInfo, 1401, {L"EnableTray"}}, L"no longer sets EnableTray"},
    };
    return cases;
}

// The message of id in language from module, with strings filled in.
std::wstring Message(HMODULE module, DWORD id, WORD language, const std::vector<std::wstring>& strings)
{
    // One pointer per string, in order, for FORMAT_MESSAGE_ARGUMENT_ARRAY, where %1 takes the
    // first. The pointers point into strings, which must outlive the FormatMessageW call.
    std::vector<DWORD_PTR> arguments;
    for (const std::wstring& text : strings)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(text.c_str()));
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and writes its
    // address into text, hence the cast of &text. An event without strings passes a null argument
    // array. MAKELANGID pairs the primary language with its default sublanguage.
    const DWORD chars = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id,
        MAKELANGID(language, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
        reinterpret_cast<va_list*>(arguments.empty() ? nullptr : arguments.data()));
    // A zero count means the module has no message for that id in that language. That yields an
    // empty string, which the German check rejects.
    std::wstring message = chars && text ? std::wstring(text, chars) : std::wstring();
    ::LocalFree(text);
    return message;
}

// Each row is compared against a one-element vector. So each Take must hold only the event raised
// since the previous Take, or every later row would fail.
TEST(EventLogTest, EachEventHasItsIdTypeAndStrings)
{
    RecordedEvents recorded;
    for (const EventCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        c.raise(recorded.events);
        EXPECT_EQ(recorded.log->Take(), std::vector<LoggedEvent>{c.expected});
    }
    // A mechanism the table has no message for is not reported.
    recorded.events.AbsenceAction(4, 35, 5);
    // Mechanisms outside 0 to 3, here 4 and -1, have no message, so no event may be recorded for
    // them.
    recorded.events.AbsenceAction(-1, 35, 5);
    EXPECT_TRUE(recorded.log->Take().empty());
    // Without a sink nothing is reported and nothing fails.
    for (const EventCase& c : Cases())
        c.raise(CServiceEvents());
}

TEST(EventLogTest, TheServiceCarriesEveryMessageInEnglishAndGerman)
{
    // Loaded as a data file and image resource, so its message table can be read without running
    // the program or resolving its imports.
    const fw::UniqueModule service(::LoadLibraryExW(BuiltProgram(L"LumoraService.exe").c_str(), nullptr,
                                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(service);
    for (const EventCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fragment rather than the whole text, so line breaks and wording around the inserted
        // strings may change freely.
        const std::wstring english = Message(service.get(), c.expected.id, LANG_ENGLISH, c.expected.strings);
        EXPECT_NE(english.find(c.english), std::wstring::npos) << Narrow(english);
        const std::wstring german = Message(service.get(), c.expected.id, LANG_GERMAN, c.expected.strings);
        ASSERT_FALSE(german.empty());
        // German must differ from English, so an English text copied into the German table is
        // caught.
        EXPECT_NE(german, english);
        // Every inserted string must appear in the German text too, so each of its placeholders is
        // checked.
        for (const std::wstring& text : c.expected.strings)
            EXPECT_NE(german.find(text), std::wstring::npos) << Narrow(german);
    }
    // The German texts keep their letters: the table is built from UTF-8.
    EXPECT_NE(Message(service.get(), kEventCameraAppMissing, LANG_GERMAN, {L"x"}).find(L"\u00dcberwachung"),
              std::wstring::npos);
}

} // namespace
