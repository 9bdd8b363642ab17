// FreeType faces chosen by fontconfig, with the font cache and per-character fallback.
#include "gdi/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "kernel/text.h"

namespace lx::gdi {

namespace {

std::recursive_mutex libraryMutex;  // FT_Library and fontconfig calls, and the face cache (re-entered by GlyphFor)

FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("FreeType did not start");
        FcInit();
        return l;
    }();
    return lib;
}

struct FontKey {
    std::u16string face;
    int emPixels;
    int cellPixels;
    int weight;
    bool italic, underline, strikeOut, mono;
    auto Tie() const { return std::tie(face, emPixels, cellPixels, weight, italic, underline, strikeOut, mono); }
    bool operator<(const FontKey& o) const { return Tie() < o.Tie(); }
};

std::u16string LowerAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

}  // namespace

struct FontFace::Impl {
    struct Fallback {
        std::string file;
        int index = 0;
        FcCharSet* charset = nullptr;  // owned by the font set
        FT_Face face = nullptr;        // opened on first use
        bool embolden = false;
        bool failed = false;
    };
    FcFontSet* set = nullptr;
    std::vector<Fallback> fonts;  // fonts[0] is the matched face
    int emPixels = 0;
    bool mono = false;
    bool wantBold = false;

    ~Impl() {
        for (Fallback& f : fonts)
            if (f.face) FT_Done_Face(f.face);
        if (set) FcFontSetDestroy(set);
    }

    FT_Face Open(Fallback& f) {
        if (f.face || f.failed) return f.face;
        if (FT_New_Face(Library(), f.file.c_str(), f.index, &f.face) != 0) {
            f.face = nullptr;
            f.failed = true;
            return nullptr;
        }
        FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(emPixels));
        return f.face;
    }
};

FontFace::FontFace() : impl_(std::make_unique<Impl>()) {}
FontFace::~FontFace() = default;

std::shared_ptr<FontFace> FontFace::For(const LOGFONTW& log, int dpi) {
    std::lock_guard lock(libraryMutex);
    Library();
    FontKey key;
    size_t n = 0;
    while (n < LF_FACESIZE && log.lfFaceName[n]) ++n;
    key.face = LowerAscii(std::u16string(log.lfFaceName, n));
    int height = log.lfHeight;
    if (height == 0) height = -((8 * dpi + 36) / 72);  // the system font's size
    key.emPixels = height < 0 ? -height : 0;
    key.cellPixels = height > 0 ? height : 0;
    key.weight = log.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<int>(log.lfWeight, 1, 1000);
    key.italic = log.lfItalic != 0;
    key.underline = log.lfUnderline != 0;
    key.strikeOut = log.lfStrikeOut != 0;
    key.mono = log.lfQuality == NONANTIALIASED_QUALITY;

    static std::map<FontKey, std::weak_ptr<FontFace>>* cache = new std::map<FontKey, std::weak_ptr<FontFace>>;
    // Recently used faces stay alive even when no HFONT holds them, so labels drawn one by one stay cheap.
    static std::vector<std::shared_ptr<FontFace>>* recent = new std::vector<std::shared_ptr<FontFace>>;
    auto it = cache->find(key);
    if (it != cache->end())
        if (auto face = it->second.lock()) return face;

    std::shared_ptr<FontFace> font(new FontFace);
    Impl& impl = *font->impl_;
    FcPattern* pattern = FcPatternCreate();
    if (n > 0) {
        std::string family = ToUtf8(std::u16string(log.lfFaceName, n));
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(key.weight));
    FcPatternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, key.emPixels ? key.emPixels : key.cellPixels);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcCharSet* unused = nullptr;
    impl.set = FcFontSort(nullptr, pattern, FcTrue, &unused, &result);
    if (unused) FcCharSetDestroy(unused);
    if (impl.set) {
        for (int i = 0; i < impl.set->nfont; ++i) {
            FcPattern* rendered = FcFontRenderPrepare(nullptr, pattern, impl.set->fonts[i]);
            FcPattern* p = rendered ? rendered : impl.set->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) {
                if (rendered) FcPatternDestroy(rendered);
                continue;
            }
            Impl::Fallback f;
            f.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
            FcPatternGetCharSet(impl.set->fonts[i], FC_CHARSET, 0, &f.charset);
            FcBool embolden = FcFalse;
            if (FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) f.embolden = embolden;
            if (i == 0) {
                FcChar8* name = nullptr;
                if (FcPatternGetString(p, FC_FAMILY, 0, &name) == FcResultMatch)
                    font->family = FromUtf8(reinterpret_cast<const char*>(name));
            }
            impl.fonts.push_back(f);
            if (rendered) FcPatternDestroy(rendered);
        }
    }
    FcPatternDestroy(pattern);
    if (impl.fonts.empty()) throw std::runtime_error("no font");
    impl.mono = key.mono;
    // Size: a negative height is the em, a positive one the whole cell (ascent plus descent).
    impl.emPixels = key.emPixels;
    if (impl.emPixels == 0) {
        impl.emPixels = key.cellPixels;
        FT_Face probe = nullptr;
        if (FT_New_Face(Library(), impl.fonts[0].file.c_str(), impl.fonts[0].index, &probe) == 0) {
            int units = probe->ascender - probe->descender;
            if (units > 0) impl.emPixels = std::max(1, int((int64_t(key.cellPixels) * probe->units_per_EM + units / 2) / units));
            FT_Done_Face(probe);
        }
    }
    impl.emPixels = std::clamp(impl.emPixels, 1, 1024);
    FT_Face face = impl.Open(impl.fonts[0]);
    if (!face) throw std::runtime_error("font file unreadable");
    const FT_Size_Metrics& m = face->size->metrics;
    font->ascent = int((m.ascender + 63) >> 6);
    font->descent = int((-m.descender + 63) >> 6);
    font->height = font->ascent + font->descent;
    font->internalLeading = std::max(0, font->height - impl.emPixels);
    font->externalLeading = std::max(0, int((m.height + 32) >> 6) - font->height);
    font->maxCharWidth = int((m.max_advance + 63) >> 6);
    font->weight = key.weight;
    font->italic = key.italic;
    font->underline = key.underline;
    font->strikeOut = key.strikeOut;
    font->fixedPitch = FT_IS_FIXED_WIDTH(face);
    font->impl_->wantBold = key.weight >= FW_SEMIBOLD;
    (*cache)[key] = font;
    recent->push_back(font);
    if (recent->size() > 32) recent->erase(recent->begin());
    font->aveCharWidth = std::max(1, font->GlyphFor(U'x').advance);
    return font;
}

