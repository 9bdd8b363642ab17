// The common controls (commctrl): list view, tree view, track bar, up-down, property sheets and image lists,
// each declared in its own part. Declarations here are written for this project from what its code needs.
#pragma once

#include "lx/user.h"

#include "lx/commctrl_imagelist.h"
#include "lx/commctrl_listview.h"
#include "lx/commctrl_propsheet.h"
#include "lx/commctrl_trackbar.h"
#include "lx/commctrl_treeview.h"
#include "lx/commctrl_updown.h"

// ---- InitCommonControlsEx ----
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_COOL_CLASSES 0x00000400
#define ICC_INTERNET_CLASSES 0x00000800
#define ICC_TOOLTIP_CLASSES 0x00001000
#define ICC_CAPEDIT_CLASS 0x00002000

// Registers the classes of the common controls named by dwICC for the calling process.
LX_API BOOL InitCommonControlsEx(LPINITCOMMONCONTROLSEX lpInitCtrls);
LX_API void InitCommonControls(void);
