// Text: CreateFontIndirect, ExtTextOut, DrawText and the text measurements.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/api_util.h"
#include "gdi/fonts.h"
#include "gdi/objects.h"
#include "gdi/pixels.h"
#include "lx/gdi.h"

namespace lx::gdi {

namespace {

// Draws and measures UTF-16 text on device contexts and reports font data to callers. Drawing
// decodes the string to code points, gets the font's face from FaceOf, works out positions and
// hands runs to DrawRun, which blends glyph coverage into the surface. DrawTextW puts prefix
// handling, tab expansion, line layout and ellipsis before that step. Measuring adds up the same
// glyph advances that move the drawing pen, so both agree unless the caller passes its own
// spacing. Faces are kept in the font object and loaded at first use, not at creation.
std::shared_ptr<FontFace> FaceOf(DcObject& dc) {
    FontObject* f = dc.font.get();
    if (!f) return nullptr;
    if (f->stock) {
        // The stock font is the system font of the device drawing now, whose dpi may differ from the one
        // the process first drew for.
        int height = -((8 * Screen().dpi + 36) / 72);
        // The font object is edited in place: 8 points at 96 dpi gives (768 + 36) / 72 = 11,
        // stored as -11. When the height changes the kept face must go too, or the code below
        // would return glyphs of the old size.
        if (f->log.lfHeight != height) {
            f->log.lfHeight = height;
            f->face = nullptr;
        }
    }
    // Loading waits until here because a face depends on the screen's dpi as well as the LOGFONT;
    // later calls with the same font object reuse the stored face.
    if (!f->face) f->face = FontFace::For(f->log, Screen().dpi);
    return f->face;
}

// UTF-16 to code points; an unpaired surrogate stays as it is.
std::u32string CodePoints(const char16_t* s, size_t n) {
    std::u32string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        // The i + 1 < n test comes before s[i + 1] is read, so a high surrogate at the end of the
        // string is kept as it is without reading past the text.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra ++i then steps over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Adds the advances of the half-open range [from, to); an empty range gives 0. Indexes count code
// points, not UTF-16 units.
int Width(FontFace& face, const std::u32string& text, size_t from, size_t to) {
    int w = 0;
    for (size_t i = from; i < to; ++i) w += face.GlyphFor(text[i]).advance;
    return w;
}

// Blends one glyph's coverage mask with its top-left at (x, y). F is the pixel format's load,
// store and conversion code. The clip must lie within the surface, because Row() and the pixel
// address are not range-checked here.
template <class F>
void BlendGlyph(Surface& s, const Glyph& g, int x, int y, const RECT& clip, uint32_t rgb, uint32_t packed) {
    // Starting at the larger of the glyph edge and the clip edge keeps xx - x and yy - y from
    // going negative, so they index the mask correctly when its left or top is cut off. With no
    // overlap the loops do not run.
    int x0 = std::max<int>(x, clip.left), x1 = std::min<int>(x + g.width, clip.right);
    int y0 = std::max<int>(y, clip.top), y1 = std::min<int>(y + g.height, clip.bottom);
    uint32_t cr = (rgb >> 16) & 0xFF, cg = (rgb >> 8) & 0xFF, cb = rgb & 0xFF;
    for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* a = g.alpha.data() + size_t(yy - y) * g.width;
        uint8_t* row = s.Row(yy);
        for (int xx = x0; xx < x1; ++xx) {
            uint32_t alpha = a[xx - x];
            if (alpha == 0) continue;
            uint8_t* p = row + size_t(xx) * F::kBytes;
            // Full coverage needs no read of the destination, so the colour that the caller packed
            // once for the run is stored directly.
            if (alpha == 255) {
                F::Store(p, packed);
                continue;
            }
            uint32_t d = F::ToRgb(F::Load(p));
            uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
            auto mix = [alpha](uint32_t from, uint32_t to) {
                // Divides by 255 with rounding but without a division: for 0 to 255 at alpha 128,
                // v is 32640 + 128 = 32768, and (32768 + 128) >> 8 gives 128.
                uint32_t v = from * (255 - alpha) + to * alpha + 128;
                return (v + (v >> 8)) >> 8;
            };
            F::Store(p, F::FromRgb((mix(dr, cr) << 16) | (mix(dg, cg) << 8) | mix(db, cb)));
        }
    }
}

// Draws code points from a pen position (surface coordinates of the cell's top-left), clipped.
// underlineAt (an index into text, or npos) gets a one-pixel line under that character.
int DrawRun(DcObject& dc, FontFace& face, const std::u32string& text, size_t from, size_t to, int x, int y,
            const RECT& clip, const INT* dx, size_t underlineAt = std::u32string::npos) {
    Surface& s = *dc.surface;
    uint32_t rgb = px::ToRgb(dc.state.textColor);
    uint32_t packed = px::PackRgb(s.Format(), rgb);
    int pen = x;
    // The caller passes the top of the cell, while glyph bitmaps are placed from the baseline,
    // ascent rows further down.
    int baseline = y + face.ascent;
    for (size_t i = from; i < to; ++i) {
        const Glyph& g = face.GlyphFor(text[i]);
        // A glyph without a bitmap, such as a space, draws nothing but still moves the pen and
        // gets its piece of underline below.
        if (g.width > 0)
            px::Dispatch(s.Format(), [&](auto f) {
                BlendGlyph<decltype(f)>(s, g, pen + g.left, baseline - g.top, clip, rgb, packed);
            });
        // The caller's spacing counts from the start of the run, not of the text, hence i - from.
        int advance = dx ? dx[i - from] : g.advance;
        // Underlining is done glyph by glyph over the advance, so neighbouring pieces join into
        // one line, and a prefix character can be underlined alone.
        if (i == underlineAt || face.underline) {
            RECT u{pen, baseline + 1, pen + advance, baseline + 2};
            if (px::Intersect(u, clip)) s.Fill(u, dc.state.textColor);
        }
        pen += advance;
    }
    // Strike-out waits until the loop has ended because its right edge is the final pen position.
    // It lies a third of the ascent above the baseline: 4 rows for an ascent of 12.
    if (face.strikeOut) {
        RECT u{x, baseline - face.ascent / 3, pen, baseline - face.ascent / 3 + 1};
        if (px::Intersect(u, clip)) s.Fill(u, dc.state.textColor);
    }
    return pen - x;
}

// One laid-out line as a half-open range of code points; line breaks and the spaces trimmed at a
// wrap lie outside it.
struct Line {
    size_t from, to;  // into the display text
    int width;
};

// Splits display text into lines by line breaks and, with DT_WORDBREAK, by the rectangle's width.
std::vector<Line> LayOut(FontFace& face, const std::u32string& text, UINT format, int maxWidth) {
    std::vector<Line> lines;
    bool single = format & DT_SINGLELINE;
    size_t start = 0, n = text.size();
    auto emit = [&](size_t from, size_t to) { lines.push_back(Line{from, to, Width(face, text, from, to)}); };
    // The test is <= so that empty text still makes one pass and gives one empty line, which
    // callers then count as one line high.
    while (start <= n) {
        size_t end = start;
        if (!single)
            while (end < n && text[end] != U'\n' && text[end] != U'\r') ++end;
        else
            end = n;
        if (format & DT_WORDBREAK) {
            size_t lineStart = start;
            while (true) {
                // Each pass looks for one wrapped line. With a limit of 35 and advances of 10, "aa
                // bb" overflows at the first b (40); the last space is at 2, so the line is [0, 2)
                // and the next starts at 3.
                int w = 0;
                size_t i = lineStart, lastBreak = std::u32string::npos;
                for (; i < end; ++i) {
                    if (text[i] == U' ') lastBreak = i;
                    int a = face.GlyphFor(text[i]).advance;
                    // A space may hang over the limit without forcing a break, and the first
                    // character of a line is accepted at any width, so a narrow rectangle cannot
                    // stall the loop.
                    if (w + a > maxWidth && i > lineStart && text[i] != U' ') {
                        // A word that does not fit moves to the next line; a word longer than the line stays.
                        if (lastBreak != std::u32string::npos && lastBreak > lineStart) break;
                    }
                    w += a;
                }
                // Reaching the end means that the rest fits or has no usable break, so it becomes
                // the last line of this paragraph, even if it is too wide.
                if (i >= end) {
                    emit(lineStart, end);
                    break;
                }
                size_t cut = lastBreak;
                // Spaces on both sides of the cut are dropped: those before it so that the width
                // used for centring and right alignment counts visible text, those after it so
                // that the next line starts with a word.
                size_t trimmed = cut;
                while (trimmed > lineStart && text[trimmed - 1] == U' ') --trimmed;
                emit(lineStart, trimmed);
                lineStart = cut;
                while (lineStart < end && text[lineStart] == U' ') ++lineStart;
                if (lineStart >= end) break;
            }
        } else {
            emit(start, end);
        }
        if (end >= n) break;
        // CR LF, LF and CR each end a line.
        start = end + ((text[end] == U'\r' && end + 1 < n && text[end + 1] == U'\n') ? 2 : 1);
        if (start == n) break;  // a final line break adds no empty line
    }
    return lines;
}

}  // namespace
}  // namespace lx::gdi

