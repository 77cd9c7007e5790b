// The popup menu of the icon: built from the menu resource through the
// current resource handle, adjusted to the settings and to the states the
// camera application last reported, tracked, and its choice carried out.
#include "ModuleTray.h"

#include "common/CameraApp.h"
#include "common/Messages.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "framework/Resources.h"
#include "res/resource.h"

namespace {

constexpr UINT kTrackFlags = TPM_RETURNCMD | TPM_LEFTALIGN | TPM_LEFTBUTTON;

void SetCaption(HMENU menu, UINT id, bool grayed)
{
    ::ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING | (grayed ? MF_GRAYED : MF_ENABLED), id,
                  fw::LoadResString(id).c_str());
}

void Gray(HMENU menu, UINT id)
{
    ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
}

void Remove(HMENU menu, UINT id)
{
    ::RemoveMenu(menu, id, MF_BYCOMMAND);
}

// Position of the item with command id in menu, or -1.
int PositionOf(HMENU menu, UINT id)
{
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (::GetMenuItemID(menu, i) == id)
            return i;
    }
    return -1;
}

void AppendCommand(HMENU menu, UINT id, bool checked = false)
{
    ::AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), id, fw::LoadResString(id).c_str());
}

bool IsCountDownWindowShown()
{
    const HWND countdown = ::FindWindowW(nullptr, kFaceAwayCountDownWindowTitle);
    return countdown && ::IsWindowVisible(countdown);
}

} // namespace

void CModuleTray::ShowTrayMenu()
{
    // One popup at a time: a second one would lose track of the first.
    if (m_pPopupMenu)
        return;
    const HWND hWnd = Window();
    m_pipe.QueryCurrentStates();
    // Without it the popup stays open when the user clicks elsewhere.
    ::SetForegroundWindow(hWnd);
    POINT cursor = {};
    ::GetCursorPos(&cursor);

    const fw::UniqueMenu menu = BuildTrayMenu();
    if (!menu)
        return;
    m_pPopupMenu = ::GetSubMenu(menu.get(), 0);
    const BOOL id = ::TrackPopupMenu(m_pPopupMenu, kTrackFlags, cursor.x, cursor.y, 0, hWnd, nullptr);
    OnTrayCommand(static_cast<UINT_PTR>(static_cast<UINT>(id)));
    m_pPopupMenu = nullptr;
    // Closed while the popup was open: the popup's own loop may have taken
    // the quit message that the window's end posted.
    if (!::IsWindow(hWnd))
        ::PostQuitMessage(0);
}

fw::UniqueMenu CModuleTray::BuildTrayMenu()
{
    fw::UniqueMenu menu(fw::LoadResMenu(IDR_TRAY_MENU));
    const HMENU popup = menu ? ::GetSubMenu(menu.get(), 0) : nullptr;
    if (!popup)
        return {};
    RefreshSmartLock();

    SetCaption(popup, ID_TRAY_DEVICE, true);
    SetCaption(popup, ID_TRAY_RESOLUTION, true);
    SetCaption(popup, ID_TRAY_MODE_IM, true);
    SetCaption(popup, ID_TRAY_MODE_STANDARD, false);
    SetCaption(popup, ID_TRAY_MODE_FACELOGIN, false);
    SetCaption(popup, ID_TRAY_MODE_FACEOUT, false);
    ::CheckMenuItem(popup, ID_TRAY_LAUNCH_AT_STARTUP,
                    MF_BYCOMMAND | (IsLaunchLumoraAtStartup() ? MF_CHECKED : MF_UNCHECKED));

    Remove(popup, ID_TRAY_RESOLUTION);
    if (IsHideFaceLogin())
        Remove(popup, ID_TRAY_MODE_FACELOGIN);
    if (IsHideFaceOut())
        Remove(popup, ID_TRAY_MODE_FACEOUT);
    if (IsRemoveIMMode())
        Remove(popup, ID_TRAY_MODE_IM);

    if (!m_pipe.m_bModeSwitchEnabled) {
        Gray(popup, ID_TRAY_MODE_STANDARD);
        Gray(popup, ID_TRAY_MODE_FACELOGIN);
        Gray(popup, ID_TRAY_MODE_FACEOUT);
    } else {
        switch (m_pipe.m_nDisplayMode) {
        case 1: Gray(popup, ID_TRAY_MODE_STANDARD); break;
        case 4: Gray(popup, ID_TRAY_MODE_FACELOGIN); break;
        case 5: Gray(popup, ID_TRAY_MODE_FACEOUT); break;
        default: break;
        }
        if (m_pipe.m_nDisplayMode != 2 && m_pipe.m_bIMModeEnabled)
            ::EnableMenuItem(popup, ID_TRAY_MODE_IM, MF_BYCOMMAND | MF_ENABLED);
        if (IsCountDownWindowShown())
            Gray(popup, ID_TRAY_MODE_FACEOUT);
        if (m_pipe.m_bHasDeviceList && !m_pipe.m_vecDevices.empty())
            InsertDeviceSubmenu(popup);
    }

    if (!m_pipe.m_bExitEnabled)
        Gray(popup, ID_TRAY_EXIT);
    Remove(popup, ID_TRAY_MODE_3);
    if (m_smartLock.mode != SmartLockMode::Off)
        InsertSmartLockSubmenu(popup);
    return menu;
}

