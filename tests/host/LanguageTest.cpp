// Language selection with the language-selection library stand-in and the
// two language packs laid out in a test install: which library ends up as
// the current resource handle in every case, what strings, menus and icons
// then resolve to, a switch while running, and the service doing it at start.
#include "framework/Resources.h"
#include "host/LanguageSelection.h"
#include "host/LumoraServiceApp.h"
#include "res/resource.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/Process.h"
#include "tests/support/Registry.h"
#include "tests/support/TestInstall.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// Paths relative to the install folder, the same form Current() returns, so each case can name its
// expected library directly. kOwn is no file: it is the marker Current() gives when the program's
// own module is the resource handle.
constexpr wchar_t kGerman[] = L"LangRelay\\DEU\\IM.dll";
constexpr wchar_t kEnglish[] = L"LangRelay\\ENU\\IM.dll";
constexpr wchar_t kDefault[] = L"DIRu.dll";
constexpr wchar_t kOwn[] = L"(own)";

// Every id here is looked up with fw::LoadResString, the ID_ menu command ids included. So each
// one needs a string entry in the program, and a different one in the German pack.
const UINT kStringIds[] = {IDS_APP_DISPLAY_NAME, IDS_TRAY_BALLOON_TEXT, IDS_RESOLUTION_TAG, ID_TRAY_MODE_STANDARD,
                           ID_TRAY_MODE_IM,      ID_TRAY_RESOLUTION,    ID_TRAY_DEVICE,     ID_TRAY_MODE_FACELOGIN,
                           ID_TRAY_MODE_FACEOUT, IDS_FACEAWAY_LOCK_IN,  IDS_FACEAWAY_SECONDS, IDS_FACEAWAY_MINUTES,
                           IDS_FACEAWAY_HINT,    IDS_FACEAWAY_TITLE,    IDS_SMARTLOCK_MENU,
                           ID_SMARTLOCK_PAUSE_15_MINUTES, ID_SMARTLOCK_PAUSE_1_HOUR, ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN,
                           ID_SMARTLOCK_RESUME, ID_SMARTLOCK_CANCEL_ON_INPUT, ID_SMARTLOCK_QUIET_WHEN_PRESENTING,
                           IDS_TIP_SMARTLOCK_ON, IDS_TIP_SMARTLOCK_PAUSED_UNTIL, IDS_TIP_SMARTLOCK_PAUSED_UNTIL_SIGN_IN,
                           IDS_TIP_SMARTLOCK_OFF, IDS_TIP_MANAGED};

// Both values are written because the selection cases show that CurrentLang is ignored when
// IsSystemDefault is absent or 1. Only the pair with 0 makes an explicit language count.
void PreferLanguage(const wchar_t* language)
{
    SetLumoraDword(HKEY_CURRENT_USER, L"IsSystemDefault", 0);
    SetLumoraString(HKEY_CURRENT_USER, L"CurrentLang", language);
}

// The stand-in answers slot 6 with the default of LangReference.xml when no
// entry matches the system's interface language; with no entries at all the
// "system language" is whatever a test says.
void SystemLanguageIs(const TestInstall& install, const std::string& code)
{
    // The file is replaced by a single default attribute with no entries, so the system language
    // the selection sees is the code passed here.
    install.WriteText(L"LangRelay\\LangReference.xml", "<LangReference default=\"" + code + "\"/>\n");
}

void LanguageResources(const TestInstall& install, const std::string& entries)
{
    // Replaces the whole file, so the kit's own entries are gone. Passing only a de-DE entry
    // without a path leaves German with nothing to load.
    install.WriteText(L"LangRelay\\LangResource.xml", "<LangResource>\n" + entries + "</LangResource>\n");
}

