// Drawing: device contexts, bitmaps and DIB sections, brushes, pens, fonts and text.
// Declarations are written for this project from what its code needs of the platform.
#pragma once

#include "lx/base.h"

// ---- colours and raster operations ----
#define CLR_INVALID 0xFFFFFFFF
// The WORD cast drops bits above 15, so a large or negative index cannot spill into the 0x01 tag
// in the top byte. PALETTEINDEX(3) gives 0x01000003, which is a palette slot and not an RGB
// colour.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))

// Bits 16 to 23 of a raster operation are its truth table, with pattern 0xF0, source 0xCC and
// destination 0xAA. SRCAND is therefore 0xCC & 0xAA = 0x88, and SRCINVERT is 0xCC ^ 0xAA = 0x66.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
// Pattern codes leave the source out: PATCOPY is plain 0xF0 and PATINVERT is 0xF0 ^ 0xAA = 0x5A.
// That is why PatBlt can take them without a source DC.
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Pen modes for SetROP2 are a separate numbering from the codes above. Each is a four-bit truth
// table plus one, with pen 1100 and destination 1010: R2_XORPEN is 0110 + 1 = 7.
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_COPYPEN 13
#define R2_WHITE 16

// ---- background modes, stretch modes, text alignment ----
#define TRANSPARENT 1
#define OPAQUE 2

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains TA_BOTTOM. Mask with the larger
// value and compare for equality, since TA_CENTER & TA_RIGHT is nonzero.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// ---- DrawText ----
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// DT_VCENTER and DT_BOTTOM take effect together with DT_SINGLELINE; wrapped text has to be
// measured and placed by the caller.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// The tab width travels in bits 8 to 15 of the format, the same bits as DT_NOCLIP through
// DT_END_ELLIPSIS, so those flags cannot be freely combined with this one.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures instead of drawing and writes the size back into the rectangle, so pass a copy when the
// original is still needed for layout.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000

// ---- GetDeviceCaps ----
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define RASTERCAPS 38
#define TEXTCAPS 34
// Despite its prefix this is a result of GetDeviceCaps(TECHNOLOGY), not a DrawText flag; as a
// format it would equal DT_CENTER.
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800

// ---- stock objects ----
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15

// ---- GDI object kinds (GetObjectType) ----
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
// A memory DC reports this kind and not OBJ_DC, so a check for a device context of either sort
// must accept both values.
#define OBJ_MEMDC 10

// ---- pens and brushes ----
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

