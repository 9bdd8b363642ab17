// The built skin packages: each passes skinpack's reader check, and every picture its descriptor names is in
// the package, decodes, and has the size, transparency and contrast the keyboard drawing relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unzip.h>
#include <zlib.h>

#include "skinpack_core.h"
#include "thm.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMagenta = 0xFF00FF;

// Picture sizes in design units at 96 dpi, by descriptor key; the "p" variant has the same size unless
// listed. The full-screen keyboard's come from its key grid and its text area (the enlarged box is 150
// pixels taller at 96 dpi); the input panel's from its 240 x 80 panel.
struct Kind {
    const char* name;
    std::map<std::string, std::pair<int, int>> sizes;
    std::vector<std::pair<int, int>> iconKeys;  // sizes of the keys that show an icon cell
};

const Kind kFull{"full-screen keyboard",
                 {{"background", {320, 240}},
                  {"display", {198, 40}},
                  {"displayp", {198, 190}},
                  {"1", {26, 20}},
                  {"2", {26, 20}},
                  {"3", {26, 35}},
                  {"4", {26, 35}},
                  {"5", {39, 20}},
                  {"6", {78, 20}},
                  {"7", {156, 40}},
                  {"8", {26, 40}},
                  {"more", {10, 40}}},
                 {{26, 20}, {26, 40}, {26, 35}}};
const Kind kPanel{"input panel keyboard",
                  {{"background", {240, 80}},
                   {"display", {240, 16}},
                   {"1", {24, 16}},
                   {"2", {16, 16}},
                   {"3", {16, 16}},
                   {"4", {16, 16}},
                   {"5", {32, 16}},
                   {"6", {32, 16}},
                   {"7", {88, 16}},
                   {"8", {32, 16}},
                   {"more", {8, 16}}},
                  {{16, 16}, {32, 16}}};

const char* const kPictureKeys[] = {"background", "display", "sym", "1", "2", "3",
                                    "4",          "5",       "6",   "7", "8", "more"};

struct Package {
    const char* file;
    const Kind* kind;
    int scale;
};
// Test names and failures show the package by its file name.
void PrintTo(const Package& p, std::ostream* os) {
    *os << p.file;
}

const Package kPackages[] = {
    {"lxfkbdmblack96.lxt", &kFull, 1},  {"lxfkbdmblack192.lxt", &kFull, 2},
    {"lxfkbdmsilver96.lxt", &kFull, 1}, {"lxfkbdmsilver192.lxt", &kFull, 2},
    {"lxfkbdmocean96.lxt", &kFull, 1},  {"lxfkbdmocean192.lxt", &kFull, 2},
    {"lxkbdblack96.lxt", &kPanel, 1},   {"lxkbdblack192.lxt", &kPanel, 2},
    {"lxkbdsilver96.lxt", &kPanel, 1},  {"lxkbdsilver192.lxt", &kPanel, 2},
    {"lxkbdocean96.lxt", &kPanel, 1},   {"lxkbdocean192.lxt", &kPanel, 2},
};
// Each look, by the stem its 96 and 192 packages share.
const char* const kPairs[] = {"lxfkbdmblack", "lxfkbdmsilver", "lxfkbdmocean",
                              "lxkbdblack",   "lxkbdsilver",   "lxkbdocean"};

fs::path PathOf(const Package& p) {
    return fs::path(LX_SKINS_DIR) / p.file;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every entry of a package by its lower-case name.
std::map<std::string, std::string> ReadEntries(const fs::path& package) {
    std::map<std::string, std::string> out;
    unzFile zip = unzOpen64(package.string().c_str());
    if (!zip) return out;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[256] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        std::string data(info.uncompressed_size, '\0');
        const int got = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), unsigned(data.size()));
        unzCloseCurrentFile(zip);
        if (got == int(data.size())) out[Lower(name)] = data;
    }
    unzClose(zip);
    return out;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// Decodes the PNG forms the generator writes (8-bit RGB or palette, not interlaced); nullopt otherwise.