// The file behind a module, also one mapped for its resources only (the
// loader keeps no name for those: the mapping has it, as a device path).
std::wstring ModulePath(HMODULE module)
{
    // The loader's name lookup fails for a module mapped as a data file, so a zero return falls
    // through to the mapping's own name.
    wchar_t path[MAX_PATH] = {};
    if (::GetModuleFileNameW(module, path, MAX_PATH))
        return path;
    // Clears the two low tag bits the loader sets on a data-file handle, which gives the mapping's
    // base address that GetMappedFileNameW needs.
    const auto base = reinterpret_cast<void*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
    if (!::GetMappedFileNameW(::GetCurrentProcess(), base, path, MAX_PATH))
        return {};
    std::wstring mapped = path;
    if (mapped.rfind(L"\\??\\", 0) == 0)
        return mapped.substr(4);
    // Otherwise the name begins with a device name, and each drive letter's device is compared
    // with it. If "\Device\HarddiskVolume1\" matches, substr(prefix.size() - 1) keeps the
    // backslash, so "C:" plus "\dir\IM.dll" gives "C:\dir\IM.dll".
    for (wchar_t drive[] = L"A:"; drive[0] <= L'Z'; ++drive[0]) {
        wchar_t device[MAX_PATH] = {};
        if (!::QueryDosDeviceW(drive, device, MAX_PATH))
            continue;
        const std::wstring prefix = std::wstring(device) + L"\\";
        if (mapped.rfind(prefix, 0) == 0)
            return drive + mapped.substr(prefix.size() - 1);
    }
    // When no drive matches, the device path is returned as it is, and Current() then reports a
    // library from outside the install.
    return mapped;
}

// Reads the captions of the tray menu's first popup as resolved through the current resource
// handle, so the result shows which library the menu came from. An empty vector means no menu was
// found.
std::vector<std::wstring> PopupCaptions()
{
    std::vector<std::wstring> captions;
    const HMENU menu = fw::LoadResMenu(IDR_TRAY_MENU);
    if (!menu)
        return captions;
    const HMENU popup = ::GetSubMenu(menu, 0);
    for (int i = 0; popup && i < ::GetMenuItemCount(popup); ++i) {
        wchar_t text[128] = {};
        // Items without text, such as separators, return 0 and are skipped; captions longer than
        // 127 characters are cut.
        if (::GetMenuStringW(popup, static_cast<UINT>(i), text, 128, MF_BYPOSITION) > 0)
            captions.push_back(text);
    }
    ::DestroyMenu(menu);
    return captions;
}

// Each test starts from a reset registry. The current directory is saved because some cases change
// it, and TearDown frees any loaded library so the next test begins on the program's own
// resources.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLumoraRegistry();
        ::GetCurrentDirectoryW(MAX_PATH, m_currentDirectory);
    }

    void TearDown() override
    {
        m_app.FreeResourceDll();
        ::SetCurrentDirectoryW(m_currentDirectory);
    }

    // Where the current resource handle points, relative to the install.
    std::wstring Current(const TestInstall& install) const
    {
        // Returns kOwn for the program's own module; otherwise it returns the library's path with
        // the install folder cut from its front, so the German pack yields exactly kGerman. A path
        // outside the install fails the check.
        const HINSTANCE current = fw::GetResourceHandle();
        if (current == ::GetModuleHandleW(nullptr))
            return kOwn;
        std::wstring path = ModulePath(current);
        EXPECT_EQ(path.rfind(install.Folder(), 0), 0u) << "a library from outside the install";
        return path.erase(0, install.Folder().size());
    }

    // Declared before m_app so that it is constructed first, because m_app's constructor takes it
    // by reference.
    CLimitSingleInstance m_guard{L"LumoraLanguageTestGuard"};
    CLumoraServiceApp m_app{m_guard};
    wchar_t m_currentDirectory[MAX_PATH] = {};
};

// arrange changes the freshly laid-out install, and for one case a second folder used as the
// current directory; installed is what Current() must report afterwards.
struct SelectionCase {
    const char* name;
    std::function<void(const TestInstall& install, const TestInstall& elsewhere)> arrange;
    const wchar_t* installed;
};

