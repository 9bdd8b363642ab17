// The document container: how the layout engine measures text, draws text, boxes, borders and pictures,
// all with the device's GDI into the view's back buffer.
#include <algorithm>
#include <cstring>

#include "html/view.h"
#include "kernel/text.h"
#include "lx/imaging.h"
#include "lx/user.h"

namespace lx::html {

namespace {

// Serves the layout engine's callbacks: fonts, text, fills, pictures, clipping and page addresses.
// A drawing pass runs from BeginDraw to EndDraw; between them text and opaque fills go through the
// DC, while translucent fills and pictures are blended straight into the pixel array. Since direct
// writes bypass GDI clipping, the clip stack is kept both in clips_ and in the DC's saved states,
// and the two must move together. Fonts are handed to the engine as opaque numbers that it returns
// to delete_font, and pictures are cached by resolved path until FreePictures.
constexpr int kMaxFontPixels = 400;

// Generic families as the handheld's fonts; fontconfig finds the nearest face for a name the device lacks.
std::u16string FaceFor(const char* list) {
    std::string names = list ? list : "";
    std::string first;
    size_t start = 0;
    while (start <= names.size()) {
        size_t comma = names.find(',', start);
        std::string name =
            names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // If the piece holds nothing but separators, find_first_not_of returns npos and erase
        // removes it all, so the loop moves on to the next name.
        name.erase(0, name.find_first_not_of(" \t\"'"));
        while (!name.empty() && std::strchr(" \t\"'", name.back())) name.pop_back();
        if (!name.empty()) {
            first = name;
            break;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The lower-case copy is used for comparison only; a real family name is passed on with its
    // own capitals.
    std::string lower = first;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.empty() || lower == "sans-serif" || lower == "system-ui") return u"Tahoma";
    if (lower == "serif") return u"Times New Roman";
    if (lower == "monospace") return u"Courier New";
    return FromUtf8(first);
}

// COLORREF keeps red in the lowest byte, the reverse of the 0xFFRRGGBB pixels that Blend works on.
// Alpha is dropped.
COLORREF Rgb(litehtml::web_color c) {
    return COLORREF(c.red) | (COLORREF(c.green) << 8) | (COLORREF(c.blue) << 16);
}

// Mixes a colour over a pixel, rounding to nearest, and returns it opaque. 200 over 100 at alpha
// 128 gives (25600 + 12700 + 127) / 255 = 150.
uint32_t Blend(uint32_t dst, uint8_t r, uint8_t g, uint8_t b, unsigned a) {
    if (a >= 255) return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    unsigned dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF;
    dr = (r * a + dr * (255 - a) + 127) / 255;
    dg = (g * a + dg * (255 - a) + 127) / 255;
    db = (b * a + db * (255 - a) + 127) / 255;
    return 0xFF000000u | (dr << 16) | (dg << 8) | db;
}

}  // namespace

Container::~Container() {
    FreePictures();
}

// Deletes the cached bitmaps and empties the cache, so a second call does no harm. Pointers
// obtained from PictureFor are invalid afterwards.
void Container::FreePictures() {
    for (auto& [path, pic] : pictures_)
        if (pic.bitmap) DeleteObject(pic.bitmap);
    pictures_.clear();
}

// Starts a drawing pass. pixels must hold height rows of exactly width values without padding,
// because addresses are computed as y * width + x. Neither the DC nor the array is owned here.
void Container::BeginDraw(HDC dc, uint32_t* pixels, int width, int height) {
    dc_ = dc;
    pixels_ = pixels;
    bufWidth_ = width;
    bufHeight_ = height;
    clips_.clear();
}

// Clips left over are popped while dc_ is still set, since del_clip needs it to undo the matching
// SaveDC; clearing dc_ first would leave the caller's DC clipped.
void Container::EndDraw() {
    while (!clips_.empty()) del_clip();
    dc_ = nullptr;
    pixels_ = nullptr;
}

// Intersects the buffer with all clips on the stack. Clips that do not overlap give a rectangle
// with right < left or bottom < top, which the pixel loops treat as empty.
RECT Container::ClipRect() const {
    RECT rc{0, 0, bufWidth_, bufHeight_};
    for (const RECT& c : clips_) {
        rc.left = std::max(rc.left, c.left);
        rc.top = std::max(rc.top, c.top);
        rc.right = std::min(rc.right, c.right);
        rc.bottom = std::min(rc.bottom, c.bottom);
    }
    return rc;
}

// Creates a GDI font and measures it on the view's measuring DC, so layout can run without a
// drawing pass. Returns 0 if creation fails, which the other font methods accept as "no font".
litehtml::uint_ptr Container::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                          litehtml::font_style italic, unsigned int decoration,
                                          litehtml::font_metrics* fm) {
    auto font = std::make_unique<Font>();
    LOGFONTW lf{};
    // A page may ask for any size; glyphs beyond a few screens tall would only cost memory.
    lf.lfHeight = -std::clamp(size, 1, kMaxFontPixels * view_.Scale());
    lf.lfWeight = weight;
    lf.lfItalic = italic == litehtml::fontStyleItalic;
    lf.lfUnderline = (decoration & litehtml::font_decoration_underline) != 0;
    lf.lfStrikeOut = (decoration & litehtml::font_decoration_linethrough) != 0;
    // Cutting the name to LF_FACESIZE - 1 characters leaves the last element of the zeroed LOGFONT
    // as the terminator; copy() itself writes none.
    std::u16string face = FaceFor(faceName).substr(0, LF_FACESIZE - 1);
    face.copy(lf.lfFaceName, face.size());
    font->handle = CreateFontIndirectW(&lf);
    if (!font->handle) return 0;
    font->underline = lf.lfUnderline;
    font->strikeOut = lf.lfStrikeOut;
    HGDIOBJ old = SelectObject(view_.MeasureDC(), font->handle);
    TEXTMETRICW tm{};
    GetTextMetricsW(view_.MeasureDC(), &tm);
    SIZE x{};
    GetTextExtentPoint32W(view_.MeasureDC(), u"x", 1, &x);
    // The previous font goes back into the shared measuring DC, so the new one is not selected
    // there when delete_font deletes it.
    SelectObject(view_.MeasureDC(), old);
    font->ascent = tm.tmAscent;
    font->descent = tm.tmDescent;
    font->height = tm.tmHeight;
    if (fm) {
        fm->ascent = tm.tmAscent;
        fm->descent = tm.tmDescent;
        fm->height = tm.tmHeight;
        fm->x_height = std::max<int>(1, tm.tmAscent / 2);
        // For slanted or decorated text the engine has to draw the spaces too; otherwise
        // underlines would break between words.
        fm->draw_spaces = lf.lfItalic || decoration != 0;
    }
    // Ownership passes to the engine here; delete_font takes it back.
    return reinterpret_cast<litehtml::uint_ptr>(font.release());
}

void Container::delete_font(litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font) return;
    DeleteObject(font->handle);
    delete font;
}

