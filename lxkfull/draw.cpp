// The keyboard's drawing: the key and edit fonts, the cached picture of each modifier view (drawn on the
// unrotated plane, then turned onto the window), single keys for pen feedback and the key labels.
#include "draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "draw_canvas.h"
#include "lx/modules.h"
#include "orientation.h"

namespace lxkfull {

namespace {

constexpr COLORREF kMagenta = 0xFF00FF;
constexpr uint32_t kViewModifiers = kModShift | kModCaps | kModAltGr;
constexpr size_t kStyleCharacter = 3;
constexpr size_t kStyleDeadKey = 4;
// A font taller than this is no label any more; it only keeps absurd settings from overflowing.
constexpr int64_t kMaxFontHeight = 1024;

struct DrawCounters {
    size_t viewsBuilt = 0;
};
lx::PerProcess<DrawCounters> gCounters;

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// What a key shows: its text for the modifier state, and whether that text is a dead key's mark.
struct KeyText {
    std::u16string text;
    bool deadKey = false;
};

KeyText TextOf(const ModuleState& state, KeyPos pos, const Key& key) {
    uint16_t scratch = 0;
    KeyText out;
    out.text = CharacterOfKey(state.layout, pos.row, pos.index, state.modifiers, scratch, false);
    out.deadKey = !key.IsFunction() && scratch != 0;
    return out;
}

// The picture style a key is drawn with: a character key showing a dead key takes the dead-key style.
size_t PictureStyleOf(const Key& key, const KeyText& text) {
    if (key.pictureStyle == kStyleCharacter && text.deadKey) return kStyleDeadKey;
    return key.pictureStyle;
}

HBITMAP PictureAt(const std::array<HBITMAP, kPictureCount>& pictures, size_t index) {
    return index < kPictureCount ? pictures[index] : nullptr;
}

LONG ShadowOffset(const ModuleState& state) {
    return static_cast<LONG>(((int64_t{state.dpiX} + 24) * 2) / 96);
}

void DrawTextAt(HDC dc, std::u16string_view text, RECT rect, LONG offset, COLORREF color, UINT format) {
    rect.left += offset;
    rect.right += offset;
    rect.top += offset;
    rect.bottom += offset;
    SetTextColor(dc, color);
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format);
}

// The icon cell of a strip centred in a box of the canvas; a cell beyond the strip's six is not drawn.
void DrawIcon(HDC dc, HBITMAP strip, uint16_t icon, const RECT& box, LONG shift) {
    if (strip == nullptr || icon == 0 || icon > kIconCells) return;
    const PictureSize size = SizeOf(strip);
    const LONG cell = size.width / static_cast<LONG>(kIconCells);
    if (cell <= 0 || size.height <= 0) return;
    const LONG x = box.left + (Width(box) - cell) / 2 + shift;
    const LONG y = box.top + (Height(box) - size.height) / 2 + shift;
    TransparentImage(dc, x, y, cell, size.height, strip, (icon - 1) * cell, 0, cell, size.height, kMagenta);
}

// Stretches a whole picture over a box of the canvas, magenta transparent or not.
void StretchPicture(HDC dc, HBITMAP picture, const RECT& box, bool transparent) {
    if (picture == nullptr || Width(box) <= 0 || Height(box) <= 0) return;
    const PictureSize size = SizeOf(picture);
    if (size.width <= 0 || size.height <= 0) return;
    if (transparent) {
        TransparentImage(dc, box.left, box.top, Width(box), Height(box), picture, 0, 0, size.width,
                         size.height, kMagenta);
        return;
    }
    SelectedBitmap source(picture);
    if (!source.Ok()) return;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, box.left, box.top, Width(box), Height(box), source.Dc(), 0, 0, size.width, size.height,
               SRCCOPY);
}

// The plane's size for the host's client rectangle: width and height swapped for a quarter turn.
struct PlaneSize {
    LONG width = 0;
    LONG height = 0;
};
PlaneSize PlaneOf(const ModuleState& state) {
    const LONG w = Width(state.client), h = Height(state.client);
    if (state.orientation & 1) return {h, w};
    return {w, h};
}

// Draws every key of the grid onto the plane's canvas.
void DrawKeys(const ModuleState& state, HDC dc) {
    const Skin& skin = state.skin;
    const KeyGrid& grid = state.layout.grid;
    for (int row = 0; row < static_cast<int>(kRowCount); ++row) {
        for (int index = 0; index < static_cast<int>(grid.rows[row].size()); ++index) {
            const KeyPos pos{row, index};
            const Key& key = grid.rows[row][index];
            if (Width(key.rect) <= 0 || Height(key.rect) <= 0) continue;
            const bool toggled = (state.modifiers & key.flags & kViewModifiers) != 0;
            const KeyText text = TextOf(state, pos, key);
            const size_t style = PictureStyleOf(key, text);
            const bool usePushed = toggled && style == key.pictureStyle;
            StretchPicture(dc, PictureAt(usePushed ? skin.pushed : skin.normal, style), key.rect, true);
            DrawIcon(dc, skin.normal[kPictureIconStrip], key.icon, key.rect, 0);
            DrawLabel(state, dc, text.text, key.rect, toggled, key.pictureStyle != kStyleCharacter);
        }
    }
}