// Every install starts with the whole kit, German as the system language and
// a default library DIRu.dll (English) beside the program.
TEST_F(LanguageTest, InstallsTheSelectedLibraryOrKeepsTheProgramsOwn)
{
    // A case ending on kOwn shows selection failing without the DIRu.dll fallback being used,
    // although DIRu.dll is present. kDefault shows the fallback taken after a selected pack could
    // not be loaded.
    const SelectionCase cases[] = {
        {"nothing set: AUTO, the system language", [](auto&, auto&) {}, kGerman},
        {"\"auto\" in lower case", [](auto&, auto&) { PreferLanguage(L"auto"); }, kGerman},
        {"IsSystemDefault absent: CurrentLang ignored",
         [](auto&, auto&) { SetLumoraString(HKEY_CURRENT_USER, L"CurrentLang", L"en-US"); },
         kGerman},
        {"IsSystemDefault 1: CurrentLang ignored",
         [](auto&, auto&) {
             // PreferLanguage sets IsSystemDefault to 0, and this line overwrites it with 1; that
             // order is what makes the explicit language ignored.
             PreferLanguage(L"en-US");
             SetLumoraDword(HKEY_CURRENT_USER, L"IsSystemDefault", 1);
         },
         kGerman},
        {"explicit language", [](auto&, auto&) { PreferLanguage(L"en-US"); }, kEnglish},
        {"machine-wide explicit language",
         [](auto&, auto&) {
             // Only machine-wide values are written here, none per user, and the English result
             // shows the machine values are read.
             SetLumoraDword(HKEY_LOCAL_MACHINE, L"IsSystemDefault", 0);
             SetLumoraString(HKEY_LOCAL_MACHINE, L"CurrentLang", L"en-US");
         },
         kEnglish},
        {"the library's path names another file of the folder",
         [](auto& install, auto&) { LanguageResources(install, "<Language code=\"de-DE\" path=\"DEU\\Texts.lng\"/>"); },
         kGerman},
        {"slot 4 fails: unknown language", [](auto&, auto&) { PreferLanguage(L"fr-FR"); }, kOwn},
        {"slot 5 fails: language without a path",
         [](auto& install, auto&) { LanguageResources(install, "<Language code=\"de-DE\"/>"); },
         kOwn},
        {"no IM.dll in the language folder",
         [](auto& install, auto&) { install.Remove(L"LangRelay\\DEU\\IM.dll"); },
         kOwn},
        {"no LangResource.xml", [](auto& install, auto&) { install.Remove(L"LangRelay\\LangResource.xml"); }, kOwn},
        {"no LangReference.xml", [](auto& install, auto&) { install.Remove(L"LangRelay\\LangReference.xml"); }, kOwn},
        {"no LangStartMenu.xml", [](auto& install, auto&) { install.Remove(L"LangRelay\\LangStartMenu.xml"); }, kOwn},
        {"no LangRelay folder", [](auto& install, auto&) { install.Remove(L"LangRelay"); }, kOwn},
        {"library without GetLangRelay",
         [](auto& install, auto&) {
             // This variant lacks the GetLangRelay export, and selection ends on the program's own
             // resources.
             install.CopyKitFile(L"variants\\NoGetLangRelay\\LangRelayX64.dll", L"LangRelay\\LangRelayX64.dll");
         },
         kOwn},
        {"library without ReleaseLangRelay",
         [](auto& install, auto&) {
             // Without ReleaseLangRelay the German pack is still installed, so a successful
             // selection does not need that export.
             install.CopyKitFile(L"variants\\NoReleaseLangRelay\\LangRelayX64.dll", L"LangRelay\\LangRelayX64.dll");
         },
         kGerman},
        {"no language object: unreadable XML",
         [](auto& install, auto&) { install.WriteText(L"LangRelay\\LangStartMenu.xml", "not xml"); },
         kOwn},
        {"relative path from the library, even where it would resolve",
         [](auto& install, auto&) {
             // The entry's path is relative and, with the current directory set to the install,
             // would resolve to the German pack. Ending on kOwn shows that relative paths from the
             // library are not loaded.
             LanguageResources(install, "<Language code=\"de-DE\" path=\"LangRelay\\DEU\\IM.dll\" base=\"none\"/>");
             ::SetCurrentDirectoryW(install.Folder().c_str());
         },
         kOwn},
        {"language library that imports a helper library lying beside it",
         [](auto& install, auto&) {
             // This variant imports LibraryHelper.dll, which lies only beside it in LangRelay.
             // Success shows the selection library's own folder is searched for its imports.
             install.CopyKitFile(L"variants\\NeedsHelper\\LangRelayX64.dll", L"LangRelay\\LangRelayX64.dll");
             install.AddProgram(L"LibraryHelper\\LibraryHelper.dll", L"LangRelay\\LibraryHelper.dll");
         },
         kGerman},
        {"IM.dll that cannot be loaded: DIRu.dll beside the program",
         [](auto& install, auto&) { install.WriteText(L"LangRelay\\DEU\\IM.dll", "not a library"); },
         kDefault},
        {"IM.dll that cannot be loaded, DIRu.dll only in the current folder",
         [](auto& install, auto& elsewhere) {
             // The German pack is made unloadable, and DIRu.dll exists only in the current
             // directory as a copy of the German pack. kOwn shows the fallback is not taken from
             // the current directory.
             install.WriteText(L"LangRelay\\DEU\\IM.dll", "not a library");
             install.Remove(L"DIRu.dll");
             elsewhere.CopyKitFile(kGerman, L"DIRu.dll");
             ::SetCurrentDirectoryW(elsewhere.Folder().c_str());
         },
         kOwn},
    };
    // Each case gets a fresh registry and two new installs: the full kit, DIRu.dll as a copy of
    // the English pack and German as the system language, before the case's own changes.
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLumoraRegistry();
        const TestInstall install;
        const TestInstall elsewhere;
        install.AddLanguageKit();
        install.CopyKitFile(kEnglish, kDefault);
        SystemLanguageIs(install, "de-DE");
        c.arrange(install, elsewhere);

        // LoadResourceDllFrom must return TRUE when any library, the DIRu.dll fallback included,
        // became the resource handle, and FALSE when the program's own resources remain.
        const bool expectLibrary = std::wstring(c.installed) != kOwn;
        EXPECT_EQ(m_app.LoadResourceDllFrom(install.Folder()), expectLibrary ? TRUE : FALSE);
        EXPECT_EQ(Current(install), c.installed);
        // Only the German pack gives the German display name; DIRu.dll, an English pack, and the
        // program's own text both give the English one.
        EXPECT_EQ(fw::LoadResString(IDS_APP_DISPLAY_NAME),
                  std::wstring(c.installed) == kGerman ? L"Lumora Kamera" : L"Lumora Camera");
        // The selection library must be unloaded again after every selection, whether it succeeded
        // or not.
        EXPECT_EQ(::GetModuleHandleW(L"LangRelayX64.dll"), nullptr) << "the selection library stays loaded";

        // Freeing must return the handle to the program and leave neither pack nor DIRu.dll loaded
        // under its name.
        m_app.FreeResourceDll();
        EXPECT_EQ(Current(install), kOwn);
        EXPECT_EQ(::GetModuleHandleW(L"IM.dll"), nullptr);
        EXPECT_EQ(::GetModuleHandleW(kDefault), nullptr);
        ::SetCurrentDirectoryW(m_currentDirectory);
    }
}

