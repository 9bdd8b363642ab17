// Locale data from ICU in the platform's terms, the user's overrides over it, and the picture formatter.
#include "kernel/locale.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "kernel/device.h"
#include "kernel/registry.h"
#include "kernel/regutil.h"
#include "kernel/system.h"

namespace lx {

// Turns ICU's data for a locale into a LocaleData record in the platform's terms, then formats
// dates and times and answers field queries from it. A caller's LCID is first resolved to one ICU
// knows; the record for it is built once, shared, and overlaid with the user's registry values on
// a private copy. LocaleSettings joins these steps and keeps recent results per thread, keyed by
// the registry's generation. SetUserOverride writes the registry values that the overlay reads
// back later, and both go through the same two tables, so a field's registry name and limit stand
// in one place.
uint32_t AnsiCodePageFor(LCID lcid);

namespace {

// The length is passed because ICU's buffer need not end in a null.
std::u16string U16(const icu::UnicodeString& s) {
    return std::u16string(s.getBuffer(), size_t(s.length()));
}

// The device's fonts and the platform's own pictures know only the ordinary space.
std::u16string PlainSpaces(std::u16string s) {
    // ICU's locale data uses U+202F, the narrow no-break space, for instance before AM/PM markers
    // and between digit groups. Other characters pass through unchanged.
    for (auto& c : s)
        if (c == u'\u202F') c = u' ';
    return s;
}

// The date and time letters together, so that FirstSeparator can use one test for both kinds of
// picture. Case matters: M is the month and m the minute, H the 24-hour and h the 12-hour clock.
bool IsPictureLetter(char16_t c) {
    switch (c) {
        case u'd':
        case u'M':
        case u'y':
        case u'g':
        case u'h':
        case u'H':
        case u'm':
        case u's':
        case u't':
            return true;
        default:
            return false;
    }
}

// Appends literal text, quoted when it holds anything the picture language would read as a field.
void AppendLiteral(std::u16string& out, std::u16string_view text) {
    // Any ASCII letter forces quotes, not just the picture letters, while letters beyond ASCII
    // stay bare. So " de " becomes "' de '", and ". " is appended as it is.
    bool quote = false;
    for (char16_t c : text)
        if (c == u'\'' || (c < 0x80 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))) quote = true;
    if (!quote) {
        out.append(text);
        return;
    }
    out += u'\'';
    // Inside quotes an apostrophe is written twice, so "o'clock" comes out as 'o''clock' and reads
    // back as one literal.
    for (char16_t c : text) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    out += u'\'';
}

// Takes ownership of the raw pointer that ICU's create functions hand to their caller, and frees
// it on return. A null pointer or a formatter of another class fails the cast and gives an empty
// pattern.
std::u16string IcuPattern(icu::DateFormat* fmt) {
    std::unique_ptr<icu::DateFormat> owner(fmt);
    icu::UnicodeString pattern;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(fmt)) simple->toPattern(pattern);
    return U16(pattern);
}

// The first literal between two fields of a picture: the separator a locale puts between its numbers.
std::u16string FirstSeparator(std::u16string_view picture) {
    size_t i = 0;
    while (i < picture.size() && !IsPictureLetter(picture[i])) ++i;
    while (i < picture.size() && IsPictureLetter(picture[i])) ++i;
    // Gathers what stands between the first and second field without its quote marks. Trailing
    // spaces are trimmed as long as one character remains: "d. M. yyyy" gives ". " and then ".",
    // while a separator that is a single space survives. An empty result falls back to "/".
    std::u16string sep;
    while (i < picture.size() && !IsPictureLetter(picture[i])) {
        if (picture[i] != u'\'') sep += picture[i];
        ++i;
    }
    while (!sep.empty() && sep.back() == u' ' && sep.size() > 1) sep.pop_back();
    return sep.empty() ? std::u16string(u"/") : sep;
}

