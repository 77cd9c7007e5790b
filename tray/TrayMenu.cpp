/*
 * Builds the tray icon's popup menu from a menu resource, shapes it from the settings, from the
 * states queried over the pipe from the camera application and from the smart lock, then tracks it
 * and carries out the choice. Show queries the states, calls Build, tracks the popup synchronously
 * and hands the returned command to OnCommand; m_pPopupMenu is set only while tracking. Device
 * commands are numbered from m_nFirstDeviceID, and InsertDeviceSubmenu records the last one so
 * that OnCommand can route the whole range. Commands that no case handles go to the owner window
 * as WM_COMMAND.
 */
#include "TrayMenu.h"

#include "common/CameraApp.h"
#include "common/HostTrace.h"
#include "common/Messages.h"
#include "common/ProgramFolder.h"
#include "common/RegistryPaths.h"
#include "common/Settings.h"
#include "framework/Resources.h"
#include "res/resource.h"

#include <utility>

namespace {

// With TPM_RETURNCMD the choice comes back as the return value instead of being posted, and it is
// 0 when the popup is dismissed.
constexpr UINT kTrackFlags = TPM_RETURNCMD | TPM_LEFTALIGN | TPM_LEFTBUTTON;

// The caption is the string resource with the same id as the command, and the enabled or greyed
// state is set in the same call.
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
    // A submenu item reports (UINT)-1 here, so it matches no ordinary command id.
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

// The item of an on/off setting: checked as it applies, and greyed while a
// policy decides it, so that the user sees the administrator's value.
void ShowSetting(HMENU menu, UINT id, const SettingDesc& setting)
{
    // Lookup fills in value and reports where it came from; only a policy origin greys the item.
    DWORD value = 0;
    const bool forced = IsPolicyOrigin(SettingsReader().Lookup(setting, value));
    ::CheckMenuItem(menu, id, MF_BYCOMMAND | (value ? MF_CHECKED : MF_UNCHECKED));
    if (forced)
        Gray(menu, id);
}

bool IsPauseAllowed()
{
    // Any nonzero number allows pausing.
    return SettingsReader().Number(setting::FaceAwayAllowPause) != 0;
}

bool IsCountDownWindowShown()
{
    // The countdown window is found by its title; a hidden one counts as not shown.
    const HWND countdown = ::FindWindowW(nullptr, kFaceAwayCountDownWindowTitle);
    return countdown && ::IsWindowVisible(countdown);
}

} // namespace

void CTrayMenu::Show()
{
    // One popup at a time: a second one would lose track of the first.
    if (m_pPopupMenu)
        return;
    // The owner's window receives the popup's messages and must be foreground for it to close
    // properly.
    const HWND hWnd = m_owner.GetSafeHwnd();
    const CameraAppStates& states = QueryStates();
    // Without it the popup stays open when the user clicks elsewhere.
    ::SetForegroundWindow(hWnd);
    POINT cursor = {};
    ::GetCursorPos(&cursor);

    // The whole loaded menu is owned here and destroyed when Show returns, together with any
    // submenus inserted into it.
    const fw::UniqueMenu menu = Build(states);
    if (!menu)
        return;
    // Set before tracking so that IsOpen and the guard above see the open popup for as long as
    // TrackPopupMenu runs.
    m_pPopupMenu = ::GetSubMenu(menu.get(), 0);
    const BOOL id = ::TrackPopupMenu(m_pPopupMenu, kTrackFlags, cursor.x, cursor.y, 0, hWnd, nullptr);
    // Going through UINT zero-extends the returned id into UINT_PTR; a dismissed popup passes 0 on
    // to OnCommand.
    OnCommand(static_cast<UINT_PTR>(static_cast<UINT>(id)));
    m_pPopupMenu = nullptr;
    // Closed while the popup was open: the popup's own loop may have taken
    // the quit message that the window's end posted.
    if (!::IsWindow(hWnd))
        ::PostQuitMessage(0);
}

// The reference points into the pipe's stored states, so a later query overwrites what it shows.
const CameraAppStates& CTrayMenu::QueryStates()
{
    m_pipe.QueryCurrentStates();
    return m_pipe.States();
}

