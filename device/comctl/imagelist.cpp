// Image lists: images of one size with their masks, kept as 32-bit DIB sections and drawn through the
// platform's own raster operations (the mask ANDed, then the image XORed), as any program could.
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/icons.h"
#include "lx/modules.h"

namespace lx::comctl {
namespace {

// One image: a cx by cy 32-bit top-down DIB section each for the colours and the mask (white where
// the image is clear).
struct Bits {
    HBITMAP bitmap = nullptr;
    // Points into the DIB section's own memory, so it is valid just as long as the bitmap is.
    uint32_t* pixels = nullptr;  // 0x00RRGGBB
};

// A plain set of handles with no destructor: copying it shares the bitmaps. Whoever takes an image
// out of a list has to call FreeImage once on it, or the bitmaps leak.
struct Image {
    Bits color, mask;
};

struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    COLORREF bk = CLR_NONE;
    std::vector<Image> images;
};

// Handles begin apart from the device's other handles, so that a stray one names nothing here.
constexpr uintptr_t kFirstList = 0xB00004;

// A handle is a key that grows by 4 (0xB00004, then 0xB00008) and is not handed out again, so the
// handle of a destroyed list does not come to name a newer one.
struct Lists {
    std::map<uintptr_t, std::unique_ptr<ImageList>> lists;
    uintptr_t next = kFirstList;
};
// Image lists belong to their process, as on the platform.
lx::PerProcess<Lists> perProcess;

// The handle is looked up and not dereferenced, so a stale or made-up value gives null instead of
// a bad read.
ImageList* Find(HIMAGELIST h) {
    auto& all = perProcess->lists;
    auto it = all.find(reinterpret_cast<uintptr_t>(h));
    return it == all.end() ? nullptr : it->second.get();
}

Bits NewBits(int cx, int cy) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = cx;
    // A negative height makes the rows run from the top down, so pixel (x, y) is pixels[y * cx +
    // x], which is how Blend indexes the mask.
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    Bits b;
    void* pixels = nullptr;
    b.bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
    b.pixels = static_cast<uint32_t*>(pixels);
    return b;
}

void FreeImage(Image& image) {
    if (image.color.bitmap) DeleteObject(image.color.bitmap);
    if (image.mask.bitmap) DeleteObject(image.mask.bitmap);
}

// Makes both bitmaps or neither: when one creation fails, the other is freed before false is
// returned.
bool NewImage(const ImageList& list, Image& out) {
    out.color = NewBits(list.cx, list.cy);
    out.mask = NewBits(list.cx, list.cy);
    if (!out.color.bitmap || !out.mask.bitmap) {
        FreeImage(out);
        return false;
    }
    return true;
}

// Copies part of a bitmap into one of ours, converting its pixel format.
void CopyFrom(Bits& dst, int cx, int cy, HBITMAP src, int x, int y, int srcCx, int srcCy) {
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, src), oldTo = SelectObject(to, dst.bitmap);
    if (srcCx == cx && srcCy == cy)
        BitBlt(to, 0, 0, cx, cy, from, x, y, SRCCOPY);
    else
        StretchBlt(to, 0, 0, cx, cy, from, x, y, srcCx, srcCy, SRCCOPY);
    // The bitmaps are selected out again before the DCs go, because a bitmap still selected into a
    // DC cannot be deleted or selected elsewhere.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
}

// Returns 0 when the handle is not a bitmap and then leaves *height as it was, so callers set it
// to 0 first. The height comes back positive for top-down bitmaps too.
int Width(HBITMAP bitmap, int* height) {
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info)) return 0;
    if (height) *height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return info.bmWidth;
}

void Fill(Bits& b, size_t n, uint32_t v) {
    for (size_t i = 0; i < n; ++i) b.pixels[i] = v;
}

