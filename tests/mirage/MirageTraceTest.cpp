// The Mirage log: file name, line format, byte-order mark and appending, the
// cut of long messages, and the two switches read at start.
#include "mirage/MirageTrace.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Files.h"
#include "tests/support/Registry.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// The file's lines after the byte-order mark, each without its CR LF.
std::vector<std::string> LogLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    // Reading starts at index 1 to skip the byte-order mark. Trailing text without a CR LF is not
    // returned as a line.
    const std::wstring text = ReadFileUtf16(path);
    for (size_t begin = 1, end; (end = text.find(L"\r\n", begin)) != std::wstring::npos; begin = end + 2)
        lines.push_back(Narrow(text.substr(begin, end - begin)));
    return lines;
}

// Same Log folder path as the one the log opens under local application data.
std::wstring LogFolder()
{
    wchar_t appData[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    return std::wstring(appData) + L"\\Veltrix\\Lumora10\\Log";
}

// The switches and the open log file are process-wide globals, so every test starts from a deleted
// file and ends with the log stopped and both switches off.
class MirageTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = ScratchFolder(L"lumora-mirage-log-test") + L"\\log.txt";
        ::DeleteFileW(m_path.c_str());
    }

    void TearDown() override
    {
        StopMirageLog();
        g_bMirageDumpMsg = false;
        g_bMirageDumpLogToFile = false;
    }

    // Writes each message as one start of the program would: open, trace, close.
    void TraceInOneStart(const std::vector<const wchar_t*>& messages)
    {
        // File output depends on this switch, so it is set before tracing.
        g_bMirageDumpLogToFile = true;
        fw::UniqueHandle file = OpenMirageLogFile(m_path.c_str());
        ASSERT_TRUE(file);
        // Ownership of the handle passes into the log.
        SetMirageLogFile(std::move(file));
        for (const wchar_t* message : messages)
            MirageTrace(L"%s", message);
        // Closing here makes the next call open the file again, as a new start of the program
        // would.
        StopMirageLog();
    }

    std::wstring m_path;
};

TEST_F(MirageTraceTest, NamesAndTimeStampsUseTheLocalTimeUnpadded)
{
    // SYSTEMTIME fields in order are year, month, day of week, day, hour, minute, second and
    // milliseconds. The file name ignores the day of week and the milliseconds.
    struct Case {
        SYSTEMTIME time;
        const wchar_t* fileName;
        const wchar_t* stamp;
    } const cases[] = {
        {{2009, 1, 1, 5, 9, 3, 7, 45}, L"C:\\Log\\090105-090307-Mirage.txt", L"2009-1-5 9:3:7.45"},
        {{2031, 12, 3, 31, 23, 59, 58, 999}, L"C:\\Log\\311231-235958-Mirage.txt", L"2031-12-31 23:59:58.999"},
        {{2000, 10, 0, 10, 0, 0, 0, 0}, L"C:\\Log\\001010-000000-Mirage.txt", L"2000-10-10 0:0:0.0"},
    };
    for (const Case& c : cases) {
        wchar_t text[MAX_PATH];
        // File names pad every part to two digits, while stamps leave them unpadded. For example,
        // {2009,1,_,5,9,3,7,45} gives 090105-090307 and 2009-1-5 9:3:7.45.
        FormatMirageLogFileName(text, MAX_PATH, L"C:\\Log", c.time);
        EXPECT_STREQ(text, c.fileName);
        FormatMirageTimeStamp(text, MAX_PATH, c.time);
        EXPECT_STREQ(text, c.stamp);
    }
}

TEST_F(MirageTraceTest, FileLinesFollowTheByteOrderMark)
{
    // A 600-character message checks the cut, and an empty message must still yield a tagged line.
    const std::wstring longMessage(600, L'm');
    TraceInOneStart({L"CMirageModule::Run Begin", longMessage.c_str(), L""});

    const std::string bytes = ReadFileBytes(m_path);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the UTF-16 little-endian mark, and the last four bytes are CR LF in that encoding.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));

    const std::vector<std::string> lines = LogLines(m_path);
    ASSERT_EQ(lines.size(), 3u);
    // Numbers may not have leading zeros, which proves the stamp is unpadded.
    const std::string number = "(0|[1-9][0-9]*)";
    const std::string stamp = number + "-" + number + "-" + number + " " + number + ":" + number + ":" + number +
                              "\\." + number;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + " \\[Mirage\\] CMirageModule::Run Begin"))) << lines[0];
    // Cut to what the 520-character message buffer holds.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + " \\[Mirage\\] m{519}"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + " \\[Mirage\\] "))) << lines[2];
}

