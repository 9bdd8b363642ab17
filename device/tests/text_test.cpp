// UTF-8 to UTF-16 as the device reads host names and files: whatever the bytes, the result is valid UTF-16.
#include <gtest/gtest.h>

#include <string>

#include "kernel/text.h"

namespace lx {
namespace {

// Puts byte strings through FromUtf8 and compares each result with exact UTF-16, then walks its
// units to check that surrogates come in pairs. A malformed sequence counts as one U+FFFD whatever
// its length, so F0 80 80 AF gives a single replacement, and the good text around it stays.
TEST(FromUtf8, EveryMalformedSequenceBecomesOneReplacementAndTheRestIsKept) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"ascii and a two-, three- and four-byte character", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"a\u00E9\u20AC\U0001F600"},
        {"past U+10FFFF", "x\xF5\xAE\xA9\xABy", u"x\uFFFDy"},
        {"the highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"an encoded surrogate", "\xED\xA0\x80z", u"\uFFFDz"},
        {"overlong two bytes", "\xC0\xAF", u"\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", u"\uFFFD"},
        {"a lone continuation byte", "\x80q", u"\uFFFDq"},
        {"cut at the end", "ok\xE2\x82", u"ok\uFFFD"},
    };
    for (const Case& c : cases) {
        std::u16string got = FromUtf8(c.bytes);
        EXPECT_EQ(got, c.expected) << c.what;
        // No unpaired surrogate in any result.
        for (size_t i = 0; i < got.size(); ++i) {
            char16_t u = got[i];
            if (u >= 0xD800 && u <= 0xDBFF) {
                // ASSERT, because the next line reads the unit after this one.
                ASSERT_LT(i + 1, got.size()) << c.what;
                EXPECT_TRUE(got[i + 1] >= 0xDC00 && got[i + 1] <= 0xDFFF) << c.what;
                // Steps over the low half just checked; visited by itself it would fail the else
                // branch.
                ++i;
            } else {
                EXPECT_FALSE(u >= 0xDC00 && u <= 0xDFFF) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace lx
