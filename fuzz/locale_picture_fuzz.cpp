// libFuzzer target over the date and time picture formatter and the reading of ICU patterns into pictures:
// the picture, the moment, the locale and the flags come from the input. Every result must stay within a
// bound per picture character, whatever the picture (runs of letters, open quotes, thousands of units).
//
// Input: byte 0 picks the locale and the picture kind, byte 1 the TIME_* flags, bytes 2-9 the moment; the
// rest is the picture in UTF-16LE, at most 4 000 units.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/locale.h"

namespace {

const LCID kLocales[] = {0x409, 0x405, 0x407, 0x40C, 0x415, 0x419, 0x408, 0x411};

// The longest text one field can give: a name of the locale, or five digits of a year.
size_t LongestField(const lx::LocaleData& d) {
    size_t n = 5 + d.era.size();
    for (const auto* set : {d.dayName, d.abbrevDayName}) {
        for (int i = 0; i < 7; ++i) n = std::max(n, set[i].size());
    }
    for (const auto* set : {d.monthName, d.abbrevMonthName, d.monthGenitive, d.abbrevMonthGenitive}) {
        for (int i = 0; i < 12; ++i) n = std::max(n, set[i].size());
    }
    return std::max({n, d.am.size(), d.pm.size()});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    const uint8_t pick = data[0];
    const DWORD flags = data[1] & 0x0F;
    SYSTEMTIME t{};
    t.wYear = WORD(1601 + (data[2] | data[3] << 8) % 29000);
    t.wMonth = WORD(1 + data[4] % 12);
    t.wDay = WORD(1 + data[5] % 28);
    t.wHour = WORD(data[6] % 24);
    t.wMinute = WORD(data[7] % 60);
    t.wSecond = WORD(data[8] % 60);
    t.wDayOfWeek = data[9];  // nonsense on purpose: the formatter works the weekday out itself
    data += 10;
    size -= 10;
    std::u16string picture(std::min<size_t>(size / 2, 4000), u'\0');
    std::memcpy(picture.data(), data, picture.size() * 2);

    auto locale = lx::LocaleDataFor(kLocales[pick % std::size(kLocales)]);
    if (!locale) std::abort();  // every locale above is one ICU knows
    const auto kind = (pick & 0x80) ? lx::PictureKind::Time : lx::PictureKind::Date;
    const size_t bound = LongestField(*locale);

    std::u16string out = lx::FormatPicture(*locale, picture, t, kind, flags);
    if (out.size() > picture.size() * bound) std::abort();

    // The same units read as an ICU pattern: each gives at most a four-letter field or a quoted, doubled
    // character, and the picture made formats within its own bound.
    std::u16string converted = lx::PictureFromIcuPattern(picture);
    if (converted.size() > picture.size() * 4 + 2) std::abort();
    out = lx::FormatPicture(*locale, converted, t, kind, flags);
    if (out.size() > converted.size() * bound) std::abort();
    return 0;
}