TEST_F(MirageTraceTest, ASecondStartAppendsAfterTheFirst)
{
    TraceInOneStart({L"first start"});
    TraceInOneStart({L"second start"});

    const std::string bytes = ReadFileBytes(m_path);
    // The second open finds a non-empty file and must not write another mark.
    EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos) << "one byte-order mark only";
    const std::vector<std::string> lines = LogLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[Mirage] first start"), std::string::npos);
    EXPECT_NE(lines[1].find("[Mirage] second start"), std::string::npos);
}

// Two handles on one path stand for two processes whose file names fall in the same second.
TEST_F(MirageTraceTest, TwoProcessesOfTheSameSecondDoNotOverwriteEachOther)
{
    g_bMirageDumpLogToFile = true;
    fw::UniqueHandle first = OpenMirageLogFile(m_path.c_str());
    fw::UniqueHandle idle = OpenMirageLogFile(m_path.c_str()); // the second
    SetMirageLogFile(std::move(first));
    for (const wchar_t* message : {L"one", L"two", L"three"}) {
        MirageTrace(L"%s", message);
        // SetMirageLogFile returns the handle it replaces, so lines alternate: "one" goes through
        // the first handle, "two" through the second, "three" through the first again. If a handle
        // wrote at its own offset, "two" would overwrite "one".
        idle = SetMirageLogFile(std::move(idle)); // the other file for the next line
    }
    StopMirageLog();
    // Closes the leftover handle before the file is read.
    idle.reset();

    const std::vector<std::string> lines = LogLines(m_path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("[Mirage] three"), std::string::npos);
}

// The module's thread, its two driver threads and the main thread write at
// once; every line must arrive whole.
TEST_F(MirageTraceTest, LinesOfThreadsWritingAtOnceAreAllKept)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    g_bMirageDumpLogToFile = true;
    SetMirageLogFile(OpenMirageLogFile(m_path.c_str()));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                MirageTrace(L"thread %d line %d", t, i);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    StopMirageLog();

    const std::vector<std::string> lines = LogLines(m_path);
    // 4 threads times 300 lines gives 1200 lines. Every line must match whole, so torn or
    // interleaved writes fail.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex whole("[-0-9: .]+ \\[Mirage\\] thread [0-9] line [0-9]+");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(MirageTraceTest, DebuggerLinesCarryTheTagAndAreCut)
{
    DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());
    g_bMirageDumpMsg = true;
    g_bMirageDumpLogToFile = false;
    // %S takes a narrow string.
    MirageTrace(L"%S Begin", "CMirageModule::Abort");
    MirageTrace(L"%s", std::wstring(600, L'm').c_str());
    MirageTrace(L"last");

    // Waiting for the last text first makes sure all three have arrived before the full list is
    // compared.
    ASSERT_TRUE(capture.WaitForText("[LMRService][Mirage] last\n", ::GetCurrentProcessId()));
    // Debugger texts carry the extra [LMRService] tag and end in LF instead of CR LF. They are cut
    // to 519 characters just like file lines.
    EXPECT_EQ(capture.TextsOf(::GetCurrentProcessId()),
              (std::vector<std::string>{"[LMRService][Mirage] CMirageModule::Abort Begin\n",
                                        "[LMRService][Mirage] " + std::string(519, 'm') + "\n",
                                        "[LMRService][Mirage] last\n"}));
}