fw::UniqueMenu CTrayMenu::Build(const CameraAppStates& states)
{
    fw::UniqueMenu menu(fw::LoadResMenu(IDR_TRAY_MENU));
    const HMENU popup = menu ? ::GetSubMenu(menu.get(), 0) : nullptr;
    if (!popup)
        return {};
    // Refreshed here because the smart lock's mode decides the submenu at the end of Build.
    m_smartLock.Refresh();

    // Device, resolution and IM start out greyed, and the three other modes start out enabled; the
    // steps below only narrow or widen this.
    SetCaption(popup, ID_TRAY_DEVICE, true);
    SetCaption(popup, ID_TRAY_RESOLUTION, true);
    SetCaption(popup, ID_TRAY_MODE_IM, true);
    SetCaption(popup, ID_TRAY_MODE_STANDARD, false);
    SetCaption(popup, ID_TRAY_MODE_FACELOGIN, false);
    SetCaption(popup, ID_TRAY_MODE_FACEOUT, false);
    ShowSetting(popup, ID_TRAY_LAUNCH_AT_STARTUP, setting::LaunchLumoraAtStartup);

    // The resolution item is always taken out, so resolution commands can only come from
    // elsewhere.
    Remove(popup, ID_TRAY_RESOLUTION);
    if (IsHideFaceLogin())
        Remove(popup, ID_TRAY_MODE_FACELOGIN);
    if (IsHideFaceOut())
        Remove(popup, ID_TRAY_MODE_FACEOUT);
    if (IsRemoveIMMode())
        Remove(popup, ID_TRAY_MODE_IM);

    // While switching is off, IM keeps the grey state from its caption.
    if (!states.modeSwitchEnabled) {
        Gray(popup, ID_TRAY_MODE_STANDARD);
        Gray(popup, ID_TRAY_MODE_FACELOGIN);
        Gray(popup, ID_TRAY_MODE_FACEOUT);
    } else {
        // The current mode is greyed so that it cannot be picked again; for example, displayMode 4
        // greys face login and leaves standard and face out enabled.
        switch (states.displayMode) {
        case 1: Gray(popup, ID_TRAY_MODE_STANDARD); break;
        case 4: Gray(popup, ID_TRAY_MODE_FACELOGIN); break;
        case 5: Gray(popup, ID_TRAY_MODE_FACEOUT); break;
        default: break;
        }
        // IM is enabled only when it is not already the mode (2) and the application reports it as
        // available.
        if (states.displayMode != 2 && states.imModeEnabled)
            ::EnableMenuItem(popup, ID_TRAY_MODE_IM, MF_BYCOMMAND | MF_ENABLED);
        // A countdown on the screen greys face out even in a mode that allows it.
        if (IsCountDownWindowShown())
            Gray(popup, ID_TRAY_MODE_FACEOUT);
        // The emptiness check matters because InsertDeviceSubmenu computes the last index as size
        // minus one.
        if (states.hasDeviceList && !states.devices.empty())
            InsertDeviceSubmenu(popup, states);
    }

    if (!states.exitEnabled)
        Gray(popup, ID_TRAY_EXIT);
    // This item never remains in the popup.
    Remove(popup, ID_TRAY_MODE_3);
    if (m_smartLock.State().mode != SmartLockMode::Off)
        InsertSmartLockSubmenu(popup);
    return menu;
}