const Glyph& FontFace::GlyphFor(char32_t c) {
    std::lock_guard lock(mutex_);
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    std::lock_guard libLock(libraryMutex);
    Impl& impl = *impl_;
    FT_Face face = nullptr;
    FT_UInt index = 0;
    bool embolden = false;
    for (size_t i = 0; i < impl.fonts.size(); ++i) {
        Impl::Fallback& f = impl.fonts[i];
        if (i > 0 && f.charset && !FcCharSetHasChar(f.charset, c)) continue;
        FT_Face candidate = impl.Open(f);
        if (!candidate) continue;
        FT_UInt gi = FT_Get_Char_Index(candidate, c);
        if (gi != 0) {
            face = candidate;
            index = gi;
            embolden = f.embolden;
            break;
        }
    }
    if (!face) face = impl.Open(impl.fonts[0]);
    Glyph g;
    FT_Int32 flags = impl.mono ? (FT_LOAD_TARGET_MONO) : (FT_LOAD_TARGET_LIGHT);
    if (face && FT_Load_Glyph(face, index, flags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (embolden) FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, impl.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& b = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(b.width);
            g.height = int(b.rows);
            g.alpha.resize(size_t(g.width) * size_t(g.height));
            for (int y = 0; y < g.height; ++y) {
                const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
                for (int x = 0; x < g.width; ++x)
                    g.alpha[size_t(y) * g.width + x] =
                        b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
            }
        }
        g.advance = int((slot->advance.x + 32) >> 6);
    }
    // Control characters take no room: the platform draws nothing for them in running text.
    if (c < 32) g = Glyph{};
    return glyphs_.emplace(c, std::move(g)).first->second;
}

std::vector<std::u16string> FontFamilies() {
    std::lock_guard lock(libraryMutex);
    Library();
    std::set<std::u16string> names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
                std::u16string n = FromUtf8(reinterpret_cast<const char*>(name));
                if (n.size() < LF_FACESIZE) names.insert(n);
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    return {names.begin(), names.end()};
}

}  // namespace lx::gdi
