// The GDI objects behind HDC, HBITMAP, HBRUSH, HPEN and HFONT, and the table that names them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gdi/surface.h"
#include "lx/base.h"
#include "lx/gdi.h"

namespace lx::gdi {

class FontFace;

struct GdiObject {
    virtual ~GdiObject() = default;
    virtual DWORD Type() const = 0;  // OBJ_*
    bool stock = false;
    int selections = 0;  // DCs that have it selected; such an object cannot be deleted
};

struct BitmapObject : GdiObject {
    DWORD Type() const override { return OBJ_BITMAP; }
    std::shared_ptr<Surface> surface;
    bool dibSection = false;
    bool monochrome = false;  // CreateBitmap at 1 bpp: kept as 32-bit black and white pixels
    HDC selectedInto = nullptr;
};

struct BrushObject : GdiObject {
    DWORD Type() const override { return OBJ_BRUSH; }
    UINT style = BS_SOLID;
    COLORREF color = 0;
    std::shared_ptr<Surface> pattern;  // BS_PATTERN / BS_DIBPATTERNPT: a private copy
    HBITMAP patternBitmap = nullptr;   // what GetObject reports
};

struct PenObject : GdiObject {
    DWORD Type() const override { return OBJ_PEN; }
    LOGPEN log{};
};

struct FontObject : GdiObject {
    DWORD Type() const override { return OBJ_FONT; }
    LOGFONTW log{};
    std::shared_ptr<FontFace> face;  // realised on first use, shared through the font cache
};

struct DcState {
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = TA_LEFT | TA_TOP;
    int stretchMode = COLORONCOLOR;
    POINT brushOrg{0, 0};
    POINT viewportOrg{0, 0};
    POINT pos{0, 0};
    std::optional<RECT> userClip;  // device coordinates (relative to the DC's origin)
};

struct DcObject : GdiObject {
    DWORD Type() const override { return memory ? OBJ_MEMDC : OBJ_DC; }
    bool memory = false;    // CreateCompatibleDC: draws into its selected bitmap
    bool surfaceDc = false; // CreateSurfaceDC: a window or the screen
    std::shared_ptr<Surface> surface;
    POINT origin{0, 0};  // device (0,0) in surface coordinates
    RECT clip{0, 0, 0, 0};  // surface coordinates (surface DCs); memory DCs clip to their bitmap
    DcState state;
    std::vector<DcState> saved;
    // The selected objects, held so that drawing needs no table look-up.
    std::shared_ptr<BrushObject> brush;
    std::shared_ptr<PenObject> pen;
    std::shared_ptr<FontObject> font;
    std::shared_ptr<BitmapObject> bitmap;

    // The rectangle drawing may touch, in surface coordinates.
    RECT ClipBox() const;
    // Logical point to surface coordinates.
    int SurfaceX(int x) const { return x + origin.x + state.viewportOrg.x; }
    int SurfaceY(int y) const { return y + origin.y + state.viewportOrg.y; }
};

// The one GDI object table of the emulator process. GDI objects belong to the device rather than to a device
// process: a bitmap made by one program can be drawn by another, and ending a process does not delete them.
class ObjectTable {
public:
    HGDIOBJ Add(std::shared_ptr<GdiObject> object);
    std::shared_ptr<GdiObject> Lookup(HGDIOBJ h) const;
    template <class T>
    std::shared_ptr<T> Get(HGDIOBJ h) const {
        return std::dynamic_pointer_cast<T>(Lookup(h));
    }
    bool Remove(HGDIOBJ h);
    size_t Count() const;

private:
    mutable std::mutex mutex_;  // host threads look surfaces up for screenshots
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects_;
    uintptr_t next_ = 0;
};

ObjectTable& Objects();

// GDI handles start here, well apart from kernel handles, so that a handle of the wrong kind names nothing.
constexpr uintptr_t kFirstGdiHandle = 0x10000;

HGDIOBJ Stock(int index);  // NULL for an unknown index

// The screen's geometry and depth for GetDeviceCaps and compatible bitmaps: the device's profile, or what
// the window manager last set (rotation).
struct ScreenInfo {
    int width = 240;
    int height = 320;
    int dpi = 96;
    int bpp = 16;
};
ScreenInfo Screen();
void SetScreenSize(int width, int height);
PixelFormat ScreenFormat();

// The colour of a system colour index (COLOR_*), for brushes given as COLOR_* + 1; the window manager sets
// the source, the default knows the platform's standard scheme.
void SetSystemColorSource(COLORREF (*source)(int index));
COLORREF SystemColor(int index);

// Internal helpers for the other parts of the device layer.
std::shared_ptr<DcObject> GetDc(HDC dc);
// A new DIB section over a copy of tightly packed 0xAARRGGBB pixels (alpha kept in the fourth byte when
// withAlpha, else a 24-bit bitmap); NULL when out of memory.
HBITMAP CreateBitmapFromArgb(int width, int height, const uint32_t* argb, bool withAlpha);
// A bitmap from a packed DIB (BITMAPINFOHEADER, colour table, bits), as bitmap resources hold one.
HBITMAP CreateBitmapFromPackedDib(const uint8_t* data, size_t size);

}  // namespace lx::gdi
