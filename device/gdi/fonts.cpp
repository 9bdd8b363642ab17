// FreeType faces chosen by fontconfig, with the font cache and per-character fallback.
#include "gdi/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "kernel/text.h"

namespace lx::gdi {

namespace {

// Turns a LOGFONTW into a FreeType face and serves its glyphs as coverage bitmaps. FontFace::For
// builds a FontKey and returns a live face from its cache when it can; otherwise it asks
// MatchCache for a font file remembered from an earlier process, and runs a fontconfig sort only
// when there is none. GlyphFor walks the matched face and then the fallbacks, renders on a miss
// and keeps the result in the face. For, UseFontMatchFile and FontFamilies hold this mutex
// throughout, while GlyphFor takes it after the face's own mutex and only when the glyph is not
// stored yet.
std::recursive_mutex libraryMutex;  // FT_Library and fontconfig calls, and the face cache (re-entered by GlyphFor)

// The library is created on the first call and shared from then on. If FT_Init_FreeType fails, the
// exception leaves the static uninitialised, so the next call tries again.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("FreeType did not start");
        return l;
    }();
    return lib;
}

// Starting fontconfig reads and parses every one of the host's configuration files, which costs more than
// the rest of a short command; it starts when a match is not known from earlier processes.
void Fontconfig() {
    static bool started = [] { return FcInit() == FcTrue; }();
    (void)started;
}

// Everything that makes two realised fonts differ. Underline and strikeout change no glyph, but
// For copies them into the FontFace, so faces that differ only there cannot be shared. For fills
// one of emPixels and cellPixels and leaves the other 0, which keeps an em height of 12 apart from
// a cell height of 12.
struct FontKey {
    std::u16string face;
    int emPixels;
    int cellPixels;
    int weight;
    bool italic, underline, strikeOut, mono;
    auto Tie() const { return std::tie(face, emPixels, cellPixels, weight, italic, underline, strikeOut, mono); }
    bool operator<(const FontKey& o) const { return Tie() < o.Tie(); }
};

// Only A to Z are folded, so "Tahoma" and "TAHOMA" give one key while letters outside ASCII must
// match exactly.
std::u16string LowerAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// What fontconfig matched first for each font description in earlier processes, with what the match
// depends on: the locale and fontconfig's variables, and the write time of each configuration file and
// font folder it read. While all of those are as they were, a face opens straight from the file it
// matched, and fontconfig starts only when a character needs a fallback font.
class MatchCache {
  public:
    struct Match {
        std::string file;
        int index = 0;
        bool embolden = false;
        std::string family;
    };

    // Allocated once and not deleted, so it stays usable while other statics are being destroyed
    // at exit.
    static MatchCache& Get() {
        static auto* cache = new MatchCache;
        return *cache;
    }

    // Forgets all that was loaded and starts again from the given path. LoadFrom sets loaded_, so
    // Load does not return to the default path afterwards, even when the path is empty; in that
    // case Find finds nothing and Add returns without keeping anything.
    void UseFile(const std::string& path) {
        *this = MatchCache();
        LoadFrom(path);
    }

    std::optional<Match> Find(const std::string& key) {
        Load();
        if (!valid_) return std::nullopt;
        auto it = matches_.find(key);
        if (it == matches_.end()) return std::nullopt;
        return it->second;
    }

    // After fontconfig matched a description in this process: kept for the next ones.
    void Add(const std::string& key, Match match) {
        Load();
        if (path_.empty()) return;
        // Nothing usable was loaded, so the entries belong to another environment or font set, or
        // were read only in part. They are dropped and the dependencies are collected afresh;
        // later calls in this process then just add to the map.
        if (!valid_) {
            matches_.clear();
            depends_ = Dependencies();
            valid_ = true;
        }
        matches_[key] = std::move(match);
        Save();
    }

  private:
    static std::string Env(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }

    // A fingerprint of device, inode, modification time to the nanosecond, and size. A path that
    // cannot be read by stat gives "-", so a folder that was absent at saving time still matches
    // while it is absent, and its appearance makes the stored matches invalid.
    static std::string StatOf(const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return "-";
        char text[96];
        snprintf(text, sizeof text, "%llu:%llu:%lld.%09ld:%lld", (unsigned long long)st.st_dev,
                 (unsigned long long)st.st_ino, (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                 (long long)st.st_size);
        return text;
    }

    // The variables are joined into one string that is compared as a whole. An unset variable and
    // an empty one look the same here, since Env returns an empty string for both.
    static std::string Environment() {
        std::string out;
        for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL",
                                 "LC_CTYPE", "LANG", "LANGUAGE", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME"}) {
            out += name;
            out += '=';
            out += Env(name);
            out += '\x1f';
        }
        return out;
    }

