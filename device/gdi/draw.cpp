// Blits, stretches, colour-keyed copies, fills, inversions and lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gdi/api_util.h"
#include "gdi/objects.h"
#include "gdi/pixels.h"
#include "lx/gdi.h"

namespace lx::gdi {

namespace {

// Implements the GDI drawing calls on in-memory surfaces whose pixel formats may differ. An
// exported call resolves its handles, turns DC coordinates into surface coordinates and clips, and
// then a pixel loop writes the result. Straight copies and stretches use templates picked for the
// pair of formats, while other raster operations are worked out bit by bit through Rop3. Fills
// take their colour from a Paint built from a brush, and lines go point by point through SetPen.
// Drawing that is clipped away entirely counts as success. The state kept here is the system
// colour source below and per-thread scratch buffers; the current position lives in the DC.
COLORREF (*systemColorSource)(int) = nullptr;

// The standard scheme of the platform's system colours, for when the window manager has set none.
COLORREF DefaultSystemColor(int index) {
    static const COLORREF kColors[] = {
        RGB(192, 192, 192), RGB(0, 128, 128), RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
        RGB(255, 255, 255), RGB(0, 0, 0),     RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),   RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),     RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(0, 0, 0),     RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225),
    };
    index &= 0x3F;  // the platform marks system colour values with a high bit in some calls
    // The table has 25 entries, so masked indexes 25 to 63 fall through to black.
    return index >= 0 && index < int(std::size(kColors)) ? kColors[index] : RGB(0, 0, 0);
}

}  // namespace

// Passing null goes back to the built-in scheme. The pointer is a plain global without locking, so
// install it before other threads ask for colours.
void SetSystemColorSource(COLORREF (*source)(int index)) {
    systemColorSource = source;
}

// An installed source receives the index exactly as the caller gave it; only the built-in table
// masks it.
COLORREF SystemColor(int index) {
    return systemColorSource ? systemColorSource(index) : DefaultSystemColor(index);
}

namespace {

// The pattern a fill uses: one stored value, or a pattern surface with its origin.
struct Paint {
    // Set for a missing or null brush. The remaining fields then keep their defaults, so At still
    // returns 0 for operations that ignore the pattern.
    bool none = false;
    bool solid = true;
    uint32_t value = 0;                // in the destination's format
    // Not owned: the brush this came from must stay alive for as long as the Paint is used.
    const Surface* pattern = nullptr;  // Bgrx32
    int orgX = 0, orgY = 0;            // surface coordinates of the pattern's (0,0)

    // Tiles the pattern across the surface from its origin. The % operator keeps the sign of the
    // left side, so pixels left of or above the origin need the correction: with orgX 10, width 8
    // and x 7, -3 % 8 is -3, which becomes column 5.
    uint32_t At(PixelFormat f, int x, int y) const {
        if (solid) return value;
        int w = pattern->Width(), h = pattern->Height();
        int px_ = (x - orgX) % w, py = (y - orgY) % h;
        if (px_ < 0) px_ += w;
        if (py < 0) py += h;
        return px::PackRgb(f, pattern->RawPixel(px_, py) & 0xFFFFFF);
    }
};

Paint PaintOf(const DcObject& dc, const BrushObject* brush) {
    Paint p;
    if (!brush || brush->style == BS_NULL) {
        p.none = true;
        return p;
    }
    if (brush->pattern) {
        p.solid = false;
        p.pattern = brush->pattern.get();
        // The brush origin is relative to the DC, so the DC's own origin is added to anchor the
        // tiles in surface coordinates.
        p.orgX = dc.origin.x + dc.state.brushOrg.x;
        p.orgY = dc.origin.y + dc.state.brushOrg.y;
    } else {
        // Packing the colour once here spares solid fills a conversion per pixel.
        p.value = dc.surface->Pack(brush->color);
    }
    return p;
}

// A brush handle, or a system colour index + 1 as window classes and FillRect take them.
std::shared_ptr<BrushObject> BrushOf(HBRUSH h) {
    // Values 1 to 64 are read as colour index + 1, so 6 means index 5, which is white in the
    // default scheme. Zero is not in that range and goes to the object lookup like a real handle.
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v > 0 && v <= 64) {
        auto b = std::make_shared<BrushObject>();
        b->color = SystemColor(int(v - 1));
        return b;
    }
    return Objects().Get<BrushObject>(h);
}

