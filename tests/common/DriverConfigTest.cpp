// The driver configuration file read whole into memory: key case, empty and
// missing values, the size of the key-list buffer, and the instance name
// from the file beside the program.
#include "common/DriverConfig.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace testsupport;

namespace {

TEST(DriverConfigTest, KeyListBufferSize)
{
    struct Case {
        int configured;
        DWORD chars;
    } const cases[] = {
        {INT_MIN, 0x100000}, {-1, 0x100000}, {0, 0x100000}, {5, 0x100000}, {10, 0x100000},
        {11, 11}, {64, 64}, {0x100001, 0x100001}, {INT_MAX, kMaxKeyListChars},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyListBufferChars(c.configured), c.chars) << c.configured;
}

// A section whose key list runs past 64 characters before "LateKey".
std::string ConfigText(const char* bufferSize)
{
    return std::string("[Other]\r\nLateKey=other section\r\n") + "[Lumora]\r\nBuffserSizeForKey=" + bufferSize +
           "\r\nlumorainstancename=Camera_Instance\r\nEmptyKey=\r\nFillerKeyName0123456789=x\r\nLateKey=late\r\n";
}

TEST(DriverConfigTest, ValuesByKeyName)
{
    const std::wstring path = ScratchFolder(L"lumora-driver-config-test") + L"\\DriverConfig.ini";
    struct Case {
        const char* bufferSize; // nullptr: no file
        const wchar_t* key;
        const wchar_t* value;
    } const cases[] = {
        {"0", L"LumoraInstanceName", L"Camera_Instance"},
        {"0", L"LUMORAINSTANCENAME", L"Camera_Instance"},
        {"0", L"EmptyKey", L""},
        {"0", L"NoSuchKey", L""},
        {"0", L"LateKey", L"late"},
        {"5", L"LateKey", L"late"},
        {"-1", L"LateKey", L"late"},
        {"not a number", L"LateKey", L"late"},
        {"2147483647", L"LateKey", L"late"},
        {"64", L"LumoraInstanceName", L"Camera_Instance"},
        {"64", L"LateKey", L""}, // past the end of the cut key list
        {nullptr, L"LumoraInstanceName", L""},
    };
    for (const Case& c : cases) {
        ::DeleteFileW(path.c_str());
        if (c.bufferSize) {
            ASSERT_TRUE(WriteFileBytes(path, ConfigText(c.bufferSize)));
        }
        const CFixedSessionIni ini(path);
        EXPECT_EQ(ini.GetValue(c.key), c.value) << (c.bufferSize ? c.bufferSize : "no file") << " "
                                                << std::string(c.key, c.key + wcslen(c.key));
    }
}

TEST(DriverConfigTest, InstanceNameComesFromTheFileBesideTheProgram)
{
    const std::wstring path = BuiltProgram(L"DriverConfig.ini");
    ASSERT_TRUE(WriteFileBytes(path, "[Lumora]\r\nlumorainstancename=Beside_The_Program\r\n"));
    const std::wstring name = GetLumoraInstanceName();
    ::DeleteFileW(path.c_str());
    EXPECT_EQ(name, L"Beside_The_Program");
    EXPECT_EQ(GetLumoraInstanceName(), L"Beside_The_Program") << "read once, kept for the process";
}

} // namespace
