// The language-selection stand-in and the packs it hands out, as built into
// the kit: each pack carries a text for every string the service loads from
// a pack and the tray menu with every command, so that no text of the
// countdown window or the tray falls back to the program's own English; and
// the language texts a user sets choose their pack. The ids are the
// contract's, as literal numbers.
#include "framework/Handles.h"
#include "sim/langrelay/LangRelayContract.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace testsupport;

namespace {

// Tray (display name, balloon text, resolution tag, the captions set on the
// menu's items), the countdown window, then the smart lock's submenu and
// the states on the tray's tip.
const UINT kStringIds[] = {160,  260,  261,  245,  248,  250,  251,  252,  253,  8030, 8031, 8032, 8034,
                           8035, 1600, 1601, 1602, 1603, 1604, 1605, 1606, 1610, 1611, 1612, 1613};
constexpr UINT kTrayMenu = 244;
// Commands of its first submenu; 249 and 1491 show the menu's own captions.
const struct {
    UINT id;
    bool captioned;
} kMenuItems[] = {{245, false}, {246, false}, {248, false}, {249, true},  {250, false},
                  {251, false}, {252, false}, {253, false}, {1491, true}};

constexpr wchar_t kEnglish[] = L"ENU";
constexpr wchar_t kGerman[] = L"DEU";

std::wstring KitPath(const std::wstring& relative)
{
    return BuiltProgram(L"LangRelayKit\\LangRelay\\") + relative;
}

template <typename Fn>
Fn Export(HMODULE library, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

std::wstring LoadText(HMODULE pack, UINT id)
{
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(pack, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring MenuCaption(HMENU menu, UINT id)
{
    wchar_t caption[128] = {};
    ::GetMenuStringW(menu, id, caption, 128, MF_BYCOMMAND);
    return caption;
}

TEST(LanguagePackTest, EveryPackCarriesEveryTextAndTheWholeTrayMenuInItsOwnLanguage)
{
    std::map<std::wstring, std::map<UINT, std::wstring>> texts;
    for (const wchar_t* language : {kEnglish, kGerman}) {
        SCOPED_TRACE(testing::PrintToString(language));
        const fw::UniqueModule pack(::LoadLibraryW(KitPath(std::wstring(language) + L"\\IM.dll").c_str()));
        ASSERT_TRUE(pack);
        for (UINT id : kStringIds) {
            texts[language][id] = LoadText(pack.get(), id);
            EXPECT_FALSE(texts[language][id].empty()) << "string " << id;
        }

        const HMENU menu = ::LoadMenuW(pack.get(), MAKEINTRESOURCEW(kTrayMenu));
        ASSERT_NE(menu, nullptr);
        const HMENU popup = ::GetSubMenu(menu, 0);
        ASSERT_NE(popup, nullptr);
        for (const auto& item : kMenuItems) {
            EXPECT_NE(::GetMenuState(popup, item.id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu item " << item.id;
            if (item.captioned) {
                texts[language][item.id] = MenuCaption(popup, item.id);
                EXPECT_FALSE(texts[language][item.id].empty()) << "menu item " << item.id;
            }
        }
        ::DestroyMenu(menu);
    }
    // A German text that is the English one is a string the pack forgot.
    for (const auto& [id, english] : texts[kEnglish])
        EXPECT_NE(texts[kGerman][id], english) << id;
}

class LangRelaySimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library.reset(::LoadLibraryW(KitPath(L"LangRelayX64.dll").c_str()));
        ASSERT_TRUE(m_library);
        const auto get = Export<langrelay::GetLangRelayFn>(m_library.get(), "GetLangRelay");
        m_release = Export<langrelay::ReleaseLangRelayFn>(m_library.get(), "ReleaseLangRelay");
        ASSERT_TRUE(get && m_release);
        m_relay = get(KitPath(L"LangResource.xml").c_str(), KitPath(L"LangReference.xml").c_str(),
                      KitPath(L"LangStartMenu.xml").c_str(), 1, TRUE);
        ASSERT_NE(m_relay, nullptr);
    }

    void TearDown() override
    {
        if (m_release)
            m_release(m_relay);
    }

    fw::UniqueModule m_library;
    langrelay::ReleaseLangRelayFn m_release = nullptr;
    langrelay::ILangRelay* m_relay = nullptr;
};

// The codes, their names and the packs' folder names (as a user who sets the
// language by hand may write it) all choose the pack.
TEST_F(LangRelaySimTest, EveryNameOfALanguageChoosesItsPack)
{
    const struct {
        const wchar_t* language;
        const wchar_t* pack; // null: not a language
    } cases[] = {
        {L"de-DE", kGerman}, {L"Deutsch", kGerman}, {L"DEU", kGerman},  {L"deu", kGerman},
        {L"en-US", kEnglish}, {L"English", kEnglish}, {L"ENU", kEnglish}, {L"fr-FR", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.language));
        if (!c.pack) {
            EXPECT_EQ(m_relay->SelectLanguage(c.language), E_INVALIDARG);
            continue;
        }
        ASSERT_EQ(m_relay->SelectLanguage(c.language), S_OK);
        wchar_t path[MAX_PATH] = {};
        ASSERT_EQ(m_relay->GetResourcePath(path), S_OK);
        EXPECT_EQ(::lstrcmpiW(path, KitPath(std::wstring(c.pack) + L"\\IM.dll").c_str()), 0)
            << testing::PrintToString(std::wstring(path));
    }
}

} // namespace
