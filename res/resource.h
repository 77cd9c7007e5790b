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