TEST_F(LanguageTest, SelectionLeavesThePathAloneWhenItFails)
{
    const TestInstall install;
    install.AddLanguageKit();
    PreferLanguage(L"de-DE");
    wchar_t path[MAX_PATH] = L"untouched";
    // A successful selection writes the full path of the chosen pack into the buffer.
    ASSERT_TRUE(SelectLanguageResourceDllIn(install.Folder(), path));
    EXPECT_EQ(std::wstring(path), install.PathOf(kGerman));

    PreferLanguage(L"xx-XX");
    ::lstrcpyW(path, L"untouched");
    // An unknown language fails and the buffer keeps its earlier text, so it is written only on
    // success.
    EXPECT_FALSE(SelectLanguageResourceDllIn(install.Folder(), path));
    EXPECT_EQ(std::wstring(path), L"untouched");
    // Only a full folder is searched.
    EXPECT_FALSE(SelectLanguageResourceDllIn(L"", path));
    EXPECT_FALSE(SelectLanguageResourceDllIn(L"relative\\", path));
    EXPECT_EQ(std::wstring(path), L"untouched");
}

// Both packs translate every string and the menu; icons are not in the
// packs, so they come from the program itself.
TEST_F(LanguageTest, LookupsFindTheLibraryFirstThenTheProgram)
{
    const TestInstall install;
    install.AddLanguageKit();

    // The program's own texts are taken before any library is loaded, so they are the baseline for
    // the translated and the English comparisons.
    std::vector<std::wstring> own;
    for (UINT id : kStringIds) {
        own.push_back(fw::LoadResString(id));
        EXPECT_FALSE(own.back().empty()) << "own string " << id;
    }
    const std::vector<std::wstring> ownMenu = PopupCaptions();
    // Nine captions; separators have no text and so are absent from the list.
    const std::vector<std::wstring> expectedOwnMenu = {L"Capture device", L"Standard mode", L"IM mode",
                                                       L"Display mode 3", L"Face login mode", L"Face-out mode",
                                                       L"Resolution", L"Start Lumora when I sign in", L"Exit Lumora"};
    EXPECT_EQ(ownMenu, expectedOwnMenu);

    PreferLanguage(L"de-DE");
    ASSERT_TRUE(m_app.LoadResourceDllFrom(install.Folder()));
    // Mapped for its resources only: the loader tags such a handle in its low bits.
    EXPECT_NE(reinterpret_cast<ULONG_PTR>(m_app.m_hResourceDll.get()) & 3, 0u);
    // Every German string must be non-empty and differ from the program's own, so a missing
    // translation shows up by its id.
    for (size_t i = 0; i < std::size(kStringIds); ++i) {
        const std::wstring german = fw::LoadResString(kStringIds[i]);
        EXPECT_FALSE(german.empty()) << kStringIds[i];
        EXPECT_NE(german, own[i]) << "not translated: " << kStringIds[i];
    }
    EXPECT_EQ(fw::LoadResString(ID_TRAY_RESOLUTION), L"Auflösung");
    const std::vector<std::wstring> germanMenu = PopupCaptions();
    ASSERT_EQ(germanMenu.size(), ownMenu.size());
    EXPECT_EQ(germanMenu.front(), L"Aufnahmegerät");
    // Every caption must be translated, not only the first.
    for (size_t i = 0; i < germanMenu.size(); ++i)
        EXPECT_NE(germanMenu[i], ownMenu[i]);
    // Icons are not in the packs, so these loads succeed only because lookups go on to the
    // program's own module.
    for (UINT icon : {IDI_LUMORA_TRAY, IDR_MAINFRAME}) {
        const HICON handle = fw::LoadResIcon(icon, 16, 16);
        EXPECT_NE(handle, nullptr) << icon;
        ::DestroyIcon(handle);
    }
    // An id found in neither library nor program yields an empty string and a null menu.
    EXPECT_EQ(fw::LoadResString(9999), L"") << "an id nobody has";
    EXPECT_EQ(fw::LoadResMenu(9999), nullptr);

    // A switch needs a free before the next load. The English pack's strings and menu equal the
    // program's own, so every comparison below is with the baseline.
    PreferLanguage(L"en-US");
    m_app.FreeResourceDll();
    ASSERT_TRUE(m_app.LoadResourceDllFrom(install.Folder()));
    EXPECT_EQ(Current(install), kEnglish);
    for (size_t i = 0; i < std::size(kStringIds); ++i)
        EXPECT_EQ(fw::LoadResString(kStringIds[i]), own[i]) << kStringIds[i];
    EXPECT_EQ(PopupCaptions(), ownMenu);
}

