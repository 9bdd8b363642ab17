// The GDI object table, device contexts, bitmaps, brushes and pens.
#include <algorithm>
#include <cstring>

#include "gdi/api_util.h"
#include "gdi/objects.h"
#include "gdi/pixels.h"
#include "image/profile.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "lx/gdi.h"

namespace lx::gdi {

// ---- the object table ----

HGDIOBJ ObjectTable::Add(std::shared_ptr<GdiObject> object) {
    // The whole search and insert run under one lock, so two threads adding at once can't be given
    // the same handle.
    std::lock_guard lock(mutex_);
    // Offsets advance by 4 and restart at 0 once they reach 0x3FFFFFF0, skipping values still in
    // use. After offset 8 the next try is 12, even if 4 was freed meanwhile, so a stale handle
    // isn't soon mistaken for a new object.
    do {
        next_ = next_ >= 0x3FFFFFF0 ? 0 : next_ + 4;
    } while (objects_.count(kFirstGdiHandle + next_));
    uintptr_t h = kFirstGdiHandle + next_;
    objects_.emplace(h, std::move(object));
    return reinterpret_cast<HGDIOBJ>(h);
}

// The caller gets its own shared reference, so the object stays alive after the lock is dropped
// even if another thread removes the handle. Unknown handles, null included, give a null pointer.
std::shared_ptr<GdiObject> ObjectTable::Lookup(HGDIOBJ h) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(h));
    return it == objects_.end() ? nullptr : it->second;
}

// Takes the handle out of the table; the object itself lives on while someone still holds a
// reference from Lookup. Locals are destroyed in reverse order, so the reference declared before
// the lock is let go after the mutex is released. Swapping the two declarations would run the
// object's destructor with the table locked.
bool ObjectTable::Remove(HGDIOBJ h) {
    std::shared_ptr<GdiObject> doomed;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(h));
    if (it == objects_.end()) return false;
    // Moving the pointer out first leaves an empty entry, so the erase below doesn't destroy the
    // object.
    doomed = std::move(it->second);
    objects_.erase(it);
    return true;
}

// Counts every live handle, stock objects included once they have been built.
size_t ObjectTable::Count() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

ObjectTable& Objects() {
    static ObjectTable* table = new ObjectTable;  // lives as long as the process: device threads may outlive main
    return *table;
}

// ---- the screen ----

namespace {
// The screen's size once the display has turned, kept with its device so that it ends with it.
struct TurnedScreen {
    int width;
    int height;
};
// The address of this constant is the key, its value doesn't matter. Being local to this file, it
// can't be used elsewhere to store another type under the same key.
const char kTurnedScreenKey = 0;
}  // namespace

// Starts from the device's profile and lets a stored turn replace width and height; dpi and colour
// depth stay those of the profile. Without a device the defaults of ScreenInfo stand.
ScreenInfo Screen() {
    ScreenInfo info;
    if (Device* dev = DevOrNull()) {
        const Profile& p = dev->Prof();
        info.width = p.width;
        info.height = p.height;
        info.dpi = p.dpi;
        // Depths other than 24 and 32 are reported as 16, which matches the Rgb565 that
        // ScreenFormat picks for them.
        info.bpp = p.bpp == 24 || p.bpp == 32 ? p.bpp : 16;
        // Empty until SetScreenSize has run for this device. The cast below relies on
        // SetScreenSize storing nothing but a TurnedScreen under this key.
        if (auto& turned = dev->Kern().PartState(&kTurnedScreenKey)) {
            auto* t = static_cast<TurnedScreen*>(turned.get());
            info.width = t->width;
            info.height = t->height;
        }
    }
    return info;
}

// Replaces the whole record, so Screen() reports the new size from its next call on. Without a
// device the call does nothing.
void SetScreenSize(int width, int height) {
    if (Device* dev = DevOrNull())
        dev->Kern().PartState(&kTurnedScreenKey) = std::make_shared<TurnedScreen>(TurnedScreen{width, height});
}

// The format follows the depth as Screen() has already narrowed it, so the default case stands for
// 16 bits.
PixelFormat ScreenFormat() {
    switch (Screen().bpp) {
        case 24: return PixelFormat::Bgr24;
        case 32: return PixelFormat::Bgrx32;
        default: return PixelFormat::Rgb565;
    }
}

// ---- stock objects ----