std::optional<Image> DecodePng(const std::string& png) {
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    Image img;
    int type = -1;
    std::string idat, palette;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = Be32(png, at);
        if (at + 12 + len > png.size()) return std::nullopt;
        const std::string tag = png.substr(at + 4, 4), data = png.substr(at + 8, len);
        if (tag == "IHDR") {
            img.width = int(Be32(data, 0));
            img.height = int(Be32(data, 4));
            if (data[8] != 8 || data[12] != 0) return std::nullopt;
            type = data[9];
        } else if (tag == "PLTE") {
            palette = data;
        } else if (tag == "IDAT") {
            idat += data;
        }
        at += 12 + len;
    }
    const int bpp = type == 2 ? 3 : type == 3 ? 1 : 0;
    if (bpp == 0 || img.width <= 0 || img.height <= 0 || img.width > 4096 || img.height > 4096)
        return std::nullopt;
    const size_t stride = size_t(img.width) * bpp;
    std::vector<uint8_t> raw((stride + 1) * img.height);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        rawSize != raw.size())
        return std::nullopt;
    std::vector<uint8_t> prev(stride), line(stride);
    for (int y = 0; y < img.height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= size_t(bpp) ? line[i - bpp] : 0, b = prev[i],
                      c = i >= size_t(bpp) ? prev[i - bpp] : 0;
            int p = 0;
            switch (filter) {
                case 0:
                    p = 0;
                    break;
                case 1:
                    p = a;
                    break;
                case 2:
                    p = b;
                    break;
                case 3:
                    p = (a + b) / 2;
                    break;
                case 4: {
                    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                    p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default:
                    return std::nullopt;
            }
            line[i] = uint8_t(in[i] + p);
        }
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* px = &line[size_t(x) * bpp];
            if (bpp == 1) {
                if (size_t(px[0]) * 3 + 2 >= palette.size()) return std::nullopt;
                px = reinterpret_cast<const uint8_t*>(palette.data()) + size_t(px[0]) * 3;
            }
            img.pixels.push_back(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]);
        }
        prev = line;
    }
    return img;
}

std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The package's descriptor, read by the product's own grammar; (section, key) -> first value.
std::map<std::pair<std::string, std::string>, std::string> ReadDescriptor(const std::string& text) {
    lx::thm::MemoryPieceSource source(text);
    lx::thm::DescriptorTable table;
    std::map<std::pair<std::string, std::string>, std::string> out;
    if (lx::thm::ParseDescriptor(source, table) != lx::thm::kDescriptorOk) return out;
    for (const auto& e : table.entries)
        out.emplace(std::make_pair(Narrow(e.section), Narrow(e.key)), Narrow(e.value));
    return out;
}

// Relative luminance and contrast ratio of two colours.
double Luminance(uint32_t rgb) {
    auto channel = [](uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 255) + 0.7152 * channel(rgb >> 8 & 255) + 0.0722 * channel(rgb & 255);
}
double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One package opened: its entries, descriptor and decoded pictures by descriptor key.
class SkinPackage : public ::testing::TestWithParam<Package> {
  protected:
    void SetUp() override {
        entries_ = ReadEntries(PathOf(GetParam()));
        ASSERT_TRUE(entries_.count("lxtheme.ini")) << GetParam().file;
        ini_ = ReadDescriptor(entries_["lxtheme.ini"]);
    }
    std::optional<std::string> Value(const char* section, const std::string& key) const {
        auto it = ini_.find({section, key});
        if (it == ini_.end()) return std::nullopt;
        return it->second;
    }
    // The decoded picture the descriptor names for key; fails the test when it is not there or broken.
    Image Picture(const std::string& key) {
        const auto file = Value("Standard", key);
        if (!file) {
            ADD_FAILURE() << "no [Standard] " << key;
            return {};
        }
        const auto it = entries_.find(Lower(*file));
        if (it == entries_.end()) {
            ADD_FAILURE() << *file << " is not in " << GetParam().file;
            return {};
        }
        auto img = DecodePng(it->second);
        if (!img) {
            ADD_FAILURE() << *file << " does not decode";
            return {};
        }
        return *img;
    }
    uint32_t Color(const char* key) const {
        const auto v = Value("Standard_Colors", key);
        return v ? uint32_t(std::stoul(*v)) : kMagenta;
    }
    std::map<std::string, std::string> entries_;
    std::map<std::pair<std::string, std::string>, std::string> ini_;
};