// Evaluates a ternary raster operation on whole pixels. Bits 16 to 23 of rop are a truth table:
// bit i is the result where the pattern, source and destination bits are i's bits 4, 2 and 1.
// SRCCOPY has 0xCC, bits 2, 3, 6 and 7, which are just the entries with the source bit set, so the
// result is s. Inverted inputs also set bits above the pixel's width, so callers mask the result.
inline uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t code = (rop >> 16) & 0xFF;
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// Compares the truth table entries with the source bit set against those with it clear; if they
// match, the source cannot affect the result. For SRCCOPY (0xCC) this is 0x33 against 0, so it is
// used; for PATCOPY (0xF0) both sides are 0x30.
bool UsesSource(DWORD rop) {
    uint32_t code = (rop >> 16) & 0xFF;
    return ((code >> 2) & 0x33) != (code & 0x33);
}
// The same test for the pattern, comparing the high and low halves of the table: PATCOPY (0xF0)
// gives 0xF against 0, DSTINVERT (0x55) gives 5 against 5.
bool UsesPattern(DWORD rop) {
    uint32_t code = (rop >> 16) & 0xFF;
    return ((code >> 4) & 0x0F) != (code & 0x0F);
}

// Fills a surface rectangle (already clipped) by a pattern-and-destination raster operation.
void PatRect(Surface& s, const RECT& r, const Paint& paint, DWORD rop) {
    PixelFormat f = s.Format();
    uint32_t mask = px::KeyMask(f);
    int bytes = px::BytesOf(f);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = s.Row(y) + size_t(r.left) * bytes;
        for (int x = r.left; x < r.right; ++x, p += bytes) {
            uint32_t pat = paint.At(f, x, y);
            // A plain pattern copy does not need the old pixel, so it skips the load and the truth
            // table.
            if (rop == PATCOPY) {
                px::StoreAny(f, p, pat);
            } else {
                uint32_t d = px::LoadAny(f, p);
                // The source is passed as 0, which is only right because callers bring operations
                // here that do not depend on it.
                px::StoreAny(f, p, Rop3(rop, pat, 0, d) & mask);
            }
        }
    }
}

// Copies an already clipped rectangle row by row, converting through RGB when the formats differ.
// The caller chooses the row order for vertical overlap.
template <class D, class S>
void CopyRowsConvert(Surface& dst, const RECT& d, const Surface& src, int sx, int sy, bool bottomUp) {
    int w = d.right - d.left, h = d.bottom - d.top;
    for (int k = 0; k < h; ++k) {
        int row = bottomUp ? h - 1 - k : k;
        const uint8_t* sp = src.Row(sy + row) + size_t(sx) * S::kBytes;
        uint8_t* dp = dst.Row(d.top + row) + size_t(d.left) * D::kBytes;
        if constexpr (std::is_same_v<D, S>) {
            // With source and destination on one surface the two spans can overlap within a row,
            // which memmove allows and memcpy does not.
            std::memmove(dp, sp, size_t(w) * D::kBytes);
        } else {
            for (int i = 0; i < w; ++i, sp += S::kBytes, dp += D::kBytes) D::Store(dp, D::FromRgb(S::ToRgb(S::Load(sp))));
        }
    }
}

// The destination rectangle in surface coordinates clipped by the DC, with the source moved along.
bool ClipPair(const DcObject& dst, RECT& d, const Surface* src, int& sx, int& sy) {
    // Whatever the clip cuts from the left or top must also be skipped in the source. With d.left
    // -5 and a clip starting at 0, sx grows by 5.
    RECT c = d;
    if (!px::Intersect(c, dst.ClipBox())) return false;
    sx += c.left - d.left;
    sy += c.top - d.top;
    d = c;
    if (src) {
        // Pixels from outside the source are left alone.
        RECT s{sx, sy, sx + (d.right - d.left), sy + (d.bottom - d.top)};
        RECT sc = s;
        if (!px::Intersect(sc, RECT{0, 0, src->Width(), src->Height()})) return false;
        // The reverse adjustment: where the source starts outside its surface, the destination
        // shrinks by the same amount. With sx -3, the first three columns are dropped, d.left
        // grows by 3 and sx becomes 0.
        d.left += sc.left - s.left;
        d.top += sc.top - s.top;
        d.right = d.left + (sc.right - sc.left);
        d.bottom = d.top + (sc.bottom - sc.top);
        sx = sc.left;
        sy = sc.top;
    }
    return true;
}