namespace {

struct StockSet {
    // Indexed directly by the platform's stock constants. Slots that Stocks() doesn't fill stay
    // null, and GetStockObject reports those as an invalid parameter.
    HGDIOBJ objects[DEFAULT_PALETTE + 1] = {};
    HBITMAP defaultBitmap = nullptr;  // the 1x1 monochrome bitmap every memory DC starts with
};

// Declared ahead because Stocks() below builds its set with them.
HBRUSH MakeBrush(UINT style, COLORREF color, bool stock);
HPEN MakePen(UINT style, int width, COLORREF color, bool stock);
HFONT MakeSystemFont();

// Builds the set on first use, once for the process, and keeps it from then on. The helpers called
// in the initialiser must not call Stocks() or Stock() themselves: entering a static's
// initialisation again from within is undefined behaviour.
const StockSet& Stocks() {
    static const StockSet* set = [] {
        auto* s = new StockSet;
        s->objects[WHITE_BRUSH] = MakeBrush(BS_SOLID, RGB(255, 255, 255), true);
        s->objects[LTGRAY_BRUSH] = MakeBrush(BS_SOLID, RGB(192, 192, 192), true);
        s->objects[GRAY_BRUSH] = MakeBrush(BS_SOLID, RGB(128, 128, 128), true);
        s->objects[DKGRAY_BRUSH] = MakeBrush(BS_SOLID, RGB(64, 64, 64), true);
        s->objects[BLACK_BRUSH] = MakeBrush(BS_SOLID, RGB(0, 0, 0), true);
        s->objects[NULL_BRUSH] = MakeBrush(BS_NULL, 0, true);
        s->objects[WHITE_PEN] = MakePen(PS_SOLID, 1, RGB(255, 255, 255), true);
        s->objects[BLACK_PEN] = MakePen(PS_SOLID, 1, RGB(0, 0, 0), true);
        s->objects[NULL_PEN] = MakePen(PS_NULL, 1, 0, true);
        s->objects[SYSTEM_FONT] = MakeSystemFont();
        auto bm = std::make_shared<BitmapObject>();
        // Monochrome bitmaps are stored with 32-bit pixels; the flag alone marks them as black and
        // white, and code that cares has to check it.
        bm->surface = std::make_shared<Surface>(1, 1, PixelFormat::Bgrx32);
        bm->monochrome = true;
        // The stock mark lets SelectObject put this one bitmap into many memory DCs and makes
        // DeleteObject leave it alone.
        bm->stock = true;
        s->defaultBitmap = static_cast<HBITMAP>(Objects().Add(bm));
        return s;
    }();
    return *set;
}

HBRUSH MakeBrush(UINT style, COLORREF color, bool stock) {
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    // Keeps the three colour bytes and drops the top one, so 0x02FF0000 is stored as 0x00FF0000.
    b->color = color & 0xFFFFFF;
    b->stock = stock;
    return static_cast<HBRUSH>(Objects().Add(b));
}

HPEN MakePen(UINT style, int width, COLORREF color, bool stock) {
    auto p = std::make_shared<PenObject>();
    p->log.lopnStyle = style;
    // The width sits in x, with y unused. Zero and negative widths become 1, so CreatePen with
    // width 0 gives a one-pixel pen.
    p->log.lopnWidth = POINT{width < 1 ? 1 : width, 0};
    p->log.lopnColor = color & 0xFFFFFF;
    p->stock = stock;
    return static_cast<HPEN>(Objects().Add(p));
}

HFONT MakeSystemFont() {
    auto f = std::make_shared<FontObject>();
    f->stock = true;
    // The system font is 8-point Tahoma at the screen's dpi; the height follows the first device that asks.
    int dpi = Screen().dpi;
    // Points to pixels at 72 points an inch, with 36 added to round to the nearest. At 96 dpi that
    // is (768 + 36) / 72 = 11. The minus sign asks for a character height rather than a cell
    // height, as LOGFONT defines it.
    f->log.lfHeight = -((8 * dpi + 36) / 72);
    f->log.lfWeight = FW_NORMAL;
    f->log.lfCharSet = DEFAULT_CHARSET;
    f->log.lfQuality = DEFAULT_QUALITY;
    f->log.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    // The literal's size includes its terminator, so the name ends properly: seven 16-bit units,
    // 14 bytes.
    std::memcpy(f->log.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    return static_cast<HFONT>(Objects().Add(f));
}

}  // namespace

// The index is checked before the set is touched. Null means either an index out of range or a
// slot without an object.
HGDIOBJ Stock(int index) {
    if (index < 0 || index > DEFAULT_PALETTE) return nullptr;
    return Stocks().objects[index];
}

// ---- device contexts ----

RECT DcObject::ClipBox() const {
    // Works in surface pixels: the surface's bounds, cut by the DC's own clip for a surface DC,
    // then by the program's clip. Drawing and pixel access must stay inside the result.
    RECT box{0, 0, 0, 0};
    // An empty box makes every point count as outside, which also keeps GetPixel and SetPixel from
    // using a surface that isn't there.
    if (!surface) return box;
    box = RECT{0, 0, surface->Width(), surface->Height()};
    if (surfaceDc) px::Intersect(box, clip);
    if (state.userClip) {
        // The program's clip is kept relative to the DC's origin, with the viewport already added
        // by IntersectClipRect, so only the origin is added here. With origin (10, 20) a clip of
        // 0,0-50,50 becomes 10,20-60,70.
        RECT u = *state.userClip;
        u.left += origin.x;
        u.right += origin.x;
        u.top += origin.y;
        u.bottom += origin.y;
        px::Intersect(box, u);
    }
    return box;
}

std::shared_ptr<DcObject> GetDc(HDC dc) {
    // Callers treat a null result as an invalid handle.
    return Objects().Get<DcObject>(dc);
}

namespace {

// Gives up one selection and the DC's reference to the object. It doesn't touch the handle in the
// DC's state or a bitmap's selectedInto; the caller has to keep those in step.
template <class T>
void Unselect(std::shared_ptr<T>& held) {
    // The count must fall before the reset, after which the pointer is gone. DeleteObject refuses
    // objects whose count is above zero.
    if (held) held->selections--;
    held.reset();
}

// Each selected object is held twice, as a handle in the state for programs to read back and as a
// pointer beside it. Both are set here and must go on naming the same object. The bitmap is left
// to CreateCompatibleDC, as surface DCs have none.
void InitDefaults(DcObject& dc) {
    const StockSet& s = Stocks();
    dc.state.brush = static_cast<HBRUSH>(s.objects[WHITE_BRUSH]);
    dc.state.pen = static_cast<HPEN>(s.objects[BLACK_PEN]);
    dc.state.font = static_cast<HFONT>(s.objects[SYSTEM_FONT]);
    dc.brush = Objects().Get<BrushObject>(dc.state.brush);
    dc.pen = Objects().Get<PenObject>(dc.state.pen);
    dc.font = Objects().Get<FontObject>(dc.state.font);
    // Counted by hand because SelectObject isn't used here; ReleaseSelections takes these counts
    // back when the DC goes.
    dc.brush->selections++;
    dc.pen->selections++;
    dc.font->selections++;
}

// Must run before a DC leaves the table. Otherwise the counts it raised would remain and
// DeleteObject would go on answering ERROR_BUSY for its brush, pen, font or bitmap.
void ReleaseSelections(DcObject& dc) {
    Unselect(dc.brush);
    Unselect(dc.pen);
    Unselect(dc.font);
    if (dc.bitmap) {
        // Has to come before Unselect, which clears dc.bitmap. It frees the bitmap to be selected
        // into another DC.
        dc.bitmap->selectedInto = nullptr;
        Unselect(dc.bitmap);
    }
}

// Tells what a bitmap compatible with the DC looks like. No DC, or a handle that isn't one, means
// the screen's format.
PixelFormat CompatibleFormat(HDC hdc, bool* mono) {
    *mono = false;
    if (!hdc) return ScreenFormat();
    auto dc = GetDc(hdc);
    if (!dc) return ScreenFormat();
    if (dc->memory) {
        // A fresh memory DC holds the 1x1 monochrome default bitmap, so a bitmap made compatible
        // with it is monochrome too. Programs wanting colour pass a screen DC or one with a colour
        // bitmap selected.
        if (dc->bitmap && dc->bitmap->monochrome) *mono = true;
        return dc->surface ? dc->surface->Format() : ScreenFormat();
    }
    return dc->surface ? dc->surface->Format() : ScreenFormat();
}

// The dib flag decides whether GetObjectW hands out the address of the pixels; mono decides
// whether the bitmap is described as 1 bit deep.
HBITMAP AddBitmap(std::shared_ptr<Surface> surface, bool dib, bool mono) {
    auto bm = std::make_shared<BitmapObject>();
    bm->surface = std::move(surface);
    bm->dibSection = dib;
    bm->monochrome = mono;
    return static_cast<HBITMAP>(Objects().Add(bm));
}

}  // namespace

// Makes a DC that draws on a given surface, with the origin placing its coordinates and the clip
// given in surface pixels. Its owner can aim it elsewhere with RetargetSurfaceDC and ends it with
// ReleaseSurfaceDC.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, RECT clip) {
    auto dc = std::make_shared<DcObject>();
    dc->surfaceDc = true;
    dc->surface = std::move(surface);
    dc->origin = origin;
    dc->clip = clip;
    InitDefaults(*dc);
    return static_cast<HDC>(Objects().Add(dc));
}