void CModuleTray::InsertSmartLockSubmenu(HMENU popup)
{
    fw::UniqueMenu smartLock(::CreatePopupMenu());
    if (!smartLock)
        return;
    const HMENU items = smartLock.get();
    AppendCommand(items, ID_SMARTLOCK_PAUSE_15_MINUTES);
    AppendCommand(items, ID_SMARTLOCK_PAUSE_1_HOUR);
    AppendCommand(items, ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN);
    if (m_smartLock.Paused())
        AppendCommand(items, ID_SMARTLOCK_RESUME);
    ::AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
    AppendCommand(items, ID_SMARTLOCK_CANCEL_ON_INPUT, IsSmartLockSwitchOn(kRegFaceAwayCancelOnInput));
    AppendCommand(items, ID_SMARTLOCK_QUIET_WHEN_PRESENTING, IsSmartLockSwitchOn(kRegFaceAwayQuietWhenPresenting));

    // In a group of its own above the start-up item, else above exit, else last.
    int position = PositionOf(popup, ID_TRAY_LAUNCH_AT_STARTUP);
    if (position < 0)
        position = PositionOf(popup, ID_TRAY_EXIT);
    const bool last = position < 0;
    if (last) {
        position = ::GetMenuItemCount(popup);
        ::InsertMenuW(popup, static_cast<UINT>(position++), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    }
    // Once inserted, the submenu is destroyed with the popup.
    if (!::InsertMenuW(popup, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP,
                       reinterpret_cast<UINT_PTR>(items), fw::LoadResString(IDS_SMARTLOCK_MENU).c_str()))
        return;
    smartLock.release();
    if (!last)
        ::InsertMenuW(popup, static_cast<UINT>(position + 1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

void CModuleTray::InsertDeviceSubmenu(HMENU popup)
{
    fw::UniqueMenu devices(::CreatePopupMenu());
    if (!devices)
        return;
    const std::vector<std::wstring>& names = m_pipe.m_vecDevices;
    for (size_t n = 0; n < names.size(); ++n) {
        ::InsertMenuW(devices.get(), static_cast<UINT>(n), MF_BYPOSITION | MF_STRING,
                      static_cast<UINT_PTR>(m_nFirstDeviceID + n), names[n].c_str());
    }
    const UINT last = static_cast<UINT>(names.size() - 1);
    m_nLastDeviceID = m_nFirstDeviceID + last;
    if (m_pipe.m_bDeviceSelected)
        ::CheckMenuRadioItem(devices.get(), 0, last, static_cast<UINT>(m_pipe.m_nCurDevice), MF_BYPOSITION);

    Remove(popup, ID_TRAY_DEVICE);
    // Once inserted, the submenu is destroyed with the popup.
    if (::InsertMenuW(popup, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(devices.get()),
                      fw::LoadResString(ID_TRAY_DEVICE).c_str()))
        devices.release();
}

void CModuleTray::OnTrayCommand(UINT_PTR id)
{
    if (id >= m_nFirstResolutionID && id <= m_nLastResolutionID) {
        const auto item = m_mapResolutionItems.find(static_cast<int>(id - m_nFirstResolutionID));
        m_pipe.ChangeResolution(item != m_mapResolutionItems.end() ? item->second : 0);
        return;
    }
    if (id >= m_nFirstDeviceID && id <= m_nLastDeviceID) {
        m_pipe.ChangeDevice(static_cast<int>(id - m_nFirstDeviceID));
        return;
    }

    const bool connected = m_pipe.m_bConnected != FALSE;
    switch (id) {
    case ID_TRAY_LAUNCH_AT_STARTUP:
        SetLaunchLumoraAtStartup(IsLaunchLumoraAtStartup() ? 0 : 1);
        m_pipe.CheckLaunchTrayAtStartup();
        break;
    case ID_TRAY_MODE_STANDARD:
        if (connected)
            m_pipe.ChangeDisplayMode(1);
        else
            ShellExeLumora();
        break;
    case ID_TRAY_MODE_IM:
        if (connected)
            m_pipe.ChangeDisplayMode(2);
        break;
    case ID_TRAY_EXIT:
        if (connected) {
            m_pipe.QueryCurrentStates();
            if (m_pipe.m_bConnected)
                m_pipe.RequestExit();
        }
        m_tray.RemoveIcon();
        break;
    case ID_TRAY_MODE_FACELOGIN:
        if (connected)
            m_pipe.ChangeDisplayMode(4);
        else
            ShellExeLumora(kCameraArgFaceLogin);
        break;
    case ID_TRAY_MODE_FACEOUT:
        if (connected)
            m_pipe.ChangeDisplayMode(5);
        else
            ShellExeLumora(kCameraArgFaceOut);
        break;
    case ID_SMARTLOCK_PAUSE_15_MINUTES:
        PauseSmartLock(15);
        break;
    case ID_SMARTLOCK_PAUSE_1_HOUR:
        PauseSmartLock(60);
        break;
    case ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN:
        PauseSmartLock(kSmartLockUntilSignIn);
        break;
    case ID_SMARTLOCK_RESUME:
        PauseSmartLock(kSmartLockResume);
        break;
    case ID_SMARTLOCK_CANCEL_ON_INPUT:
        SetSmartLockSwitch(kRegFaceAwayCancelOnInput, !IsSmartLockSwitchOn(kRegFaceAwayCancelOnInput));
        break;
    case ID_SMARTLOCK_QUIET_WHEN_PRESENTING:
        SetSmartLockSwitch(kRegFaceAwayQuietWhenPresenting, !IsSmartLockSwitchOn(kRegFaceAwayQuietWhenPresenting));
        break;
    default:
        ::SendMessageW(Window(), WM_COMMAND, id, 0);
        break;
    }
}
