// Font matches kept for later processes: a face opened from a kept match draws exactly as one that
// fontconfig matched, fallback characters included, and a kept match is not believed once anything it was
// made from has changed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device_fixture.h"
#include "gdi/fonts.h"

namespace lx::gdi {
namespace {

namespace fs = std::filesystem;

// Sizes and a weight no other test asks for, so that each face here is realised here.
LOGFONTW Tahoma(LONG height, bool underline = false) {
    LOGFONTW log{};
    log.lfHeight = height;
    log.lfWeight = FW_MEDIUM;
    log.lfUnderline = underline;
    std::memcpy(log.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    return log;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FontMatchFileTest : public ::testing::Test {
  protected:
    void SetUp() override { UseFontMatchFile(file_.string()); }
    void TearDown() override { UseFontMatchFile(""); }

    test::TempDir temp_;
    fs::path file_ = temp_.Path() / "fontmatch";
};

TEST_F(FontMatchFileTest, AFaceFromAKeptMatchDrawsAsOneFontconfigMatched) {
    auto matched = FontFace::For(Tahoma(-37), 96);
    ASSERT_TRUE(fs::exists(file_));
    UseFontMatchFile(file_.string());  // as the next process reads it
    // Underlined: another face, from the same match.
    auto kept = FontFace::For(Tahoma(-37, true), 96);
    ASSERT_NE(matched, kept);
    EXPECT_EQ(kept->family, matched->family);
    EXPECT_EQ(kept->ascent, matched->ascent);
    EXPECT_EQ(kept->height, matched->height);
    EXPECT_EQ(kept->aveCharWidth, matched->aveCharWidth);
    EXPECT_EQ(kept->maxCharWidth, matched->maxCharWidth);
    // Latin, Czech, a CJK and an Arabic letter (from fallback fonts where the face lacks them), a control.
    for (char32_t c : {U'A', U'\u017E', U'\u4E2D', U'\u0627', U'\u20AC', U'\n'}) {
        const Glyph& a = matched->GlyphFor(c);
        const Glyph& b = kept->GlyphFor(c);
        EXPECT_EQ(a.advance, b.advance) << unsigned(c);
        EXPECT_EQ(a.width, b.width) << unsigned(c);
        EXPECT_EQ(a.left, b.left) << unsigned(c);
        EXPECT_EQ(a.top, b.top) << unsigned(c);
        EXPECT_EQ(a.alpha, b.alpha) << unsigned(c);
    }
}

TEST_F(FontMatchFileTest, AKeptMatchIsNotBelievedOnceWhatItWasMadeFromChanged) {
    auto matched = FontFace::For(Tahoma(-41), 96);
    std::string text = ReadAll(file_);
    // A match for another size, named so that it shows when it is believed.
    size_t at = text.find("\nM ");
    ASSERT_NE(at, std::string::npos);
    std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    std::string fontFile = line.substr(line.find('\t') + 1);
    fontFile = fontFile.substr(0, fontFile.find('\t'));
    std::ofstream(file_, std::ios::app) << "M tahoma|43|0|500|r\t" << fontFile << "\t0\t0\tKept Family\n";
    UseFontMatchFile(file_.string());
    EXPECT_EQ(FontFace::For(Tahoma(-43), 96)->family, u"Kept Family");

    // One of the configuration files or font folders it depends on is not as it was.
    size_t dep = text.find("\nD ");
    ASSERT_NE(dep, std::string::npos);
    size_t tab = text.find('\t', dep);
    std::string stale = ReadAll(file_);
    stale.replace(tab + 1, text.find('\n', tab) - tab - 1, "1:1:1.000000000:1");
    std::ofstream(file_, std::ios::trunc | std::ios::binary) << stale;
    UseFontMatchFile(file_.string());
    auto fresh = FontFace::For(Tahoma(-43, true), 96);
    EXPECT_EQ(fresh->family, matched->family);
}

}  // namespace
}  // namespace lx::gdi