typedef struct tagLOGPEN {
    UINT lopnStyle;
    // The pen width is in x; y is ignored.
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Meaning depends on lbStyle: unused for BS_SOLID, a bitmap handle for BS_PATTERN, a packed
    // DIB pointer for BS_DIBPATTERNPT. The field is pointer-sized to hold them.
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

// ---- bitmaps ----
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit palette indices instead of RGBQUADs, so 256 entries take 512
// bytes rather than 1024.
#define DIB_PAL_COLORS 1

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Step between rows by this value, not by width times pixel size, because rows are padded.
    // Three 24-bit pixels are 9 bytes, padded to 10 in a word-aligned bitmap and 12 in a DIB.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Blue comes first in memory, so a little-endian DWORD read gives 0x00RRGGBB, while COLORREF is
// 0x00BBGGRR. Casting between them swaps red and blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

#pragma pack(push, 2)
// Two-byte packing puts bfSize at offset 2 and makes the record 14 bytes, as in the file. Natural
// alignment would give 16 and misread the fields that follow bfType.
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows run top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // May be 0 for BI_RGB. The size is then ((width * bits + 31) / 32) * 4 times the absolute
    // height: 10 by 20 pixels at 24 bits gives 32 * 20 = 640 bytes.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero means the full table for depths up to 8 bits, so a 4-bit image has 16 entries.
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but really variable in length: 256 colours need 40 + 256 * 4 = 1064
    // bytes, more than sizeof(BITMAPINFO). With BI_BITFIELDS the first three slots hold the red,
    // green and blue masks.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

typedef struct tagDIBSECTION {
    // First on purpose, so the start of the record reads as a plain BITMAP when GetObjectW is
    // given the smaller size.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;

// ---- fonts ----
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
// Not zero, so a LOGFONT that is merely cleared asks for ANSI_CHARSET; set this value explicitly
// to leave the choice open.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// The name is reversed: when this bit is set the font has variable pitch, and when clear it is
// fixed.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef struct tagLOGFONTW {
    LONG lfHeight;  // negative: character height in pixels; positive: cell height
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The terminator counts, so a face name has at most 31 characters.
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW, LOGFONT, *PLOGFONT, *LPLOGFONT;

typedef struct tagTEXTMETRICW {
    // Equals tmAscent + tmDescent and already includes internal leading; line spacing adds
    // tmExternalLeading.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW, TEXTMETRIC, *PTEXTMETRIC, *LPTEXTMETRIC;

typedef struct tagENUMLOGFONTW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
} ENUMLOGFONTW, *LPENUMLOGFONTW, ENUMLOGFONT, *LPENUMLOGFONT;

// Returning 0 stops the enumeration; a nonzero value continues it. The last value returned becomes
// the result of the enumerating call.
typedef int(CALLBACK* FONTENUMPROCW)(const ENUMLOGFONTW* lpelf, const TEXTMETRICW* lpntm, DWORD FontType,
                                      LPARAM lParam);
typedef FONTENUMPROCW FONTENUMPROC;

// ---- device contexts ----
// CreateCompatibleDC(NULL) makes a memory DC compatible with the screen; its bitmap starts as 1x1 mono.
LX_API HDC CreateCompatibleDC(HDC hdc);
LX_API BOOL DeleteDC(HDC hdc);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// one or the DC.
LX_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
LX_API BOOL DeleteObject(HGDIOBJ ho);
LX_API HGDIOBJ GetStockObject(int i);
LX_API int GetObjectW(HGDIOBJ h, int c, LPVOID pv);
LX_API DWORD GetObjectType(HGDIOBJ h);
LX_API HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
LX_API int GetDeviceCaps(HDC hdc, int index);
LX_API int SaveDC(HDC hdc);
// A positive nSavedDC is a value from SaveDC; -1 means the latest save. States saved after the
// restored one are discarded.
LX_API BOOL RestoreDC(HDC hdc, int nSavedDC);

LX_API COLORREF SetTextColor(HDC hdc, COLORREF color);
LX_API COLORREF GetTextColor(HDC hdc);
LX_API COLORREF SetBkColor(HDC hdc, COLORREF color);
LX_API COLORREF GetBkColor(HDC hdc);
LX_API int SetBkMode(HDC hdc, int mode);
LX_API int GetBkMode(HDC hdc);
LX_API int SetROP2(HDC hdc, int rop2);
LX_API int GetROP2(HDC hdc);
LX_API UINT SetTextAlign(HDC hdc, UINT align);
LX_API UINT GetTextAlign(HDC hdc);
LX_API int SetStretchBltMode(HDC hdc, int mode);
LX_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
LX_API BOOL GetBrushOrgEx(HDC hdc, LPPOINT lppt);
LX_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
LX_API BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt);

// Clipping by rectangles (logical coordinates); results are the region kinds below.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// The clip can just shrink here, so bracket the call with SaveDC and RestoreDC to get the wider
// area back.
LX_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
LX_API int GetClipBox(HDC hdc, LPRECT lprect);

// ---- bitmaps ----
LX_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// 1, 16, 24 and 32 bits per pixel; with lpBits the rows are copied in (word-aligned rows as the platform's).
LX_API HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// BI_RGB or BI_BITFIELDS at 16, 24 or 32 bits (and 1, 4, 8 with a colour table, stored as 24-bit pixels
// with the table applied); *ppvBits receives the caller-visible pixel memory.
LX_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD offset);
LX_API COLORREF GetPixel(HDC hdc, int x, int y);
LX_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// ---- brushes, pens, fills ----
LX_API HBRUSH CreateSolidBrush(COLORREF color);
// The bitmap is copied: the brush keeps its pattern when the bitmap is changed or deleted.
LX_API HBRUSH CreatePatternBrush(HBITMAP hbm);
LX_API HBRUSH CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage);
LX_API HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
LX_API HPEN CreatePenIndirect(const LOGPEN* plpen);
LX_API int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
LX_API BOOL InvertRect(HDC hdc, const RECT* lprc);
LX_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
LX_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// Starts at the current position, moves it to the end point and leaves that last pixel undrawn.
LX_API BOOL LineTo(HDC hdc, int x, int y);
LX_API BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
LX_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Drawn by XOR, so a second call with the same rectangle erases it.
LX_API BOOL DrawFocusRect(HDC hdc, const RECT* lprc);

// ---- blits ----
LX_API BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
LX_API BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop);
// Stretches the source rectangle onto the destination, leaving pixels of the colour crTransparent (as the
// source stores it) untouched.
LX_API BOOL TransparentImage(HDC hdcDest, LONG DstX, LONG DstY, LONG DstCx, LONG DstCy, HANDLE hSrc, LONG SrcX,
                             LONG SrcY, LONG SrcCx, LONG SrcCy, COLORREF TransparentColor);
#define TransparentBlt TransparentImage

// ---- fonts and text ----
LX_API HFONT CreateFontIndirectW(const LOGFONTW* lplf);
// With ETO_OPAQUE the rectangle is filled in the background colour even when c is 0, which makes
// this usable as a solid fill without a brush.
LX_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx);
LX_API int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
LX_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
LX_API BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                  LPINT lpnDx, LPSIZE lpSize);
LX_API BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
LX_API int GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
// lpszFamily NULL enumerates one entry per family; a name enumerates that family's styles.
LX_API int EnumFontFamiliesW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpEnumFontFamProc, LPARAM lParam);
LX_API int EnumFontsW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpEnumFontFamProc, LPARAM lParam);

// These are plain macros, so they also rename methods and variables with the same spelling in code
// that includes this header.
#define GetObject GetObjectW
#define CreateFontIndirect CreateFontIndirectW
#define ExtTextOut ExtTextOutW
#define DrawText DrawTextW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentExPoint GetTextExtentExPointW
#define GetTextMetrics GetTextMetricsW
#define GetTextFace GetTextFaceW
#define EnumFontFamilies EnumFontFamiliesW
#define EnumFonts EnumFontsW
