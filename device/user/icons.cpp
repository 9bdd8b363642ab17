// Icons: loading them from icon groups of a module's resources (the image nearest the size asked for,
// scaled to it), the system's own icons, drawing with the AND mask and the colours as the platform
// combines them, icons made from bitmaps and back, and the icons of a file.
//
// An icon owns a copy of its pixels, so a dialog keeps its pictures after the module they came from is
// freed. Icons belong to the device, like GDI objects: a program hands its icon to the shell's taskbar.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "gdi/objects.h"
#include "gdi/pictures.h"
#include "kernel/kernel.h"
#include "kernel/module_resources.h"
#include "kernel/resources.h"
#include "kernel/resources_icons.h"
#include "lx/icons.h"
#include "lx/imaging.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "user/wm.h"

namespace lx::user {
namespace {

// argb and mask both hold width * height entries, indexed alike as y * width + x. Scaled and Draw
// read them without a bounds check, so whatever builds an icon must fill both to that size.
struct IconData {
    int width = 0;
    int height = 0;
    // Set when the top byte of argb is real transparency: Draw then blends by it and leaves the
    // mask out. Otherwise the mask alone decides what shows through.
    bool alpha = false;
    bool cursor = false;
    bool shared = false;  // handed out by LoadIcon or LR_SHARED: DestroyIcon leaves it
    // The hotspot in this image's own pixels, so Scaled has to move it along with the size.
    int hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, top-down
    std::vector<uint8_t> mask;   // 1 where what is beneath shows through (XORed with the colour)
};

// Icon handles start well apart from window, hook, kernel and GDI handles.
constexpr uintptr_t kFirstIcon = 0xA00004;

// A handle is a key into this map, not a pointer. Erasing an entry drops only the table's
// reference, so a caller still holding the result of FindIcon keeps valid pixels.
struct IconTable {
    std::map<uintptr_t, std::shared_ptr<IconData>> icons;
    // AddIcon steps this by 4 and DestroyIcon never lowers it, so a stale handle does not come to
    // name a newer icon.
    uintptr_t next = kFirstIcon;
    // Shared icons by module, group resource, size and kind.
    std::map<std::tuple<uintptr_t, uintptr_t, int, int, bool>, HICON> shared;
};

// Only the address counts, as the key of this part's state; the value is not read.
const int kIconKey = 0;

// Makes the table on first use and keeps it in the kernel's slot for this key. The slot does not
// know its type, so the cast holds only while nothing else stores under the same key.
IconTable& Table() {
    auto& slot = lx::Dev().Kern().PartState(&kIconKey);
    if (!slot) slot = std::make_shared<IconTable>();
    return *static_cast<IconTable*>(slot.get());
}

// Takes over the icon and gives it the next handle: 0xA00004 for the first, 0xA00008 for the
// second.
HICON AddIcon(std::shared_ptr<IconData> icon) {
    IconTable& t = Table();
    uintptr_t h = t.next;
    t.next += 4;
    t.icons[h] = std::move(icon);
    return reinterpret_cast<HICON>(h);
}

// Answers null for an unknown, destroyed or null handle and leaves the last error to the caller.
std::shared_ptr<IconData> FindIcon(HICON icon) {
    IconTable& t = Table();
    auto it = t.icons.find(reinterpret_cast<uintptr_t>(icon));
    return it == t.icons.end() ? nullptr : it->second;
}

// Nearest-neighbour scaling: icons are small, and their pixels should stay crisp when doubled.
std::shared_ptr<IconData> Scaled(const IconData& src, int cx, int cy) {
    // Starting from a full copy carries over the alpha, cursor and shared flags, and makes the
    // result independent of src even when the size already fits. Callers that need another shared
    // flag set it afterwards.
    auto out = std::make_shared<IconData>(src);
    if (cx == src.width && cy == src.height) return out;
    out->width = cx;
    out->height = cy;
    out->argb.assign(size_t(cx) * cy, 0);
    out->mask.assign(size_t(cx) * cy, 1);
    for (int y = 0; y < cy; ++y) {
        // Rounding down keeps the source row in range: from 32 rows to 48, row 47 reads 47 * 32 /
        // 48 = 31. From 16 to 32, rows 0 and 1 both read row 0. The 64-bit product cannot
        // overflow.
        int sy = int(int64_t(y) * src.height / cy);
        for (int x = 0; x < cx; ++x) {
            int sx = int(int64_t(x) * src.width / cx);
            out->argb[size_t(y) * cx + x] = src.argb[size_t(sy) * src.width + sx];
            out->mask[size_t(y) * cx + x] = src.mask[size_t(sy) * src.width + sx];
        }
    }
    // The hotspot keeps its relative place: 8 in a 32-pixel width becomes 12 in 48. The max guards
    // the division against an empty source.
    out->hotX = int(int64_t(src.hotX) * cx / std::max(1, src.width));
    out->hotY = int(int64_t(src.hotY) * cy / std::max(1, src.height));
    return out;
}

// ---- the system's icons, drawn rather than stored ----

struct Canvas {
    // The side of a square icon; Put uses it as the row stride, so the icon's width and height
    // must equal it.
    int size;
    IconData& icon;
    // Makes one pixel opaque by setting its colour and clearing its mask entry together. Points
    // outside the icon are dropped, so shapes may overhang the edge.
    void Put(int x, int y, uint32_t rgb) {
        if (x < 0 || y < 0 || x >= size || y >= size) return;
        icon.argb[size_t(y) * size + x] = 0xFF000000u | rgb;
        icon.mask[size_t(y) * size + x] = 0;
    }
    // A rectangle given on a 32-unit grid, scaled to the icon's size.
    void Box(int l, int t, int r, int b, uint32_t rgb) {
        // The right and bottom edges are exclusive and every edge is scaled by the same rounding,
        // so boxes that touch on the grid still touch at other sizes. At size 16, units 15 to 17
        // become pixels 7 to 8, one pixel wide.
        for (int y = t * size / 32; y < b * size / 32; ++y)
            for (int x = l * size / 32; x < r * size / 32; ++x) Put(x, y, rgb);
    }
    // The centre lies between pixels for even sizes (15.5 for 32), which keeps the disc symmetric.
    // The radius is in the same 32-unit grid as Box.
    void Disc(int radius32, uint32_t rgb) {
        double c = (size - 1) / 2.0, r = radius32 * size / 32.0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r) Put(x, y, rgb);
    }
};

// Starts wholly see-through (colour 0, mask 1) and lets later shapes paint over earlier ones. The
// alpha flag stays false, so Draw goes by the mask that Put clears. An id without a picture gives
// null.
std::shared_ptr<IconData> SystemIcon(uintptr_t id, int size) {
    auto icon = std::make_shared<IconData>();
    icon->width = icon->height = size;
    icon->argb.assign(size_t(size) * size, 0);
    icon->mask.assign(size_t(size) * size, 1);
    Canvas c{size, *icon};
    switch (id) {
        case 32512:  // IDI_APPLICATION: a window with its title bar
        case 32517:
            c.Box(2, 4, 30, 28, 0x000000);
            c.Box(3, 5, 29, 10, 0x1034A0);
            c.Box(3, 10, 29, 27, 0xFFFFFF);
            c.Box(5, 13, 20, 15, 0x7F7F7F);
            c.Box(5, 18, 24, 20, 0x7F7F7F);
            break;
        case 32513:  // IDI_HAND
            // The larger disc goes first, so the smaller one on top leaves a darker rim two units
            // wide.
            c.Disc(15, 0x800000);
            c.Disc(13, 0xDC1E1E);
            c.Box(9, 15, 23, 17, 0xFFFFFF);
            break;
        case 32514:  // IDI_QUESTION
            c.Disc(15, 0x000080);
            c.Disc(13, 0x285AD2);
            c.Box(13, 8, 19, 10, 0xFFFFFF);
            c.Box(17, 10, 19, 15, 0xFFFFFF);
            c.Box(15, 15, 17, 19, 0xFFFFFF);
            c.Box(15, 21, 17, 24, 0xFFFFFF);
            break;
        case 32515:  // IDI_EXCLAMATION
            // Builds a triangle from one-unit rows that widen downwards: row 2 spans 15 to 18, row
            // 28 spans 2 to 31. The extra unit on the right keeps it centred on the middle column.
            for (int row = 2; row < 30; ++row) c.Box(16 - row / 2, row, 16 + row / 2 + 1, row + 1, 0xFFD200);
            c.Box(15, 10, 18, 22, 0x000000);
            c.Box(15, 24, 18, 27, 0x000000);
            break;
        case 32516:  // IDI_ASTERISK
            c.Disc(15, 0x000080);
            c.Disc(13, 0xFFFFFF);
            c.Box(15, 8, 17, 11, 0x0000A0);
            c.Box(15, 13, 17, 24, 0x0000A0);
            break;
        default:
            return nullptr;
    }
    return icon;
}

// ---- icons from resources ----

struct Resource {
    // The data is a view into the module's resource, not a copy, so it must be used before the
    // module is freed.
    HRSRC handle = nullptr;
    std::span<const uint8_t> data;
};

// Through the resource calls, so that a module's translated resource library is searched first.
std::optional<Resource> FindRes(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
    // On failure the last error is left as the resource calls set it; LoadBitmapResource relies on
    // that and returns null without setting its own.
    HRSRC r = FindResourceW(module, name, type);
    if (!r) return std::nullopt;
    HGLOBAL g = LoadResource(module, r);
    const void* bytes = g ? LockResource(g) : nullptr;
    if (!bytes) return std::nullopt;
    return Resource{r, {static_cast<const uint8_t*>(bytes), SizeofResource(module, r)}};
}

// Turns one image resource, either PNG or the classic icon bitmap, into the same colour and mask
// form. Data that cannot be decoded gives null, and the caller chooses the error.
std::shared_ptr<IconData> DecodeImage(std::span<const uint8_t> data, bool cursor) {
    auto icon = std::make_shared<IconData>();
    icon->cursor = cursor;
    if (IsPngIconImage(data)) {
        gdi::PictureLimits limits;
        // The pixel limit bounds the decoding itself. The sides are checked again afterwards,
        // because a long, narrow picture can stay within the pixel count and still exceed
        // kMaxIconSide on one side.
        limits.maxPixels = int64_t(kMaxIconSide) * kMaxIconSide;
        auto p = gdi::DecodePng(data.data(), data.size(), limits);
        if (!p || p->width > kMaxIconSide || p->height > kMaxIconSide) return nullptr;
        icon->width = p->width;
        icon->height = p->height;
        icon->alpha = p->alpha;
        icon->argb = std::move(p->argb);
        icon->mask.resize(icon->argb.size());
        // A PNG brings no mask, so one is derived: only pixels with alpha 0 count as see-through,
        // and a faint pixel with alpha 1 already counts as covered.
        for (size_t i = 0; i < icon->argb.size(); ++i) icon->mask[i] = (icon->argb[i] >> 24) == 0 ? 1 : 0;
        return icon;
    }
    auto image = DecodeIconImage(data, cursor);
    if (!image) return nullptr;
    icon->width = image->width;
    icon->height = image->height;
    icon->alpha = image->alpha;
    icon->argb = std::move(image->argb);
    icon->mask = std::move(image->mask);
    // A cursor image begins with its hotspot as two 16-bit values, x then y. They are copied out
    // because the resource bytes need not be aligned.
    if (cursor && data.size() >= 4) {
        uint16_t hot[2];
        std::memcpy(hot, data.data(), sizeof hot);
        icon->hotX = hot[0];
        icon->hotY = hot[1];
    }
    return icon;
}

// Sets the error and gives the null result in one step, so that a failing path is a single return.
HANDLE Refuse(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Goes from the group to its best entry, then to that entry's image, then to the size asked for. A
// size of 0 without LR_DEFAULTSIZE keeps the chosen image's own size; the system size then serves
// only to pick the entry.
HANDLE LoadIconResource(HINSTANCE module, LPCWSTR name, bool cursor, int cx, int cy, UINT flags) {
    const int systemSize = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    const int systemHeight = GetSystemMetrics(cursor ? SM_CYCURSOR : SM_CYICON);
    if (cx == 0 && (flags & LR_DEFAULTSIZE)) cx = systemSize;
    if (cy == 0 && (flags & LR_DEFAULTSIZE)) cy = systemHeight;
    // Checked before anything is allocated, since the size sets how much memory Scaled takes.
    // Enlarging is allowed up to four times the largest image side.
    if (cx < 0 || cy < 0 || cx > kMaxIconSide * 4 || cy > kMaxIconSide * 4)
        return Refuse(ERROR_INVALID_PARAMETER);

    if (!module) {
        if (!IS_INTRESOURCE(name)) return Refuse(ERROR_RESOURCE_NAME_NOT_FOUND);
        if (cursor) return LoadCursorW(nullptr, name);
        int w = cx ? cx : systemSize, h = cy ? cy : systemHeight;
        uintptr_t id = reinterpret_cast<uintptr_t>(name);
        // Cursors have already left through LoadCursorW, so the last part of the key is always
        // false here. Module 0 keeps these entries apart from those of loaded modules.
        auto key = std::make_tuple(uintptr_t{0}, id, w, h, false);
        IconTable& t = Table();
        // A remembered handle counts only while the icon table still knows it; otherwise the icon
        // is made again and the entry replaced.
        if (auto it = t.shared.find(key); it != t.shared.end() && FindIcon(it->second)) return it->second;
        // The picture is drawn square at the larger side and then fitted: a request for 32 by 16
        // draws 32 by 32 and keeps every second row.
        auto icon = SystemIcon(id, std::max(w, h));
        if (!icon) return Refuse(ERROR_RESOURCE_NAME_NOT_FOUND);
        icon = Scaled(*icon, w, h);
        // The system's icons are shared, whatever the caller asked.
        icon->shared = true;
        HICON handle = AddIcon(std::move(icon));
        t.shared[key] = handle;
        return handle;
    }

    // The images are taken from the set that holds the group, so that a translation's group never mixes
    // with the module's own images of the same numbers.
    auto resName = ResId::FromPlatform(name);
    if (!resName) return Refuse(ERROR_INVALID_PARAMETER);
    const uint16_t groupType = cursor ? 12 : 14, imageType = cursor ? 1 : 3;
    auto chain = ResourceLookupChain(module);
    const ResourceSet* owner = nullptr;
    const ResourceEntry* groupEntry = nullptr;
    for (const auto& set : chain) {
        if (!set) continue;
        // The first set in the chain that has the group wins. owner and groupEntry are plain
        // pointers into that set, so chain has to stay in scope until the image is decoded.
        if ((groupEntry = set->Find(groupType, *resName, 0))) {
            owner = set.get();
            break;
        }
    }
    // The loop above only tells that nothing matched; this second search is made for the error
    // code that says why.
    if (!groupEntry) return Refuse(FindInChain(chain, groupType, *resName, 0).error);
    auto entries = ParseIconGroup(groupEntry->data, cursor);
    if (!entries) return Refuse(ERROR_RESOURCE_DATA_NOT_FOUND);
    const IconGroupEntry& entry =
        (*entries)[ChooseIconEntry(*entries, cx ? cx : systemSize, cy ? cy : systemHeight)];
    if (entry.id == 0 || entry.bytes == 0) return Refuse(ERROR_RESOURCE_DATA_NOT_FOUND);

    const bool shared = (flags & LR_SHARED) != 0;
    // The size goes in as asked, after LR_DEFAULTSIZE is applied, so a 0 for the image's own size
    // is a separate entry from the same size given in numbers.
    auto key = std::make_tuple(reinterpret_cast<uintptr_t>(module), reinterpret_cast<uintptr_t>(groupEntry),
                               cx, cy, cursor);
    IconTable& t = Table();
    // Only LR_SHARED requests read or fill the map. Any other load gets a handle of its own, which
    // its caller must destroy.
    if (shared) {
        if (auto it = t.shared.find(key); it != t.shared.end() && FindIcon(it->second)) return it->second;
    }
    const ResourceEntry* image = owner->Find(imageType, entry.id, 0);
    if (!image || image->data.empty()) return Refuse(ERROR_RESOURCE_DATA_NOT_FOUND);
    auto icon = DecodeImage(image->data, cursor);
    if (!icon) return Refuse(ERROR_RESOURCE_DATA_NOT_FOUND);
    icon = Scaled(*icon, cx ? cx : icon->width, cy ? cy : icon->height);
    // Set after scaling, on the finished icon, because this flag is what makes DestroyIcon leave
    // it in the table.
    icon->shared = shared;
    HICON handle = AddIcon(std::move(icon));
    if (shared) t.shared[key] = handle;
    return handle;
}

// The caller owns the bitmap that comes back. If it had to be stretched, the one first loaded is
// deleted here.
HANDLE LoadBitmapResource(HINSTANCE module, LPCWSTR name, int cx, int cy, UINT flags) {
    HBITMAP bitmap = nullptr;
    if (flags & LR_LOADFROMFILE) {
        if (IS_INTRESOURCE(name)) return Refuse(ERROR_INVALID_PARAMETER);
        bitmap = SHLoadImageFile(name);
        if (!bitmap) return nullptr;
    } else {
        auto res = FindRes(module, name, RT_BITMAP);
        if (!res) return nullptr;
        bitmap = gdi::CreateBitmapFromPackedDib(res->data.data(), res->data.size());
        if (!bitmap) return Refuse(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    // A size of 0 keeps that side as it is, without regard to proportion: a 100 by 50 bitmap asked
    // for with cx 200 and cy 0 becomes 200 by 50.
    if ((cx == 0 || cx == info.bmWidth) && (cy == 0 || cy == info.bmHeight)) return bitmap;
    // Asked for another size: the picture is stretched to it.
    int w = cx ? cx : info.bmWidth, h = cy ? cy : info.bmHeight;
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HBITMAP stretched = CreateCompatibleBitmap(src, w, h);
    HGDIOBJ oldSrc = SelectObject(src, bitmap), oldDst = SelectObject(dst, stretched);
    StretchBlt(dst, 0, 0, w, h, src, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The old objects go back first, because GDI does not delete a bitmap that is still selected
    // into a device context.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(bitmap);
    return stretched;
}

// ---- drawing ----

COLORREF ToColorRef(uint32_t argb) {
    // COLORREF holds red in its lowest byte while argb holds blue there, so the channels are
    // reordered; the alpha byte is dropped.
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

COLORREF Blend(COLORREF under, uint32_t argb) {
    uint32_t a = argb >> 24;
    // Adding 127 rounds to the nearest value: alpha 128 of 255 over 0 gives 32767 / 255 = 128.
    // Alpha 0 returns what is beneath and alpha 255 the icon's colour, both exactly. The colours
    // are taken as not premultiplied.
    auto mix = [a](uint32_t over, uint32_t beneath) { return (over * a + beneath * (255 - a) + 127) / 255; };
    return RGB(mix((argb >> 16) & 0xFF, GetRValue(under)), mix((argb >> 8) & 0xFF, GetGValue(under)),
               mix(argb & 0xFF, GetBValue(under)));
}

// Walks the target pixels and looks up the source pixel for each, so scaling needs no temporary
// copy. It fails only when the context has no surface; a draw of no size or wholly clipped away
// succeeds.
bool Draw(HDC hdc, int x, int y, const IconData& icon, int cx, int cy, UINT flags) {
    auto dc = gdi::GetDc(hdc);
    if (!dc || !dc->surface) return false;
    gdi::Surface& s = *dc->surface;
    // Pixels are written straight to the surface, past the context's own drawing calls, so the
    // clip box has to be tested here in surface coordinates.
    RECT box = dc->ClipBox();
    const bool mask = flags & DI_MASK, image = flags & DI_IMAGE;
    for (int dy = 0; dy < cy; ++dy) {
        int sy = dc->SurfaceY(y + dy);
        if (sy < box.top || sy >= box.bottom) continue;
        int iy = int(int64_t(dy) * icon.height / cy);
        for (int dx = 0; dx < cx; ++dx) {
            int sx = dc->SurfaceX(x + dx);
            if (sx < box.left || sx >= box.right) continue;
            int ix = int(int64_t(dx) * icon.width / cx);
            size_t at = size_t(iy) * icon.width + ix;
            uint32_t argb = icon.argb[at];
            bool keep = icon.mask[at] != 0;
            COLORREF under = s.GetPixel(sx, sy);
            COLORREF out = under;
            if (icon.alpha && image) {
                // Alpha icons are blended by their alpha channel; the mask has nothing more to say.
                out = Blend(mask ? under : RGB(0, 0, 0), argb);
            } else {
                // The mask step keeps what is beneath or blackens it, and the colour is then XORed
                // in. Mask 0 with red gives red, mask 1 with black leaves the target alone, and
                // mask 1 with white inverts it. Without DI_MASK the XOR starts from black, so the
                // colour lands unchanged.
                if (mask) out = keep ? under : RGB(0, 0, 0);
                if (image) out = (mask ? out : RGB(0, 0, 0)) ^ ToColorRef(argb);
            }
            if (out != under) s.SetPixel(sx, sy, out);
        }
    }
    return true;
}

// ---- bitmaps to icons and back ----

std::shared_ptr<IconData> FromBitmaps(const ICONINFO& info) {
    auto color = gdi::SurfaceOfBitmap(info.hbmColor);
    // The colour bitmap sets the icon's size. The mask may be larger, in which case only its top
    // left part is used, but a smaller one is refused because every pixel is looked up in it.
    if (!color || color->Width() <= 0 || color->Height() <= 0) return nullptr;
    std::shared_ptr<gdi::Surface> mask;
    if (info.hbmMask) {
        mask = gdi::SurfaceOfBitmap(info.hbmMask);
        if (!mask || mask->Width() < color->Width() || mask->Height() < color->Height()) return nullptr;
    }
    auto icon = std::make_shared<IconData>();
    icon->width = color->Width();
    icon->height = color->Height();
    icon->cursor = !info.fIcon;
    icon->hotX = int(info.xHotspot);
    icon->hotY = int(info.yHotspot);
    icon->argb.resize(size_t(icon->width) * icon->height);
    icon->mask.resize(icon->argb.size());
    // A 32-bit colour bitmap whose fourth bytes are not all zero carries an alpha channel.
    const bool wide = color->Format() == gdi::PixelFormat::Bgrx32;
    bool anyAlpha = false;
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            COLORREF c = color->GetPixel(x, y);
            // GetPixel gives no fourth byte, so it is read from the raw row, four bytes to a
            // pixel. Other formats count as opaque.
            uint32_t a = wide ? color->Row(y)[size_t(x) * 4 + 3] : 0xFF;
            if (wide && a != 0) anyAlpha = true;
            size_t at = size_t(y) * icon->width + x;
            icon->argb[at] =
                (a << 24) | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
            // Without a mask bitmap every pixel starts as covering; any mask colour other than
            // black means see-through.
            icon->mask[at] = mask && mask->GetPixel(x, y) != RGB(0, 0, 0) ? 1 : 0;
        }
    }
    icon->alpha = anyAlpha;
    // All-zero fourth bytes mean an ordinary bitmap, not an invisible one, so the pixels are made
    // opaque. With real alpha and no mask bitmap, the mask follows the alpha as it does for PNG
    // images; a mask that was given is kept.
    if (!anyAlpha) {
        for (auto& v : icon->argb) v |= 0xFF000000u;
    } else if (!mask) {
        for (size_t i = 0; i < icon->argb.size(); ++i) icon->mask[i] = (icon->argb[i] >> 24) == 0 ? 1 : 0;
    }
    return icon;
}

// The icon groups of a file in the platform's order: named groups first, then by number.
std::vector<ResId> IconGroupsOf(HMODULE module) {
    std::vector<ResId> names;
    for (const auto& set : ModuleResourceChain(module)) {
        if (!set) continue;
        for (const ResourceEntry& e : set->Entries()) {
            if (!e.type.IsOrdinal() || e.type.Ordinal() != 14) continue;
            // The same group may stand in several sets of the chain, such as a translation and the
            // module itself. It is listed once, so the count and positions in ExtractIconExW match
            // distinct groups.
            bool seen = std::any_of(names.begin(), names.end(),
                                    [&](const ResId& n) { return n.Key() == e.name.Key(); });
            if (!seen) names.push_back(e.name);
        }
    }
    // This order is part of the result: a non-negative index in ExtractIconExW is a position in
    // this list.
    std::stable_sort(names.begin(), names.end(), [](const ResId& a, const ResId& b) {
        if (a.IsOrdinal() != b.IsOrdinal()) return !a.IsOrdinal();
        return a.Key() < b.Key();
    });
    return names;
}

// Keeps exceptions from crossing an exported call, which callers could not handle: each becomes a
// last error and the given failure value. Being noexcept, it would end the program if one did get
// out.
template <class R, class F>
R Guard(R fail, F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return fail;
}

}  // namespace
}  // namespace lx::user

using namespace lx::user;

LX_API HANDLE LoadImageW(HINSTANCE hinst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    return Guard<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!name) return Refuse(ERROR_INVALID_PARAMETER);
        switch (type) {
            case IMAGE_BITMAP:
                return LoadBitmapResource(hinst, name, cx, cy, flags);
            case IMAGE_ICON:
            case IMAGE_CURSOR:
                // Refused before the lookup, which would otherwise take the file's path for a
                // resource name.
                if (flags & LR_LOADFROMFILE) return Refuse(ERROR_NOT_SUPPORTED);
                return LoadIconResource(hinst, name, type == IMAGE_CURSOR, cx, cy, flags);
            default:
                return Refuse(ERROR_INVALID_PARAMETER);
        }
    });
}