    // The files and folders fontconfig read, from its running configuration.
    static std::vector<std::string> Dependencies() {
        Fontconfig();
        std::vector<std::string> paths;
        // A null configuration means fontconfig's current one, which is why Fontconfig() has to
        // run first. The strings are copied because the lists that hold them are freed below.
        for (FcStrList* list : {FcConfigGetConfigFiles(nullptr), FcConfigGetConfigDirs(nullptr),
                                FcConfigGetFontDirs(nullptr), FcConfigGetCacheDirs(nullptr)}) {
            if (!list) continue;
            while (FcChar8* p = FcStrListNext(list)) paths.emplace_back(reinterpret_cast<const char*>(p));
            FcStrListDone(list);
        }
        return paths;
    }

    // Runs its body once. The base folder is XDG_CACHE_HOME, else .cache under HOME; with neither
    // set path_ stays empty and matches are not kept between processes.
    void Load() {
        if (loaded_) return;
        std::string base = Env("XDG_CACHE_HOME");
        if (base.empty() && !Env("HOME").empty()) base = Env("HOME") + "/.cache";
        loaded_ = true;
        if (!base.empty()) LoadFrom(base + "/lexora/fontmatch");
    }

    // Reads the file and checks it line by line. Each early return leaves valid_ false, so entries
    // already put in matches_ stay out of Find's reach and are cleared by the next Add.
    void LoadFrom(const std::string& path) {
        loaded_ = true;
        path_ = path;
        if (path_.empty()) return;
        FILE* f = fopen(path_.c_str(), "rb");
        if (!f) return;
        std::string content;
        char buffer[8192];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && content.size() < (4u << 20)) content.append(buffer, n);
        fclose(f);
        // Lines: "E <environment>", "D <path>\t<stat>" for each dependency, "M <key>\t<file>\t<index>\t<embolden>\t<family>".
        bool environment = false;
        size_t pos = 0;
        while (pos < content.size()) {
            size_t end = content.find('\n', pos);
            if (end == std::string::npos) return;  // cut short: not believed
            std::string_view line(content.data() + pos, end - pos);
            pos = end + 1;
            if (line.size() < 2 || line[1] != ' ') return;
            std::string_view rest = line.substr(2);
            std::vector<std::string_view> fields;
            // Splits at every tab and keeps empty fields, so "a\t\tb" gives three fields. The
            // field counts tested below therefore reject a line with a tab too many or too few.
            for (size_t at = 0;;) {
                size_t tab = rest.find('\t', at);
                fields.push_back(rest.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
                if (tab == std::string_view::npos) break;
                at = tab + 1;
            }
            if (line[0] == 'E') {
                if (rest != Environment()) return;
                environment = true;
            } else if (line[0] == 'D' && fields.size() == 2) {
                std::string dep(fields[0]);
                // One changed, removed or newly created dependency discards the whole file,
                // because any of them can alter what fontconfig would choose for any description.
                if (StatOf(dep) != fields[1]) return;
                depends_.push_back(std::move(dep));
            } else if (line[0] == 'M' && fields.size() == 5) {
                Match m{std::string(fields[1]), atoi(std::string(fields[2]).c_str()), fields[3] == "1",
                        std::string(fields[4])};
                matches_[std::string(fields[0])] = std::move(m);
            } else {
                return;
            }
        }
        // An environment line and at least one dependency are both required, since without them
        // nothing would show that the matches are still current.
        valid_ = environment && !depends_.empty();
        if (!valid_) matches_.clear();
    }

