// Common controls: the imagelist part of commctrl.h (declarations written for this project).
#pragma once

#include "lx/user.h"

typedef struct _IMAGELIST* HIMAGELIST;

#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// ImageList_Create.
#define ILC_COLOR 0x0000
#define ILC_MASK 0x0001
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
#define ILC_COLORDDB 0x00FE

// ImageList_Draw.
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define ILD_BLEND25 0x0002
#define ILD_BLEND50 0x0004
#define ILD_MASK 0x0010
#define ILD_IMAGE 0x0020
#define ILD_FOCUS ILD_BLEND25
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50

// A list of images of cx by cy pixels, with masks when flags has ILC_MASK; cInitial and cGrow only size
// its storage. Image lists belong to the process that made them.
LX_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
LX_API BOOL ImageList_Destroy(HIMAGELIST himl);
LX_API int ImageList_GetImageCount(HIMAGELIST himl);
// Adds the images of a bitmap cut into pieces cx wide (and its mask, white where the image is clear);
// the index of the first one, or -1.
LX_API int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// The same with the mask made from the pixels of colour crMask (CLR_DEFAULT: the colour of the top left
// pixel), which turn black in the image so that drawing lets the background show through them.
LX_API int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
// Replaces image i by the icon (i == -1 adds it), scaled to the list's size; the index, or -1.
LX_API int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon((himl), -1, (hicon))
// Removes image i, or every image for -1.
LX_API BOOL ImageList_Remove(HIMAGELIST himl, int i);
#define ImageList_RemoveAll(himl) ImageList_Remove((himl), -1)
// Draws image i with its mask (ILD_TRANSPARENT, or a background colour of CLR_NONE), on the list's
// background colour (ILD_NORMAL), or its mask alone (ILD_MASK). ILD_BLEND50 (ILD_SELECTED) and
// ILD_BLEND25 (ILD_FOCUS) blend the image with the highlight colour.
LX_API BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
LX_API BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                             COLORREF rgbFg, UINT fStyle);
// A new icon of image i, which the caller destroys.
LX_API HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
LX_API BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
LX_API COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
LX_API COLORREF ImageList_GetBkColor(HIMAGELIST himl);