// Moves an existing DC to another surface or place while its handle, selected objects and drawing
// state stay. A clip set by the program moves along, since it is stored relative to the origin.
bool RetargetSurfaceDC(HDC hdc, std::shared_ptr<Surface> surface, POINT origin, RECT clip) {
    auto dc = GetDc(hdc);
    if (!dc || !dc->surfaceDc) return false;
    dc->surface = std::move(surface);
    dc->origin = origin;
    dc->clip = clip;
    return true;
}

// Handles that aren't surface DCs are ignored, so a memory DC passed by mistake survives.
void ReleaseSurfaceDC(HDC hdc) {
    auto dc = GetDc(hdc);
    if (!dc || !dc->surfaceDc) return;
    ReleaseSelections(*dc);
    Objects().Remove(hdc);
}

// The shared pointer keeps the pixels alive for the caller even if the DC is deleted or retargeted
// meanwhile.
std::shared_ptr<Surface> SurfaceOf(HDC hdc) {
    auto dc = GetDc(hdc);
    return dc ? dc->surface : nullptr;
}

std::shared_ptr<Surface> SurfaceOfBitmap(HBITMAP bitmap) {
    auto bm = Objects().Get<BitmapObject>(bitmap);
    return bm ? bm->surface : nullptr;
}

// Copies width * height pixels of 0xAARRGGBB into a new bitmap, so the caller keeps its buffer.
// Without alpha the pixels shrink to three bytes and the top byte is lost.
HBITMAP CreateBitmapFromArgb(int width, int height, const uint32_t* argb, bool withAlpha) {
    auto surface =
        std::make_shared<Surface>(width, height, withAlpha ? PixelFormat::Bgrx32 : PixelFormat::Bgr24, RowOrder::BottomUp);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface->Row(y);
        // Source rows follow each other without padding: at width 100, row 2 starts at pixel 200.
        // The product is formed in size_t so that large images don't overflow an int.
        const uint32_t* src = argb + size_t(y) * width;
        if (withAlpha) {
            // On a little-endian host 0xAARRGGBB lies in memory as blue, green, red, alpha, so
            // whole rows can be copied as they are.
            std::memcpy(row, src, size_t(width) * 4);
        } else {
            for (int x = 0; x < width; ++x) px::Fmt<PixelFormat::Bgr24>::Store(row + size_t(x) * 3, src[x]);
        }
    }
    // Marked as a DIB section, so GetObjectW reports where its pixels are.
    return AddBitmap(std::move(surface), true, false);
}

}  // namespace lx::gdi

using namespace lx::gdi;

LX_API HDC CreateCompatibleDC(HDC hdc) {
    return Guarded<HDC>(nullptr, [&]() -> HDC {
        // Null is allowed and stands for the screen. A given DC is only checked for being valid;
        // the new one starts from defaults and copies nothing from it.
        if (hdc && !GetDc(hdc)) return Fail<HDC>(nullptr, ERROR_INVALID_HANDLE);
        auto dc = std::make_shared<DcObject>();
        dc->memory = true;
        InitDefaults(*dc);
        HBITMAP def = Stocks().defaultBitmap;
        // All memory DCs share this one bitmap. Its selectedInto therefore stays null, while the
        // count still goes up to balance ReleaseSelections.
        dc->bitmap = Objects().Get<BitmapObject>(def);
        dc->bitmap->selections++;
        dc->state.bitmap = def;
        // Drawing goes to dc->surface, so it must follow the selected bitmap here as it does in
        // SelectObject.
        dc->surface = dc->bitmap->surface;
        return static_cast<HDC>(Objects().Add(dc));
    });
}

LX_API BOOL DeleteDC(HDC hdc) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        // Comes first so that objects still selected into the DC can be deleted afterwards.
        ReleaseSelections(*dc);
        Objects().Remove(hdc);
        return TRUE;
    });
}