BOOL DoBitBlt(DcObject& dst, int x, int y, int cx, int cy, DcObject* src, int x1, int y1, DWORD rop) {
    if (!dst.surface) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
    // A negative extent means the rectangle lies to the left of x. With x 10 and cx -4 it becomes
    // x 6 and cx 4; the source moves equally, so the picture is not mirrored.
    if (cx < 0) {
        x += cx;
        x1 += cx;
        cx = -cx;
    }
    if (cy < 0) {
        y += cy;
        y1 += cy;
        cy = -cy;
    }
    RECT d{dst.SurfaceX(x), dst.SurfaceY(y), dst.SurfaceX(x) + cx, dst.SurfaceY(y) + cy};
    bool needSrc = UsesSource(rop);
    // A source is demanded only when the operation reads it, which lets PatBlt pass null.
    if (needSrc && (!src || !src->surface)) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
    const Surface* ss = needSrc ? src->surface.get() : nullptr;
    int sx = needSrc ? src->SurfaceX(x1) : 0, sy = needSrc ? src->SurfaceY(y1) : 0;
    if (!ClipPair(dst, d, ss, sx, sy)) return TRUE;
    Surface& ds = *dst.surface;
    if (!needSrc) {
        Paint paint = PaintOf(dst, dst.brush.get());
        // A null brush draws nothing, but only if the operation needs the pattern; DSTINVERT must
        // still work with one selected.
        if (UsesPattern(rop) && paint.none) return TRUE;
        PatRect(ds, d, paint, rop);
        return TRUE;
    }
    if (rop == SRCCOPY) {
        // Copying from rows 0-4 to rows 2-6 from the top would overwrite row 2 before it is read
        // as the source of row 4, so such copies run from the last row up.
        bool bottomUp = ss == &ds && sy < d.top;  // overlapping copy downwards
        px::Dispatch(ds.Format(), [&](auto df) {
            px::Dispatch(ss->Format(), [&](auto sf) {
                CopyRowsConvert<decltype(df), decltype(sf)>(ds, d, *ss, sx, sy, bottomUp);
            });
        });
        return TRUE;
    }
    Paint paint = PaintOf(dst, dst.brush.get());
    PixelFormat df = ds.Format(), sf = ss->Format();
    uint32_t mask = px::KeyMask(df);
    // Each source row is read in full before its destination row is written, so a horizontal
    // overlap on one surface cannot feed new pixels back in as source.
    std::vector<uint32_t> line(size_t(d.right - d.left));
    bool bottomUp = ss == &ds && sy < d.top;
    for (int k = 0; k < d.bottom - d.top; ++k) {
        int row = bottomUp ? d.bottom - d.top - 1 - k : k;
        for (int i = 0; i < d.right - d.left; ++i)
            line[size_t(i)] = px::PackRgb(df, px::UnpackRgb(sf, ss->RawPixel(sx + i, sy + row)));
        for (int i = 0; i < d.right - d.left; ++i) {
            int xx = d.left + i, yy = d.top + row;
            // A null brush counts as pattern value 0 here, as the source may still contribute to
            // the result.
            uint32_t pat = paint.none ? 0 : paint.At(df, xx, yy);
            uint32_t dv = ds.RawPixel(xx, yy);
            ds.SetRawPixel(xx, yy, Rop3(rop, pat, line[size_t(i)], dv) & mask);
        }
    }
    return TRUE;
}

// Source coordinate of each destination pixel: the source pixel under the destination pixel's centre.
struct Axis {
    std::vector<int> map;  // for destination offsets first..first+map.size()
    int first = 0;         // surface coordinate of map[0]
};