TEST_P(SkinPackage, PassesTheReaderCheckWithinItsSizeBudget) {
    const skinpack::CheckResult r = skinpack::Check(PathOf(GetParam()));
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.findings, std::vector<std::string>{});
    EXPECT_EQ(r.extracted.front(), "lxtheme.ini");
    EXPECT_LT(fs::file_size(PathOf(GetParam())), 200u * 1024);
    EXPECT_TRUE(Value("Head", "Name").has_value());
}

TEST_P(SkinPackage, EveryPictureDecodesAtTheSizeItIsDrawnAt) {
    const Package& p = GetParam();
    for (const char* base : kPictureKeys) {
        for (const std::string& key : {std::string(base), std::string(base) + "p"}) {
            // The background has no pushed use.
            if (key == "backgroundp") continue;
            SCOPED_TRACE(key);
            const Image img = Picture(key);
            if (key == "sym" || key == "symp") {
                // Six equal cells, each small enough to sit inside every key that shows one, with room for
                // the pushed cell's 2-pixel shift.
                ASSERT_GT(img.width, 0);
                EXPECT_EQ(img.width % 6, 0);
                for (const auto& [w, h] : p.kind->iconKeys) {
                    EXPECT_LE(img.width / 6 + 2, w * p.scale);
                    EXPECT_LE(img.height + 2, h * p.scale);
                }
                continue;
            }
            auto size = p.kind->sizes.find(key);
            if (size == p.kind->sizes.end()) size = p.kind->sizes.find(base);
            ASSERT_NE(size, p.kind->sizes.end());
            EXPECT_EQ(img.width, size->second.first * p.scale);
            EXPECT_EQ(img.height, size->second.second * p.scale);
        }
    }
}

TEST_P(SkinPackage, KeysAreTransparentAroundTheirBodyAndTheTextAreaIsOpaque) {
    for (const char* base : {"1", "2", "3", "4", "5", "6", "7", "8", "more"}) {
        for (const std::string& key : {std::string(base), std::string(base) + "p"}) {
            SCOPED_TRACE(key);
            const Image img = Picture(key);
            ASSERT_GT(img.width, 0);
            for (auto [x, y] :
                 {std::pair{0, 0}, {img.width - 1, 0}, {0, img.height - 1}, {img.width - 1, img.height - 1}})
                EXPECT_EQ(img.At(x, y), kMagenta) << x << "," << y;
            EXPECT_NE(img.At(img.width / 2, img.height / 2), kMagenta);
        }
    }
    // The background and the text area are stretched without transparency: magenta would show as magenta.
    for (const char* key : {"background", "display", "displayp"}) {
        const Image img = Picture(key);
        EXPECT_EQ(std::count(img.pixels.begin(), img.pixels.end(), kMagenta), 0) << key;
    }
    for (const char* key : {"sym", "symp"}) {
        const Image img = Picture(key);
        ASSERT_GT(img.width, 0);
        const int cell = img.width / 6;
        for (int c = 0; c < 6; ++c) {
            int ink = 0;
            for (int y = 0; y < img.height; ++y)
                for (int x = c * cell; x < (c + 1) * cell; ++x) ink += img.At(x, y) != kMagenta;
            EXPECT_GT(ink, cell * img.height / 10) << key << " cell " << c + 1;
            EXPECT_EQ(img.At(c * cell, 0), kMagenta) << key << " cell " << c + 1;
        }
    }
}