    // Writes the complete file each time, taking the fingerprint of every dependency anew.
    // Failures are silent: the matches still serve this process, and the next one asks fontconfig
    // again.
    void Save() {
        std::string out = "E " + Environment() + "\n";
        for (const std::string& dep : depends_) out += "D " + dep + "\t" + StatOf(dep) + "\n";
        for (const auto& [key, m] : matches_)
            out += "M " + key + "\t" + m.file + "\t" + std::to_string(m.index) + "\t" + (m.embolden ? "1" : "0") +
                   "\t" + m.family + "\n";
        std::string dir = path_.substr(0, path_.rfind('/'));
        // Creates the last two folders of the path, outer one first. The results are ignored, as
        // an existing folder is the usual case and a real failure shows up when fopen fails.
        mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
        mkdir(dir.c_str(), 0755);
        // Written beside and renamed into place, so that another process reads the old file or the new one.
        std::string temp = path_ + "." + std::to_string(getpid()) + ".tmp";
        FILE* f = fopen(temp.c_str(), "wb");
        if (!f) return;
        bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
        // fclose comes first in the expression so that it runs even after a short write. Its
        // result matters too, because buffered data may reach the disk only then.
        ok = fclose(f) == 0 && ok;
        if (!ok || rename(temp.c_str(), path_.c_str()) != 0) unlink(temp.c_str());
    }

    bool loaded_ = false;
    bool valid_ = false;
    std::string path_;
    std::vector<std::string> depends_;
    std::map<std::string, Match> matches_;
};

// The fonts fontconfig offers for a description, best first; the pattern is the caller's to destroy.
FcFontSet* SortedFonts(const std::string& family, const FontKey& key, FcPattern*& pattern) {
    Fontconfig();
    pattern = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(key.weight));
    FcPatternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The size asked for is the em height, or the cell height when only that is known. The exact
    // em is worked out in For once a file is chosen.
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, key.emPixels ? key.emPixels : key.cellPixels);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcCharSet* unused = nullptr;
    // The FcTrue asks for a trimmed list, which leaves out fonts that add no characters to those
    // before them. The combined character set is not needed and is released at once.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, &unused, &result);
    if (unused) FcCharSetDestroy(unused);
    return set;
}

// Holds just the fields that SortedFonts puts in its pattern, so an underlined and a plain font
// share one stored match. "Tahoma" with an em of 11 pixels and weight 400, upright, gives
// "tahoma|11|0|400|r".
std::string MatchKey(const std::string& family, const FontKey& key) {
    return ToUtf8(LowerAscii(FromUtf8(family))) + "|" + std::to_string(key.emPixels) + "|" +
           std::to_string(key.cellPixels) + "|" + std::to_string(key.weight) + "|" + (key.italic ? "i" : "r");
}

}  // namespace

struct FontFace::Impl {
    // One candidate font. A face taken from MatchCache has no charset until the end, which
    // GlyphFor reads as "open it and look".
    struct Fallback {
        std::string file;
        int index = 0;
        FcCharSet* charset = nullptr;  // owned by the font set
        FT_Face face = nullptr;        // opened on first use
        bool embolden = false;
        bool failed = false;
    };
    // Must live as long as fonts does, since the charset pointers in there point into it.
    FcFontSet* set = nullptr;
    std::vector<Fallback> fonts;  // fonts[0] is the matched face
    int emPixels = 0;
    bool mono = false;
    bool wantBold = false;
    // A face opened from a known match has its fallbacks found when a character first needs one.
    bool fallbacksPending = false;
    std::string requestedFamily;
    FontKey key;

    ~Impl() {
        for (Fallback& f : fonts)
            if (f.face) FT_Done_Face(f.face);
        if (set) FcFontSetDestroy(set);
    }

    // Appends what fontconfig offers for the description, but the face already first.
    void AddFallbacks(FontFace* font) {
        fallbacksPending = false;
        FcPattern* pattern = nullptr;
        set = SortedFonts(requestedFamily, key, pattern);
        if (set) {
            // The set is ordered best first, and that order is kept in fonts, so GlyphFor asks the
            // better match first.
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* rendered = FcFontRenderPrepare(nullptr, pattern, set->fonts[i]);
                FcPattern* p = rendered ? rendered : set->fonts[i];
                FcChar8* file = nullptr;
                if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) {
                    if (rendered) FcPatternDestroy(rendered);
                    continue;
                }
                Fallback f;
                f.file = reinterpret_cast<const char*>(file);
                FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
                // Read from the set's own font and not from the rendered pattern, because that
                // pattern is destroyed at the end of this pass and the pointer has to outlast it.
                FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &f.charset);
                FcBool embolden = FcFalse;
                if (FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) f.embolden = embolden;
                // The family reported to callers is that of the first usable font. When a face
                // came from MatchCache fonts is not empty here, so the family stored with it
                // stays.
                if (fonts.empty()) {
                    FcChar8* name = nullptr;
                    if (FcPatternGetString(p, FC_FAMILY, 0, &name) == FcResultMatch)
                        font->family = FromUtf8(reinterpret_cast<const char*>(name));
                }
                // The sort usually names the font that was opened from MatchCache again. File and
                // index are compared together, as one collection file can hold several faces.
                bool already = std::any_of(fonts.begin(), fonts.end(), [&](const Fallback& have) {
                    return have.file == f.file && have.index == f.index;
                });
                if (!already) fonts.push_back(std::move(f));
                if (rendered) FcPatternDestroy(rendered);
            }
        }
        FcPatternDestroy(pattern);
    }

    // Opens the file on first use and remembers a failure, so that a bad file is not tried again
    // for every character. emPixels must be final before the first call, since the size is set
    // here once.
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