LX_API HGDIOBJ GetStockObject(int i) {
    return Guarded<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
        HGDIOBJ h = Stock(i);
        // Out-of-range indexes and unfilled slots end in the same error.
        return h ? h : Fail<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
    });
}

// Finds the object's kind by casting, swaps it in for the one of that kind and returns the old
// handle, which programs select back later. Each branch reads the old handle first, releases the
// old object, then sets pointer and handle together.
LX_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    return Guarded<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
        auto dc = GetDc(hdc);
        auto obj = Objects().Lookup(h);
        if (!dc || !obj) return Fail<HGDIOBJ>(nullptr, ERROR_INVALID_HANDLE);
        HGDIOBJ previous = nullptr;
        if (auto brush = std::dynamic_pointer_cast<BrushObject>(obj)) {
            previous = dc->state.brush;
            Unselect(dc->brush);
            dc->brush = brush;
            dc->state.brush = static_cast<HBRUSH>(h);
        } else if (auto pen = std::dynamic_pointer_cast<PenObject>(obj)) {
            previous = dc->state.pen;
            Unselect(dc->pen);
            dc->pen = pen;
            dc->state.pen = static_cast<HPEN>(h);
        } else if (auto font = std::dynamic_pointer_cast<FontObject>(obj)) {
            previous = dc->state.font;
            Unselect(dc->font);
            dc->font = font;
            dc->state.font = static_cast<HFONT>(h);
        } else if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(obj)) {
            // Only memory DCs take bitmaps, and a bitmap is in at most one DC at a time.
            if (!dc->memory) return Fail<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
            // Stock bitmaps are exempt because the default one sits in many DCs at once. Selecting
            // a bitmap again into the DC that already holds it is allowed.
            if (bitmap->selectedInto && bitmap->selectedInto != hdc && !bitmap->stock)
                return Fail<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
            previous = dc->state.bitmap;
            // The old bitmap is let go before the new one is marked. When both are the same
            // bitmap, the later assignment wins and it still ends up marked as in this DC.
            if (dc->bitmap) dc->bitmap->selectedInto = nullptr;
            Unselect(dc->bitmap);
            dc->bitmap = bitmap;
            if (!bitmap->stock) bitmap->selectedInto = hdc;
            dc->state.bitmap = static_cast<HBITMAP>(h);
            dc->surface = bitmap->surface;
        } else {
            // A DC's own handle is in the table too and ends up here, as it can't be selected.
            return Fail<HGDIOBJ>(nullptr, ERROR_INVALID_HANDLE);
        }
        // Raised in one place, after the failing paths have returned. Selecting the same object
        // again lowers its count and raises it here, leaving it unchanged; obj keeps it alive in
        // between.
        obj->selections++;
        return previous;
    });
}

LX_API BOOL DeleteObject(HGDIOBJ h) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto obj = Objects().Lookup(h);
        // DCs hold selections that have to be released, so they are turned away here and go
        // through DeleteDC.
        if (!obj || obj->Type() == OBJ_DC || obj->Type() == OBJ_MEMDC) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (obj->stock) return TRUE;  // stock objects are never deleted
        // An object selected into a DC stays until another one is selected in its place or the DC
        // is deleted.
        if (obj->selections > 0) return Fail<BOOL>(FALSE, ERROR_BUSY);
        Objects().Remove(h);
        return TRUE;
    });
}

LX_API DWORD GetObjectType(HGDIOBJ h) {
    return Guarded<DWORD>(0, [&]() -> DWORD {
        auto obj = Objects().Lookup(h);
        return obj ? obj->Type() : Fail<DWORD>(0, ERROR_INVALID_HANDLE);
    });
}

// Reads the handles from the state. A surface DC gives null for its bitmap, as none was selected
// into it.
LX_API HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    return Guarded<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<HGDIOBJ>(nullptr, ERROR_INVALID_HANDLE);
        switch (type) {
            case OBJ_BRUSH: return dc->state.brush;
            case OBJ_PEN: return dc->state.pen;
            case OBJ_FONT: return dc->state.font;
            case OBJ_BITMAP: return dc->state.bitmap;
            default: return Fail<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
        }
    });
}