// Measures a UTF-8 string with the given font, through that font's own cache. A missing font and
// an empty string both measure 0.
int Container::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font || !text || !*text) return 0;
    // Pages repeat their words, so each word is measured once per font.
    auto it = font->widths.find(text);
    if (it != font->widths.end()) return it->second;
    std::u16string wide = FromUtf8(text);
    HGDIOBJ old = SelectObject(view_.MeasureDC(), font->handle);
    SIZE size{};
    GetTextExtentPoint32W(view_.MeasureDC(), wide.data(), int(wide.size()), &size);
    SelectObject(view_.MeasureDC(), old);
    // At 65536 entries the cache stops growing; further words are still measured, just not
    // remembered.
    if (font->widths.size() < 65536) font->widths.emplace(text, int(size.cx));
    return int(size.cx);
}

// Draws with the position as the top-left of the text cell and without explicit spacing, so the
// glyphs take up the same advances that text_width added up.
void Container::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                          litehtml::web_color color, const litehtml::position& pos) {
    auto* font = reinterpret_cast<Font*>(hFont);
    HDC dc = reinterpret_cast<HDC>(hdc);
    if (!font || !dc || !text || !*text) return;
    std::u16string wide = FromUtf8(text);
    HGDIOBJ old = SelectObject(dc, font->handle);
    SetTextColor(dc, Rgb(color));
    // An opaque background mode would make ExtTextOutW fill the text cell and cover the page
    // background already drawn.
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, pos.x, pos.y, 0, nullptr, wide.data(), UINT(wide.size()), nullptr);
    SelectObject(dc, old);
}

// A point is 1/72 inch, so 12 points at 96 dpi are 16 pixels; fractions are cut off.
int Container::pt_to_px(int pt) const {
    return pt * view_.Dpi() / 72;
}

// The platform's pages are read at 9 points: 12 pixels at 96 dpi.
int Container::get_default_font_size() const {
    return 12 * view_.Dpi() / 96;
}

const litehtml::tchar_t* Container::get_default_font_name() const {
    return "Tahoma";
}