using namespace lx::gdi;

// Stores a copy of the LOGFONT in a new font object and returns its handle. No face is loaded
// here; that happens in FaceOf when the font is first used.
LX_API HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
    return Guarded<HFONT>(nullptr, [&]() -> HFONT {
        if (!lplf) return Fail<HFONT>(nullptr, ERROR_INVALID_PARAMETER);
        auto f = std::make_shared<FontObject>();
        f->log = *lplf;
        // Forces a terminator, so a caller's name that fills the whole array can still be read as
        // a string.
        f->log.lfFaceName[LF_FACESIZE - 1] = 0;
        return static_cast<HFONT>(Objects().Add(f));
    });
}

// Draws one line of text at a reference point. The optional rectangle is filled first, then the
// text's own background, then the glyphs, so that each step paints over the one before.
LX_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc || !dc->surface) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (c > 0 && !lpString) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        auto face = FaceOf(*dc);
        RECT clip = dc->ClipBox();
        RECT box{0, 0, 0, 0};
        if (lprect)
            box = RECT{dc->SurfaceX(lprect->left), dc->SurfaceY(lprect->top), dc->SurfaceX(lprect->right),
                       dc->SurfaceY(lprect->bottom)};
        if (lprect && (options & ETO_OPAQUE)) {
            RECT fill = box;
            if (px::Intersect(fill, clip)) dc->surface->Fill(fill, dc->state.bkColor);
        }
        // Narrowing the clip to the rectangle affects the text and its background cell below; the
        // opaque fill above was limited by the DC's clip alone.
        if (lprect && (options & ETO_CLIPPED)) px::Intersect(clip, box);
        std::u32string text = CodePoints(lpString, c);
        // lpDx gives one advance per UTF-16 unit; with pairs, only simple text is expected.
        const INT* dx = text.size() == c ? lpDx : nullptr;
        int width = 0;
        if (dx) {
            for (size_t i = 0; i < text.size(); ++i) width += dx[i];
        } else {
            width = Width(*face, text, 0, text.size());
        }
        // TA_CENTER includes the TA_RIGHT bit and TA_BASELINE includes the TA_BOTTOM bit, so the
        // wider values are compared whole first. Testing the single bits first would treat centred
        // text as right-aligned.
        UINT align = dc->state.textAlign;
        // With TA_UPDATECP the DC's current position replaces the x and y arguments.
        int px0 = (align & TA_UPDATECP) ? dc->state.pos.x : x;
        int py0 = (align & TA_UPDATECP) ? dc->state.pos.y : y;
        int sx = dc->SurfaceX(px0), sy = dc->SurfaceY(py0);
        if ((align & TA_CENTER) == TA_CENTER)
            sx -= width / 2;
        else if (align & TA_RIGHT)
            sx -= width;
        if ((align & TA_BASELINE) == TA_BASELINE)
            sy -= face->ascent;
        else if (align & TA_BOTTOM)
            sy -= face->height;
        if (dc->state.bkMode == OPAQUE) {
            RECT cell{sx, sy, sx + width, sy + face->height};
            if (px::Intersect(cell, clip)) dc->surface->Fill(cell, dc->state.bkColor);
        }
        DrawRun(*dc, *face, text, 0, text.size(), sx, sy, clip, dx);
        if (align & TA_UPDATECP) dc->state.pos.x += (align & TA_RIGHT) && (align & TA_CENTER) != TA_CENTER ? -width : width;
        return TRUE;
    });
}