LX_API int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
    return Guarded<int>(0, [&]() -> int {
        auto obj = Objects().Lookup(h);
        if (!obj) return Fail<int>(0, ERROR_INVALID_HANDLE);
        // Shared by all kinds of object: without a buffer it returns the size needed, and a buffer
        // that is too small fails without a partial copy.
        auto give = [&](const void* data, int size) -> int {
            if (!pv) return size;
            if (c < size) return Fail<int>(0, ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(pv, data, size_t(size));
            return size;
        };
        if (auto bm = std::dynamic_pointer_cast<BitmapObject>(obj)) {
            DIBSECTION ds{};
            const Surface& s = *bm->surface;
            ds.dsBm.bmType = 0;
            ds.dsBm.bmWidth = s.Width();
            ds.dsBm.bmHeight = s.Height();
            // A monochrome bitmap is described as packed 1-bit rows padded to 16 bits, though it
            // is stored with 32-bit pixels. A width of 17 gives (17 + 15) / 16 = 2 words, so 4
            // bytes. For the others the sign of the stride is dropped, as programs expect a plain
            // row length.
            ds.dsBm.bmWidthBytes = bm->monochrome ? ((s.Width() + 15) / 16) * 2 : std::abs(s.Stride());
            ds.dsBm.bmPlanes = 1;
            ds.dsBm.bmBitsPixel = WORD(bm->monochrome ? 1 : s.BitsPerPixel());
            // Only DIB sections expose their pixels; other bitmaps report null.
            ds.dsBm.bmBits = bm->dibSection ? bm->surface->Memory() : nullptr;
            // A DIB section fills the long structure when the buffer has room for it or when only
            // the size is asked. With a smaller buffer it falls through and gives the BITMAP part
            // alone, as for any other bitmap.
            if (bm->dibSection && (c >= int(sizeof(DIBSECTION)) || !pv)) {
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = s.Width();
                // The sign carries the row order: positive for bottom-up, negative for top-down,
                // as CreateDIBSection reads it.
                ds.dsBmih.biHeight = s.Order() == RowOrder::BottomUp ? s.Height() : -s.Height();
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = WORD(s.BitsPerPixel());
                ds.dsBmih.biCompression = s.Format() == PixelFormat::Rgb565 ? BI_BITFIELDS : BI_RGB;
                ds.dsBmih.biSizeImage = DWORD(s.MemorySize());
                if (s.Format() == PixelFormat::Rgb565) {
                    // Five bits of red, six of green and five of blue. Without these masks a
                    // 16-bit DIB would be taken for 5-5-5.
                    ds.dsBitfields[0] = 0xF800;
                    ds.dsBitfields[1] = 0x07E0;
                    ds.dsBitfields[2] = 0x001F;
                }
                return give(&ds, sizeof(DIBSECTION));
            }
            return give(&ds.dsBm, sizeof(BITMAP));
        }
        if (auto font = std::dynamic_pointer_cast<FontObject>(obj)) return give(&font->log, sizeof(LOGFONTW));
        if (auto pen = std::dynamic_pointer_cast<PenObject>(obj)) return give(&pen->log, sizeof(LOGPEN));
        if (auto brush = std::dynamic_pointer_cast<BrushObject>(obj)) {
            // For a pattern brush the last field is the handle the brush was made from, which may
            // have been deleted since.
            LOGBRUSH lb{brush->style, brush->color, reinterpret_cast<ULONG_PTR>(brush->patternBitmap)};
            return give(&lb, sizeof(LOGBRUSH));
        }
        return Fail<int>(0, ERROR_INVALID_HANDLE);
    });
}

LX_API int GetDeviceCaps(HDC hdc, int index) {
    return Guarded<int>(0, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<int>(0, ERROR_INVALID_HANDLE);
        // The answers describe the device's screen whatever the DC draws on, so a memory DC with a
        // 24-bit bitmap still reports the screen's depth.
        ScreenInfo s = Screen();
        switch (index) {
            case DRIVERVERSION: return 0x0400;
            case TECHNOLOGY: return DT_RASDISPLAY;
            case HORZRES: return s.width;
            case VERTRES: return s.height;
            // An inch is 25.4 mm, scaled by ten to stay in integers: 240 pixels at 96 dpi give
            // 60960 / 960 = 63, the fraction dropped.
            case HORZSIZE: return s.width * 254 / (s.dpi * 10);  // millimetres
            case VERTSIZE: return s.height * 254 / (s.dpi * 10);
            case BITSPIXEL: return s.bpp;
            case PLANES: return 1;
            case NUMBRUSHES:
            case NUMPENS: return -1;
            case NUMFONTS: return 0;
            case NUMCOLORS: return -1;
            case ASPECTX:
            case ASPECTY: return 36;
            // The diagonal belonging to the two values above: the root of 36² + 36² is about 50.9.
            case ASPECTXY: return 51;
            case LOGPIXELSX:
            case LOGPIXELSY: return s.dpi;
            case SIZEPALETTE:
            case NUMRESERVED: return 0;
            // A 32-bit screen has 24 bits of colour, as its fourth byte carries none.
            case COLORRES: return s.bpp == 16 ? 16 : 24;
            case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
            case TEXTCAPS: return 0;
            default: return 0;
        }
    });
}

LX_API int SaveDC(HDC hdc) {
    return Guarded<int>(0, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<int>(0, ERROR_INVALID_HANDLE);
        // Saves a copy of the state with handles, not references, and raises no selection counts.
        // A saved object can thus be deleted before RestoreDC, which checks for that.
        dc->saved.push_back(dc->state);
        // The new depth is the level number, counted from 1, that RestoreDC accepts.
        return int(dc->saved.size());
    });
}

LX_API BOOL RestoreDC(HDC hdc, int nSavedDC) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        int n = int(dc->saved.size());
        // Negative numbers count back from the newest: with three levels saved, -1 is level 3 and
        // -2 is level 2. Positive ones name a level directly, and 0 falls to the range check
        // below.
        int level = nSavedDC < 0 ? n + nSavedDC + 1 : nSavedDC;
        if (level < 1 || level > n) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        // Copied before the resize, which destroys the chosen level together with those above it.
        DcState st = dc->saved[size_t(level - 1)];
        dc->saved.resize(size_t(level - 1));
        // Re-select the saved objects that still exist, so their selection counts stay right.
        for (HGDIOBJ h : {HGDIOBJ(st.brush), HGDIOBJ(st.pen), HGDIOBJ(st.font), HGDIOBJ(st.bitmap)})
            if (h && Objects().Lookup(h)) SelectObject(hdc, h);
        // These handles name what is really selected now. If a saved object was deleted or
        // couldn't be selected, the current one stayed, so they are put back after the saved state
        // is copied over. Taking the saved handles instead could leave the state naming one object
        // and the DC's pointers another.
        HBRUSH b = dc->state.brush;
        HPEN p = dc->state.pen;
        HFONT f = dc->state.font;
        HBITMAP bm = dc->state.bitmap;
        dc->state = st;
        dc->state.brush = b;
        dc->state.pen = p;
        dc->state.font = f;
        dc->state.bitmap = bm;
        return TRUE;
    });
}

namespace {
// Common body of the attribute setters and getters: checks the DC, reads the old value, applies
// the change and returns the old value. Getters pass a change that does nothing.
template <class T, class Get, class Set>
T SwapState(HDC hdc, T failed, Get get, Set set) {
    return Guarded<T>(failed, [&]() -> T {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<T>(failed, ERROR_INVALID_HANDLE);
        // Must be read before the change, because setters return the previous value.
        T old = get(dc->state);
        set(dc->state);
        return old;
    });
}
}  // namespace