LX_API HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name) {
    // With LR_SHARED, loading the same icon again gives the same handle, and DestroyIcon does not
    // remove it.
    return static_cast<HICON>(LoadImageW(hInstance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

LX_API HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR name) {
    // Sizes of 0 without flags keep the bitmap's own size. Nothing is shared, so each call makes a
    // bitmap that the caller deletes.
    return static_cast<HBITMAP>(LoadImageW(hInstance, name, IMAGE_BITMAP, 0, 0, 0));
}

LX_API BOOL DrawIconEx(HDC hdc, int x, int y, HICON hIcon, int cx, int cy, UINT, HBRUSH, UINT flags) {
    return Guard<BOOL>(FALSE, [&]() -> BOOL {
        // Holding the shared pointer keeps the pixels alive until the drawing is done, even if the
        // handle is destroyed meanwhile.
        auto icon = FindIcon(hIcon);
        if (!icon) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // A size of 0 means the system's icon size with DI_DEFAULTSIZE and the icon's own size
        // without it; the two sides are settled separately.
        if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->width;
        if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->height;
        // DI_NORMAL is the mask and image bits together. With neither bit given Draw would change
        // nothing, so both are assumed.
        if ((flags & DI_NORMAL) == 0) flags |= DI_NORMAL;
        if (cx < 0 || cy < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!Draw(hdc, x, y, *icon, cx, cy, flags)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}

LX_API BOOL DestroyCursor(HCURSOR hCursor) {
    // The system's cursors are numbers that stay; a module's are icons underneath.
    uintptr_t id = reinterpret_cast<uintptr_t>(hCursor);
    // These numbers lie far below kFirstIcon, so they cannot be mistaken for a handle from the
    // icon table.
    if (id >= 32512 && id <= 32651) return TRUE;
    return DestroyIcon(reinterpret_cast<HICON>(hCursor));
}

LX_API BOOL DrawIcon(HDC hdc, int x, int y, HICON hIcon) {
    // The zero sizes together with DI_DEFAULTSIZE draw at the system's icon size, whatever size
    // the icon itself has.
    return DrawIconEx(hdc, x, y, hIcon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

LX_API BOOL DestroyIcon(HICON hIcon) {
    return Guard<BOOL>(FALSE, [&]() -> BOOL {
        IconTable& t = Table();
        auto it = t.icons.find(reinterpret_cast<uintptr_t>(hIcon));
        if (it == t.icons.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Shared icons stay for every other holder of the handle.
        if (!it->second->shared) t.icons.erase(it);
        // A shared icon also answers success although it stays, so a program that destroys what
        // LoadIconW gave it sees no error.
        return TRUE;
    });
}

LX_API HICON CreateIconIndirect(PICONINFO info) {
    return Guard<HICON>(nullptr, [&]() -> HICON {
        // The colour bitmap is required because FromBitmaps takes the size from it; the mask
        // bitmap may be left out.
        if (!info || !info->hbmColor) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto icon = FromBitmaps(*info);
        if (!icon) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The pixels were copied out of the bitmaps, so the caller still owns both and may delete
        // them at once.
        return AddIcon(std::move(icon));
    });
}

LX_API BOOL GetIconInfo(HICON hIcon, PICONINFO info) {
    return Guard<BOOL>(FALSE, [&]() -> BOOL {
        auto icon = FindIcon(hIcon);
        if (!icon || !info) {
            // When both arguments are bad, the unknown handle is the error reported.
            SetLastError(icon ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The mask is a monochrome bitmap, as the platform's: rows of bits padded to 16, a set bit where what
        // lies beneath shows through.
        size_t rowBytes = ((size_t(icon->width) + 15) / 16) * 2;
        std::vector<uint8_t> maskBits(rowBytes * size_t(icon->height));
        // The leftmost pixel is the highest bit of its byte: x = 10 sets bit 0x20 of byte 1. Rows
        // are whole 16-bit units, so a width of 17 takes 4 bytes.
        for (int y = 0; y < icon->height; ++y)
            for (int x = 0; x < icon->width; ++x)
                if (icon->mask[size_t(y) * size_t(icon->width) + size_t(x)])
                    maskBits[rowBytes * size_t(y) + size_t(x) / 8] |= uint8_t(0x80u >> (x % 8));
        // Without an alpha channel the fourth bytes stay zero, so that the bitmaps make the same icon again.
        std::vector<uint32_t> colors = icon->argb;
        if (!icon->alpha)
            for (auto& v : colors) v &= 0x00FFFFFFu;
        info->fIcon = icon->cursor ? FALSE : TRUE;
        // Only a cursor reports its stored hotspot; an icon reports its centre, 16 for a width of
        // 32.
        info->xHotspot = DWORD(icon->cursor ? icon->hotX : icon->width / 2);
        info->yHotspot = DWORD(icon->cursor ? icon->hotY : icon->height / 2);
        // Both bitmaps are new copies that the caller has to delete; changing them does not touch
        // the icon.
        info->hbmColor = lx::gdi::CreateBitmapFromArgb(icon->width, icon->height, colors.data(), icon->alpha);
        info->hbmMask = CreateBitmap(icon->width, icon->height, 1, 1, maskBits.data());
        return info->hbmColor && info->hbmMask ? TRUE : FALSE;
    });
}

LX_API HICON CopyIcon(HICON hIcon) {
    return Guard<HICON>(nullptr, [&]() -> HICON {
        auto icon = FindIcon(hIcon);
        if (!icon) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        auto copy = std::make_shared<IconData>(*icon);
        // The copy belongs to the caller even if the source was shared, so the flag is cleared and
        // DestroyIcon really removes it.
        copy->shared = false;
        return AddIcon(std::move(copy));
    });
}

LX_API UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count) {
    return Guard<UINT>(0, [&]() -> UINT {
        if (!file || !*file) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Loaded as data only, so the file's code does not run; its resources are all that is
        // needed here.
        HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!module) return 0;
        std::vector<lx::ResId> groups = IconGroupsOf(module);
        UINT done = 0;
        // An index of -1 without output arrays asks for the number of groups. With an array, -1
        // falls to the branch below and names group 1.
        if (index == -1 && !large && !small) {
            done = UINT(groups.size());
        } else {
            std::vector<lx::ResId> wanted;
            // -5 asks for group 5. Resource numbers have 16 bits, so -65535 is the lowest index
            // that names one; anything lower leaves the list empty and the result 0.
            if (index < 0) {
                // A negative index names one group by its number.
                if (index > -65536) wanted.push_back(lx::ResId(uint16_t(-index)));
            } else {
                // A position past the last group adds nothing, and no more than count groups are
                // taken, so the output arrays are not overrun.
                for (size_t i = size_t(index); i < groups.size() && wanted.size() < count; ++i)
                    wanted.push_back(groups[i]);
            }
            for (const lx::ResId& g : wanted) {
                if (done >= count) break;
                LPCWSTR name = g.IsOrdinal() ? MAKEINTRESOURCE(g.Ordinal()) : g.Name().c_str();
                // Loaded without LR_SHARED, so each icon gets its own handle, which the caller
                // must destroy.
                HICON big =
                    large ? static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))
                          : nullptr;
                HICON little = small ? static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON,
                                                                     GetSystemMetrics(SM_CXSMICON),
                                                                     GetSystemMetrics(SM_CYSMICON), 0))
                                     : nullptr;
                // A group counts only if every size asked for was loaded. Otherwise its other icon
                // is destroyed and the loop ends, so the arrays are filled exactly up to done.
                if ((large && !big) || (small && !little)) {
                    if (big) DestroyIcon(big);
                    if (little) DestroyIcon(little);
                    break;
                }
                if (large) large[done] = big;
                if (small) small[done] = little;
                // Counts groups, not icons: three groups extracted in both sizes answer 3.
                ++done;
            }
        }
        // The icons own copies of their pixels, so the handles already given out stay good once
        // the file is unloaded.
        FreeLibrary(module);
        return done;
    });
}