// The constructor and destructor are defined here because unique_ptr needs the complete Impl type
// to destroy it.
FontFace::FontFace() : impl_(std::make_unique<Impl>()) {}
FontFace::~FontFace() = default;

std::shared_ptr<FontFace> FontFace::For(const LOGFONTW& log, int dpi) {
    std::lock_guard lock(libraryMutex);
    Library();
    FontKey key;
    // The name may fill the array without a terminating zero, so the count also stops at
    // LF_FACESIZE.
    size_t n = 0;
    while (n < LF_FACESIZE && log.lfFaceName[n]) ++n;
    key.face = LowerAscii(std::u16string(log.lfFaceName, n));
    int height = log.lfHeight;
    // Eight points in pixels, rounded, and negative so that it counts as an em height: at 96 dpi
    // (768 + 36) / 72 gives 11, so the height becomes -11.
    if (height == 0) height = -((8 * dpi + 36) / 72);  // the system font's size
    key.emPixels = height < 0 ? -height : 0;
    key.cellPixels = height > 0 ? height : 0;
    key.weight = log.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<int>(log.lfWeight, 1, 1000);
    // Any non-zero value becomes true, so descriptions that differ only in the byte used for "on"
    // share a key.
    key.italic = log.lfItalic != 0;
    key.underline = log.lfUnderline != 0;
    key.strikeOut = log.lfStrikeOut != 0;
    key.mono = log.lfQuality == NONANTIALIASED_QUALITY;

    // Weak pointers let a face go when its last holder does. The expired entry stays in the map
    // until the same key is asked for and is overwritten below.
    static std::map<FontKey, std::weak_ptr<FontFace>>* cache = new std::map<FontKey, std::weak_ptr<FontFace>>;
    // Recently used faces stay alive even when no HFONT holds them, so labels drawn one by one stay cheap.
    static std::vector<std::shared_ptr<FontFace>>* recent = new std::vector<std::shared_ptr<FontFace>>;
    auto it = cache->find(key);
    if (it != cache->end())
        if (auto face = it->second.lock()) return face;

    std::shared_ptr<FontFace> font(new FontFace);
    Impl& impl = *font->impl_;
    impl.requestedFamily = n > 0 ? ToUtf8(std::u16string(log.lfFaceName, n)) : std::string();
    impl.key = key;
    const std::string matchKey = MatchKey(impl.requestedFamily, key);
    auto known = MatchCache::Get().Find(matchKey);
    // The stored match is used only if the file can still be read; otherwise the full sort runs
    // and its result replaces the entry.
    if (known && access(known->file.c_str(), R_OK) == 0) {
        Impl::Fallback f;
        f.file = known->file;
        f.index = known->index;
        f.embolden = known->embolden;
        font->family = FromUtf8(known->family);
        impl.fonts.push_back(std::move(f));
        impl.fallbacksPending = true;
    } else {
        impl.AddFallbacks(font.get());
        if (!impl.fonts.empty())
            MatchCache::Get().Add(matchKey, MatchCache::Match{impl.fonts[0].file, impl.fonts[0].index,
                                                              impl.fonts[0].embolden, ToUtf8(font->family)});
    }
    if (impl.fonts.empty()) throw std::runtime_error("no font");
    impl.mono = key.mono;
    // Size: a negative height is the em, a positive one the whole cell (ascent plus descent).
    impl.emPixels = key.emPixels;
    // Only a cell height was given, so the em has to be derived from the face's own proportions.
    // The probe is a separate face because Open fixes the size from emPixels, which is not known
    // yet.
    if (impl.emPixels == 0) {
        impl.emPixels = key.cellPixels;
        FT_Face probe = nullptr;
        if (FT_New_Face(Library(), impl.fonts[0].file.c_str(), impl.fonts[0].index, &probe) == 0) {
            int units = probe->ascender - probe->descender;
            // Scales the cell by em units over ascent plus descent, rounded. A cell of 20 pixels
            // with 2048 units per em, ascender 1900 and descender -500 gives (40960 + 1200) / 2400
            // = 17. When the two add up to nothing, the cell height itself serves as the em.
            if (units > 0) impl.emPixels = std::max(1, int((int64_t(key.cellPixels) * probe->units_per_EM + units / 2) / units));
            FT_Done_Face(probe);
        }
    }
    impl.emPixels = std::clamp(impl.emPixels, 1, 1024);
    FT_Face face = impl.Open(impl.fonts[0]);
    if (!face) throw std::runtime_error("font file unreadable");
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType's metrics are in 64ths of a pixel. Ascent and descent round up so that no part of a
    // row is lost: 650 gives (650 + 63) >> 6 = 11. The descender is negative in FreeType and is
    // turned positive here.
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
    // When a 33rd face is added the oldest entry goes, and that face then lives only while
    // something else holds it.
    if (recent->size() > 32) recent->erase(recent->begin());
    // The advance of "x" stands for the average width, with at least 1 pixel. This must come after
    // the size and mono settings, because GlyphFor renders with them and stores the glyph for
    // later.
    font->aveCharWidth = std::max(1, font->GlyphFor(U'x').advance);
    return font;
}