// dst0/dstLen and src0/srcLen are surface coordinates and sizes, lengths may be negative (mirroring);
// lo/hi clip the destination, srcLimit bounds the source.
bool BuildAxis(Axis& a, int dst0, int dstLen, int src0, int srcLen, int lo, int hi, int srcLimit) {
    bool flip = false;
    // A negative length is turned into a positive one starting at the other end, with flip
    // recording the mirroring. When both lengths are negative the two flips cancel.
    if (dstLen < 0) {
        dst0 += dstLen;
        dstLen = -dstLen;
        flip = !flip;
    }
    if (srcLen < 0) {
        src0 += srcLen;
        srcLen = -srcLen;
        flip = !flip;
    }
    if (dstLen == 0 || srcLen == 0) return false;
    // Only visible pixels are mapped, but offsets are still counted from the unclipped dst0, so
    // clipping does not shift the sampling.
    int from = std::max(dst0, lo), to = std::min(dst0 + dstLen, hi);
    if (to <= from) return false;
    a.map.clear();
    a.map.reserve(size_t(to - from));
    int64_t twiceDst = 2 * int64_t(dstLen);
    for (int d = from; d < to; ++d) {
        int64_t i = d - dst0;
        // (2i + 1) / (2 * dstLen) is the pixel centre as a fraction of the length. Stretching 2
        // pixels to 4 gives offsets 0, 0, 1, 1; shrinking 4 to 2 gives 1, 3. The result stays
        // below srcLen, and 64 bits keep the product from overflowing.
        int64_t off = ((2 * i + 1) * srcLen) / twiceDst;
        int s = flip ? src0 + srcLen - 1 - int(off) : src0 + int(off);
        a.map.push_back(s);
    }
    // The mapping is monotonic, so the usable part is one run.
    size_t b = 0, e = a.map.size();
    while (b < e && (a.map[b] < 0 || a.map[b] >= srcLimit)) ++b;
    while (e > b && (a.map[e - 1] < 0 || a.map[e - 1] >= srcLimit)) --e;
    if (b == e) return false;
    // Dropping b entries at the front moves the start equally, so map[0] still belongs to first.
    // Destination pixels whose source lies outside the surface are left untouched.
    a.first = from + int(b);
    a.map = std::vector<int>(a.map.begin() + long(b), a.map.begin() + long(e));
    return true;
}

template <class D, class S, bool Keyed>
void StretchRows(Surface& dst, const Axis& ax, const Axis& ay, const Surface& src, uint32_t key) {
    int w = int(ax.map.size());
    // Byte offsets of the source columns, so the inner loop only adds.
    thread_local std::vector<size_t> colBuffer;
    colBuffer.resize(size_t(w));
    // A local pointer: stores through uint8_t* could alias the vector, which would reload it every pixel.
    size_t* cols = colBuffer.data();
    for (int i = 0; i < w; ++i) cols[i] = size_t(ax.map[size_t(i)]) * S::kBytes;
    // No mapped row is negative, so -1 makes the first row convert.
    int lastSrcRow = -1;
    const uint8_t* lastDstRow = nullptr;
    for (size_t j = 0; j < ay.map.size(); ++j) {
        int sy = ay.map[j];
        uint8_t* dp = dst.Row(ay.first + int(j)) + size_t(ax.first) * D::kBytes;
        // Keyed rows cannot take this shortcut: their skipped pixels show the old destination,
        // which differs from row to row.
        if (!Keyed && sy == lastSrcRow) {
            // An opaque copy of the same source row gives the same destination row.
            std::memcpy(dp, lastDstRow, size_t(w) * D::kBytes);
            continue;
        }
        const uint8_t* sp = src.Row(sy);
        for (int i = 0; i < w; ++i) {
            uint32_t v = S::Load(sp + cols[i]);
            if constexpr (Keyed) {
                if ((v & S::kKeyMask) == key) continue;
            }
            if constexpr (std::is_same_v<D, S>) {
                D::Store(dp + size_t(i) * D::kBytes, v);
            } else {
                D::Store(dp + size_t(i) * D::kBytes, D::FromRgb(S::ToRgb(v)));
            }
        }
        lastSrcRow = sy;
        lastDstRow = dp;
    }
}

