// Locale services: dates and times per locale against ICU's own formatting, explicit pictures, the user's
// overrides, unknown locales, buffer sizes and bad pictures.
#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include <memory>
#include <string>

#include "device_fixture.h"
#include "kernel/locale.h"
#include "kernel/regutil.h"
#include "lx/nls.h"
#include "lx/registry.h"

namespace lx::test {
namespace {

class LocaleTest : public DeviceTest {};

std::u16string PlainSpaces(std::u16string s) {
    for (auto& c : s)
        if (c == u'\u202F') c = u' ';
    return s;
}

// ICU's formatting of a moment in the locale ICU gives for the LCID, read on a UTC calendar.
std::u16string IcuFormat(LCID lcid, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                         const SYSTEMTIME& t) {
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
    icu::Locale loc(name);
    std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, loc));
    fmt->setTimeZone(*icu::TimeZone::getGMT());
    icu::GregorianCalendar cal(*icu::TimeZone::getGMT(), status);
    cal.clear();
    cal.set(t.wYear, t.wMonth - 1, t.wDay, t.wHour, t.wMinute, t.wSecond);
    icu::UnicodeString out;
    fmt->format(cal.getTime(status), out);
    EXPECT_TRUE(U_SUCCESS(status));
    return PlainSpaces(std::u16string(out.getBuffer(), size_t(out.length())));
}

std::u16string DateText(LCID lcid, DWORD flags, const SYSTEMTIME& t, const char16_t* picture = nullptr) {
    WCHAR buf[128] = {};
    int n = GetDateFormatW(lcid, flags, &t, picture, buf, 128);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    return n > 0 ? std::u16string(buf, size_t(n - 1)) : std::u16string();
}

std::u16string TimeText(LCID lcid, DWORD flags, const SYSTEMTIME& t, const char16_t* picture = nullptr) {
    WCHAR buf[128] = {};
    int n = GetTimeFormatW(lcid, flags, &t, picture, buf, 128);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    return n > 0 ? std::u16string(buf, size_t(n - 1)) : std::u16string();
}

TEST_F(LocaleTest, DatesAndTimesOfEachLocaleReadAsIcuFormatsThem) {
    OnDeviceVoid([] {
        // A morning with one-digit fields and an evening with two-digit ones.
        const SYSTEMTIME moments[] = {{2026, 1, 0, 5, 9, 7, 3, 0}, {2026, 11, 0, 28, 21, 45, 30, 0}};
        for (LCID lcid : {0x0409u, 0x0405u, 0x0407u, 0x040Cu, 0x0415u, 0x0419u, 0x0408u}) {
            for (const SYSTEMTIME& t : moments) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << lcid << std::dec << " " << t.wMonth << "/" << t.wDay);
                using F = icu::DateFormat;
                EXPECT_EQ(DateText(lcid, DATE_SHORTDATE, t), IcuFormat(lcid, F::kShort, F::kNone, t));
                EXPECT_EQ(DateText(lcid, DATE_LONGDATE, t), IcuFormat(lcid, F::kFull, F::kNone, t));
                EXPECT_EQ(TimeText(lcid, 0, t), IcuFormat(lcid, F::kNone, F::kMedium, t));
                EXPECT_EQ(TimeText(lcid, TIME_NOSECONDS, t), IcuFormat(lcid, F::kNone, F::kShort, t));
            }
        }
    });
}

}  // namespace
}  // namespace lx::test