// The switches as the program reads them at its start, and the file named after that start.
TEST_F(MirageTraceTest, SwitchesDecideTheOutputsAtStart)
{
    // The log makes only its own folder; the product folder above it must exist.
    const std::wstring logFolder = LogFolder();
    ::SHCreateDirectoryExW(nullptr, logFolder.substr(0, logFolder.find_last_of(L'\\')).c_str(), nullptr);
    SYSTEMTIME before = {};
    ::GetLocalTime(&before);
    // The name is taken from the local time when it is first asked for.
    const std::wstring path = GetMirageLogFilePath();
    SYSTEMTIME after = {};
    ::GetLocalTime(&after);

    wchar_t earliest[MAX_PATH], latest[MAX_PATH];
    FormatMirageLogFileName(earliest, MAX_PATH, LogFolder().c_str(), before);
    FormatMirageLogFileName(latest, MAX_PATH, LogFolder().c_str(), after);
    // Comparing strings works as a time bracket because every part of the name has a fixed width.
    EXPECT_GE(path, earliest);
    EXPECT_LE(path, latest);
    // The second call must return the same path, even though the clock has moved on.
    EXPECT_EQ(GetMirageLogFilePath(), path) << "named once per process";

    struct Case {
        const char* name;
        const wchar_t* subkey;
        const wchar_t* value;
        DWORD data;
        bool debugger;
        bool file;
    } const cases[] = {
        {"no values", nullptr, nullptr, 0, false, true},
        {"file log off", nullptr, L"DumpLogToFile", 0, false, false},
        {"file log on", nullptr, L"DumpLogToFile", 1, false, true},
        {"debugger on", L"Mirage", L"DumpMsg", 7, true, true},
        {"host switch is not the Mirage switch", nullptr, L"DumpMsg", 1, false, true},
    };
    for (const Case& c : cases) {
        // Stopping and deleting before each case means FileExists reflects only that case's start.
        StopMirageLog();
        ::DeleteFileW(path.c_str());
        ResetLumoraRegistry();
        if (c.value)
            SetLumoraDword(HKEY_LOCAL_MACHINE, c.value, c.data, c.subkey);
        StartMirageLog();
        MirageTrace(L"traced");
        EXPECT_EQ(g_bMirageDumpMsg, c.debugger) << c.name;
        EXPECT_EQ(g_bMirageDumpLogToFile, c.file) << c.name;
        EXPECT_EQ(FileExists(path), c.file) << c.name;
        StopMirageLog();
        if (c.file) {
            const std::vector<std::string> lines = LogLines(path);
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find(" [Mirage] traced"), std::string::npos) << c.name;
        }
    }
}

TEST_F(MirageTraceTest, OnlyTheTenNewestLogFilesStayAndNeverTheOneInUse)
{
    const std::wstring folder = ScratchFolder(L"lumora-mirage-log-files");
    // For example, name(5) is 261205-080000-Mirage.txt.
    const auto name = [](int day) {
        wchar_t text[32];
        swprintf(text, 32, L"2612%02d-080000-Mirage.txt", day);
        return std::wstring(text);
    };
    // Other files of the folder are not the log's to delete.
    const std::vector<std::wstring> foreign = {L"notes.txt", L"261201-0800-Mirage.txt", L"x61201-080000-Mirage.txt"};
    struct Case {
        int current; // the day of the file in use
        std::vector<int> kept;
    } const cases[] = {
        {14, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
        // A clock set back: the file in use is the oldest and still stays.
        {1, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        for (const std::wstring& file : foreign)
            ASSERT_TRUE(WriteFileBytes(folder + L"\\" + file, ""));
        ::DeleteFileW((folder + L"\\" + name(14)).c_str());
        for (int day = 1; day <= 13; ++day)
            ASSERT_TRUE(WriteFileBytes(folder + L"\\" + name(day), ""));
        const std::wstring current = folder + L"\\" + name(c.current);
        // The open handle keeps the current file in use during the removal.
        const fw::UniqueHandle inUse = OpenMirageLogFile(current.c_str());

        RemoveOldMirageLogs(folder.c_str(), current.c_str());
        for (int day = 1; day <= 14; ++day) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), day) != c.kept.end() || day == c.current;
            EXPECT_EQ(FileExists(folder + L"\\" + name(day)), kept) << c.current << " " << day;
        }
        for (const std::wstring& file : foreign)
            EXPECT_TRUE(FileExists(folder + L"\\" + file)) << Narrow(file);
    }

    // Each start tidies the log folder, except an elevated one.
    const std::wstring logFolder = LogFolder();
    ::SHCreateDirectoryExW(nullptr, logFolder.c_str(), nullptr);
    ResetLumoraRegistry();
    for (const bool elevated : {true, false}) {
        for (int day = 1; day <= 12; ++day)
            ASSERT_TRUE(WriteFileBytes(logFolder + L"\\0" + name(day).substr(1), ""));
        // The elevated run comes first, so the twelve files are still there for the other run.
        StartMirageLog(elevated);
        int oldLeft = 0;
        for (int day = 1; day <= 12; ++day)
            oldLeft += FileExists(logFolder + L"\\0" + name(day).substr(1));
        if (elevated)
            EXPECT_EQ(oldLeft, 12);
        else
            EXPECT_LE(oldLeft, 9);
        EXPECT_TRUE(FileExists(GetMirageLogFilePath()));
        StopMirageLog();
    }
}