LX_API COLORREF SetTextColor(HDC hdc, COLORREF color) {
    // The top byte is dropped, so a stored colour can't equal CLR_INVALID, which is kept for
    // failure.
    return SwapState<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.textColor; },
                               [&](DcState& s) { s.textColor = color & 0xFFFFFF; });
}
LX_API COLORREF GetTextColor(HDC hdc) {
    return SwapState<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.textColor; }, [](DcState&) {});
}
LX_API COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return SwapState<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.bkColor; },
                               [&](DcState& s) { s.bkColor = color & 0xFFFFFF; });
}
LX_API COLORREF GetBkColor(HDC hdc) {
    return SwapState<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.bkColor; }, [](DcState&) {});
}
LX_API int SetBkMode(HDC hdc, int mode) {
    // The mode is checked before the DC, so a bad mode reports ERROR_INVALID_PARAMETER even with a
    // bad handle.
    if (mode != TRANSPARENT && mode != OPAQUE) return Fail<int>(0, ERROR_INVALID_PARAMETER);
    return SwapState<int>(hdc, 0, [](DcState& s) { return s.bkMode; }, [&](DcState& s) { s.bkMode = mode; });
}
LX_API int GetBkMode(HDC hdc) {
    return SwapState<int>(hdc, 0, [](DcState& s) { return s.bkMode; }, [](DcState&) {});
}
LX_API int SetROP2(HDC hdc, int rop2) {
    // The raster operations are the consecutive values from R2_BLACK, 1, to R2_WHITE, 16, so a
    // range check is enough.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return Fail<int>(0, ERROR_INVALID_PARAMETER);
    return SwapState<int>(hdc, 0, [](DcState& s) { return s.rop2; }, [&](DcState& s) { s.rop2 = rop2; });
}
LX_API int GetROP2(HDC hdc) {
    return SwapState<int>(hdc, 0, [](DcState& s) { return s.rop2; }, [](DcState&) {});
}
LX_API UINT SetTextAlign(HDC hdc, UINT align) {
    // Failure is all ones here because 0 is a valid alignment, left and top.
    return SwapState<UINT>(hdc, 0xFFFFFFFF, [](DcState& s) { return s.textAlign; },
                           [&](DcState& s) { s.textAlign = align; });
}
LX_API UINT GetTextAlign(HDC hdc) {
    return SwapState<UINT>(hdc, 0xFFFFFFFF, [](DcState& s) { return s.textAlign; }, [](DcState&) {});
}
LX_API int SetStretchBltMode(HDC hdc, int mode) {
    return SwapState<int>(hdc, 0, [](DcState& s) { return s.stretchMode; },
                          [&](DcState& s) { s.stretchMode = mode; });
}

LX_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        // The old origin goes out before it is replaced. The pointer is optional for the setter,
        // while GetBrushOrgEx insists on it.
        if (lppt) *lppt = dc->state.brushOrg;
        dc->state.brushOrg = POINT{x, y};
        return TRUE;
    });
}
LX_API BOOL GetBrushOrgEx(HDC hdc, LPPOINT lppt) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        // When both arguments are bad, the DC's error is the one reported.
        if (!dc || !lppt) return Fail<BOOL>(FALSE, dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        *lppt = dc->state.brushOrg;
        return TRUE;
    });
}
LX_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (lppt) *lppt = dc->state.viewportOrg;
        // Shifts later coordinates only. A clip that is already set stays where it is, since
        // IntersectClipRect stored it with the viewport of that moment.
        dc->state.viewportOrg = POINT{x, y};
        return TRUE;
    });
}
LX_API BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc || !lppt) return Fail<BOOL>(FALSE, dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        *lppt = dc->state.viewportOrg;
        return TRUE;
    });
}

LX_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return Guarded<int>(ERROR, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<int>(ERROR, ERROR_INVALID_HANDLE);
        // From the program's coordinates to ones relative to the DC's origin: with the viewport at
        // (5, 5), 0,0-10,10 is kept as 5,5-15,15. ClipBox adds the origin later.
        RECT r{left + dc->state.viewportOrg.x, top + dc->state.viewportOrg.y, right + dc->state.viewportOrg.x,
               bottom + dc->state.viewportOrg.y};
        if (dc->state.userClip) {
            // Cutting against the earlier clip means that repeated calls can only shrink it.
            // Saving the DC before and restoring it after brings the larger clip back.
            lx::gdi::px::Intersect(r, *dc->state.userClip);
        } else if (r.right <= r.left || r.bottom <= r.top) {
            // A first clip has no earlier one to be cut against, so an empty or inverted rectangle
            // is set to zeros here.
            r = RECT{0, 0, 0, 0};
        }
        // An empty rectangle stored here shuts out all drawing, unlike no clip at all, which
        // leaves the whole DC open.
        dc->state.userClip = r;
        // Judged after the surface's bounds have been applied, so a clip that lies wholly off the
        // surface gives NULLREGION.
        RECT box = dc->ClipBox();
        return box.right > box.left && box.bottom > box.top ? SIMPLEREGION : NULLREGION;
    });
}

LX_API int GetClipBox(HDC hdc, LPRECT lprect) {
    return Guarded<int>(ERROR, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc || !lprect) return Fail<int>(ERROR, dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        RECT box = dc->ClipBox();
        // Turns surface pixels back into the program's coordinates by taking off both offsets.
        // With origin 10 and viewport 5, a box from 10 to 60 is reported as -5 to 45.
        int dx = dc->origin.x + dc->state.viewportOrg.x, dy = dc->origin.y + dc->state.viewportOrg.y;
        *lprect = RECT{box.left - dx, box.top - dy, box.right - dx, box.bottom - dy};
        return box.right > box.left && box.bottom > box.top ? SIMPLEREGION : NULLREGION;
    });
}

