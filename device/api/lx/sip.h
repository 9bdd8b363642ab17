// The soft input panel: the panel window `SipWndClass`, the input methods it hosts and the calls that list,
// select, show and place them. Declarations here are written for this project from what its code needs of
// the platform.
//
// Input methods. The platform has no COM here, so an input method is a plain device library:
//  - It is registered under HKEY_CLASSES_ROOT `CLSID\{class}`: default value = its display name, subkey
//    `InprocServer32` default = the library ("kbdim.dll", a bare name resolves as LoadLibrary does), subkey
//    `IsSIPInputMethod` default = "1" to be offered by SipEnumIM ("0" or missing hides it).
//  - Making a class current (SipSetCurrentIM) loads the library with LoadLibraryW into the panel's process
//    (gwes.exe) and calls its export `IM_Select` on the panel's thread. IM_Select creates the input method's
//    window as a child of `hwndSip` filling `rcSip` and returns it; the panel keeps it as its first child.
//    A null result (or a missing export) fails the selection and keeps no library loaded.
//  - Selecting another class, or the same class again, first deselects: `IM_Deselect(hwndIm)` when the
//    library exports it (it destroys its window), otherwise the panel destroys the window; then the library
//    is freed. Selecting the same class again therefore reloads the library (a fresh DLL_PROCESS_ATTACH).
//  - Optional exports `IM_Showing(HWND)` / `IM_Hiding(HWND)` are called when the panel comes up or goes down,
//    and `IM_GetImData(DWORD cb, void* pv)` (returning 0 on success) serves SipGetInfo's pvImData.
//  - One library may serve several classes (the layout slots of the product's keyboard); `clsid` says which.
//  - Characters go to the focus window with PostKeybdMessage (hwnd (HWND)-1) and keys with keybd_event, as
//    on the platform; the panel never takes activation or focus away from the application (WS_EX_NOACTIVATE).
//  - Messages the system sends to the panel's first child (0x429, 0x42B, ...) are the input method's own.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

// The panel is not running (the calls fail with it on a device without a shell).
#ifndef ERROR_SERVICE_NOT_ACTIVE
#define ERROR_SERVICE_NOT_ACTIVE 1062
#endif

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
#endif
#ifndef CLSID_DEFINED
#define CLSID_DEFINED
typedef GUID CLSID;
typedef GUID IID;
typedef CLSID* LPCLSID;
typedef GUID* LPGUID;
#endif
#ifdef __cplusplus
inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
#endif

// SystemParametersInfo actions of the panel; WM_SETTINGCHANGE with wParam SPI_SETSIPINFO is broadcast to
// the top-level windows whenever the panel is shown, hidden or moved.
#define SPI_SETSIPINFO 224
#define SPI_GETSIPINFO 225
#define SPI_SETCURRENTIM 226
#define SPI_GETCURRENTIM 227

// SIPINFO.fdwFlags and SipShowIM.
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
#define SIPF_DISABLECOMPLETION 0x08

// SipStatus.
#define SIP_STATUS_UNAVAILABLE 0
#define SIP_STATUS_AVAILABLE 1

// The panel's state; cbSize must be sizeof(SIPINFO). rcVisibleDesktop is the part of the work area that the
// panel leaves uncovered; rcSipRect is the panel's screen rectangle (also while it is hidden).
typedef struct tagSIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
} SIPINFO, *PSIPINFO, *LPSIPINFO;

// One input method of SipEnumIM; the callback returns non-zero to go on, 0 to stop.
typedef struct tagIMENUMINFO {
    WCHAR szName[MAX_PATH];
    CLSID clsid;
} IMENUMINFO, *PIMENUMINFO;
typedef int (*IMENUMPROC)(IMENUMINFO* pIMInfo);

LX_API BOOL SipGetInfo(SIPINFO* pSipInfo);
// Moves the panel to rcSipRect (the size and place the platform allows: on screen, at least one pixel) and
// shows or hides it by SIPF_ON.
LX_API BOOL SipSetInfo(SIPINFO* pSipInfo);
LX_API BOOL SipShowIM(DWORD dwFlag);
LX_API DWORD SipStatus(void);
LX_API BOOL SipGetCurrentIM(CLSID* pClsid);
LX_API BOOL SipSetCurrentIM(CLSID* pClsid);
// Calls pEnumIMProc for each input method whose IsSIPInputMethod is "1", in the registry's key order; returns
// the number of input methods passed to the callback.
LX_API int SipEnumIM(IMENUMPROC pEnumIMProc);
// The rectangle the panel takes when it is placed by default; moves it there now.
LX_API BOOL SipSetDefaultRect(RECT* pRect);

// ---- The input-method library's side ----
typedef struct tagIMSELECTINFO {
    DWORD cbSize;         // sizeof(IMSELECTINFO)
    HWND hwndSip;         // the panel, parent of the input method's window
    CLSID clsid;          // the class the library was selected as
    RECT rcSip;           // the panel's client rectangle, which the window fills
    HINSTANCE hInstance;  // the library as loaded into the panel's process
} IMSELECTINFO;

typedef HWND (*PFN_IM_SELECT)(const IMSELECTINFO* info);
typedef void (*PFN_IM_WINDOW)(HWND hwndIm);  // IM_Deselect, IM_Showing, IM_Hiding
typedef int (*PFN_IM_GETIMDATA)(DWORD cbData, void* pvData);