// Stretches one source row into the destination format: `line` gets the pixels to draw (zero where keyed
// out) and `keep` is all ones over the keyed-out pixels, so a destination row becomes (row & keep) | line.
// Returns how many pixels the key removed.
template <class D, class S>
size_t ConvertKeyedRow(const uint8_t* sp, const int* cols, size_t w, uint32_t key, uint8_t* line,
                       uint8_t* keep) {
    size_t keyed = 0;
    for (size_t i = 0; i < w; ++i) {
        uint32_t v = S::Load(sp + size_t(cols[i]) * S::kBytes);
        bool out = (v & S::kKeyMask) == key;
        uint32_t value;
        if constexpr (std::is_same_v<D, S>)
            value = v;
        else
            value = D::FromRgb(S::ToRgb(v));
        D::Store(line + i * D::kBytes, out ? 0u : value);
        // The stored pixel is all ones where the old destination must survive. Together with the
        // zero in line, the merge then returns the old pixel unchanged.
        D::Store(keep + i * D::kBytes, out ? ~0u : 0u);
        keyed += out;
    }
    return keyed;
}

// Merges a converted row into the destination eight bytes at a time; the byte-wise merge is the same for
// every pixel size, so pixels never need to be taken apart here.
inline void MergeKeyedRow(uint8_t* dp, const uint8_t* line, const uint8_t* keep, size_t bytes) {
    size_t b = 0;
    for (; b + 8 <= bytes; b += 8) {
        uint64_t d, l, k;
        // Going through memcpy permits rows at any alignment. For 21 bytes this loop runs twice
        // and the byte loop below finishes the last 5.
        std::memcpy(&d, dp + b, 8);
        std::memcpy(&l, line + b, 8);
        std::memcpy(&k, keep + b, 8);
        d = (d & k) | l;
        std::memcpy(dp + b, &d, 8);
    }
    for (; b < bytes; ++b) dp[b] = uint8_t((dp[b] & keep[b]) | line[b]);
}

// The colour-keyed stretch onto another surface: an upscaled picture repeats each source row over several
// destination rows, so each source row is converted and keyed once and then merged into every row it covers.
template <class D, class S>
void StretchRowsKeyed(Surface& dst, const Axis& ax, const Axis& ay, const Surface& src, uint32_t key) {
    const size_t w = ax.map.size();
    const size_t bytes = w * D::kBytes;
    thread_local std::vector<uint8_t> buffer;
    // One allocation holds both rows, line in the first half and keep in the second. The pointers
    // must be taken after the resize, which may move the storage.
    buffer.resize(2 * bytes);
    uint8_t* line = buffer.data();
    uint8_t* keep = line + bytes;
    int lastSrcRow = -1;
    size_t keyed = 0;
    for (size_t j = 0; j < ay.map.size(); ++j) {
        int sy = ay.map[j];
        if (sy != lastSrcRow) {
            // The count is kept along with the converted row, since repeats of the same source row
            // use it again.
            keyed = ConvertKeyedRow<D, S>(src.Row(sy), ax.map.data(), w, key, line, keep);
            lastSrcRow = sy;
        }
        // A fully keyed-out row leaves the destination alone, and a row without keyed pixels needs
        // no merge and is copied directly.
        if (keyed == w) continue;
        uint8_t* dp = dst.Row(ay.first + int(j)) + size_t(ax.first) * D::kBytes;
        if (keyed == 0)
            std::memcpy(dp, line, bytes);
        else
            MergeKeyedRow(dp, line, keep, bytes);
    }
}