// Fills a rectangle, choosing the route by alpha. Opaque colours use a GDI brush, which obeys the
// DC's clip; translucent ones are blended pixel by pixel. Without a pixel array, a translucent
// colour is drawn opaque.
void Container::Fill(const RECT& rc, litehtml::web_color color) {
    if (!dc_ || color.alpha == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
    if (color.alpha == 255 || !pixels_) {
        HBRUSH brush = CreateSolidBrush(Rgb(color));
        FillRect(dc_, &rc, brush);
        DeleteObject(brush);
        return;
    }
    // The DC's clipping has no effect on direct writes, so the clip stack is applied by hand; it
    // also keeps the indexes inside the buffer.
    RECT clip = ClipRect();
    for (int y = std::max(rc.top, clip.top); y < std::min(rc.bottom, clip.bottom); ++y)
        for (int x = std::max(rc.left, clip.left); x < std::min(rc.right, clip.right); ++x) {
            uint32_t& p = pixels_[size_t(y) * size_t(bufWidth_) + size_t(x)];
            p = Blend(p, color.red, color.green, color.blue, color.alpha);
        }
}

// Draws the marker of a list item. If a marker picture is named but cannot be loaded, the code
// goes on to the marker type, so the item still gets a mark.
void Container::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    if (!marker.image.empty()) {
        if (const Picture* pic = PictureFor(marker.image, marker.baseurl ? marker.baseurl : "")) {
            DrawPicture(*pic, marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
            return;
        }
    }
    const litehtml::position& p = marker.pos;
    RECT rc{p.x, p.y, p.x + p.width, p.y + p.height};
    switch (marker.marker_type) {
        case litehtml::list_style_type_none:
            return;
        case litehtml::list_style_type_circle: {
            HPEN pen = CreatePen(PS_SOLID, 1, Rgb(marker.color));
            HGDIOBJ oldPen = SelectObject(dc_, pen);
            HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(NULL_BRUSH));
            Rectangle(dc_, rc.left, rc.top, rc.right, rc.bottom);
            // The old brush and pen are selected back before the pen is deleted, because a GDI
            // object should not be deleted while a DC has it selected.
            SelectObject(dc_, oldBrush);
            SelectObject(dc_, oldPen);
            DeleteObject(pen);
            return;
        }
        case litehtml::list_style_type_disc:
        case litehtml::list_style_type_square:
            Fill(rc, marker.color);
            return;
        default: {
            // Numbered lists: the engine gives the item's number; draw it before the item.
            std::string text = std::to_string(marker.index) + ".";
            if (!marker.font) return;
            int width = text_width(text.c_str(), marker.font);
            litehtml::position at = marker.pos;
            // The number ends at the right edge of the marker box, so longer numbers grow to the
            // left: with a box at 10, 20 wide, and text 14 wide, it starts at 16.
            at.x = p.x + p.width - width;
            // Puts the text's baseline on the bottom of the marker box: for a top of 100, a height
            // of 5 and an ascent of 11, the text starts at 94 and its baseline is at 105.
            at.y = p.y - (reinterpret_cast<Font*>(marker.font)->ascent - p.height);
            draw_text(hdc, text.c_str(), marker.font, marker.color, at);
            return;
        }
    }
}

std::u16string Container::ResolvePath(const std::string& src, const std::string& baseurl) const {
    std::string s = src;
    if (s.rfind("file:", 0) == 0) s = s.substr(5);
    while (s.rfind("//", 0) == 0) s = s.substr(1);
    std::replace(s.begin(), s.end(), '/', '\\');
    if (s.empty()) return u"";
    if (s[0] == '\\') return FromUtf8(s);
    std::string base = !baseFolder_.empty() ? baseFolder_ : "\\Windows\\";
    if (base.back() != '\\') base += '\\';
    return FromUtf8(base + s);
}

// Looks a picture up by its resolved path and loads it at first use. The result points into the
// cache, so callers must not delete the bitmap or keep the pointer past FreePictures.
const Picture* Container::PictureFor(const std::string& src, const std::string& baseurl) {
    std::u16string path = ResolvePath(src, baseurl);
    if (path.empty()) return nullptr;
    auto it = pictures_.find(path);
    if (it == pictures_.end()) {
        Picture pic;
        // A page may name up to this many pictures; beyond them it shows none rather than grow without end.
        if (pictures_.size() < 256) pic.bitmap = SHLoadImageFile(path.c_str());
        if (pic.bitmap) {
            BITMAP bm{};
            GetObjectW(pic.bitmap, sizeof bm, &bm);
            // The stored size is the bitmap's size times the view's scale, so that layout works in
            // buffer pixels: 16 becomes 32 at a scale of 2. DrawPicture stretches the pixels to
            // match.
            pic.width = bm.bmWidth * view_.Scale();
            pic.height = bm.bmHeight * view_.Scale();
        }
        // Failed loads are stored as well, with a null bitmap, so a missing file is not tried
        // again at every layout or paint.
        it = pictures_.emplace(path, pic).first;
    }
    return it->second.bitmap ? &it->second : nullptr;
}