// Adds the pieces of a strip; crMask is CLR_NONE for a separate mask bitmap (or none).
int AddStrip(ImageList& list, HBITMAP image, HBITMAP mask, COLORREF crMask) {
    int height = 0;
    int width = Width(image, &height);
    if (width < list.cx || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const size_t n = size_t(list.cx) * list.cy;
    const bool masked = list.flags & ILC_MASK;
    int first = int(list.images.size());
    // Cuts whole images from left to right and ignores a narrower rest. With cx 16 and a strip 50
    // wide, x is 0, 16 and 32; the next would need 64 pixels, so the last 2 columns are dropped.
    for (int x = 0; x + list.cx <= width; x += list.cx) {
        Image img;
        // When memory runs out part of the way, the images added so far stay and their first index
        // is returned; -1 means that none was added.
        if (!NewImage(list, img)) return first == int(list.images.size()) ? -1 : first;
        // A strip taller than the list's images gives its top cy rows; a shorter one is stretched
        // to cy by CopyFrom.
        CopyFrom(img.color, list.cx, list.cy, image, x, 0, list.cx, std::min(height, list.cy));
        // A mask of zeros means every pixel is opaque, which is what stays when neither a mask
        // bitmap nor a key colour applies.
        Fill(img.mask, n, 0);
        if (masked && mask) {
            CopyFrom(img.mask, list.cx, list.cy, mask, x, 0, list.cx, std::min(height, list.cy));
        } else if (masked && crMask != CLR_NONE) {
            // CLR_DEFAULT takes the image's own top left pixel as the clear colour. Otherwise the
            // COLORREF, which keeps red in its low byte, is turned round to the DIB's order:
            // 0x0000FF (red) becomes 0xFF0000.
            uint32_t key = crMask == COLORREF(CLR_DEFAULT)
                               ? img.color.pixels[0] & 0xFFFFFF
                               : (GetRValue(crMask) << 16) | (GetGValue(crMask) << 8) | GetBValue(crMask);
            for (size_t i = 0; i < n; ++i) {
                if ((img.color.pixels[i] & 0xFFFFFF) == key) {
                    img.mask.pixels[i] = 0xFFFFFF;
                    // A clear pixel has to be black, since Draw XORs the colours over the
                    // background and XOR with 0 leaves it unchanged.
                    img.color.pixels[i] = 0;
                }
            }
        }
        list.images.push_back(img);
    }
    return first;
}

bool IconInto(const ImageList& list, Image& img, HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    int h = 0;
    int w = Width(info.hbmColor, &h);
    CopyFrom(img.color, list.cx, list.cy, info.hbmColor, 0, 0, w, h);
    CopyFrom(img.mask, list.cx, list.cy, info.hbmMask, 0, 0, w, h);
    // GetIconInfo hands out copies of the icon's bitmaps that the caller owns, so they are deleted
    // once copied.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // The image is drawn by XOR over the masked background, so it must be black where the mask is white.
    const size_t n = size_t(list.cx) * list.cy;
    for (size_t i = 0; i < n; ++i) {
        // The top byte of a pixel is no part of its colour; it is cleared so that the mask test
        // below sees colour bits alone.
        img.mask.pixels[i] &= 0xFFFFFF;
        img.color.pixels[i] &= 0xFFFFFF;
        if (img.mask.pixels[i] != 0) img.color.pixels[i] = 0;
    }
    return true;
}

// Blends the drawn image's visible pixels halfway (or a quarter) towards the highlight colour.
void Blend(const ImageList& list, const Image& img, HDC dst, int x, int y, int cx, int cy, int percent) {
    // Works on what is already in dst, so it has to run after the image has been drawn there.
    COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
    for (int yy = 0; yy < cy && yy < list.cy; ++yy) {
        for (int xx = 0; xx < cx && xx < list.cx; ++xx) {
            if (img.mask.pixels[size_t(yy) * list.cx + xx] != 0 && (list.flags & ILC_MASK)) continue;
            COLORREF c = GetPixel(dst, x + xx, y + yy);
            // GetPixel answers CLR_INVALID for a point outside the clipping region; such a point
            // is skipped.
            if (c == CLR_INVALID) continue;
            // A weighted mean of one channel: at 25 percent, 200 moved towards 100 gives (200 * 75
            // + 100 * 25) / 100 = 175.
            auto mix = [percent](int a, int b) { return (a * (100 - percent) + b * percent) / 100; };
            SetPixel(dst, x + xx, y + yy,
                     RGB(mix(GetRValue(c), GetRValue(hi)), mix(GetGValue(c), GetGValue(hi)),
                         mix(GetBValue(c), GetBValue(hi))));
        }
    }
}

bool Draw(ImageList& list, int i, HDC dst, int x, int y, int cx, int cy, COLORREF bk, UINT style) {
    if (i < 0 || size_t(i) >= list.images.size() || !dst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Image& img = list.images[size_t(i)];
    // A size of 0, or one larger than the image, stands for the full image size; ImageList_Draw
    // passes 0 and 0 for this reason.
    if (cx <= 0 || cx > list.cx) cx = list.cx;
    if (cy <= 0 || cy > list.cy) cy = list.cy;
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, img.mask.bitmap);
    const bool masked = list.flags & ILC_MASK;
    if (bk == COLORREF(CLR_DEFAULT)) bk = list.bk;
    if (style & ILD_MASK) {
        // A list without masks has no clear pixels, so its mask is painted plain black.
        BitBlt(dst, x, y, cx, cy, src, 0, 0, masked ? SRCCOPY : BLACKNESS);
    } else if (!masked) {
        SelectObject(src, img.color.bitmap);
        BitBlt(dst, x, y, cx, cy, src, 0, 0, SRCCOPY);
    } else {
        // With ILD_TRANSPARENT or a background of CLR_NONE nothing is filled, and the image lands
        // on what dst already shows.
        if (!(style & ILD_TRANSPARENT) && bk != COLORREF(CLR_NONE)) {
            RECT r{x, y, x + cx, y + cy};
            HBRUSH b = CreateSolidBrush(bk);
            FillRect(dst, &r, b);
            DeleteObject(b);
        }
        // Where the mask is black the AND clears the target to 0 and the XOR then puts the colour
        // there; where it is white the AND keeps the target and the XOR with black leaves it.
        // Swapping the two steps would wipe out the image.
        BitBlt(dst, x, y, cx, cy, src, 0, 0, SRCAND);
        SelectObject(src, img.color.bitmap);
        BitBlt(dst, x, y, cx, cy, src, 0, 0, SRCINVERT);
    }
    SelectObject(src, old);
    DeleteDC(src);
    // When both blend flags are set, the 50 percent one wins.
    if (!(style & ILD_MASK) && (style & (ILD_BLEND50 | ILD_BLEND25)))
        Blend(list, img, dst, x, y, cx, cy, (style & ILD_BLEND50) ? 50 : 25);
    return true;
}

// Turns exceptions into a failure value and a last error. The function is noexcept, so an
// exception that got past the handlers would end the process instead of reaching a caller of the
// exported functions.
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

// The common way in for functions that take a handle: it finds the calling process's list, or sets
// ERROR_INVALID_HANDLE and returns fail without running f.
template <class R, class F>
R WithList(HIMAGELIST h, R fail, F&& f) noexcept {
    return Guard<R>(fail, [&]() -> R {
        ImageList* list = Find(h);
        if (!list) {
            SetLastError(ERROR_INVALID_HANDLE);
            return fail;
        }
        return f(*list);
    });
}

}  // namespace
}  // namespace lx::comctl