TEST_P(SkinPackage, LabelsStandOutOnTheKeysTheyAreDrawnOn) {
    struct Case {
        const char* color;
        const char* picture;
    };
    // Character keys use font and font_push; every other key uses the font_spec set; a toggled key (Shift,
    // Caps, AltGr: style 5) is drawn on its pushed picture in the pushed colour.
    for (const Case& c : {Case{"font", "3"}, Case{"font_push", "3p"}, Case{"font", "4"},
                          Case{"font_spec", "1"}, Case{"font_spec_push", "1p"}, Case{"font_spec_push", "5p"},
                          Case{"font_spec", "6"}, Case{"font_spec_push", "6p"}}) {
        const uint32_t color = Color(c.color);
        ASSERT_NE(color, kMagenta) << c.color;
        const Image img = Picture(c.picture);
        ASSERT_GT(img.width, 0);
        EXPECT_GE(Contrast(color, img.At(img.width / 2, img.height / 2)), 3.0)
            << c.color << " on " << c.picture;
    }
    // The edit box draws its text in black on the display picture.
    for (const char* key : {"display", "displayp"}) {
        const Image img = Picture(key);
        ASSERT_GT(img.width, 0);
        EXPECT_GE(Contrast(0, img.At(img.width / 2, img.height / 2)), 7.0) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, SkinPackage, ::testing::ValuesIn(kPackages),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

// The 192 variant is the 96 one at twice the size, under the same name, so that the lists of both modes
// offer the same skin.
TEST(SkinPairs, HighResolutionVariantDoublesEveryPicture) {
    for (const char* stem : kPairs) {
        SCOPED_TRACE(stem);
        auto low = ReadEntries(fs::path(LX_SKINS_DIR) / (std::string(stem) + "96.lxt"));
        auto high = ReadEntries(fs::path(LX_SKINS_DIR) / (std::string(stem) + "192.lxt"));
        ASSERT_FALSE(low.empty());
        std::set<std::string> lowNames, highNames;
        for (const auto& [name, data] : low) lowNames.insert(name);
        for (const auto& [name, data] : high) highNames.insert(name);
        EXPECT_EQ(lowNames, highNames);
        for (const auto& [name, data] : low) {
            if (name == "lxtheme.ini" || !high.count(name)) continue;
            const auto a = DecodePng(data), b = DecodePng(high[name]);
            ASSERT_TRUE(a && b) << name;
            EXPECT_EQ(b->width, 2 * a->width) << name;
            EXPECT_EQ(b->height, 2 * a->height) << name;
        }
        const std::pair<std::string, std::string> name{"Head", "Name"};
        EXPECT_EQ(ReadDescriptor(low["lxtheme.ini"])[name], ReadDescriptor(high["lxtheme.ini"])[name]);
    }
}

// The skin list shows each package by its Name, so two looks of one keyboard must not share one, and the
// looks must differ in what a person sees: the character key and its label colour.
TEST(SkinPairs, FullScreenLooksHaveTheirOwnNameAndColours) {
    std::map<std::string, std::string> nameOf;
    std::set<std::pair<std::string, std::string>> looks;
    for (const Package& p : kPackages) {
        if (p.kind != &kFull || p.scale != 1) continue;
        SCOPED_TRACE(p.file);
        auto entries = ReadEntries(PathOf(p));
        auto ini = ReadDescriptor(entries["lxtheme.ini"]);
        const std::string name = ini[{"Head", "Name"}];
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(nameOf.emplace(Lower(name), p.file).second) << name << " is also " << nameOf[Lower(name)];
        const auto key = DecodePng(entries[Lower(ini[{"Standard", "3"}])]);
        ASSERT_TRUE(key.has_value());
        const uint32_t body = key->At(key->width / 2, key->height / 2);
        EXPECT_TRUE(looks.emplace(std::to_string(body), ini[{"Standard_Colors", "font"}]).second);
    }
    EXPECT_EQ(nameOf.size(), 3u);
}

}  // namespace