// A stored glyph is returned under the face's own mutex alone. The references stay good because
// unordered_map does not move its elements when it grows.
const Glyph& FontFace::GlyphFor(char32_t c) {
    std::lock_guard lock(mutex_);
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    std::lock_guard libLock(libraryMutex);
    Impl& impl = *impl_;
    FT_Face face = nullptr;
    FT_UInt index = 0;
    bool embolden = false;
    // The loop has no bound in its header because fonts can grow on the second pass, when the
    // pending fallbacks are added.
    for (size_t i = 0;; ++i) {
        // Control characters draw as nothing whatever the fonts hold: no fallback is looked for.
        if (i == 1 && c < 32) break;
        if (i == 1 && impl.fallbacksPending) impl.AddFallbacks(this);
        if (i >= impl.fonts.size()) break;
        Impl::Fallback& f = impl.fonts[i];
        // The character set from fontconfig rules a fallback out without opening its file. The
        // first font is always tried directly.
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
    // No font has the character, so index 0 of the matched face, its missing-glyph shape, is
    // drawn.
    if (!face) face = impl.Open(impl.fonts[0]);
    Glyph g;
    FT_Int32 flags = impl.mono ? (FT_LOAD_TARGET_MONO) : (FT_LOAD_TARGET_LIGHT);
    if (face && FT_Load_Glyph(face, index, flags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        // Has to happen between loading and rendering, since it changes the outline. The advance
        // is read from the slot afterwards and so includes any widening.
        if (embolden) FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, impl.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& b = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(b.width);
            g.height = int(b.rows);
            g.alpha.resize(size_t(g.width) * size_t(g.height));
            for (int y = 0; y < g.height; ++y) {
                // The pitch is the signed distance between rows and may exceed the width, so rows
                // are found by it and copied out tightly packed. In mono bitmaps the leftmost
                // pixel is the highest bit: pixel 10 is bit 5 of byte 1.
                const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
                for (int x = 0; x < g.width; ++x)
                    g.alpha[size_t(y) * g.width + x] =
                        b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
            }
        }
        // Rounds 64ths to the nearest pixel, so 360 becomes 6. It is set even if rendering failed,
        // which keeps the spacing of the text.
        g.advance = int((slot->advance.x + 32) >> 6);
    }
    // Control characters take no room: the platform draws nothing for them in running text.
    if (c < 32) g = Glyph{};
    return glyphs_.emplace(c, std::move(g)).first->second;
}

// Takes the library mutex because For uses the same MatchCache while holding it.
void UseFontMatchFile(const std::string& path) {
    std::lock_guard lock(libraryMutex);
    MatchCache::Get().UseFile(path);
}

std::vector<std::u16string> FontFamilies() {
    std::lock_guard lock(libraryMutex);
    Fontconfig();
    std::set<std::u16string> names;
    FcPattern* pattern = FcPatternCreate();
    // Only the family property is requested, and the empty pattern matches every font fontconfig
    // knows.
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
                std::u16string n = FromUtf8(reinterpret_cast<const char*>(name));
                // A name must leave room for the terminating zero in lfFaceName, so longer ones
                // are left out. The set sorts the names and drops repeats.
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