using namespace lx::comctl;

LX_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int) {
    return Guard<HIMAGELIST>(nullptr, [&]() -> HIMAGELIST {
        // Icons are at most 256 pixels; a list of larger images is a mistake, not a picture.
        if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto list = std::make_unique<ImageList>();
        list->cx = cx;
        list->cy = cy;
        list->flags = flags;
        // cInitial just reserves room. Clamping it to 0..256 keeps a negative or huge count from
        // turning into an enormous allocation; the list still grows past it.
        list->images.reserve(size_t(std::clamp(cInitial, 0, 256)));
        Lists& all = *perProcess;
        uintptr_t h = all.next;
        all.next += 4;
        all.lists[h] = std::move(list);
        return reinterpret_cast<HIMAGELIST>(h);
    });
}

LX_API BOOL ImageList_Destroy(HIMAGELIST himl) {
    return WithList<BOOL>(himl, FALSE, [&](ImageList& list) -> BOOL {
        for (Image& img : list.images) FreeImage(img);
        // This frees the object that list refers to, so list must not be used after it. The
        // bitmaps are freed first because erasing the entry does not delete them.
        perProcess->lists.erase(reinterpret_cast<uintptr_t>(himl));
        return TRUE;
    });
}

LX_API int ImageList_GetImageCount(HIMAGELIST himl) {
    return WithList<int>(himl, 0, [](ImageList& list) { return int(list.images.size()); });
}