// The colour the window's screen shows for magenta, which is what a key turned onto it must leave out.
COLORREF ScreenMagenta(HDC windowDc) {
    HBITMAP probe = CreateCompatibleBitmap(windowDc, 1, 1);
    if (probe == nullptr) return kMagenta;
    COLORREF result = kMagenta;
    {
        SelectedBitmap probeDc(probe, windowDc);
        if (probeDc.Ok()) {
            SetPixel(probeDc.Dc(), 0, 0, kMagenta);
            const COLORREF shown = GetPixel(probeDc.Dc(), 0, 0);
            if (shown != CLR_INVALID) result = shown;
        }
    }
    DeleteObject(probe);
    return result;
}

// The host window's DC for the length of a draw, unless the caller brought one.
class WindowDc {
  public:
    WindowDc(HWND window, HDC given) : window_(window), dc_(given) {
        if (dc_ == nullptr && window_ != nullptr) {
            dc_ = GetDC(window_);
            owned_ = dc_ != nullptr;
        }
    }
    ~WindowDc() {
        if (owned_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Dc() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
    bool owned_ = false;
};

// The tallest label that fits the keys: the height of the lowest key on this screen.
int64_t KeyLabelLimit(const ModuleState& state) {
    int64_t lowest = kMaxFontHeight;
    for (const auto& row : state.layout.grid.rows)
        for (const Key& key : row)
            if (key.design.height > 0)
                lowest = std::min<int64_t>(lowest,
                                           int64_t{key.design.height} * state.shortSide / kDesignShortSide);
    return std::max<int64_t>(lowest, 1);
}

HFONT MakeFont(const ModuleState& state, LONG points, LONG weight, BYTE quality,
               int64_t limit = kMaxFontHeight) {
    LOGFONTW font{};
    if (GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font) != static_cast<int>(sizeof font))
        font = {};
    font.lfCharSet = ANSI_CHARSET;
    font.lfWeight = weight;
    font.lfQuality = quality;
    const int64_t height = (int64_t{state.dpiX} * points + 48) / 96;
    font.lfHeight = static_cast<LONG>(-std::clamp<int64_t>(height, -limit, limit));
    const size_t n = std::min<size_t>(state.skin.face.size(), LF_FACESIZE - 1);
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    std::copy_n(state.skin.face.data(), n, font.lfFaceName);
    return CreateFontIndirectW(&font);
}

}  // namespace

void MakeFonts(ModuleState& state) {
    FreeFonts(state);
    // Key labels are small text over a shadow two pixels off; drawn without smoothing, as the handheld's
    // own fonts are, their strokes stay apart from the shadow's.
    // A size beyond what a key can hold (the setting is a plain number anyone can write) is cut to the
    // lowest key's height, so the labels stay visible.
    state.keyFont =
        MakeFont(state, state.settings.keyFontSize, state.settings.keyFontStyle == 1 ? FW_BOLD : FW_MEDIUM,
                 NONANTIALIASED_QUALITY, KeyLabelLimit(state));
    state.editFont = MakeFont(state, state.settings.editFontSize, FW_NORMAL, DEFAULT_QUALITY);
}

void FreeFonts(ModuleState& state) {
    for (HFONT* font : {&state.keyFont, &state.editFont}) {
        if (*font != nullptr) DeleteObject(*font);
        *font = nullptr;
    }
}

View ViewOf(uint32_t modifiers) {
    if (modifiers & kModShift) return kViewShift;
    if (modifiers & kModCaps) return kViewCaps;
    if (modifiers & kModAltGr) return kViewAltGr;
    return kViewPlain;
}

void DropViews(ModuleState& state) {
    for (HBITMAP& view : state.views) {
        if (view != nullptr) DeleteObject(view);
        view = nullptr;
    }
}

size_t ViewBuildCount() {
    return gCounters.Get().viewsBuilt;
}