// Formats text into a rectangle in stages: strip prefixes, expand tabs, split into lines, shorten
// with an ellipsis, then either report the size or draw. Line ranges and underlineAt index the
// processed text, not the caller's string.
LX_API int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    return Guarded<int>(0, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc || !dc->surface) return Fail<int>(0, ERROR_INVALID_HANDLE);
        if (!lprc || (!lpchText && cchText != 0)) return Fail<int>(0, ERROR_INVALID_PARAMETER);
        size_t n = 0;
        // A negative count means that the string is terminated by a zero; a count of zero or more
        // is taken as given, and a null string is accepted with zero.
        if (cchText < 0) {
            while (lpchText[n]) ++n;
        } else {
            n = size_t(cchText);
        }
        auto face = FaceOf(*dc);
        std::u32string raw = CodePoints(lpchText, n);
        // Prefix characters: "&x" underlines x, "&&" shows one ampersand.
        std::u32string text;
        size_t underlineAt = std::u32string::npos;
        if (format & DT_NOPREFIX) {
            text = raw;
        } else {
            // "A&&B &x" becomes "A&B x" with underlineAt 4. If several characters carry a prefix
            // the last one wins, and a lone & at the end is dropped.
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == U'&') {
                    if (i + 1 < raw.size() && raw[i + 1] == U'&') {
                        text.push_back(U'&');
                        ++i;
                    } else if (i + 1 < raw.size()) {
                        underlineAt = text.size();
                    }
                    continue;
                }
                text.push_back(raw[i]);
            }
        }
        if (format & DT_EXPANDTABS) {
            // Tabs go to the next multiple of eight average characters, measured by a space placeholder.
            std::u32string expanded;
            for (char32_t ch : text) {
                if (ch == U'\t') {
                    int tab = 8 * face->aveCharWidth;
                    int w = 0;
                    size_t lineStart = expanded.find_last_of(U"\r\n");
                    lineStart = lineStart == std::u32string::npos ? 0 : lineStart + 1;
                    w = Width(*face, expanded, lineStart, expanded.size());
                    // With an average width of 6 a tab stop is 48 wide, so text 50 wide aims for
                    // (50 / 48 + 1) * 48 = 96. The last space added may pass the stop by part of
                    // its width.
                    int target = (w / std::max(1, tab) + 1) * tab;
                    // A minimum of 1 makes the loop below end even for a face whose space has no
                    // advance.
                    int space = std::max(1, face->GlyphFor(U' ').advance);
                    while (w < target) {
                        expanded.push_back(U' ');
                        w += space;
                    }
                } else {
                    expanded.push_back(ch);
                }
            }
            text = std::move(expanded);
            underlineAt = std::u32string::npos;
        }
        int rectWidth = lprc->right - lprc->left;
        std::vector<Line> lines = LayOut(*face, text, format, rectWidth);
        if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE) && !lines.empty() && lines[0].width > rectWidth) {
            // Characters are dropped from the end until the rest plus the dots fits: at 8 per
            // glyph, 9 for the dots and a width of 50, five remain (40 + 9). A rectangle narrower
            // than the dots leaves the dots alone.
            int dots = Width(*face, U"...", 0, 3);
            size_t end = lines[0].to;
            while (end > lines[0].from && Width(*face, text, lines[0].from, end) + dots > rectWidth) --end;
            text = text.substr(0, end) + U"...";
            lines = {Line{0, text.size(), Width(*face, text, 0, text.size())}};
        }
        int lineHeight = face->height + ((format & DT_EXTERNALLEADING) ? face->externalLeading : 0);
        int total = lineHeight * int(lines.size());
        // Measuring returns before anything is drawn. It changes the right and bottom edges only,
        // and with wrapping the result can be wider than the original rectangle if a single word
        // is.
        if (format & DT_CALCRECT) {
            int widest = 0;
            for (const Line& l : lines) widest = std::max(widest, l.width);
            lprc->right = lprc->left + widest;
            lprc->bottom = lprc->top + total;
            return total;
        }
        int top = lprc->top;
        // Vertical alignment applies to single-line text; other text starts at the top. A line of
        // 14 in a height of 40 starts (40 - 14) / 2 = 13 down.
        if (format & DT_SINGLELINE) {
            if (format & DT_VCENTER)
                top = lprc->top + (lprc->bottom - lprc->top - lineHeight) / 2;
            else if (format & DT_BOTTOM)
                top = lprc->bottom - lineHeight;
        }
        RECT clip = dc->ClipBox();
        if (!(format & DT_NOCLIP)) {
            RECT r{dc->SurfaceX(lprc->left), dc->SurfaceY(lprc->top), dc->SurfaceX(lprc->right),
                   dc->SurfaceY(lprc->bottom)};
            px::Intersect(clip, r);
        }
        int y = top;
        for (const Line& l : lines) {
            int x = lprc->left;
            if (format & DT_CENTER)
                x = lprc->left + (rectWidth - l.width) / 2;
            else if (format & DT_RIGHT)
                x = lprc->right - l.width;
            int sx = dc->SurfaceX(x), sy = dc->SurfaceY(y);
            if (dc->state.bkMode == OPAQUE) {
                RECT cell{sx, sy, sx + l.width, sy + face->height};
                if (px::Intersect(cell, clip)) dc->surface->Fill(cell, dc->state.bkColor);
            }
            if (clip.right > clip.left)
                DrawRun(*dc, *face, text, l.from, l.to, sx, sy, clip, nullptr, underlineAt);
            y += lineHeight;
        }
        // For a shifted line the result runs from the rectangle's top to the bottom of the text:
        // 13 + 14 = 27 in the case of a line of 14 centred in 40.
        if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return top - lprc->top + total;
        return total;
    });
}

