// Resource ids of the program and of the language resource libraries, which
// carry the same ids with translated texts.
#pragma once

// Icons of the program itself.
#define IDI_LUMORA_TRAY 107   // notification-area icon
#define IDR_MAINFRAME 128     // class icon of the hidden windows

// Strings.
#define IDS_APP_DISPLAY_NAME 160   // tray tip and balloon title
#define IDS_TRAY_BALLOON_TEXT 260
#define IDS_RESOLUTION_TAG 261     // appended to flagged resolution labels
#define IDS_FACEAWAY_LOCK_IN 8030
#define IDS_FACEAWAY_SECONDS 8031
#define IDS_FACEAWAY_MINUTES 8032
#define IDS_FACEAWAY_HINT 8034
#define IDS_FACEAWAY_TITLE 8035

// The tray popup: menu 244, its first submenu is the popup. The captions of
// 245, 248 and 250 to 253 are the strings of the same ids.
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

// The "Smart lock" submenu, inserted into the popup at run time while the
// face-away module runs. Each command's caption is the string of its id;
// the ids stay clear of menu 244's and of the resolution (2000..) and
// device (2500..) ranges.
#define IDS_SMARTLOCK_MENU 1600
#define ID_SMARTLOCK_PAUSE_15_MINUTES 1601
#define ID_SMARTLOCK_PAUSE_1_HOUR 1602
#define ID_SMARTLOCK_PAUSE_UNTIL_SIGN_IN 1603
#define ID_SMARTLOCK_RESUME 1604
#define ID_SMARTLOCK_CANCEL_ON_INPUT 1605
#define ID_SMARTLOCK_QUIET_WHEN_PRESENTING 1606

// The smart lock's state on the icon's tip, the line after the display name.
// IDS_TIP_SMARTLOCK_PAUSED_UNTIL holds "%s" where the time of day goes.
#define IDS_TIP_SMARTLOCK_ON 1610
#define IDS_TIP_SMARTLOCK_PAUSED_UNTIL 1611
#define IDS_TIP_SMARTLOCK_PAUSED_UNTIL_SIGN_IN 1612
#define IDS_TIP_SMARTLOCK_OFF 1613
// Around the state when a policy turns the lock on or off; "%s" is the state.
#define IDS_TIP_MANAGED 1614