// The destination is given in DC coordinates, but xs and ys must already be surface coordinates,
// because the source may be a bitmap without a DC. The key is applied only with SRCCOPY.
BOOL DoStretch(DcObject& dst, int xd, int yd, int wd, int hd, const Surface& src, int xs, int ys, int ws, int hs,
               DWORD rop, const COLORREF* key) {
    if (!dst.surface) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
    RECT clip = dst.ClipBox();
    Axis ax, ay;
    // An empty axis means a zero size or nothing visible, which is success with nothing drawn.
    if (!BuildAxis(ax, dst.SurfaceX(xd), wd, xs, ws, clip.left, clip.right, src.Width())) return TRUE;
    if (!BuildAxis(ay, dst.SurfaceY(yd), hd, ys, hs, clip.top, clip.bottom, src.Height())) return TRUE;
    Surface& ds = *dst.surface;
    if (rop != SRCCOPY) {
        // Other raster operations go pixel by pixel through the general path.
        Paint paint = PaintOf(dst, dst.brush.get());
        uint32_t mask = px::KeyMask(ds.Format());
        for (size_t j = 0; j < ay.map.size(); ++j)
            for (size_t i = 0; i < ax.map.size(); ++i) {
                int x = ax.first + int(i), y = ay.first + int(j);
                uint32_t s = px::PackRgb(ds.Format(), px::UnpackRgb(src.Format(), src.RawPixel(ax.map[i], ay.map[j])));
                uint32_t pat = paint.none ? 0 : paint.At(ds.Format(), x, y);
                ds.SetRawPixel(x, y, Rop3(rop, pat, s, ds.RawPixel(x, y)) & mask);
            }
        return TRUE;
    }
    // The key is compared with source pixels as the source stores them, so a 16-bit source's rendering of
    // a colour and the colour itself key out alike.
    uint32_t k = key ? (src.Pack(*key & 0xFFFFFF) & px::KeyMask(src.Format())) : 0;
    // The nested dispatch turns the two run-time formats into types, so the inner loops are
    // compiled per format pair and do not test the format for each pixel.
    px::Dispatch(ds.Format(), [&](auto df) {
        px::Dispatch(src.Format(), [&](auto sf) {
            if (key && &src != &ds)
                StretchRowsKeyed<decltype(df), decltype(sf)>(ds, ax, ay, src, k);
            else if (key)
                // Within one surface a row may read pixels that an earlier row wrote: pixel by pixel.
                StretchRows<decltype(df), decltype(sf), true>(ds, ax, ay, src, k);
            else
                StretchRows<decltype(df), decltype(sf), false>(ds, ax, ay, src, k);
        });
    });
    return TRUE;
}

// Clips each point itself, so callers may pass coordinates outside the clip box. Modes without a
// case of their own store the pen value as R2_COPYPEN does.
void SetPen(Surface& s, const RECT& clip, int x, int y, uint32_t value, int rop2) {
    if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) return;
    uint32_t mask = px::KeyMask(s.Format());
    switch (rop2) {
        case R2_XORPEN: s.SetRawPixel(x, y, (s.RawPixel(x, y) ^ value) & mask); break;
        case R2_NOT: s.SetRawPixel(x, y, ~s.RawPixel(x, y) & mask); break;
        case R2_BLACK: s.SetRawPixel(x, y, 0); break;
        // The key mask serves as the value with the colour bits set, which is white.
        case R2_WHITE: s.SetRawPixel(x, y, mask); break;
        default: s.SetRawPixel(x, y, value); break;
    }
}

// A line in surface coordinates without its last point, as the platform draws them.
void DrawLine(DcObject& dc, int x0, int y0, int x1, int y1) {
    const PenObject* pen = dc.pen.get();
    if (!pen || pen->log.lopnStyle == PS_NULL || !dc.surface) return;
    Surface& s = *dc.surface;
    RECT clip = dc.ClipBox();
    uint32_t value = s.Pack(pen->log.lopnColor);
    // Width 0 is drawn one pixel wide.
    int width = std::max<int>(1, pen->log.lopnWidth.x);
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    // Integer error stepping with dy held negative; one pass may step in x, in y or in both. From
    // (0,0) to (4,2), dx is 4, dy is -2 and err starts at 2, and the points drawn are (0,0),
    // (1,1), (2,1) and (3,2).
    int err = dx + dy;
    int n = 0;
    while (x0 != x1 || y0 != y1) {
        // Dashes are six steps on and six off. The count restarts with each call, so each Polyline
        // segment begins with a dash. Other styles are drawn solid.
        bool on = pen->log.lopnStyle != PS_DASH || (n / 6) % 2 == 0;
        if (on) {
            // Stamps a width-by-width square around the point: offsets -1 to 1 for width 3. Even
            // widths lean right and down, as width 2 covers 0 to 1.
            for (int oy = -(width - 1) / 2; oy <= width / 2; ++oy)
                for (int ox = -(width - 1) / 2; ox <= width / 2; ++ox)
                    SetPen(s, clip, x0 + ox, y0 + oy, value, dc.state.rop2);
        }
        ++n;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += stepY;
        }
    }
}