LX_API int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask) {
    return WithList<int>(himl, -1,
                         [&](ImageList& list) { return AddStrip(list, hbmImage, hbmMask, CLR_NONE); });
}

LX_API int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
    return WithList<int>(himl, -1,
                         [&](ImageList& list) { return AddStrip(list, hbmImage, nullptr, crMask); });
}

LX_API int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
    return WithList<int>(himl, -1, [&](ImageList& list) -> int {
        if (i < -1 || i >= int(list.images.size())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // The new image is finished before the old one is touched, so a failure leaves the list as
        // it was.
        Image img;
        if (!NewImage(list, img)) return -1;
        if (!IconInto(list, img, hicon)) {
            FreeImage(img);
            return -1;
        }
        if (i == -1) {
            list.images.push_back(img);
            return int(list.images.size()) - 1;
        }
        FreeImage(list.images[size_t(i)]);
        list.images[size_t(i)] = img;
        return i;
    });
}

LX_API BOOL ImageList_Remove(HIMAGELIST himl, int i) {
    return WithList<BOOL>(himl, FALSE, [&](ImageList& list) -> BOOL {
        if (i == -1) {
            for (Image& img : list.images) FreeImage(img);
            list.images.clear();
            return TRUE;
        }
        if (i < 0 || i >= int(list.images.size())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        FreeImage(list.images[size_t(i)]);
        // The images after i move down by one, so indexes that a program kept for them change.
        list.images.erase(list.images.begin() + i);
        return TRUE;
    });
}

LX_API BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
    return WithList<BOOL>(himl, FALSE, [&](ImageList& list) -> BOOL {
        return Draw(list, i, hdcDst, x, y, 0, 0, CLR_DEFAULT, fStyle) ? TRUE : FALSE;
    });
}

LX_API BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                             COLORREF, UINT fStyle) {
    return WithList<BOOL>(himl, FALSE, [&](ImageList& list) -> BOOL {
        return Draw(list, i, hdcDst, x, y, dx, dy, rgbBk, fStyle) ? TRUE : FALSE;
    });
}

LX_API HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
    return WithList<HICON>(himl, nullptr, [&](ImageList& list) -> HICON {
        if (i < 0 || i >= int(list.images.size())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Image& img = list.images[size_t(i)];
        // CreateIconIndirect copies the bitmaps, so the list keeps its own and the caller owns the
        // new icon.
        ICONINFO info{TRUE, 0, 0, img.mask.bitmap, img.color.bitmap};
        return CreateIconIndirect(&info);
    });
}

LX_API BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
    return WithList<BOOL>(himl, FALSE, [&](ImageList& list) -> BOOL {
        if (!cx || !cy) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *cx = list.cx;
        *cy = list.cy;
        return TRUE;
    });
}

LX_API COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk) {
    // CLR_NONE is the answer for a bad handle and also the colour of a new list, so the result
    // alone does not tell the two apart.
    return WithList<COLORREF>(himl, CLR_NONE, [&](ImageList& list) {
        COLORREF old = list.bk;
        list.bk = clrBk;
        return old;
    });
}

LX_API COLORREF ImageList_GetBkColor(HIMAGELIST himl) {
    return WithList<COLORREF>(himl, CLR_NONE, [](ImageList& list) { return list.bk; });
}
