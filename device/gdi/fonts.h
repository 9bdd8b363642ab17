// Fonts realised with FreeType, matched by fontconfig with per-character fallback, and cached by face and size.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lx/gdi.h"

namespace lx::gdi {

struct Glyph {
    int left = 0;     // bitmap offset from the pen position
    int top = 0;      // bitmap rows above the baseline
    int width = 0;
    int height = 0;
    int advance = 0;  // whole pixels
    std::vector<uint8_t> alpha;  // width * height coverage values
};

class FontFace {
public:
    // The realised font for a description; equal descriptions share one object.
    static std::shared_ptr<FontFace> For(const LOGFONTW& log, int dpi);
    ~FontFace();

    // The glyph of a code point: from the matched face, else from the first fallback font that has it, else
    // the matched face's missing-glyph box. References stay valid as long as the face.
    const Glyph& GlyphFor(char32_t c);

    int ascent = 0;
    int descent = 0;
    int height = 0;  // ascent + descent
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool fixedPitch = false;
    std::u16string family;  // what fontconfig chose

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    FontFace();
};

// Every font family the device offers, sorted, without repeats.
std::vector<std::u16string> FontFamilies();

// Where the fonts fontconfig matched are kept for later processes: by default the user's cache folder
// (lexora/fontmatch); an empty path keeps nothing. Faces already realised keep their fonts.
void UseFontMatchFile(const std::string& path);

}  // namespace lx::gdi