void CTrayMenu::InsertSmartLockSubmenu(HMENU popup)
{
    fw::UniqueMenu smartLock(::CreatePopupMenu());
    if (!smartLock)
        return;
    const HMENU items = smartLock.get();
    // The three pause items are always listed and are greyed together when pausing is not allowed.
    const UINT pauses[] = {ID_SMARTLOCK_PAUSE_15_MINUTES, ID_SMARTLOCK_PAUSE_1_HOUR, ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN};
    const bool pauseAllowed = IsPauseAllowed();
    for (const UINT id : pauses) {
        AppendCommand(items, id);
        if (!pauseAllowed)
            Gray(items, id);
    }
    // Resuming stays: the lock on again is what a policy against pausing wants.
    if (m_smartLock.State().Paused())
        AppendCommand(items, ID_SMARTLOCK_RESUME);
    ::AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
    // Each switch is appended, then checked and greyed from its setting the same way as the
    // start-up item.
    for (const auto& [id, desc] : {std::pair{ID_SMARTLOCK_CANCEL_ON_INPUT, &setting::FaceAwayCancelOnInput},
                                   std::pair{ID_SMARTLOCK_QUIET_WHEN_PRESENTING, &setting::FaceAwayQuietWhenPresenting}}) {
        AppendCommand(items, id);
        ShowSetting(items, id, *desc);
    }

    // In a group of its own above the start-up item, else above exit, else last.
    int position = PositionOf(popup, ID_TRAY_LAUNCH_AT_STARTUP);
    if (position < 0)
        position = PositionOf(popup, ID_TRAY_EXIT);
    // When neither anchor exists, a separator is appended first and the submenu goes after it,
    // which is why position is incremented.
    const bool last = position < 0;
    if (last) {
        position = ::GetMenuItemCount(popup);
        ::InsertMenuW(popup, static_cast<UINT>(position++), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    }
    // Once inserted, the submenu is destroyed with the popup.
    if (!::InsertMenuW(popup, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP,
                       reinterpret_cast<UINT_PTR>(items), fw::LoadResString(IDS_SMARTLOCK_MENU).c_str()))
        return;
    // Ownership is given up only after a successful insert; on failure the submenu is destroyed
    // when smartLock goes out of scope.
    smartLock.release();
    // Above an anchor, a separator at position + 1 parts the submenu from that item.
    if (!last)
        ::InsertMenuW(popup, static_cast<UINT>(position + 1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

void CTrayMenu::InsertDeviceSubmenu(HMENU popup, const CameraAppStates& states)
{
    fw::UniqueMenu devices(::CreatePopupMenu());
    if (!devices)
        return;
    const std::vector<std::wstring>& names = states.devices;
    // Item n gets command m_nFirstDeviceID + n; with 2500 and three names these are 2500, 2501 and
    // 2502, and 2502 becomes the last.
    for (size_t n = 0; n < names.size(); ++n) {
        ::InsertMenuW(devices.get(), static_cast<UINT>(n), MF_BYPOSITION | MF_STRING,
                      static_cast<UINT_PTR>(m_nFirstDeviceID + n), names[n].c_str());
    }
    // Needs a non-empty list, which Build checks before calling.
    const UINT last = static_cast<UINT>(names.size() - 1);
    m_nLastDeviceID = m_nFirstDeviceID + last;
    // The radio mark goes on the position curDevice within 0 to last.
    if (states.deviceSelected)
        ::CheckMenuRadioItem(devices.get(), 0, last, static_cast<UINT>(states.curDevice), MF_BYPOSITION);

    // The placeholder item is replaced by a submenu with the same caption at the top of the popup.
    Remove(popup, ID_TRAY_DEVICE);
    // Once inserted, the submenu is destroyed with the popup.
    if (::InsertMenuW(popup, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(devices.get()),
                      fw::LoadResString(ID_TRAY_DEVICE).c_str()))
        devices.release();
}

void CTrayMenu::OnCommand(UINT_PTR id)
{
    if (id >= m_nFirstResolutionID && id <= m_nLastResolutionID) {
        // The offset from the first resolution command is the map key; an offset with no entry
        // sends 0.
        const auto item = m_mapResolutionItems.find(static_cast<int>(id - m_nFirstResolutionID));
        m_pipe.ChangeResolution(item != m_mapResolutionItems.end() ? item->second : 0);
        return;
    }
    if (id >= m_nFirstDeviceID && id <= m_nLastDeviceID) {
        // The offset is the device index, so 2501 selects device 1.
        m_pipe.ChangeDevice(static_cast<int>(id - m_nFirstDeviceID));
        return;
    }

    // Read once before the switch; exit queries again before it trusts the connection.
    const bool connected = m_pipe.IsConnected();
    switch (id) {
    case ID_TRAY_LAUNCH_AT_STARTUP:
        // A greyed item is not chosen, but a command may come all the same.
        if (SettingsReader().IsForced(setting::LaunchLumoraAtStartup)) {
            HostTrace(L"[LMRTray] %s is managed by policy: not written\n", setting::LaunchLumoraAtStartup.name);
            break;
        }
        // Writes 0 when the setting is currently on and 1 otherwise, then asks the pipe to check
        // the start-up state.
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
    // The icon is removed whether or not the exit request could be sent.
    case ID_TRAY_EXIT:
        if (connected) {
            m_pipe.QueryCurrentStates();
            if (m_pipe.IsConnected())
                m_pipe.RequestExit();
        }
        m_icon.RemoveIcon();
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
        // The argument is in minutes; the two named constants below stand for until sign-in and
        // resume.
        m_smartLock.Pause(15);
        break;
    case ID_SMARTLOCK_PAUSE_1_HOUR:
        m_smartLock.Pause(60);
        break;
    case ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN:
        m_smartLock.Pause(kSmartLockUntilSignIn);
        break;
    case ID_SMARTLOCK_RESUME:
        m_smartLock.Pause(kSmartLockResume);
        break;
    case ID_SMARTLOCK_CANCEL_ON_INPUT:
        // Each switch is written as the opposite of its current value.
        SetSmartLockSwitch(setting::FaceAwayCancelOnInput, !IsSmartLockSwitchOn(setting::FaceAwayCancelOnInput));
        break;
    case ID_SMARTLOCK_QUIET_WHEN_PRESENTING:
        SetSmartLockSwitch(setting::FaceAwayQuietWhenPresenting, !IsSmartLockSwitchOn(setting::FaceAwayQuietWhenPresenting));
        break;
    default:
        ::SendMessageW(m_owner.GetSafeHwnd(), WM_COMMAND, id, 0);
        break;
    }
}

void CTrayMenu::OnDoubleClick()
{
    // The states are refreshed first so that the decision below uses current values; in any other
    // mode nothing happens.
    m_pipe.QueryCurrentStates();
    if (!m_pipe.IsConnected()) {
        ShellExeLumora();
        return;
    }
    if (m_pipe.States().imPreferred) {
        HostTrace(L"[%s] IM.\n", L"CModuleTray::OnLButtonDblClkTray");
        m_pipe.ChangeDisplayMode(2);
    } else if (m_pipe.States().displayMode == 0) {
        HostTrace(L"[%s] STD.\n", L"CModuleTray::OnLButtonDblClkTray");
        m_pipe.ChangeDisplayMode(1);
    }
}

void CTrayMenu::ShellExeLumora(const wchar_t* arguments) const
{
    // An empty service folder means nothing can be started; the start's failure is only traced,
    // with the path that Start filled in.
    if (m_cameraApp.ServiceFolder().empty())
        return;
    std::wstring path;
    if (FAILED(m_cameraApp.Start(CameraAppStarter::Tray, arguments, path)))
        HostTrace(L"[LMRTray] %S End, Failed to open %s\n", "ShellExeLumora", path.c_str());
}