void DrawLabel(const ModuleState& state, HDC dc, std::u16string_view text, const RECT& rect, bool pushed,
               bool special) {
    if (text.empty()) return;
    const auto& colors = state.skin.colors;
    const bool spec = special && colors[kColorFontSpec] != kColorNotSet;
    const COLORREF normal = colors[spec ? kColorFontSpec : kColorFont];
    const COLORREF push = colors[spec ? kColorFontSpecPush : kColorFontPush];
    const COLORREF shadow = colors[spec ? kColorFontSpecShadow : kColorFontShadow];
    // Labels are one line; the platform centres vertically only a single line.
    const UINT format = state.skin.labelFormat | DT_NOPREFIX | DT_SINGLELINE;
    const LONG offset = ShadowOffset(state);

    HGDIOBJ oldFont = state.keyFont != nullptr ? SelectObject(dc, state.keyFont) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = GetTextColor(dc);
    if (pushed) {
        DrawTextAt(dc, text, rect, offset, push, format);
    } else {
        if (colors[kColorFontShadow] != kColorNotSet) DrawTextAt(dc, text, rect, offset, shadow, format);
        DrawTextAt(dc, text, rect, 0, normal, format);
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont != nullptr) SelectObject(dc, oldFont);
}

bool BuildView(ModuleState& state, View view) {
    if (view >= kViewCount) return false;
    if (state.views[view] != nullptr) {
        DeleteObject(state.views[view]);
        state.views[view] = nullptr;
    }
    const PlaneSize plane = PlaneOf(state);
    if (plane.width <= 0 || plane.height <= 0) return false;
    const int orientation = state.orientation & 3;

    // Index 0 draws straight into the window picture; the others draw the plane and turn it.
    Canvas window(Width(state.client), Height(state.client));
    if (!window.Ok()) return false;
    std::optional<Canvas> scratch;
    if (orientation != 0) {
        scratch.emplace(plane.width, plane.height);
        if (!scratch->Ok()) return false;
    }
    Canvas& canvas = orientation != 0 ? *scratch : window;

    const RECT whole{0, 0, plane.width, plane.height};
    if (state.skin.normal[kPictureBackground] != nullptr)
        StretchPicture(canvas.Dc(), state.skin.normal[kPictureBackground], whole, false);
    else
        canvas.Fill(GetSysColor(COLOR_BTNFACE));
    DrawKeys(state, canvas.Dc());
    if (orientation != 0) TurnCanvas(orientation, *scratch, window);

    state.views[view] = window.Release();
    ++gCounters.Get().viewsBuilt;
    return true;
}

void DrawKeyboard(ModuleState& state, HDC dc) {
    const View view = ViewOf(state.modifiers);
    HBITMAP picture = state.views[view];
    if (picture != nullptr) {
        const PictureSize size = SizeOf(picture);
        // A client rectangle that changed under the cache (without an orientation change) builds anew.
        if (size.width != Width(state.client) || size.height != Height(state.client)) picture = nullptr;
    }
    if (picture == nullptr) {
        if (!BuildView(state, view)) return;
        picture = state.views[view];
    }
    WindowDc target(state.host, dc);
    if (target.Dc() == nullptr) return;
    SelectedBitmap source(picture);
    if (!source.Ok()) return;
    BitBlt(target.Dc(), state.client.left, state.client.top, Width(state.client), Height(state.client),
           source.Dc(), 0, 0, SRCCOPY);
    // The cached views know the modifiers only: the display key keeps its pushed look while the box is
    // enlarged, whatever repaints the keyboard.
    if (state.displayExpanded) DrawKey(state, kDisplayKeyPos, true);
}

void DrawKey(ModuleState& state, KeyPos pos, bool pushed) {
    const Key* key = state.layout.grid.At(pos);
    if (key == nullptr) return;
    const LONG w = Width(key->rect), h = Height(key->rect);
    if (w <= 0 || h <= 0) return;
    const Skin& skin = state.skin;
    const KeyText text = TextOf(state, pos, *key);
    const size_t style = PictureStyleOf(*key, text);
    const int orientation = state.orientation & 3;

    Canvas canvas(w, h);
    if (!canvas.Ok()) return;
    const RECT box{0, 0, w, h};
    StretchPicture(canvas.Dc(), PictureAt(pushed ? skin.pushed : skin.normal, style), box, false);
    DrawIcon(canvas.Dc(), (pushed ? skin.pushed : skin.normal)[kPictureIconStrip], key->icon, box,
             pushed ? 2 : 0);
    DrawLabel(state, canvas.Dc(), text.text, box, pushed, key->pictureStyle != kStyleCharacter);

    std::optional<Canvas> turned;
    if (orientation != 0) {
        turned.emplace((orientation & 1) ? h : w, (orientation & 1) ? w : h);
        if (!turned->Ok()) return;
        TurnCanvas(orientation, canvas, *turned);
    }
    const Canvas& shown = orientation != 0 ? *turned : canvas;

    WindowDc target(state.host, nullptr);
    if (target.Dc() == nullptr) return;
    const RECT screen = MapPixelRect(orientation, key->rect, state.client.right, state.client.bottom);
    TransparentImage(target.Dc(), screen.left, screen.top, Width(screen), Height(screen), shown.Dc(), 0, 0,
                     shown.Width(), shown.Height(), ScreenMagenta(target.Dc()));
}

}  // namespace lxkfull
