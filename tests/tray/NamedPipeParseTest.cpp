// The reply grammars of the camera application's pipe, without a pipe.
#include "tray/NamedPipeClient.h"

#include "tests/support/PipeStates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::GiveStates;
using testsupport::kDefaultStates;
using testsupport::States;

namespace {

void SetStates(CNamedPipeClient& c, int value)
{
    // Nine equal values, one per state position.
    GiveStates(c, std::vector<int>(9, value));
}

TEST(NamedPipeClientStates, ConstructedClosedWithDefaultsAndTheTagFromResources)
{
    CNamedPipeClient client;
    EXPECT_FALSE(client.IsConnected());
    // A new client starts closed, with the default states and both current indexes at -1.
    EXPECT_EQ(States(client), kDefaultStates);
    EXPECT_EQ(client.States().curResolution, -1);
    EXPECT_EQ(client.States().curDevice, -1);
    EXPECT_EQ(client.ResolutionTag(), L"HD");

    SetStates(client, 7);
    // The lists are filled before ResetStates, so the checks below show that the reset also clears
    // them and puts the indexes back to -1.
    client.ReadDeviceList(L"A;3");
    client.ReadResolutionList(L"1,1,0;4");
    client.ResetStates();
    EXPECT_EQ(States(client), kDefaultStates);
    EXPECT_EQ(client.States().curResolution, -1);
    EXPECT_EQ(client.States().curDevice, -1);
    EXPECT_TRUE(client.States().devices.empty());
    EXPECT_TRUE(client.States().resolutions.empty());
    // ResetStates leaves the resolution tag as it was.
    EXPECT_EQ(client.ResolutionTag(), L"HD");
}

TEST(NamedPipeClientStates, ReadsUpToTheFirstPositionThatIsNotANumber)
{
    // Positions 1 to 9 carry 11 to 19; one spoiled position at a time.
    for (size_t bad = 0; bad <= 9; ++bad) {
        std::wstring reply;
        std::vector<int> expected;
        for (size_t position = 1; position <= 9; ++position) {
            reply += (position > 1 ? L";" : L"") + (position == bad ? std::wstring(L"x") : std::to_wstring(10 + position));
            expected.push_back(bad != 0 && position >= bad ? -5 : static_cast<int>(10 + position));
        }
        CNamedPipeClient client;
        SetStates(client, -5);
        client.ReadStates(reply);
        EXPECT_EQ(States(client), expected) << "position " << bad;
    }
}

TEST(NamedPipeClientStates, NumbersAndSeparatorsAsScanfReadsThem)
{
    // Cases follow scanf: leading blanks and signs are accepted before a number, and text after
    // the ninth number is ignored. A separator must come right after its number, so "1 ;2" and
    // "1,2" stop after 1.
    const struct {
        const wchar_t* reply;
        std::vector<int> expected;
    } cases[] = {
        {L"1;0;1;2;1;1;0;0;1", {1, 0, 1, 2, 1, 1, 0, 0, 1}},
        {L" 1; -2;+3;4;5;6;7;8;9 and more", {1, -2, 3, 4, 5, 6, 7, 8, 9}},
        {L"1;2;3", {1, 2, 3, -5, -5, -5, -5, -5, -5}},
        {L"1,2,3,4,5,6,7,8,9", {1, -5, -5, -5, -5, -5, -5, -5, -5}},
        {L"1 ;2;3;4;5;6;7;8;9", {1, -5, -5, -5, -5, -5, -5, -5, -5}},
        {L"", {-5, -5, -5, -5, -5, -5, -5, -5, -5}},
        {L"No mapping service!", {-5, -5, -5, -5, -5, -5, -5, -5, -5}},
    };
    for (const auto& c : cases) {
        CNamedPipeClient client;
        SetStates(client, -5);
        client.ReadStates(c.reply);
        EXPECT_EQ(States(client), c.expected) << testing::PrintToString(c.reply);
    }
}

TEST(NamedPipeClientStates, NoMappingServiceInAnyCase)
{
    const struct {
        const wchar_t* reply;
        bool noMapping;
    } cases[] = {
        {L"No mapping service!", true},  {L"NO MAPPING SERVICE!", true}, {L"no MaPPing sErvice!", true},
        {L"No mapping service", false},  {L" No mapping service!", false}, {L"No mapping service!!", false},
        {L"", false},                    {L"1;1;1;1;1;1;1;0;0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNamedPipeClient::IsNoMappingReply(c.reply), c.noMapping) << testing::PrintToString(c.reply);
}

TEST(NamedPipeClientLists, DeviceList)
{
    const struct {
        const wchar_t* reply;
        std::vector<std::wstring> devices;
        int current;
    } cases[] = {
        {L"Camera A;Camera B;1", {L"Camera A", L"Camera B"}, 1},
        {L"3", {}, 3},
        {L"A;B;", {L"A", L"B"}, 9},
        {L"A;;B;0", {L"A", L"", L"B"}, 0},
        {L";;", {L"", L""}, 9},
        {L" Cam 1 ; Cam 2 ;  1", {L" Cam 1 ", L" Cam 2 "}, 1},
        {L"A;B;first", {L"A", L"B"}, 9},
        {L"A;B;-1", {L"A", L"B"}, -1},
        {L"", {}, 9},
    };
    for (const auto& c : cases) {
        CNamedPipeClient client;
        client.ReadDeviceList(L"old;9");
        client.ReadDeviceList(c.reply);
        EXPECT_EQ(client.States().devices, c.devices) << testing::PrintToString(c.reply);
        EXPECT_EQ(client.States().curDevice, c.current) << testing::PrintToString(c.reply);
    }
}

TEST(NamedPipeClientLists, ResolutionListKeepsThePreviousValuesOfWhatDoesNotParse)
{
    const struct {
        const wchar_t* reply;
        std::vector<std::wstring> labels;
        int current;
    } cases[] = {
        {L"640,480,0;1280,720,1;1", {L"640x480", L"1280x720 HD"}, 1},
        {L"2", {}, 2},
        {L"x,1,1;0", {L"0x0"}, 0},
        {L"800,600,1;x,700,0;9", {L"800x600 HD", L"800x600 HD"}, 9},
        {L"800,600,1;1024,x,0;", {L"800x600 HD", L"1024x600 HD"}, 7},
        {L"800,600,1;1024,768;", {L"800x600 HD", L"1024x768 HD"}, 7},
        {L"800,600,0;1024,768,-1;", {L"800x600", L"1024x768 HD"}, 7},
        {L"320,240,0;;second", {L"320x240", L"320x240"}, 7},
    };
    for (const auto& c : cases) {
        CNamedPipeClient client;
        client.ReadResolutionList(L"1,1,0;7");
        client.ReadResolutionList(c.reply);
        EXPECT_EQ(client.States().resolutions, c.labels) << testing::PrintToString(c.reply);
        EXPECT_EQ(client.States().curResolution, c.current) << testing::PrintToString(c.reply);
    }
}

TEST(NamedPipeClientLists, ResolutionTagFollowsTheFlagAsItStands)
{
    CNamedPipeClient client;
    client.SetResolutionTag(L"(recommended)");
    client.ReadResolutionList(L"1920,1080,1;0");
    EXPECT_EQ(client.States().resolutions, (std::vector<std::wstring>{L"1920x1080 (recommended)"}));

    // An empty tag still leaves the blank that separates it from the size.
    client.SetResolutionTag(L"");
    client.ReadResolutionList(L"1920,1080,1;0");
    EXPECT_EQ(client.States().resolutions, (std::vector<std::wstring>{L"1920x1080 "}));
}

} // namespace
