// Resource ids a language pack (IM.dll) carries: the texts the service loads
// through its current resource library and the tray menu with its commands.
// Packs carry no icons: the service takes those from its own program file.
#pragma once

// Tray.
#define IDS_PACK_DISPLAY_NAME 160 // tooltip and balloon title
#define IDS_PACK_BALLOON_TEXT 260
#define IDS_PACK_RESOLUTION_TAG 261 // after a recommended resolution's label

// Countdown window.
#define IDS_PACK_LOCK_IN 8030
#define IDS_PACK_SECONDS 8031
#define IDS_PACK_MINUTES 8032
#define IDS_PACK_HINT 8034
#define IDS_PACK_TITLE 8035

// The tray menu: its first submenu is the popup. The service captions 245,
// 248 and 250 to 253 with the strings of the same ids, so a pack carries
// those strings too; 249 and 1491 keep the menu's own captions.
#define IDR_TRAY_MENU 244
#define ID_TRAY_MODE_STANDARD 245
#define ID_TRAY_MODE_3 246
#define ID_TRAY_MODE_IM 248
#define ID_TRAY_EXIT 249
#define ID_TRAY_RESOLUTION 250
#define ID_TRAY_DEVICE 251
#define ID_TRAY_MODE_FACELOGIN 252
#define ID_TRAY_MODE_FACEOUT 253
#define ID_TRAY_LAUNCH_AT_STARTUP 1491

// The smart lock's submenu, which the service inserts into the popup: its
// caption and one string per command, of the command's id.
#define IDS_PACK_SMARTLOCK_MENU 1600
#define ID_SMARTLOCK_PAUSE_15_MINUTES 1601
#define ID_SMARTLOCK_PAUSE_1_HOUR 1602
#define ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN 1603
#define ID_SMARTLOCK_RESUME 1604
#define ID_SMARTLOCK_CANCEL_ON_INPUT 1605
#define ID_SMARTLOCK_QUIET_WHEN_PRESENTING 1606

// The smart lock's state, the tooltip's second line; "%s" is the time of day.
#define IDS_PACK_TIP_SMARTLOCK_ON 1610
#define IDS_PACK_TIP_SMARTLOCK_PAUSED_UNTIL 1611
#define IDS_PACK_TIP_SMARTLOCK_PAUSED_UNTIL_SIGN_IN 1612
#define IDS_PACK_TIP_SMARTLOCK_OFF 1613
// Around the state when a policy decides the lock; "%s" is the state.
#define IDS_PACK_TIP_MANAGED 1614
