/* Resource numbers of lxcpl.cpl shared by its resource scripts (the English one and the translations) and
   its code. The Keyboard and Full Screen Keyboard pages keep theirs in res/keyboard_res.h and res/fsk_res.h. */
#ifndef LXCPL_RES_H
#define LXCPL_RES_H

/* Dialogs */
#define IDD_GENERAL 501
#define IDD_KEYBOARD 502
#define IDD_VERSIONINFO 503
#define IDD_ADDLAYOUT 504
#define IDD_FULLSCREEN 505
#define IDD_SUGGEST 506
#define IDD_OPTIONS 507
#define IDD_GESTURES 509
#define IDD_WAIT 510
#define IDD_DICTIONARY 142
#define IDD_NUMERIC 157
#define IDD_FUNCTIONS 161

/* Menus */
#define IDM_MANAGER 105
#define IDM_ABOUT 40001
#define IDM_HELP 40011
#define IDM_CHARMAP 40007
#define IDM_SETTINGS 40004

/* Icons */
#define IDI_APPLET 101
#define IDI_MUI_ACTIVE 140
#define IDI_MUI_INACTIVE 141

/* Pictures: headers 10000-10004 (plus 1000 at high resolution), the help picture 143, the arrows 163-166 */
#define IDB_HEADER0 10000
#define IDB_HEADER1 10001
#define IDB_HEADER2 10002
#define IDB_HEADER3 10003
#define IDB_HEADER4 10004
#define IDB_HEADER0_HI 11000
#define IDB_HEADER1_HI 11001
#define IDB_HEADER2_HI 11002
#define IDB_HEADER3_HI 11003
#define IDB_HEADER4_HI 11004
#define IDB_HELP 144
#define IDB_HELP_HI 143
#define IDB_ARROW_OPEN 163
#define IDB_ARROW_CLOSED 164
#define IDB_ARROW_CLOSED_HI 165
#define IDB_ARROW_OPEN_HI 166

/* Strings */
#define IDS_GENERAL 103
#define IDS_KEYBOARD 104
#define IDS_FULLSCREEN 105
#define IDS_SUGGEST 106
#define IDS_OPTIONS 107
#define IDS_APPLET_NAME 109
#define IDS_APPLET_INFO 110
#define IDS_RESET_QUESTION 130
#define IDS_MUI_COLUMNS 140
#define IDS_BOLD 147
#define IDS_NORMAL 146
#define IDS_NUMERIC 154
#define IDS_FUNCTIONS 156
#define IDS_EDITION_KEYBOARD 158
#define IDS_EDITION_STANDARD 159
#define IDS_EDITION_PRO 162
#define IDS_EDITION_FULLSCREEN 164
#define IDS_GESTURES 1216
#define IDS_NO_LXLOC 1248
/* Language names: LCID + 0x1000 */
#define IDS_LANGUAGE_BASE 0x1000

/* Controls shared by every page and dialog: the header picture */
#define IDC_HEADER 1000

/* General page (501) */
#define IDC_GEN_TITLE 1001
#define IDC_GEN_LOCALIZE 1002
#define IDC_GEN_ARABIC 1003
#define IDC_GEN_STATIC 1004
#define IDC_GEN_LANGUAGE 1005
#define IDC_GEN_VERSION 1007
#define IDC_GEN_ORIGINAL 1008
#define IDC_GEN_INTERNATIONAL 1009
#define IDC_GEN_DEFAULTKBD 1010
#define IDC_GEN_PRODUCT 1011
#define IDC_GEN_EDITION 1012
#define IDC_GEN_LNGSUP 1013
#define IDC_GEN_LANGUAGE_LABEL 1127
#define IDC_GEN_DEFAULTKBD_LABEL 1128
#define IDC_GEN_PANELS_LABEL 1129

/* Version info dialog (503): label and version text of each row */
#define IDC_VER_TITLE 1065
#define IDC_VER_PRODUCT_LABEL 1066
#define IDC_VER_PRODUCT 1067
#define IDC_VER_DRIVER_LABEL 1103
#define IDC_VER_DRIVER 1068
#define IDC_VER_MANAGER_LABEL 1109
#define IDC_VER_MANAGER 1073
#define IDC_VER_IM_LABEL 1110
#define IDC_VER_IM 1074
#define IDC_VER_HOST_LABEL 1111
#define IDC_VER_HOST 1077
#define IDC_VER_MODULE_LABEL 1112
#define IDC_VER_MODULE 1078
#define IDC_VER_THM_LABEL 1113
#define IDC_VER_THM 1080
#define IDC_VER_EDITOR_LABEL 1114
#define IDC_VER_EDITOR 1081
#define IDC_VER_MUI_LABEL 1069
#define IDC_VER_ACTIVATE 1070
#define IDC_VER_DEACTIVATE 1071
#define IDC_VER_HELP 1072
#define IDC_VER_LIST 1079

/* Keyboard page's box the General page mirrors its language support into */
#define IDC_KBD_HARDWARE 1015

#endif
