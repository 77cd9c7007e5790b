// The icon's popup menu: built from menu resource 244 through the current
// resource handle, adjusted to the settings, to the states the camera
// application last reported and to the smart lock, tracked, and its choice
// carried out; and what a double click on the icon does. Used on the tray
// module's thread only.
#pragma once

#include "common/CameraApp.h"
#include "framework/Handles.h"
#include "framework/Window.h"
#include "tray/NamedPipeClient.h"
#include "tray/SmartLock.h"
#include "tray/SystemTray.h"

#include <windows.h>

#include <cstdint>
#include <map>

class CTrayMenu {
public:
    CTrayMenu(const fw::Window& owner, CNamedPipeClient& pipe, CSystemTray& icon, CTraySmartLock& smartLock,
              const CCameraAppService& cameraApp) noexcept
        : m_owner(owner), m_pipe(pipe), m_icon(icon), m_smartLock(smartLock), m_cameraApp(cameraApp)
    {
    }
    CTrayMenu(const CTrayMenu&) = delete;
    CTrayMenu& operator=(const CTrayMenu&) = delete;

    // Opens the popup at the pointer and carries out the choice; nothing
    // while a popup is open.
    void Show();
    bool IsOpen() const noexcept { return m_pPopupMenu != nullptr; }

    // Asks the camera application for its states; the popup shows these.
    const CameraAppStates& QueryStates();
    // The popup for these states (its first submenu is the one tracked);
    // the smart lock is asked again for it.
    fw::UniqueMenu Build(const CameraAppStates& states);
    void OnCommand(UINT_PTR id);
    // The icon's double click: with no display mode current (or the IM
    // mode preferred) the application switches to it; not running, it is started.
    void OnDoubleClick();

    // The command of the last device in the device submenu built last.
    uint64_t LastDeviceCommand() const noexcept { return m_nLastDeviceID; }

    // Starts the camera application beside this program with exactly the
    // given command line; nothing when it is not there.
    void ShellExeLumora(const wchar_t* arguments = L"") const;

private:
    void InsertDeviceSubmenu(HMENU popup, const CameraAppStates& states);
    void InsertSmartLockSubmenu(HMENU popup);

    const fw::Window& m_owner;
    CNamedPipeClient& m_pipe;
    CSystemTray& m_icon;
    CTraySmartLock& m_smartLock;
    const CCameraAppService& m_cameraApp;
    uint64_t m_nFirstResolutionID = 2000;
    uint64_t m_nFirstDeviceID = 2500;
    uint64_t m_nLastResolutionID = 2000;
    uint64_t m_nLastDeviceID = 2500;
    HMENU m_pPopupMenu = nullptr;
    std::map<int, int> m_mapResolutionItems;
};
