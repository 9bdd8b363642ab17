// The package's init file read by the applet's own reader: every section the install and the removal ask
// for is found with the fields they take.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "init_file.h"

#ifdef LX_INIT_FILE
namespace {

TEST(PackageInitFile, EverySectionReadsWithItsFields) {
    std::ifstream in(LX_INIT_FILE, std::ios::binary);
    ASSERT_TRUE(in) << LX_INIT_FILE;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string raw = bytes.str();
    const std::u16string text = lxcpl::InitTextOfBytes(raw.data(), raw.size());
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text[0], u'\xFEFF') << "a byte order mark would hide a header at the first character";
    lxcpl::InitFile file(text);
    struct Case {
        const char16_t* section;
        std::vector<std::vector<std::u16string>> lines;
    } cases[] = {
        {u"lcid", {{u"0405"}}},       {u"mui", {{u"0405"}}},
        {u"abook", {{u"420", u"2"}}}, {u"pie", {{u"1250"}}},
        {u"lcid_def", {{u"0409"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section, c.section + std::char_traits<char16_t>::length(c.section)));
        auto section = file.Section(c.section);
        ASSERT_TRUE(section.has_value());
        std::vector<std::vector<std::u16string>> got;
        for (const auto& line : *section) got.push_back(line.fields);
        EXPECT_EQ(got, c.lines);
    }
    EXPECT_EQ(lxcpl::ParseInitHex(file.Section(u"lcid")->at(0).fields.at(0)), 0x0405u);
    // The removal deletes the programs, then the translations the install copied into \Windows.
    auto removal = file.Section(u"delete");
    ASSERT_TRUE(removal.has_value());
    ASSERT_GE(removal->size(), 2u);
    EXPECT_EQ(removal->at(0).fields, std::vector<std::u16string>{u"\\Windows\\lxintl.exe"});
    EXPECT_EQ(removal->at(1).fields, std::vector<std::u16string>{u"\\Windows\\lxloc.dll"});
    for (size_t i = 2; i < removal->size(); ++i) {
        ASSERT_EQ(removal->at(i).fields.size(), 1u);
        const std::u16string& path = removal->at(i).fields[0];
        EXPECT_TRUE(path.starts_with(u"\\Windows\\") && path.ends_with(u".mui")) << i;
    }
}

}  // namespace
#endif