// Two ICU locales are used: loc, pinned to the Gregorian calendar, for date patterns, day and
// month names and week rules, and base, as named, for display names, numbers and currency. Parts
// ICU cannot supply keep the value the record already had.
std::shared_ptr<LocaleData> BuildLocaleData(LCID lcid, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale base(name);
    icu::Locale loc(base);
    // Some locales default to another calendar, Thai to the Buddhist one for example. Their
    // patterns and month names would not fit the Gregorian dates of a SYSTEMTIME.
    loc.setKeywordValue("calendar", "gregorian", status);
    // ICU functions return at once when handed a status that already holds a failure. The status
    // is therefore reset before each independent group of calls, or one missing item would blank
    // those after it.
    status = U_ZERO_ERROR;
    static const icu::Locale english("en");

    auto d = std::make_shared<LocaleData>();
    d->lcid = lcid;
    d->icuName = base.getName();
    // One scratch string serves all the display names: each call overwrites it and returns a
    // reference to it, so U16 must copy the text out before the next call.
    icu::UnicodeString s;
    d->languageName = U16(base.getDisplayName(english, s));
    d->englishLanguage = U16(base.getDisplayLanguage(english, s));
    d->nativeLanguage = U16(base.getDisplayLanguage(base, s));
    d->englishCountry = U16(base.getDisplayCountry(english, s));
    d->countryName = d->englishCountry;
    d->nativeCountry = U16(base.getDisplayCountry(base, s));
    d->iso639 = U16(icu::UnicodeString(base.getLanguage()));
    d->iso3166 = U16(icu::UnicodeString(base.getCountry()));
    d->abbrevLanguage = U16(icu::UnicodeString(base.getISO3Language()).toUpper());
    d->abbrevCountry = U16(icu::UnicodeString(base.getISO3Country()).toUpper());
    d->ansiCodePage = AnsiCodePageFor(lcid);
    d->oemCodePage = 437;  // the device has one OEM page, whatever the locale (GetOEMCP says the same)

    d->shortDate =
        PictureFromIcuPattern(IcuPattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc)));
    // ICU's full style is the one that carries the weekday name. The medium time style below is
    // likewise chosen because it includes seconds, which the short style leaves out.
    d->longDate =
        PictureFromIcuPattern(IcuPattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, loc)));
    d->timeFormat =
        PictureFromIcuPattern(IcuPattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc)));
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_SUCCESS(status)) {
        // The skeleton only names the wanted fields, a year and a full month; the generator
        // returns them in the locale's own order and with its own connecting text. If that fails,
        // the picture set below is used.
        icu::UnicodeString ym = gen->getBestPattern(u"yMMMM", status);
        if (U_SUCCESS(status)) d->yearMonth = PictureFromIcuPattern(U16(ym));
    }
    if (d->yearMonth.empty()) d->yearMonth = u"MMMM yyyy";
    // Both separators are cut out of the finished pictures, so this must come after shortDate and
    // timeFormat are set.
    d->dateSeparator = FirstSeparator(d->shortDate);
    d->timeSeparator = FirstSeparator(d->timeFormat);

    status = U_ZERO_ERROR;
    icu::DateFormatSymbols syms(loc, status);
    int32_t n = 0;
    const icu::UnicodeString* v =
        syms.getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    // ICU's weekday arrays leave index 0 unused and start with Sunday at 1. Shifting by one puts
    // Sunday at dayName[0], which matches the numbering of DayOfWeek.
    for (int i = 0; i < 7 && i + 1 < n; ++i) d->dayName[i] = U16(v[i + 1]);
    v = syms.getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    for (int i = 0; i < 7 && i + 1 < n; ++i) d->abbrevDayName[i] = U16(v[i + 1]);
    struct MonthSet {
        std::u16string* into;
        icu::DateFormatSymbols::DtContextType context;
        icu::DateFormatSymbols::DtWidthType width;
    };
    // ICU's standalone form is the month's name on its own, its format form the one used inside a
    // date. Czech has "leden" alone but "ledna" after a day number. FormatPicture picks between
    // the two sets.
    for (MonthSet m :
         {MonthSet{d->monthName, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE},
          MonthSet{d->abbrevMonthName, icu::DateFormatSymbols::STANDALONE,
                   icu::DateFormatSymbols::ABBREVIATED},
          MonthSet{d->monthGenitive, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE},
          MonthSet{d->abbrevMonthGenitive, icu::DateFormatSymbols::FORMAT,
                   icu::DateFormatSymbols::ABBREVIATED}}) {
        v = syms.getMonths(n, m.context, m.width);
        for (int i = 0; i < 12 && i < n; ++i) m.into[i] = U16(v[i]);
    }
    v = syms.getAmPmStrings(n);
    if (n >= 2) d->am = PlainSpaces(U16(v[0])), d->pm = PlainSpaces(U16(v[1]));
    v = syms.getEras(n);
    // ICU lists the eras oldest first, so index 1 is the current one of the Gregorian calendar.
    if (n >= 2) d->era = U16(v[1]);

    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(loc, status));
    if (U_SUCCESS(status)) {
        // ICU counts days from Sunday = 1, the platform from Monday = 0. Sunday gives (1 + 5) % 7
        // = 6 and Monday gives (2 + 5) % 7 = 0.
        d->firstDayOfWeek = (int(cal->getFirstDayOfWeek(status)) + 5) % 7;
        uint8_t minimal = cal->getMinimalDaysInFirstWeek();
        // Translates ICU's minimum number of days in week one into the platform's rule: 7 means
        // the first full week (1), 4 to 6 the first week with at least four days (2), and less the
        // week that holds January 1 (0).
        d->firstWeekOfYear = minimal >= 7 ? 1 : minimal >= 4 ? 2 : 0;
    }
    status = U_ZERO_ERROR;
    d->measure = ulocdata_getMeasurementSystem(base.getName(), &status) == UMS_US ? 1 : 0;

    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols num(base, status);
    if (U_SUCCESS(status)) {
        using S = icu::DecimalFormatSymbols;
        d->decimal = U16(num.getSymbol(S::kDecimalSeparatorSymbol));
        d->thousand = PlainSpaces(U16(num.getSymbol(S::kGroupingSeparatorSymbol)));
        d->monDecimal = U16(num.getSymbol(S::kMonetarySeparatorSymbol));
        d->monThousand = PlainSpaces(U16(num.getSymbol(S::kMonetaryGroupingSeparatorSymbol)));
        d->currency = U16(num.getSymbol(S::kCurrencySymbol));
        d->intlSymbol = U16(num.getSymbol(S::kIntlCurrencySymbol));
        d->positiveSign = U16(num.getSymbol(S::kPlusSignSymbol));
        d->negativeSign = U16(num.getSymbol(S::kMinusSignSymbol));
    }
    // A comma cannot separate list items where it is already the decimal sign: "1,5,2" would be
    // ambiguous, "1,5;2" is not.
    d->list = d->decimal == u"," ? u";" : u",";
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(base, status));
    // Group sizes run from the decimal sign to the left, and the closing 0 repeats the last one.
    // This value stays when ICU gives no usable size.
    d->grouping = u"3;0";
    if (auto* df = dynamic_cast<icu::DecimalFormat*>(nf.get())) {
        int primary = df->getGroupingSize(), secondary = df->getSecondaryGroupingSize();
        if (primary > 0 && primary < 10) {
            // Each size is written as a single digit, hence the limits of 1 to 9. A primary size
            // of 3 gives "3;0"; Indian grouping, with 3 and then 2, gives "3;2;0".
            d->grouping = std::u16string(1, char16_t(u'0' + primary));
            if (secondary > 0 && secondary < 10 && secondary != primary)
                d->grouping += u';' + std::u16string(1, char16_t(u'0' + secondary));
            d->grouping += u";0";
        }
    }
    d->monGrouping = d->grouping;
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> cf(icu::NumberFormat::createCurrencyInstance(base, status));
    if (auto* df = dynamic_cast<icu::DecimalFormat*>(cf.get())) {
        icu::UnicodeString p;
        std::u16string pat = U16(df->toPattern(p));
        // An ICU pattern may carry a separate negative form after a semicolon. Only the positive
        // form is examined; without a semicolon, find returns npos and substr keeps the whole
        // string.
        pat = pat.substr(0, pat.find(u';'));
        // U+00A4 is the placeholder for the currency sign in an ICU pattern, and # and 0 are the
        // digit positions.
        size_t sign = pat.find(u'\u00A4'), number = pat.find_first_of(u"#0");
        if (sign != std::u16string::npos && number != std::u16string::npos) {
            bool before = sign < number;
            // The range from lo to hi is what lies between sign and number, and anything there
            // counts as a space. In "¤#,##0.00" it is empty, giving order 0 and negative form 1
            // (-$1.1). In "#,##0.00 ¤" lo is 8 and hi is 9, giving order 3 and negative form 8
            // (-1.1 $).
            size_t lo = before ? sign + 1 : pat.find_last_of(u"#0") + 1, hi = before ? number : sign;
            bool space = hi > lo;
            d->currencyOrder = before ? (space ? 2 : 0) : (space ? 3 : 1);
            d->negativeCurrency = before ? (space ? 9 : 1) : (space ? 8 : 5);
        }
        const char16_t* code = cf->getCurrency();
        status = U_ZERO_ERROR;
        // Asks for the currency's own number of decimals, so the yen gets 0 and the euro 2. A
        // locale without a currency has an empty code and keeps the default.
        if (code && *code) d->currencyDigits = ucurr_getDefaultFractionDigits(code, &status);
    }
    return d;
}

}  // namespace