// ---- bitmaps ----

LX_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    return Guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        if (hdc && !GetDc(hdc)) return Fail<HBITMAP>(nullptr, ERROR_INVALID_HANDLE);
        if (cx < 0 || cy < 0) return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        bool mono = false;
        PixelFormat f = CompatibleFormat(hdc, &mono);
        // Monochrome bitmaps are kept in 32-bit pixels, as in CreateBitmap, with the flag passed
        // on separately.
        if (mono) f = PixelFormat::Bgrx32;
        // A zero size gives the 1x1 bitmap the platform hands out for it.
        if (cx == 0 || cy == 0) cx = cy = 1;
        // Not a DIB section, so GetObjectW gives no address for its pixels.
        return AddBitmap(std::make_shared<Surface>(cx, cy, f), false, mono);
    });
}

LX_API HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
    return Guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        if (nWidth <= 0 || nHeight <= 0 || nPlanes != 1) return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        PixelFormat f;
        bool mono = false;
        switch (nBitCount) {
            case 1:
                // One bit a pixel is widened to 32-bit storage, and the flag remembers that it
                // holds black and white.
                f = PixelFormat::Bgrx32;
                mono = true;
                break;
            case 16: f = PixelFormat::Rgb565; break;
            case 24: f = PixelFormat::Bgr24; break;
            case 32: f = PixelFormat::Bgrx32; break;
            default: return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        }
        auto surface = std::make_shared<Surface>(nWidth, nHeight, f);
        if (lpBits) {
            // Bitmap bits from the caller come in rows padded to 16 bits.
            const uint8_t* src = static_cast<const uint8_t*>(lpBits);
            // Ten 1-bit pixels take (10 + 15) / 16 = 1 word, so 2 bytes; three 24-bit pixels take
            // (72 + 15) / 16 = 5 words, so 10 bytes for 9 of data.
            size_t rowBytes = ((size_t(nWidth) * nBitCount + 15) / 16) * 2;
            for (int y = 0; y < nHeight; ++y) {
                const uint8_t* row = src + rowBytes * size_t(y);
                if (mono) {
                    // The leftmost pixel is the highest bit of its byte: x = 0 is bit 7 of byte 0
                    // and x = 9 is bit 6 of byte 1. A set bit becomes white, a clear one black.
                    for (int x = 0; x < nWidth; ++x)
                        surface->SetPixel(x, y, (row[x / 8] >> (7 - x % 8)) & 1 ? RGB(255, 255, 255) : 0);
                } else {
                    // Copies the pixels without the caller's padding, 9 of the 10 bytes in the
                    // example above, as the surface may pad its rows differently.
                    std::memcpy(surface->Row(y), row, size_t(nWidth) * (nBitCount / 8));
                }
            }
        }
        return AddBitmap(std::move(surface), false, mono);
    });
}

LX_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD offset) {
    (void)offset;
    return Guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        // Cleared before any check, so a caller sees null after a failure instead of a leftover
        // address.
        if (ppvBits) *ppvBits = nullptr;
        if (hdc && !GetDc(hdc)) return Fail<HBITMAP>(nullptr, ERROR_INVALID_HANDLE);
        // Pixels always live in memory the surface owns, so a section handle is refused, as are
        // palette-indexed colours.
        if (!pbmi || hSection || usage != DIB_RGB_COLORS) return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        const BITMAPINFOHEADER& h = pbmi->bmiHeader;
        // A height of 0 is refused, but a negative one is valid and means top-down rows.
        if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1)
            return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        PixelFormat f;
        // The colour masks follow the header, whose length is biSize. They are read below only
        // when the compression is BI_BITFIELDS, since without it they need not be there.
        const DWORD* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const uint8_t*>(pbmi) + h.biSize);
        switch (h.biBitCount) {
            case 16:
                if (h.biCompression == BI_RGB) {
                    // Without masks a 16-bit DIB is 5-5-5 by definition; 5-6-5 has to be asked for
                    // through BI_BITFIELDS.
                    f = PixelFormat::Rgb555;
                } else if (h.biCompression == BI_BITFIELDS && masks[0] == 0xF800 && masks[1] == 0x07E0 &&
                           masks[2] == 0x001F) {
                    f = PixelFormat::Rgb565;
                } else if (h.biCompression == BI_BITFIELDS && masks[0] == 0x7C00 && masks[1] == 0x03E0 &&
                           masks[2] == 0x001F) {
                    f = PixelFormat::Rgb555;
                } else {
                    return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
                }
                break;
            case 24:
                if (h.biCompression != BI_RGB) return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
                f = PixelFormat::Bgr24;
                break;
            case 32:
                // Masks are accepted only if they describe the byte order that Bgrx32 has anyway,
                // so no pixels need converting.
                if (h.biCompression == BI_BITFIELDS &&
                    !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF))
                    return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
                if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)
                    return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
                f = PixelFormat::Bgrx32;
                break;
            default: return Fail<HBITMAP>(nullptr, ERROR_INVALID_PARAMETER);
        }
        int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        auto surface = std::make_shared<Surface>(h.biWidth, height, f,
                                                 h.biHeight > 0 ? RowOrder::BottomUp : RowOrder::TopDown);
        // Must be fetched before the surface is moved into the bitmap. The address stays good as
        // long as the surface lives, and the program mustn't free it.
        void* bits = surface->Memory();
        HBITMAP bm = AddBitmap(std::move(surface), true, false);
        if (ppvBits) *ppvBits = bits;
        return bm;
    });
}

LX_API COLORREF GetPixel(HDC hdc, int x, int y) {
    return Guarded<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<COLORREF>(CLR_INVALID, ERROR_INVALID_HANDLE);
        int sx = dc->SurfaceX(x), sy = dc->SurfaceY(y);
        RECT box = dc->ClipBox();
        // Points outside the clip give CLR_INVALID without setting a last error. The same test
        // covers a DC without a surface, whose box is empty, so the access below has one.
        if (sx < box.left || sy < box.top || sx >= box.right || sy >= box.bottom) return CLR_INVALID;
        return dc->surface->GetPixel(sx, sy);
    });
}