// Only warms the cache; the size and drawing calls would load the picture themselves if this had
// not run.
void Container::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    if (src) PictureFor(src, baseurl ? baseurl : "");
}

// Reports 0 by 0 for a picture that has no source or cannot be loaded.
void Container::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                               litehtml::size& sz) {
    const Picture* pic = src ? PictureFor(src, baseurl ? baseurl : "") : nullptr;
    sz.width = pic ? pic->width : 0;
    sz.height = pic ? pic->height : 0;
}

// Draws the picture scaled to w x h at x, y into the back buffer, blending by its alpha.
void Container::DrawPicture(const Picture& pic, int x, int y, int w, int h) {
    if (!pixels_ || w <= 0 || h <= 0) return;
    DIBSECTION ds{};
    // GetObjectW fills a whole DIBSECTION only for DIB sections; another bitmap returns a smaller
    // size and has no pixel memory that could be read here.
    if (GetObjectW(pic.bitmap, sizeof ds, &ds) < int(sizeof ds) || !ds.dsBm.bmBits) return;
    int bpp = ds.dsBm.bmBitsPixel;
    if (bpp != 24 && bpp != 32) return;
    const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    int sw = ds.dsBm.bmWidth, sh = ds.dsBm.bmHeight;
    bool bottomUp = ds.dsBmih.biHeight > 0;
    RECT clip = ClipRect();
    int x0 = std::max<int>(x, clip.left), x1 = std::min<int>(x + w, clip.right);
    int y0 = std::max<int>(y, clip.top), y1 = std::min<int>(y + h, clip.bottom);
    for (int dy = y0; dy < y1; ++dy) {
        // Picks the nearest source row: with 10 rows drawn at a height of 20, offset 5 reads row
        // 2. The offset is below h, so the result stays below sh, and the 64-bit product cannot
        // overflow.
        int sy = int(int64_t(dy - y) * sh / h);
        // A positive biHeight means that the last picture row comes first in memory, so the row
        // index is mirrored.
        const uint8_t* row = bits + size_t(bottomUp ? sh - 1 - sy : sy) * size_t(ds.dsBm.bmWidthBytes);
        uint32_t* out = pixels_ + size_t(dy) * size_t(bufWidth_);
        for (int dx = x0; dx < x1; ++dx) {
            int sx = int(int64_t(dx - x) * sw / w);
            const uint8_t* s = row + size_t(sx) * size_t(bpp / 8);
            // The fourth byte of a 32-bit pixel is used as its alpha; 24-bit pixels have none and
            // count as opaque.
            unsigned a = bpp == 32 ? s[3] : 255;
            out[dx] = Blend(out[dx], s[2], s[1], s[0], a);
        }
    }
}

void Container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    const litehtml::position& c = bg.clip_box;
    RECT box{c.x, c.y, c.x + c.width, c.y + c.height};
    if (bg.image.empty()) {
        Fill(box, bg.color);
        return;
    }
    // The colour goes down first, so it shows through transparent parts of the picture, and stands
    // alone if the picture cannot be loaded.
    Fill(box, bg.color);
    const Picture* pic = PictureFor(bg.image, bg.baseurl);
    if (!pic) return;
    int w = bg.image_size.width > 0 ? bg.image_size.width : pic->width;
    int h = bg.image_size.height > 0 ? bg.image_size.height : pic->height;
    // The tile loops below step by w and h, so a size of zero would make them run forever.
    if (w <= 0 || h <= 0) return;
    // The box is pushed on clips_ alone, without SaveDC, because DrawPicture consults just that
    // stack. It must therefore come off with pop_back: del_clip would also restore a DC state that
    // belongs to another clip.
    clips_.push_back(box);
    int startX = bg.position_x, startY = bg.position_y;
    bool repeatX =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    bool repeatY =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    // Tiling starts at or before the box edge while keeping the pattern's phase: from 30 with a
    // tile of 16 and an edge at 10, the start moves to 14 and then to -2.
    if (repeatX)
        while (startX > box.left) startX -= w;
    if (repeatY)
        while (startY > box.top) startY -= h;
    for (int y = startY; y < box.bottom; y += h) {
        for (int x = startX; x < box.right; x += w) {
            DrawPicture(*pic, x, y, w, h);
            if (!repeatX) break;
        }
        if (!repeatY) break;
    }
    clips_.pop_back();
}