// Measures a string and, if asked, how many UTF-16 units fit in nMaxExtent. lpnDx receives running
// totals, not single advances. With advances of 10 and a limit of 25, "abcd" gives a fit of 2,
// totals 10 and 20, and a width of 40.
LX_API BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                  LPINT lpnDx, LPSIZE lpSize) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (cchString < 0 || (cchString > 0 && !lpszString) || !lpSize)
            return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        auto face = FaceOf(*dc);
        int w = 0, fit = 0;
        bool fitting = true;
        for (int i = 0; i < cchString; ++i) {
            char32_t c = lpszString[i];
            int units = 1;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < cchString && lpszString[i + 1] >= 0xDC00 &&
                lpszString[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lpszString[i + 1] - 0xDC00);
                units = 2;
            }
            w += face->GlyphFor(c).advance;
            // The outputs count UTF-16 units, so both halves of a surrogate pair get the same
            // running total and are accepted or refused together.
            for (int k = 0; k < units; ++k) {
                // The limit counts only when lpnFit is given and nMaxExtent is not negative. Once
                // a character fails, fitting stays false, so a later zero-width glyph cannot be
                // counted.
                if (lpnFit && fitting && nMaxExtent >= 0 && w > nMaxExtent) fitting = false;
                if (fitting) {
                    if (lpnDx) lpnDx[fit] = w;
                    ++fit;
                }
            }
            i += units - 1;
        }
        if (lpnFit) *lpnFit = fit;
        lpSize->cx = w;
        lpSize->cy = face->height;
        return TRUE;
    });
}