LX_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    return Guarded<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<COLORREF>(CLR_INVALID, ERROR_INVALID_HANDLE);
        int sx = dc->SurfaceX(x), sy = dc->SurfaceY(y);
        RECT box = dc->ClipBox();
        // Same bounds rule as in GetPixel; nothing is drawn for a point outside the clip.
        if (sx < box.left || sy < box.top || sx >= box.right || sy >= box.bottom) return CLR_INVALID;
        Surface& s = *dc->surface;
        if (dc->bitmap && dc->bitmap->monochrome) {
            // A monochrome bitmap keeps black or white: the nearer of the two.
            int sum = GetRValue(color) + GetGValue(color) + GetBValue(color);
            // The sum runs from 0 to 765, and 384 is three times 128. Grey 128 turns white and
            // grey 127, with 381, black; pure red has just 255 and turns black.
            color = sum >= 384 ? RGB(255, 255, 255) : 0;
        }
        // The result is read back afterwards because a 16-bit surface keeps fewer bits than the
        // colour given.
        s.SetPixel(sx, sy, color);
        // The colour actually set, as the surface stores it.
        return s.GetPixel(sx, sy);
    });
}

// ---- brushes and pens ----

LX_API HBRUSH CreateSolidBrush(COLORREF color) {
    // Passing false for stock lets DeleteObject remove the brush later.
    return Guarded<HBRUSH>(nullptr, [&]() -> HBRUSH { return MakeBrush(BS_SOLID, color, false); });
}

LX_API HBRUSH CreatePatternBrush(HBITMAP hbm) {
    return Guarded<HBRUSH>(nullptr, [&]() -> HBRUSH {
        auto bm = Objects().Get<BitmapObject>(hbm);
        if (!bm) return Fail<HBRUSH>(nullptr, ERROR_INVALID_HANDLE);
        const Surface& src = *bm->surface;
        if (src.Width() == 0 || src.Height() == 0) return Fail<HBRUSH>(nullptr, ERROR_INVALID_PARAMETER);
        // The brush gets its own copy of the pixels, so drawing on the bitmap or deleting it
        // afterwards doesn't change the brush.
        auto copy = std::make_shared<Surface>(src.Width(), src.Height(), PixelFormat::Bgrx32);
        BlitSurface(*copy, 0, 0, src, RECT{0, 0, src.Width(), src.Height()});
        auto b = std::make_shared<BrushObject>();
        b->style = BS_PATTERN;
        b->pattern = std::move(copy);
        // Kept just as a handle for GetObjectW to report. It doesn't count as a selection, so the
        // bitmap can still be deleted.
        b->patternBitmap = hbm;
        return static_cast<HBRUSH>(Objects().Add(b));
    });
}

LX_API HBRUSH CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage) {
    return Guarded<HBRUSH>(nullptr, [&]() -> HBRUSH {
        if (!lpPackedDIB || iUsage != DIB_RGB_COLORS) return Fail<HBRUSH>(nullptr, ERROR_INVALID_PARAMETER);
        const auto* h = static_cast<const BITMAPINFOHEADER*>(lpPackedDIB);
        // The header says how large the packed DIB is; trust it as the platform does, bounded by the limits.
        size_t colors = h->biBitCount <= 8 ? (h->biClrUsed ? h->biClrUsed : (1u << h->biBitCount)) : 0;
        // Three masks of four bytes each stand where the palette would be.
        if (h->biCompression == BI_BITFIELDS) colors = 3;
        int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
        // Header, colour table and rows lie back to back. With a 40-byte header and 256 colours
        // the pixels start at byte 40 + 1024 = 1064.
        size_t size = h->biSize + colors * 4 + size_t(StrideFor(h->biWidth, h->biBitCount)) * size_t(height);
        HBITMAP bm = CreateBitmapFromPackedDib(static_cast<const uint8_t*>(lpPackedDIB), size);
        if (!bm) return Fail<HBRUSH>(nullptr, ERROR_INVALID_PARAMETER);
        // This reference keeps the temporary bitmap's surface usable up to the end of the call,
        // even after its handle is removed.
        auto bmo = Objects().Get<BitmapObject>(bm);
        auto b = std::make_shared<BrushObject>();
        b->style = BS_DIBPATTERNPT;
        // Converted to the same 32-bit format that CreatePatternBrush uses, so both kinds of brush
        // carry their pattern alike.
        b->pattern = std::make_shared<Surface>(bmo->surface->Width(), bmo->surface->Height(), PixelFormat::Bgrx32);
        BlitSurface(*b->pattern, 0, 0, *bmo->surface, RECT{0, 0, bmo->surface->Width(), bmo->surface->Height()});
        // The bitmap served only to decode the DIB. Its handle was given to nobody, so leaving it
        // in the table would leak it.
        Objects().Remove(bm);
        return static_cast<HBRUSH>(Objects().Add(b));
    });
}

LX_API HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
    return Guarded<HPEN>(nullptr, [&]() -> HPEN {
        // Solid, dashed and null pens are the styles accepted; dotted and other styles fail
        // instead of being replaced by a solid line.
        if (iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_NULL)
            return Fail<HPEN>(nullptr, ERROR_INVALID_PARAMETER);
        // MakePen raises a width below 1 to 1.
        return MakePen(UINT(iStyle), cWidth, color, false);
    });
}

LX_API HPEN CreatePenIndirect(const LOGPEN* plpen) {
    if (!plpen) return Fail<HPEN>(nullptr, ERROR_INVALID_PARAMETER);
    // Only x of the width point counts and y is ignored. The style check and the handling of
    // failures are those of CreatePen.
    return CreatePen(int(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}