// What a junction would do, with a folder link standing in for it (see
// FolderLink): nothing is deleted where a link leads, whether the log folder
// is one from the start or a folder on its way becomes one after the search.
TEST_F(MirageTraceTest, OldFilesAreDeletedInTheLogFolderItselfOnly)
{
    const std::wstring base = ScratchFolder(L"lumora-mirage-log-link");
    const std::wstring elsewhere = ScratchFolder(L"lumora-mirage-log-elsewhere");
    const std::wstring current = L"261214-080000-Mirage.txt";
    std::vector<std::wstring> names;
    for (int day = 1; day <= 13; ++day) {
        wchar_t name[32];
        swprintf(name, 32, L"2612%02d-080000-Mirage.txt", day);
        names.push_back(name);
    }
    const auto writeAll = [&](const std::wstring& folder) {
        ::CreateDirectoryW(folder.c_str(), nullptr);
        for (const std::wstring& name : names)
            ASSERT_TRUE(WriteFileBytes(folder + L"\\" + name, ""));
    };
    const auto expectAll = [&](const std::wstring& folder, const char* what) {
        for (const std::wstring& name : names)
            EXPECT_TRUE(FileExists(folder + L"\\" + name)) << what << ": " << Narrow(name);
    };

    {
        writeAll(elsewhere);
        const std::wstring folder = base + L"\\Log";
        const FolderLink link(folder, elsewhere);
        ASSERT_TRUE(link.Exists());
        // The log folder itself is a link, so no file it leads to may go.
        RemoveOldMirageLogs(folder.c_str(), (folder + L"\\" + current).c_str());
        expectAll(elsewhere, "log folder as a link");
    }
    {
        const std::wstring parent = base + L"\\Lumora10";
        const std::wstring moved = base + L"\\Lumora10.moved";
        ::CreateDirectoryW(parent.c_str(), nullptr);
        writeAll(parent + L"\\Log");
        writeAll(elsewhere + L"\\Log");
        const CMirageLogFolder logFolder((parent + L"\\Log").c_str());
        ASSERT_TRUE(logFolder.IsUsable());
        // 13 files plus the named current one, which counts even though it does not exist, gives
        // 14. Keeping 10 leaves days 1 to 4 as old.
        const std::vector<std::wstring> old = logFolder.OldFiles((parent + L"\\Log\\" + current).c_str(), 10);
        EXPECT_EQ(old, std::vector<std::wstring>(names.begin(), names.begin() + 4));

        // The folder is swapped for a link after the search, before any delete.
        ASSERT_TRUE(::MoveFileExW(parent.c_str(), moved.c_str(), 0));
        const FolderLink link(parent, elsewhere);
        ASSERT_TRUE(link.Exists());
        for (const std::wstring& name : old)
            EXPECT_FALSE(logFolder.Delete(name)) << Narrow(name);
        expectAll(elsewhere + L"\\Log", "a folder on the way swapped for a link");
        expectAll(moved + L"\\Log", "the log folder moved away");
    }
    // Removes the moved folders' files, then the folders inner first, since RemoveDirectoryW
    // removes only empty folders.
    for (const wchar_t* folder : {L"\\Lumora10.moved\\Log", L"\\Lumora10.moved"}) {
        for (const std::wstring& name : names)
            ::DeleteFileW((base + folder + L"\\" + name).c_str());
        ::RemoveDirectoryW((base + folder).c_str());
    }
}

} // namespace
