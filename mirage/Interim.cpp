/*
 * Creates and removes an empty marker file, VXFaceLogin\IsSuspendStatus.txt, in a Veltrix folder
 * placed beside the common documents folder.
 */
#include "Interim.h"

#include <shlobj.h>

#include <string>

namespace {

std::wstring MarkerFolder()
{
    wchar_t documents[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, documents, CSIDL_COMMON_DOCUMENTS, FALSE))
        return std::wstring();
    std::wstring folder = documents;
    // Drops the last path component: X:\A\Documents becomes X:\A, and Veltrix goes beside it.
    folder.erase(folder.find_last_of(L'\\'));
    return folder + L"\\Veltrix";
}

} // namespace

void CreateSuspendStatusFile()
{
    const std::wstring folder = MarkerFolder();
    if (folder.empty())
        return;
    const std::wstring file = folder + L"\\VXFaceLogin\\IsSuspendStatus.txt";
    // An existing marker is left alone; otherwise both folders are made (failures ignored, as they
    // may already exist) and CREATE_ALWAYS makes the file.
    if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW((folder + L"\\VXFaceLogin").c_str(), nullptr);
    const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        ::CloseHandle(h);
}

void DeleteSuspendStatusFile()
{
    const std::wstring folder = MarkerFolder();
    if (!folder.empty())
        ::DeleteFileW((folder + L"\\VXFaceLogin\\IsSuspendStatus.txt").c_str());
}