// Accepts a DC or a bitmap handle. For a DC the origins give the offset from its coordinates to
// the surface; a bitmap's are already surface coordinates, so the offset stays 0. Returns null for
// other objects, and callers must check.
std::shared_ptr<Surface> SourceSurface(HANDLE h, int* originX, int* originY) {
    *originX = *originY = 0;
    auto obj = Objects().Lookup(h);
    if (auto dc = std::dynamic_pointer_cast<DcObject>(obj)) {
        *originX = dc->origin.x + dc->state.viewportOrg.x;
        *originY = dc->origin.y + dc->state.viewportOrg.y;
        return dc->surface;
    }
    if (auto bm = std::dynamic_pointer_cast<BitmapObject>(obj)) return bm->surface;
    return nullptr;
}

}  // namespace
}  // namespace lx::gdi

using namespace lx::gdi;

LX_API BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dst = GetDc(hdc);
        if (!dst) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        auto src = hdcSrc ? GetDc(hdcSrc) : nullptr;
        // A source handle that was given but does not resolve fails even if the operation would
        // not read it; a null one is left for DoBitBlt to judge.
        if (hdcSrc && !src) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        return DoBitBlt(*dst, x, y, cx, cy, src.get(), x1, y1, rop);
    });
}

LX_API BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dst = GetDc(hdcDest);
        if (!dst) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (!UsesSource(rop)) return PatBlt(hdcDest, xDest, yDest, wDest, hDest, rop);
        auto src = GetDc(hdcSrc);
        if (!src || !src->surface) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        // Equal sizes need no scaling, and DoBitBlt also orders its rows for overlapping copies.
        // Equal negative sizes fit too, since both rectangles are shifted alike and the mirroring
        // cancels.
        if (wDest == wSrc && hDest == hSrc) return DoBitBlt(*dst, xDest, yDest, wDest, hDest, src.get(), xSrc, ySrc, rop);
        return DoStretch(*dst, xDest, yDest, wDest, hDest, *src->surface, src->SurfaceX(xSrc), src->SurfaceY(ySrc), wSrc,
                         hSrc, rop, nullptr);
    });
}

LX_API BOOL TransparentImage(HDC hdcDest, LONG DstX, LONG DstY, LONG DstCx, LONG DstCy, HANDLE hSrc, LONG SrcX,
                             LONG SrcY, LONG SrcCx, LONG SrcCy, COLORREF TransparentColor) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dst = GetDc(hdcDest);
        if (!dst) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        int ox, oy;
        auto src = SourceSurface(hSrc, &ox, &oy);
        if (!src) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        // Negative sizes are refused, so unlike StretchBlt this call cannot mirror.
        if (DstCx <= 0 || DstCy <= 0 || SrcCx <= 0 || SrcCy <= 0) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        return DoStretch(*dst, DstX, DstY, DstCx, DstCy, *src, SrcX + ox, SrcY + oy, SrcCx, SrcCy, SRCCOPY,
                         &TransparentColor);
    });
}

LX_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        // There is no source DC here, so operations that depend on one are rejected before
        // drawing.
        if (UsesSource(rop)) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        return DoBitBlt(*dc, x, y, w, h, nullptr, 0, 0, rop);
    });
}

LX_API int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
    return Guarded<int>(0, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc || !dc->surface) return Fail<int>(0, ERROR_INVALID_HANDLE);
        if (!lprc) return Fail<int>(0, ERROR_INVALID_PARAMETER);
        auto brush = BrushOf(hbr);
        if (!brush) return Fail<int>(0, ERROR_INVALID_HANDLE);
        RECT r{dc->SurfaceX(lprc->left), dc->SurfaceY(lprc->top), dc->SurfaceX(lprc->right),
               dc->SurfaceY(lprc->bottom)};
        // A rectangle wholly outside the clip still reports success, as does a null brush below.
        if (!px::Intersect(r, dc->ClipBox())) return 1;
        Paint paint = PaintOf(*dc, brush.get());
        if (!paint.none) PatRect(*dc->surface, r, paint, PATCOPY);
        return 1;
    });
}