// What the tray does when the user picks another language: free, then load.
TEST_F(LanguageTest, SwitchWhileRunningChangesLoadedStrings)
{
    const TestInstall install;
    install.AddLanguageKit();
    PreferLanguage(L"en-US");
    ASSERT_TRUE(m_app.LoadResourceDllFrom(install.Folder()));
    // "second(s)" is both the English pack's text and the program's own, which the failed switch
    // at the end relies on.
    EXPECT_EQ(fw::LoadResString(IDS_FACEAWAY_SECONDS), L"second(s)");

    PreferLanguage(L"de-DE");
    // Freeing must unmap the English pack before the German one is loaded.
    m_app.FreeResourceDll();
    EXPECT_EQ(Current(install), kOwn);
    EXPECT_EQ(::GetModuleHandleW(install.PathOf(kEnglish).c_str()), nullptr);
    ASSERT_TRUE(m_app.LoadResourceDllFrom(install.Folder()));
    EXPECT_EQ(Current(install), kGerman);
    EXPECT_EQ(fw::LoadResString(IDS_FACEAWAY_SECONDS), L"Sekunde(n)");

    // A switch whose selection fails ends on the program's own texts.
    PreferLanguage(L"fr-FR");
    m_app.FreeResourceDll();
    // A failed selection after a free returns FALSE and leaves the program's own resources, with
    // the German pack no longer mapped.
    EXPECT_FALSE(m_app.LoadResourceDllFrom(install.Folder()));
    EXPECT_EQ(Current(install), kOwn);
    EXPECT_EQ(fw::LoadResString(IDS_FACEAWAY_SECONDS), L"second(s)");
    EXPECT_EQ(::GetModuleHandleW(install.PathOf(kGerman).c_str()), nullptr);
}

