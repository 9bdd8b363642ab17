/* Resource and command numbers shared by menus.rc and the menu tests. */
#define IDM_CLASSIC 100
#define IDM_EXTENDED 101
#define IDM_TRUNCATED_TEXT 102
#define IDM_MISSING_CHILDREN 103
#define IDM_OFFSET_PAST_END 104
#define IDM_UNKNOWN_VERSION 105

#define IDM_OPEN 201
#define IDM_SAVE 202
#define IDM_WRAP 203
#define IDM_RECENT1 204
#define IDM_RECENT2 205
#define IDM_EXIT 206
#define IDM_CUT 207
#define IDM_TOOLS_POPUP 300
#define IDM_OPTIONS 301
#define IDM_DISABLED 302
#define IDM_MORE_POPUP 303
#define IDM_DEEP 304

/* MENUEX item types and states, by the platform's values. */
#define LX_MFT_STRING 0x0000
#define LX_MFT_SEPARATOR 0x0800
#define LX_MFT_RADIOCHECK 0x0200
#define LX_MFS_ENABLED 0x0000
#define LX_MFS_GRAYED 0x0003
#define LX_MFS_CHECKED 0x0008
