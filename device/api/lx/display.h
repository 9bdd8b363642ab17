// Display settings: querying and changing the screen's orientation (ChangeDisplaySettingsEx, DEVMODEW).
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// dmFields: which fields of DEVMODEW a call reads or fills.
#define DM_ORIENTATION 0x00000001L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_DISPLAYORIENTATION 0x00800000L
#define DM_DISPLAYQUERYORIENTATION 0x01000000L

// dmDisplayOrientation: the screen turned clockwise from its natural (portrait) position.
#define DMDO_0 0
#define DMDO_90 1
#define DMDO_180 2
#define DMDO_270 4
#define DMDO_DEFAULT DMDO_0

// ChangeDisplaySettingsEx flags.
#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_TEST 0x00000002
#define CDS_FULLSCREEN 0x00000004
#define CDS_GLOBAL 0x00000008
#define CDS_SET_PRIMARY 0x00000010
#define CDS_VIDEOPARAMETERS 0x00000020
#define CDS_NORESET 0x10000000
#define CDS_RESET 0x40000000

// ChangeDisplaySettingsEx results.
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_NOTUPDATED (-3)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)

// The settings-change notice sent to every top-level window after the display changed (the wParam of
// WM_SETTINGCHANGE).
#define SETTINGCHANGE_RESET 0x3002

typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength;
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmDisplayOrientation;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW, DEVMODE, *PDEVMODE, *LPDEVMODE;

// With CDS_TEST, fills the fields named in dmFields with the current settings (DM_DISPLAYQUERYORIENTATION:
// the orientations the display supports, as a mask of DMDO_90 | DMDO_180 | DMDO_270); otherwise applies
// them: a new orientation turns the screen, resizes full-screen windows and sends WM_SETTINGCHANGE with
// SETTINGCHANGE_RESET to every top-level window. lpszDeviceName must be null (the one display).
LX_API LONG ChangeDisplaySettingsExW(LPCWSTR lpszDeviceName, LPDEVMODEW lpDevMode, HWND hwnd, DWORD dwflags,
                                     LPVOID lParam);
#define ChangeDisplaySettingsEx ChangeDisplaySettingsExW