TEST_F(LanguageTest, LoadingTwiceWithoutFreeingKeepsNoStaleHandle)
{
    const TestInstall install;
    install.AddLanguageKit();
    PreferLanguage(L"de-DE");
    ASSERT_TRUE(m_app.LoadResourceDllFrom(install.Folder()));
    PreferLanguage(L"en-US");
    // A second load without a free must replace the German pack and unmap it; the free afterwards
    // restores the program's English display name.
    ASSERT_TRUE(m_app.LoadResourceDllFrom(install.Folder()));
    EXPECT_EQ(Current(install), kEnglish);
    EXPECT_EQ(::GetModuleHandleW(install.PathOf(kGerman).c_str()), nullptr);

    m_app.FreeResourceDll();
    EXPECT_EQ(Current(install), kOwn);
    EXPECT_EQ(fw::LoadResString(IDS_APP_DISPLAY_NAME), L"Lumora Camera");
}

// The switch runs on the tray's thread while other threads look texts up: a
// lookup sees one library or the program's own texts, never a freed one.
TEST_F(LanguageTest, LookupsOnOtherThreadsSurviveSwitches)
{
    const TestInstall install;
    install.AddLanguageKit();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto reader = [&] {
        while (!stop.load()) {
            // The two accepted prefixes are the English and German starts of this hint. Any other
            // text, an empty one included, counts as bad.
            const std::wstring text = fw::LoadResString(IDS_FACEAWAY_HINT);
            if (text.rfind(L"Place your face", 0) != 0 && text.rfind(L"Zeigen Sie", 0) != 0)
                ++bad;
            // A null menu counts as bad too: every lookup must find either a pack's menu or the
            // program's.
            const HMENU menu = fw::LoadResMenu(IDR_TRAY_MENU);
            if (!menu)
                ++bad;
            ::DestroyMenu(menu);
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    // 200 switches, German on even i and English on odd i. Each free leaves a moment where only
    // the program's own texts are current, which the readers also accept.
    for (int i = 0; i < 200; ++i) {
        PreferLanguage(i % 2 ? L"en-US" : L"de-DE");
        m_app.FreeResourceDll();
        m_app.LoadResourceDllFrom(install.Folder());
    }
    // The readers are stopped and joined before the count is read, so every lookup they made is
    // counted.
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(bad.load(), 0);
}

// Whoever asks for the reload (the tray's thread, or the frame's when the
// setting changes), every module window hears of it, the asker's included,
// and the library is installed again once per request.
TEST_F(LanguageTest, AReloadFromAnyThreadReachesEveryModuleWindow)
{
    // The context handed to modules must carry both the window links and the reloadLanguage
    // callback.
    const ModuleContext context = m_app.ModuleContextForModules();
    ASSERT_TRUE(context.links);
    ASSERT_TRUE(context.reloadLanguage);
    // Each counter window counts the kModuleLanguageChanged messages it receives.
    MessageCounter tray(kModuleLanguageChanged), faceAway(kModuleLanguageChanged), gone(kModuleLanguageChanged);
    for (MessageCounter* window : {&tray, &faceAway, &gone})
        ASSERT_TRUE(window->CreateEx(0, TestWindowClass(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr));
    context.PublishWindow(MODULE_ID_TRAY, tray.GetSafeHwnd());
    context.PublishWindow(MODULE_ID_FACEAWAY, faceAway.GetSafeHwnd());
    // The window published for MODULE_ID_MIRAGE is withdrawn at once, so it must receive nothing.
    context.PublishWindow(MODULE_ID_MIRAGE, gone.GetSafeHwnd());
    context.WithdrawWindow(MODULE_ID_MIRAGE, gone.GetSafeHwnd());

    // One reload comes from a new thread and one from this thread, so each published window
    // expects exactly two messages.
    std::thread asker(context.reloadLanguage);
    asker.join();
    context.reloadLanguage();
    // The windows belong to this thread, so their messages arrive only while PumpUntil pumps; it
    // gives up after 10 s.
    EXPECT_TRUE(PumpUntil([&] { return tray.m_nReceived == 2 && faceAway.m_nReceived == 2; }, 10000));
    EXPECT_EQ(gone.m_nReceived, 0) << "a withdrawn window is no module's any more";
    for (MessageCounter* window : {&tray, &faceAway, &gone})
        window->DestroyWindow();
}

TEST(LanguageService, CarriesAVersionResource)
{
    const std::wstring program = BuiltProgram(L"LumoraService.exe");
    DWORD ignored = 0;
    // A size of 0 means the program has no version resource; the vector stays empty and the
    // assertion stops the test.
    std::vector<BYTE> data(::GetFileVersionInfoSizeW(program.c_str(), &ignored));
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x000A0001u); // 10.1
    wchar_t* name = nullptr;
    // The string block is looked up under its language and code page name; a missing block or
    // value fails the assertion.
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                                 reinterpret_cast<void**>(&name), &size));
    EXPECT_EQ(std::wstring(name), L"LumoraService.exe");
}