// Each visible side is a plain filled strip, whatever its line style. Left and right are drawn
// last, so they cover the corners they share with top and bottom.
void Container::draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& p,
                             bool) {
    auto side = [&](const litehtml::border& border, RECT rc) {
        if (border.width <= 0 || border.style == litehtml::border_style_none ||
            border.style == litehtml::border_style_hidden)
            return;
        Fill(rc, border.color);
    };
    side(b.top, RECT{p.x, p.y, p.x + p.width, p.y + b.top.width});
    side(b.bottom, RECT{p.x, p.y + p.height - b.bottom.width, p.x + p.width, p.y + p.height});
    side(b.left, RECT{p.x, p.y, p.x + b.left.width, p.y + p.height});
    side(b.right, RECT{p.x + p.width - b.right.width, p.y, p.x + p.width, p.y + p.height});
}

void Container::set_caption(const litehtml::tchar_t* caption) {
    caption_ = caption ? caption : "";
}

// Keeps the folder part of the page's address, ending in a backslash, for ResolvePath:
// "file:/Windows/help.htm" becomes \Windows\. A null address clears it.
void Container::set_base_url(const litehtml::tchar_t* base_url) {
    std::string base = base_url ? base_url : "";
    if (base.rfind("file:", 0) == 0) base = base.substr(5);
    std::replace(base.begin(), base.end(), '/', '\\');
    if (auto slash = base.find_last_of('\\'); slash != std::string::npos) base.resize(slash + 1);
    baseFolder_ = base;
}

void Container::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// The click is only recorded in the view; no navigation starts inside the engine's callback.
void Container::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
    view_.clicked_ = url ? url : "";
}

void Container::set_cursor(const litehtml::tchar_t*) {}

// Changes the text in place by way of UTF-16. Capitalising touches just the first unit of the
// string, and an unlisted transform returns before text is written back.
void Container::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    std::u16string wide = FromUtf8(text);
    switch (tt) {
        case litehtml::text_transform_uppercase:
            wide = ToUpper(wide);
            break;
        case litehtml::text_transform_lowercase:
            wide = ToLower(wide);
            break;
        case litehtml::text_transform_capitalize:
            if (!wide.empty()) wide[0] = UpperChar(wide[0]);
            break;
        default:
            return;
    }
    text = ToUtf8(wide);
}

// Style sheets of other files are not read: a page's own <style> is all it gets.
void Container::import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) {
    text.clear();
}

// Pushes a clip. An axis that is not valid spans the whole buffer, so it restricts nothing.
// Rounded corners are ignored and clip as a plain rectangle.
void Container::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool valid_x,
                         bool valid_y) {
    RECT rc{valid_x ? pos.x : 0, valid_y ? pos.y : 0, valid_x ? pos.x + pos.width : bufWidth_,
            valid_y ? pos.y + pos.height : bufHeight_};
    clips_.push_back(rc);
    if (dc_) {
        // The DC gets the same clip, so GDI output and direct pixel writes stop at the same edges.
        // Each SaveDC here is matched by the RestoreDC in del_clip.
        SaveDC(dc_);
        IntersectClipRect(dc_, rc.left, rc.top, rc.right, rc.bottom);
    }
}

void Container::del_clip() {
    // An unmatched call returns here before it can restore a DC state that set_clip did not save.
    if (clips_.empty()) return;
    clips_.pop_back();
    if (dc_) RestoreDC(dc_, -1);
}

void Container::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, view_.ClientWidth(), view_.ClientHeight());
}

// Returning null tells the engine to create its own standard element for the tag.
std::shared_ptr<litehtml::element> Container::create_element(const litehtml::tchar_t*,
                                                             const litehtml::string_map&,
                                                             const std::shared_ptr<litehtml::document>&) {
    return nullptr;
}

// Supplies the values that media queries are tested against. The width and height are those of the
// view's client area, while the device sizes are those of the whole screen.
void Container::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = view_.ClientWidth();
    media.height = view_.ClientHeight();
    media.device_width = GetSystemMetrics(SM_CXSCREEN);
    media.device_height = GetSystemMetrics(SM_CYSCREEN);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = view_.Dpi();
}

void Container::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

}  // namespace lx::html