// Walks the ICU pattern run by run, collecting literal text until a field with a picture
// equivalent arrives. Neighbouring quoted and bare text thus ends up in one quoted piece: "EEEE,
// MMMM d, y" becomes "dddd, MMMM d, yyyy", and "d 'de' MMMM" becomes "d' de 'MMMM".
std::u16string PictureFromIcuPattern(std::u16string_view p) {
    std::u16string out, literal;
    auto flush = [&] {
        AppendLiteral(out, PlainSpaces(literal));
        literal.clear();
    };
    for (size_t i = 0; i < p.size();) {
        char16_t c = p[i];
        if (c == u'\'') {
            // Two apostrophes in a row stand for one literal apostrophe, outside quotes as well as
            // inside. This has to be tested before the text is taken as the start of a quoted run.
            if (i + 1 < p.size() && p[i + 1] == u'\'') {
                literal += u'\'';
                i += 2;
                continue;
            }
            for (++i; i < p.size(); ++i) {
                if (p[i] == u'\'') {
                    if (i + 1 < p.size() && p[i + 1] == u'\'') {
                        literal += u'\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += p[i];
            }
            continue;
        }
        // ICU reserves all ASCII letters for fields, so anything else is literal even without
        // quotes.
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            literal += c;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == c) ++n;
        i += n;
        const char16_t* field = nullptr;
        switch (c) {
            case u'G':
                field = u"gg";
                break;
            case u'y':
            case u'u':
            case u'Y':
                // In ICU a single y is the full year, whereas in a picture it is the year's last
                // digits without padding. Every length but 2 must therefore become yyyy.
                field = n == 2 ? u"yy" : u"yyyy";
                break;
            case u'M':
            case u'L':
                field = n == 1 ? u"M" : n == 2 ? u"MM" : n == 3 ? u"MMM" : u"MMMM";
                break;
            case u'd':
                field = n == 1 ? u"d" : u"dd";
                break;
            case u'E':
                field = n >= 4 ? u"dddd" : u"ddd";
                break;
            case u'e':
            case u'c':
                // One or two of these letters mean a weekday number in ICU. Pictures have no such
                // field, so it is left out.
                field = n >= 4 ? u"dddd" : n == 3 ? u"ddd" : nullptr;
                break;
            case u'h':
            // K counts hours from 0 to 11 and k from 1 to 24. Pictures lack both, so each takes
            // the letter of the same clock, 12-hour or 24-hour.
            case u'K':
                field = n == 1 ? u"h" : u"hh";
                break;
            case u'H':
            case u'k':
                field = n == 1 ? u"H" : u"HH";
                break;
            case u'm':
                field = n == 1 ? u"m" : u"mm";
                break;
            case u's':
                field = n == 1 ? u"s" : u"ss";
                break;
            case u'a':
            case u'b':
            case u'B':
                field = u"tt";
                break;
            default:
                break;  // zones, fractions, weeks and quarters have no picture letter
        }
        // Just the letters vanish. The literal is not flushed here, so the text on both sides
        // joins into one run.
        if (!field) continue;
        flush();
        out += field;
    }
    flush();
    return out;
}

namespace {

// Pads with zeros up to width but never cuts: 7 with width 2 gives "07", and 2024 with width 1
// gives "2024". Twelve characters are enough for the ten digits of the largest 32-bit value, and
// to_chars writes no terminator, so the end comes from r.ptr.
void AppendNumber(std::u16string& out, unsigned value, unsigned width) {
    char buf[12];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    for (unsigned len = unsigned(r.ptr - buf); len < width; ++len) out += u'0';
    for (char* c = buf; c < r.ptr; ++c) out += char16_t(*c);
}

// Day of the week of a civil date, 0 = Sunday, whatever the caller put in wDayOfWeek.
unsigned DayOfWeek(const SYSTEMTIME& t) {
    // Copies the date alone and converts it to ticks and back, so that the weekday is computed
    // from the date. The time fields stay zero and cannot affect the result.
    SYSTEMTIME day{};
    day.wYear = t.wYear, day.wMonth = t.wMonth, day.wDay = t.wDay;
    return TicksToSystemTime(SystemTimeToTicks(day)).wDayOfWeek;
}

// Whether a run of one letter outside quotes in the picture (the letter, the run's length) satisfies pred.
template <class Pred>
bool AnyRun(std::u16string_view picture, Pred pred) {
    // A doubled apostrophe flips the flag twice and so leaves it as it was. Runs inside quotes are
    // still stepped over as runs, but never reach pred.
    bool quoted = false;
    for (size_t i = 0; i < picture.size();) {
        if (picture[i] == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == picture[i]) ++n;
        if (!quoted && pred(picture[i], n)) return true;
        i += n;
    }
    return false;
}

// Whether a day number (d or dd outside quotes) stands in the picture: month names then take the form
// used next to a day.
bool HasDayNumber(std::u16string_view picture) {
    // Three or more d's are a weekday name, not a number. "d MMMM" therefore selects the in-date
    // month names, while "dddd, MMMM" keeps the standalone ones.
    return AnyRun(picture, [](char16_t letter, size_t n) { return letter == u'd' && n <= 2; });
}

}  // namespace

// Copies literals and replaces fields; the letters of the other kind count as literal text. Flags
// can leave fields out along with their separators: "h:mm:ss tt" at 15:04:05 with TIME_NOSECONDS
// grows to "3:04:", is cut back to "3:04" at ss, and ends as "3:04 PM".
std::u16string FormatPicture(const LocaleData& data, std::u16string_view pic, const SYSTEMTIME& t,
                             PictureKind kind, DWORD flags) {
    std::u16string out;
    out.reserve(pic.size() + 16);
    const bool date = kind == PictureKind::Date;
    const bool genitive = date && HasDayNumber(pic);
    // Makes h behave like H. The same flag also drops the time marker further down, as a 24-hour
    // time needs none.
    const bool force24 = !date && (flags & TIME_FORCE24HOURFORMAT);
    // The calls check the date; a month out of range here still names no memory outside the tables.
    const unsigned month = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth - 1u : 0u;
    // The weekday costs a conversion and only date pictures use it. The remainder keeps the index
    // inside the seven-entry name tables.
    const unsigned dow = date ? DayOfWeek(t) % 7 : 0;
    size_t lastFieldEnd = 0;  // where the text after the last field shown begins
    bool anyField = false, skipLiteral = false;
    auto literal = [&](char16_t c) {
        if (!skipLiteral) out += c;
    };
    auto shown = [&] {
        lastFieldEnd = out.size();
        anyField = true;
        skipLiteral = false;
    };
    // A field left out takes the separator before it along, or the one after it when it led.
    auto dropped = [&] {
        // Cuts back to the end of the last field shown, which removes the separator just written.
        // If no field has been shown yet, that end is 0 and the literals up to the next shown
        // field are skipped instead: "tt h:mm" without its marker gives "3:04", with no leading
        // space.
        out.resize(lastFieldEnd);
        if (!anyField) skipLiteral = true;
    };
    for (size_t i = 0; i < pic.size();) {
        char16_t c = pic[i];
        if (c == u'\'') {
            if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
                literal(u'\'');
                i += 2;
                continue;
            }
            // A quote left open runs to the end of the picture.
            for (++i; i < pic.size(); ++i) {
                if (pic[i] == u'\'') {
                    if (i + 1 < pic.size() && pic[i + 1] == u'\'') {
                        literal(u'\'');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(pic[i]);
            }
            continue;
        }
        size_t n = 1;
        while (i + n < pic.size() && pic[i + n] == c) ++n;
        bool field = date ? (c == u'd' || c == u'M' || c == u'y' || c == u'g')
                          : (c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't');
        if (!field) {
            literal(c);
            ++i;
            continue;
        }
        // The index moves past the run before the switch, because a dropped field leaves with
        // continue. That resumes the outer loop at the next run and bypasses the call to shown at
        // the bottom.
        i += n;
        switch (c) {
            case u'd':
                if (n <= 2)
                    AppendNumber(out, t.wDay, unsigned(n));
                else
                    out += n == 3 ? data.abbrevDayName[dow] : data.dayName[dow];
                break;
            case u'M':
                if (n <= 2)
                    AppendNumber(out, t.wMonth, unsigned(n));
                else if (n == 3)
                    out += genitive ? data.abbrevMonthGenitive[month] : data.abbrevMonthName[month];
                else
                    out += genitive ? data.monthGenitive[month] : data.monthName[month];
                break;
            case u'y':
                // For 2005, y gives "5" and yy gives "05"; three or more letters give the full
                // "2005".
                if (n <= 2)
                    AppendNumber(out, t.wYear % 100u, unsigned(n));
                else
                    AppendNumber(out, t.wYear, 1);
                break;
            case u'g':
                out += data.era;
                break;
            case u'h':
            case u'H': {
                unsigned hour = t.wHour;
                // On the 12-hour clock both midnight and noon read 12: 0 and 12 leave remainder 0,
                // while 13 becomes 1.
                if (c == u'h' && !force24) hour = hour % 12 == 0 ? 12 : hour % 12;
                AppendNumber(out, hour, n >= 2 ? 2 : 1);
                break;
            }
            case u'm':
                if (flags & TIME_NOMINUTESORSECONDS) {
                    dropped();
                    continue;
                }
                AppendNumber(out, t.wMinute, n >= 2 ? 2 : 1);
                break;
            case u's':
                if (flags & (TIME_NOMINUTESORSECONDS | TIME_NOSECONDS)) {
                    dropped();
                    continue;
                }
                AppendNumber(out, t.wSecond, n >= 2 ? 2 : 1);
                break;
            case u't': {
                if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) {
                    dropped();
                    continue;
                }
                const std::u16string& marker = t.wHour < 12 ? data.am : data.pm;
                if (n == 1)
                    out += marker.substr(0, 1);
                else
                    out += marker;
                break;
            }
        }
        // Reached only when a field was written. It moves the cut-back point past that field and
        // ends the skipping of leading literals.
        shown();
    }
    return out;
}

namespace {

// ICU's locale id for a LANGID, or an empty string when ICU does not know it. ICU names some identifiers
// it keeps no data for, so only a name that maps back to the same LANGID counts.
std::string IcuName(LCID lcid) {
    // The low 16 bits are the language identifier; sort order bits above them play no part in the
    // choice of data.
    const LCID key = lcid & 0xFFFF;
    if (!key) return {};
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = uloc_getLocaleForLCID(key, name, sizeof name, &status);
    // When the name exactly fills the buffer, ICU reports a warning rather than a failure, and the
    // name then has no terminator. It is refused, since the code below reads it as a C string.
    if (U_FAILURE(status) || len <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
    if (uloc_getLCID(name) != key) return {};
    return name;
}

// A language without its country (sub-language 0) stands for the language's most likely country.
LCID LikelyLocale(LCID lcid) {
    // The low 10 bits hold the primary language and the 6 above them the sub-language. 0x0409
    // already has a country and returns as it is; 0x0009 goes through "en", "en_Latn_US" and
    // "en_US" to 0x0409.
    if ((lcid & 0xFC00) != 0 || (lcid & 0x3FF) == 0) return lcid;
    char name[ULOC_FULLNAME_CAPACITY] = {}, full[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid & 0x3FF, name, sizeof name, &status);
    if (U_FAILURE(status) || !*name) return lcid;
    uloc_addLikelySubtags(name, full, sizeof full, &status);
    if (U_FAILURE(status)) return lcid;
    // ICU spells the likely form with its script ("cs_Latn_CZ"); the LCID belongs to language and country.
    char lang[16] = {}, country[16] = {};
    uloc_getLanguage(full, lang, sizeof lang, &status);
    uloc_getCountry(full, country, sizeof country, &status);
    if (U_FAILURE(status)) return lcid;
    std::string plain = std::string(lang) + "_" + country;
    LCID likely = uloc_getLCID(plain.c_str());
    // The result counts only if it still has the same primary language. A failed lookup, which
    // gives 0, or a jump to another language leaves the LCID as it came.
    return likely && (likely & 0x3FF) == (lcid & 0x3FF) ? likely : lcid;
}

}  // namespace

bool IcuKnowsLocale(LCID lcid) {
    return !IcuName(lcid).empty();
}

const std::vector<LCID>& KnownLocales() {
    // Built on the first call and kept; the language guarantees that concurrent first callers wait
    // for a single initialization.
    static const std::vector<LCID> known = [] {
        std::vector<LCID> all;
        for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
            LCID lcid = uloc_getLCID(uloc_getAvailable(i));
            // Leaves out names without an LCID and languages without a country, and accepts the
            // rest only if the LCID also leads back to an ICU name.
            if (lcid && (lcid & 0xFC00) && IcuKnowsLocale(lcid)) all.push_back(lcid);
        }
        // Several ICU names can share one LCID. Sorting brings equal values together, which
        // std::unique needs because it compares neighbours only.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return known;
}

// The cache is shared by all threads and holds plain ICU data without user overrides, so a record
// must not change once it is in here. Building happens under the lock, so two threads never build
// the same locale. An unknown locale is stored as null and is not looked up again.
std::shared_ptr<const LocaleData> LocaleDataFor(LCID lcid) {
    static std::mutex mutex;
    static std::map<LCID, std::shared_ptr<const LocaleData>> known;
    const LCID key = lcid & 0xFFFF;
    std::lock_guard lock(mutex);
    if (auto it = known.find(key); it != known.end()) return it->second;
    std::shared_ptr<const LocaleData> data;
    if (std::string name = IcuName(key); !name.empty()) data = BuildLocaleData(key, name.c_str());
    known.emplace(key, data);
    return data;
}

// Maps the default pseudo-locales to real ones, completes a bare language with its likely country
// and checks that ICU knows the result. The fallbacks are the system locale and then 0x409, US
// English, which also stands in for both defaults when there is no device.
LCID ResolveLocale(LCID lcid) {
    Device* dev = DevOrNull();
    const LCID user = dev ? dev->System().UserLcid() : 0x409;
    const LCID system = dev ? dev->System().SystemLcid() : 0x409;
    LCID r = lcid & 0xFFFF;
    if (r == LOCALE_USER_DEFAULT || r == LOCALE_NEUTRAL)
        r = user;
    else if (r == LOCALE_SYSTEM_DEFAULT)
        r = system;
    r = LikelyLocale(r & 0xFFFF);
    if (IcuKnowsLocale(r)) return r;
    // A locale ICU does not know reads as the system default, as on the platform.
    if (IcuKnowsLocale(system)) return system & 0xFFFF;
    return 0x409;
}

namespace {

// Ties a locale field to its registry value and to the member that holds it. WithOverrides,
// LocaleFieldOf and SetUserOverride all loop over these rows, so a new row makes a field
// overridable, readable and writable at once.
struct TextOverride {
    LCTYPE type;
    const char16_t* name;
    std::u16string LocaleData::*field;
};
constexpr TextOverride kTextOverrides[] = {
    {LOCALE_SSHORTDATE, u"sShortDate", &LocaleData::shortDate},
    {LOCALE_SLONGDATE, u"sLongDate", &LocaleData::longDate},
    {LOCALE_STIMEFORMAT, u"sTimeFormat", &LocaleData::timeFormat},
    {LOCALE_SYEARMONTH, u"sYearMonth", &LocaleData::yearMonth},
    {LOCALE_SDATE, u"sDate", &LocaleData::dateSeparator},
    {LOCALE_STIME, u"sTime", &LocaleData::timeSeparator},
    {LOCALE_SDECIMAL, u"sDecimal", &LocaleData::decimal},
    {LOCALE_STHOUSAND, u"sThousand", &LocaleData::thousand},
    {LOCALE_SGROUPING, u"sGrouping", &LocaleData::grouping},
    {LOCALE_SMONDECIMALSEP, u"sMonDecimalSep", &LocaleData::monDecimal},
    {LOCALE_SMONTHOUSANDSEP, u"sMonThousandSep", &LocaleData::monThousand},
    {LOCALE_SMONGROUPING, u"sMonGrouping", &LocaleData::monGrouping},
    {LOCALE_SCURRENCY, u"sCurrency", &LocaleData::currency},
    {LOCALE_SLIST, u"sList", &LocaleData::list},
    {LOCALE_S1159, u"s1159", &LocaleData::am},
    {LOCALE_S2359, u"s2359", &LocaleData::pm},
    {LOCALE_SPOSITIVESIGN, u"sPositiveSign", &LocaleData::positiveSign},
    {LOCALE_SNEGATIVESIGN, u"sNegativeSign", &LocaleData::negativeSign},
};
// The counterpart for fields stored as small integers. The limit is inclusive and the lower bound
// is always 0, because SmallNumber accepts no sign.
struct NumberOverride {
    LCTYPE type;
    const char16_t* name;
    int LocaleData::*field;
    int max;
};
constexpr NumberOverride kNumberOverrides[] = {
    {LOCALE_IFIRSTDAYOFWEEK, u"iFirstDayOfWeek", &LocaleData::firstDayOfWeek, 6},
    {LOCALE_IFIRSTWEEKOFYEAR, u"iFirstWeekOfYear", &LocaleData::firstWeekOfYear, 2},
    {LOCALE_IMEASURE, u"iMeasure", &LocaleData::measure, 1},
    {LOCALE_IDIGITS, u"iDigits", &LocaleData::digits, 9},
    {LOCALE_ILZERO, u"iLZero", &LocaleData::leadingZero, 1},
    {LOCALE_INEGNUMBER, u"iNegNumber", &LocaleData::negativeNumber, 4},
    {LOCALE_ICURRDIGITS, u"iCurrDigits", &LocaleData::currencyDigits, 9},
    {LOCALE_ICURRENCY, u"iCurrency", &LocaleData::currencyOrder, 3},
    {LOCALE_INEGCURR, u"iNegCurr", &LocaleData::negativeCurrency, 15},
};

// Accepts one or two decimal digits and nothing else, so the sum cannot overflow. With a limit of
// 15, "15" passes, while "16", "007", "-1" and the empty string are refused.
std::optional<int> SmallNumber(std::u16string_view s, int max) {
    if (s.empty() || s.size() > 2) return std::nullopt;
    int v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v <= max ? std::optional<int>(v) : std::nullopt;
}

// Lays the user's registry values over base and returns base itself when none applies. A missing
// Locale value does not stop the overlay; one that is malformed or names another locale does.
std::shared_ptr<const LocaleData> WithOverrides(const std::shared_ptr<const LocaleData>& base) {
    // Overrides written for one locale do not carry over to another: a Locale value names theirs.
    if (auto owner = RegReadString(HKEY_CURRENT_USER, kInternationalKey, u"Locale")) {
        unsigned v = 0;
        std::string hex;
        // Narrows the text for from_chars. A character beyond ASCII becomes a question mark, which
        // is no hex digit, so the parse below stops short and the overrides are ignored.
        for (char16_t c : *owner) hex += char(c < 0x80 ? c : '?');
        auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        if (r.ec != std::errc() || r.ptr != hex.data() + hex.size() || (v & 0xFFFF) != (base->lcid & 0xFFFF))
            return base;
    }
    std::shared_ptr<LocaleData> d;
    // Copies the record at the first override that applies. base is shared with the process-wide
    // cache, and writing to it would give one user's settings to every other reader.
    auto own = [&]() -> LocaleData& {
        if (!d) d = std::make_shared<LocaleData>(*base);
        return *d;
    };
    for (const auto& o : kTextOverrides) {
        auto v = RegReadString(HKEY_CURRENT_USER, kInternationalKey, o.name);
        if (!v) continue;
        while (!v->empty() && v->back() == 0) v->pop_back();
        // An overlong value is passed over and the locale's own text stays, which keeps to the
        // same limit that SetUserOverride enforces when writing.
        if (v->size() > kMaxPicture) continue;
        own().*o.field = *v;
    }
    for (const auto& o : kNumberOverrides) {
        auto v = RegReadString(HKEY_CURRENT_USER, kInternationalKey, o.name);
        if (!v) continue;
        while (!v->empty() && v->back() == 0) v->pop_back();
        if (auto n = SmallNumber(*v, o.max)) own().*o.field = *n;
    }
    return d ? d : base;
}

// Holds everything a result depends on next to the result itself. An entry without data is empty
// and never matches.
struct CacheEntry {
    const Registry* registry = nullptr;
    uint64_t generation = 0;
    LCID requested = 0, user = 0, system = 0;
    bool noUserOverride = false;
    std::shared_ptr<const LocaleData> data;
};

}  // namespace

// Returns the settings for a locale with the user's overrides, unless the caller declines them.
// Without a device there is no registry to read, so plain ICU data comes back.
std::shared_ptr<const LocaleData> LocaleSettings(LCID lcid, bool noUserOverride) {
    Device* dev = DevOrNull();
    if (!dev) return LocaleDataFor(ResolveLocale(lcid));
    // A few entries per thread: a screen formats in its own locale and maybe one more.
    thread_local CacheEntry cache[4];
    thread_local unsigned next = 0;
    const Registry* registry = &Reg();
    // The generation is read before the settings are. Should the registry move on during the
    // build, the entry is filed under the older number and the next lookup misses it instead of
    // serving stale data.
    const uint64_t generation = registry->Generation();
    const LCID user = dev->System().UserLcid(), system = dev->System().SystemLcid();
    for (const auto& e : cache)
        if (e.data && e.registry == registry && e.generation == generation && e.requested == lcid &&
            e.user == user && e.system == system && e.noUserOverride == noUserOverride)
            return e.data;
    const LCID resolved = ResolveLocale(lcid);
    auto data = LocaleDataFor(resolved);
    // The overrides belong to the user's locale, whichever way the caller names it.
    if (!noUserOverride && resolved == ResolveLocale(LOCALE_USER_DEFAULT)) data = WithOverrides(data);
    // Replaces the slots in turn, so a fifth distinct request pushes out the oldest. The cache
    // belongs to the thread and needs no lock.
    cache[next] = CacheEntry{registry, generation, lcid, user, system, noUserOverride, data};
    next = (next + 1) % 4;
    return data;
}

namespace {

std::u16string Decimal(DWORD v) {
    std::u16string s;
    AppendNumber(s, v, 1);
    return s;
}

// The order of day, month and year in a picture: 0 month-day-year, 1 day-month-year, 2 year-month-day.
DWORD DateOrder(std::u16string_view picture) {
    // The first field letter outside quotes decides alone: "M/d/yyyy" gives 0, "dd.MM.yyyy" gives
    // 1, "yyyy-MM-dd" gives 2, and a picture without any of the three gives 0.
    bool quoted = false;
    for (char16_t c : picture) {
        if (c == u'\'') quoted = !quoted;
        if (quoted) continue;
        if (c == u'M') return 0;
        if (c == u'd') return 1;
        if (c == u'y') return 2;
    }
    return 0;
}

// Whether a field letter appears, outside quotes, at least `count` times in a row.
bool HasRun(std::u16string_view picture, char16_t letter, size_t count) {
    return AnyRun(picture, [&](char16_t c, size_t n) { return c == letter && n >= count; });
}

}  // namespace

// Returns a field as text, with the number beside it for numeric fields, or nothing for an unknown
// type. Ranges of names come first, then the override tables, then the single fields. Several of
// these are derived from the pictures in d, so they follow a user's override of the picture.
std::optional<LocaleField> LocaleFieldOf(const LocaleData& d, LCTYPE type) {
    auto text = [](std::u16string s) { return LocaleField{std::move(s)}; };
    auto number = [](DWORD v) { return LocaleField{Decimal(v), true, v}; };
    auto hexLang = [](DWORD v) {
        static const char16_t digits[] = u"0123456789abcdef";
        std::u16string s;
        // Emits four hex digits from the highest down, keeping leading zeros: 0x409 becomes
        // "0409".
        for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
        return LocaleField{s, true, v};
    };
    // The platform numbers day names from Monday, the table from Sunday. LOCALE_SDAYNAME1 gives
    // index 1, Monday, and LOCALE_SDAYNAME7 gives (6 + 1) % 7 = 0, Sunday.
    if (type >= LOCALE_SDAYNAME1 && type <= LOCALE_SDAYNAME7)
        return text(d.dayName[(type - LOCALE_SDAYNAME1 + 1) % 7]);
    if (type >= LOCALE_SABBREVDAYNAME1 && type <= LOCALE_SABBREVDAYNAME7)
        return text(d.abbrevDayName[(type - LOCALE_SABBREVDAYNAME1 + 1) % 7]);
    if (type >= LOCALE_SMONTHNAME1 && type <= LOCALE_SMONTHNAME12)
        return text(d.monthName[type - LOCALE_SMONTHNAME1]);
    if (type >= LOCALE_SABBREVMONTHNAME1 && type <= LOCALE_SABBREVMONTHNAME12)
        return text(d.abbrevMonthName[type - LOCALE_SABBREVMONTHNAME1]);
    // The fields a user may override are read through the tables that name their registry values.
    for (const auto& o : kTextOverrides)
        if (o.type == type) return text(d.*o.field);
    for (const auto& o : kNumberOverrides)
        if (o.type == type) return number(DWORD(d.*o.field));
    const std::u16string_view time = d.timeFormat;
    switch (type) {
        case LOCALE_ILANGUAGE:
            return hexLang(d.lcid & 0xFFFF);
        case LOCALE_IDEFAULTLANGUAGE:
            return hexLang(d.lcid & 0xFFFF);
        case LOCALE_SLANGUAGE:
            return text(d.languageName);
        case LOCALE_SENGLANGUAGE:
            return text(d.englishLanguage);
        case LOCALE_SNATIVELANGNAME:
            return text(d.nativeLanguage);
        case LOCALE_SABBREVLANGNAME:
            return text(d.abbrevLanguage);
        case LOCALE_SCOUNTRY:
            return text(d.countryName);
        case LOCALE_SENGCOUNTRY:
            return text(d.englishCountry);
        case LOCALE_SNATIVECTRYNAME:
            return text(d.nativeCountry);
        case LOCALE_SABBREVCTRYNAME:
            return text(d.abbrevCountry);
        case LOCALE_SISO639LANGNAME:
            return text(d.iso639);
        case LOCALE_SISO3166CTRYNAME:
            return text(d.iso3166);
        case LOCALE_IDEFAULTANSICODEPAGE:
            return number(d.ansiCodePage);
        case LOCALE_IDEFAULTCODEPAGE:
            return number(d.oemCodePage);
        case LOCALE_SNATIVEDIGITS:
            return text(u"0123456789");
        case LOCALE_SINTLSYMBOL:
            return text(d.intlSymbol);
        case LOCALE_IINTLCURRDIGITS:
            return number(DWORD(d.currencyDigits));
        case LOCALE_IDATE:
            return number(DateOrder(d.shortDate));
        case LOCALE_ILDATE:
            return number(DateOrder(d.longDate));
        case LOCALE_ITIME:
            return number(HasRun(time, u'H', 1) ? 1 : 0);
        case LOCALE_ITIMEMARKPOSN: {
            // Compares where the marker and the hour first appear: 0 and 3 in "tt h:mm" give 1,
            // while 8 and 0 in "h:mm:ss tt" give 0. Without a marker the answer is 0.
            size_t marker = time.find(u't'), hour = time.find_first_of(u"hH");
            return number(marker != std::u16string_view::npos && marker < hour ? 1 : 0);
        }
        case LOCALE_ICENTURY:
            // Three or more y's print the full year in FormatPicture, so that is the test for a
            // four-digit year.
            return number(HasRun(d.shortDate, u'y', 3) ? 1 : 0);
        case LOCALE_ITLZERO:
            return number(HasRun(time, u'h', 2) || HasRun(time, u'H', 2) ? 1 : 0);
        case LOCALE_IDAYLZERO:
            return number(HasRun(d.shortDate, u'd', 2) ? 1 : 0);
        case LOCALE_IMONLZERO:
            return number(HasRun(d.shortDate, u'M', 2) ? 1 : 0);
        case LOCALE_ICALENDARTYPE:
            return number(1);  // Gregorian
        // The thirteenth month exists for other calendars. The Gregorian one has twelve, so the
        // answer is an empty name rather than an unknown type.
        case LOCALE_SMONTHNAME13:
        case LOCALE_SABBREVMONTHNAME13:
            return text(u"");
        default:
            return std::nullopt;
    }
}

// Checks the type and the value completely before touching the registry, so a refused call changes
// nothing. Returns 0 on success and an error code otherwise.
DWORD SetUserOverride(LCTYPE type, std::u16string_view value) {
    const char16_t* name = nullptr;
    std::optional<int> number;
    for (const auto& o : kTextOverrides)
        if (o.type == type) name = o.name;
    for (const auto& o : kNumberOverrides)
        if (o.type == type) {
            name = o.name;
            number = SmallNumber(value, o.max);
            if (!number) return ERROR_INVALID_PARAMETER;
        }
    // The type stands in neither table: the field may be readable, but a user cannot override it.
    if (!name) return ERROR_INVALID_FLAGS;
    // The date and time separators are held to three characters; other values may be as long as a
    // picture.
    const size_t limit = type == LOCALE_SDATE || type == LOCALE_STIME ? 3 : kMaxPicture;
    if (value.size() > limit) return ERROR_INVALID_PARAMETER;
    const LCID user = ResolveLocale(LOCALE_USER_DEFAULT);
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string owner;
    // Eight hex digits, the form WithOverrides parses back: 0x409 is written as "00000409".
    for (int shift = 28; shift >= 0; shift -= 4) owner += digits[(user >> shift) & 0xF];
    // Overrides left from another locale go: they would otherwise start to apply to this one.
    auto current = RegReadString(HKEY_CURRENT_USER, kInternationalKey, u"Locale");
    // The clearing has to precede the writes below, or it would delete the value just stored.
    if (current && *current != owner) {
        HKEY key = nullptr;
        std::u16string path(kInternationalKey);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, 0, &key) == ERROR_SUCCESS) {
            for (const auto& o : kTextOverrides) RegDeleteValueW(key, o.name);
            for (const auto& o : kNumberOverrides) RegDeleteValueW(key, o.name);
            RegCloseKey(key);
        }
    }
    // The owner goes in first, and if that fails the value is not written. An override is thus
    // never stored without the locale it belongs to.
    if (!RegWriteString(HKEY_CURRENT_USER, kInternationalKey, u"Locale", owner) ||
        !RegWriteString(HKEY_CURRENT_USER, kInternationalKey, name, value))
        return ERROR_INVALID_PARAMETER;
    return 0;
}

}  // namespace lx