// The extent of -1 and the null lpnFit both switch the limit off, so the whole string is measured.
LX_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    return GetTextExtentExPointW(hdc, lpString, c, -1, nullptr, nullptr, psizl);
}

namespace {
// Clears the structure first, so members not set here are zero. The character set is a placeholder
// that both callers replace after the call.
void FillMetrics(const FontFace& face, TEXTMETRICW& tm) {
    tm = TEXTMETRICW{};
    tm.tmHeight = face.height;
    tm.tmAscent = face.ascent;
    tm.tmDescent = face.descent;
    tm.tmInternalLeading = face.internalLeading;
    tm.tmExternalLeading = face.externalLeading;
    tm.tmAveCharWidth = face.aveCharWidth;
    tm.tmMaxCharWidth = face.maxCharWidth;
    tm.tmWeight = face.weight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = face.italic;
    tm.tmUnderlined = face.underline;
    tm.tmStruckOut = face.strikeOut;
    // The platform's pitch bit is set for variable-pitch fonts.
    tm.tmPitchAndFamily = BYTE((face.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE | FF_SWISS);
    tm.tmCharSet = DEFAULT_CHARSET;
}
}  // namespace

LX_API BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    return Guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<BOOL>(FALSE, ERROR_INVALID_HANDLE);
        if (!lptm) return Fail<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
        auto face = FaceOf(*dc);
        FillMetrics(*face, *lptm);
        // Reports the character set the font was requested with, since FillMetrics sees only the
        // face.
        lptm->tmCharSet = dc->font->log.lfCharSet;
        return TRUE;
    });
}

