// A throw-away install folder for tests: programs copied from the build
// folder, and the language-selection kit laid out under LangRelay\ beside
// them, the way the service finds it beside its executable. Removed again
// when the object goes.
#pragma once

#include <string>

namespace testsupport {

class TestInstall {
public:
    TestInstall();  // a new empty folder under %TEMP%
    ~TestInstall(); // removes the folder and everything in it
    TestInstall(const TestInstall&) = delete;
    TestInstall& operator=(const TestInstall&) = delete;

    // Full path ending with a backslash.
    const std::wstring& Folder() const { return m_folder; }
    std::wstring PathOf(const std::wstring& relative) const { return m_folder + relative; }

    // Copies a program built beside the test executable into the folder,
    // under another name when installedAs is given.
    void AddProgram(const wchar_t* fileName, const wchar_t* installedAs = nullptr) const;
    // Copies <build>\LangRelayKit\LangRelay\ (library, three XML files,
    // ENU\IM.dll and DEU\IM.dll) to LangRelay\.
    void AddLanguageKit() const;
    // Copies a file of the kit (e.g. "LangRelay\ENU\IM.dll",
    // "variants\NoGetLangRelay\LangRelayX64.dll") to relative, folders included.
    void CopyKitFile(const std::wstring& kitRelative, const std::wstring& relative) const;
    // Writes text (UTF-8) to relative, replacing the file, folders included.
    void WriteText(const std::wstring& relative, const std::string& text) const;
    // Removes a file or a folder with its contents.
    void Remove(const std::wstring& relative) const;

private:
    std::wstring m_folder;
};

} // namespace testsupport