LX_API BOOL InvertRect(HDC hdc, const RECT* lprc) {
    if (!lprc) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
    // DSTINVERT depends on neither source nor pattern, so the selected brush has no effect. A
    // reversed rectangle gives negative extents, which DoBitBlt normalises.
    return PatBlt(hdc, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top, DSTINVERT);
}

LX_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (lppt) *lppt = dc->state.pos;
        // The position is stored as given and converted to surface coordinates only when LineTo
        // draws from it.
        dc->state.pos = POINT{x, y};
        return TRUE;
    });
}

LX_API BOOL LineTo(HDC hdc, int x, int y) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        DrawLine(*dc, dc->SurfaceX(dc->state.pos.x), dc->SurfaceY(dc->state.pos.y), dc->SurfaceX(x), dc->SurfaceY(y));
        // The position moves even if the pen draws nothing. Since DrawLine omits the end point,
        // the next LineTo starts by drawing it, and a joint is not drawn twice.
        dc->state.pos = POINT{x, y};
        return TRUE;
    });
}

LX_API BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        // Two points are the least that make a segment. The DC's current position is neither used
        // nor changed.
        if (!apt || cpt < 2) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        for (int i = 1; i < cpt; ++i)
            DrawLine(*dc, dc->SurfaceX(apt[i - 1].x), dc->SurfaceY(apt[i - 1].y), dc->SurfaceX(apt[i].x),
                     dc->SurfaceY(apt[i].y));
        return TRUE;
    });
}

LX_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc || !dc->surface) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (right < left) std::swap(left, right);
        if (bottom < top) std::swap(top, bottom);
        // The right and bottom edges are exclusive. From 0 to 10 with a pen, the outline runs over
        // columns 0 to 9 and the fill covers 1 to 8.
        int l = dc->SurfaceX(left), t = dc->SurfaceY(top), r = dc->SurfaceX(right), b = dc->SurfaceY(bottom);
        bool pen = dc->pen && dc->pen->log.lopnStyle != PS_NULL;
        // The brush fills inside the outline; with no pen the interior reaches one pixel further.
        RECT inner = pen ? RECT{l + 1, t + 1, r - 1, b - 1} : RECT{l, t, r - 1, b - 1};
        Paint paint = PaintOf(*dc, dc->brush.get());
        if (!paint.none && px::Intersect(inner, dc->ClipBox())) PatRect(*dc->surface, inner, paint, PATCOPY);
        if (pen && r - l >= 1 && b - t >= 1) {
            // The four sides run round as a loop, each starting at the corner the previous one
            // left undrawn. The fill comes first so that a wide pen's inner part stays on top of
            // it.
            DrawLine(*dc, l, t, r - 1, t);
            DrawLine(*dc, r - 1, t, r - 1, b - 1);
            DrawLine(*dc, r - 1, b - 1, l, b - 1);
            DrawLine(*dc, l, b - 1, l, t);
        }
        return TRUE;
    });
}

LX_API BOOL DrawFocusRect(HDC hdc, const RECT* lprc) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc || !dc->surface) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (!lprc) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        Surface& s = *dc->surface;
        RECT clip = dc->ClipBox();
        int l = dc->SurfaceX(lprc->left), t = dc->SurfaceY(lprc->top);
        // The last column and row are inclusive here, hence the -1.
        int r = dc->SurfaceX(lprc->right) - 1, b = dc->SurfaceY(lprc->bottom) - 1;
        uint32_t mask = px::KeyMask(s.Format());
        // A dotted outline drawn by inverting, so a second call takes it away.
        auto flip = [&](int x, int y) { SetPen(s, clip, x, y, mask, R2_XORPEN); };
        for (int x = l; x <= r; x += 2) {
            flip(x, t);
            // For a one-row rectangle top and bottom coincide, and inverting the same pixel twice
            // would erase the dot.
            if (b != t) flip(x, b);
        }
        // The top and bottom rows were handled above, so the sides start at t + 2 and stop before
        // b; touching a corner again would undo it.
        for (int y = t + 2; y < b; y += 2) {
            flip(l, y);
            if (r != l) flip(r, y);
        }
        return TRUE;
    });
}