LX_API int GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
    return Guarded<int>(0, [&]() -> int {
        auto dc = GetDc(hdc);
        if (!dc) return Fail<int>(0, ERROR_INVALID_HANDLE);
        auto face = FaceOf(*dc);
        const std::u16string& name = face->family;
        // A null buffer asks for the needed size, terminator included, so it is tested before the
        // count is checked.
        if (!lpName) return int(name.size() + 1);
        if (c <= 0) return Fail<int>(0, ERROR_INVALID_PARAMETER);
        // One place is kept for the terminator: "Tahoma" with c = 4 copies "Tah" and returns 4.
        size_t k = std::min(name.size(), size_t(c - 1));
        std::memcpy(lpName, name.data(), k * sizeof(WCHAR));
        lpName[k] = 0;
        return int(k + 1);
    });
}

// Calls the callback once per matching family with a regular face of 10 points; a null family name
// matches all of them. Returns the last callback result, or 1 if no family matched.
LX_API int EnumFontFamiliesW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpEnumFontFamProc, LPARAM lParam) {
    return Guarded<int>(0, [&]() -> int {
        if (!GetDc(hdc)) return Fail<int>(0, ERROR_INVALID_HANDLE);
        if (!lpEnumFontFamProc) return Fail<int>(0, ERROR_INVALID_PARAMETER);
        std::vector<std::u16string> families = FontFamilies();
        int result = 1;
        int dpi = Screen().dpi;
        for (const std::u16string& family : families) {
            if (lpszFamily) {
                std::u16string want(lpszFamily);
                // Only A to Z are folded, so other letters must match in case.
                auto lower = [](std::u16string s) {
                    for (char16_t& ch : s)
                        if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch - u'A' + u'a');
                    return s;
                };
                if (lower(want) != lower(family)) continue;
            }
            ENUMLOGFONTW elf{};
            elf.elfLogFont.lfHeight = -((10 * dpi + 36) / 72);
            elf.elfLogFont.lfWeight = FW_NORMAL;
            elf.elfLogFont.lfCharSet = ANSI_CHARSET;
            elf.elfLogFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
            std::memcpy(elf.elfLogFont.lfFaceName, family.data(), family.size() * sizeof(WCHAR));
            std::memcpy(elf.elfFullName, family.data(), family.size() * sizeof(WCHAR));
            std::memcpy(elf.elfStyle, u"Regular", sizeof(u"Regular"));
            TEXTMETRICW tm;
            auto face = FontFace::For(elf.elfLogFont, dpi);
            FillMetrics(*face, tm);
            tm.tmCharSet = ANSI_CHARSET;
            // elf and tm are locals of this iteration, so the callback must copy what it wants to
            // keep. A result of 0 ends the enumeration and is returned to the caller.
            result = lpEnumFontFamProc(&elf, &tm, TRUETYPE_FONTTYPE, lParam);
            if (result == 0) break;
        }
        return result;
    });
}

LX_API int EnumFontsW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpEnumFontFamProc, LPARAM lParam) {
    return EnumFontFamiliesW(hdc, lpszFamily, lpEnumFontFamProc, lParam);
}