// The service itself, started from a test install: it selects at start-up
// (tracing the language), keeps the pack loaded, frees the selection library
// and consumes the first-launch marker.
TEST(LanguageService, StartUpInstallsTheUsersLanguage)
{
    ResetLumoraRegistry();
    // DumpMsg makes the service write the trace lines the capture waits for.
    SetLumoraDword(HKEY_LOCAL_MACHINE, L"DumpMsg", 1);
    // Each of the three modules is disabled both machine-wide and per user.
    for (const wchar_t* module : {L"EnableMirage", L"EnableTray", L"EnableFaceAway"}) {
        SetLumoraDword(HKEY_LOCAL_MACHINE, module, 0);
        SetLumoraDword(HKEY_CURRENT_USER, module, 0);
    }
    // The first-launch marker is set to 1; the service is expected to leave it as a binary 0.
    SetLumoraDword(HKEY_CURRENT_USER, L"FirstLaunchLMRService", 1);
    PreferLanguage(L"de-DE");

    DebugOutputCapture capture;
    ASSERT_TRUE(capture.IsListening());
    TestInstall install;
    install.AddProgram(L"LumoraService.exe");
    install.AddLanguageKit();
    {
        ChildProcess service;
        ASSERT_TRUE(service.Start(install.PathOf(L"LumoraService.exe"), L"", true));
        // The service process's frame window appearing shows that start-up got past the selection.
        const HWND frame = WaitForWindow(L"LMR10_LumoraService", L"LumoraService Window", service.Pid());
        ASSERT_NE(frame, nullptr);
        // The traced language shows that the per-user de-DE preference was used.
        EXPECT_TRUE(capture.WaitForText("[LMRSRV] Lang selected in Lumora Service: de-DE\n", service.Pid()));

        std::vector<std::wstring> modules = LoadedModules(service.Pid());
        // Paths are compared in lower case because the loader's spelling of a path can differ in
        // case from the install's.
        for (std::wstring& module : modules)
            std::transform(module.begin(), module.end(), module.begin(), ::towlower);
        auto loaded = [&](const std::wstring& path) {
            std::wstring lower = path;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
            return std::find(modules.begin(), modules.end(), lower) != modules.end();
        };
        // The pack is mapped for its resources only, so the loader does not
        // list it; that its lookups work is shown in-process above.
        EXPECT_FALSE(loaded(install.PathOf(kGerman)));
        // The selection library must have been freed by the end of start-up.
        EXPECT_FALSE(loaded(install.PathOf(L"LangRelay\\LangRelayX64.dll")));

        // value starts at 7 so that a read which leaves it unchanged cannot pass as the expected
        // 0; size limits the read to four bytes.
        DWORD type = 0, value = 7, size = sizeof(value);
        EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Veltrix\\Lumora10", L"FirstLaunchLMRService",
                                 RRF_RT_ANY, &type, &value, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(value, 0u);

        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_BLOCK, 20000, &ignored);
        ASSERT_TRUE(service.WaitForExit());
        EXPECT_EQ(service.ExitCode(), 0u);
    }
    // Each exception the service reported becomes a failure of its own, checked after the process
    // is gone.
    for (const std::string& line : ExceptionLines())
        ADD_FAILURE() << "exception inside the service: " << line;
}

} // namespace
