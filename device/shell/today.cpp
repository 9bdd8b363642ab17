// The Today screen's content: the date and the time in the user locale's formats, the time zone the device
// is set to, the owner, and the Today theme (a cabinet with a wallpaper and colours) drawn behind them.
#include "shell/today.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/rom/shellres.h"
#include "gdi/pictures.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/imaging.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/nls.h"
#include "lx/resources.h"
#include "lx/system.h"
#include "lx/user.h"
#include "programs/wceload/cabinet.h"
#include "shell/shell.h"
#include "user/user.h"

namespace lx::shell {
namespace {

// The address of this constant, not its value, is the key under which the kernel keeps the
// screen's slot, so TodayOf and StartToday must both pass this same object.
const char kTodayKey = 0;

constexpr const char16_t* kTodayKeyPath = u"Software\\Microsoft\\Today";

// Walks two indexes inwards over spaces, tabs and carriage returns. Text that is blank throughout
// makes them meet and gives an empty string. Line feeds are not looked for, because
// ParseTodayTheme has split on them already.
std::u16string Trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
    return std::u16string(s.substr(b, e - b));
}

// Collects six hexadecimal digits into one number, four bits at a time, then hands the bytes to
// RGB, since a COLORREF keeps red in its low byte. "#D6E3F7" becomes 0xD6E3F7 and so RGB(214, 227,
// 247). Anything malformed gives nullopt, which lets the caller keep the colour it has.
std::optional<COLORREF> ParseColor(std::u16string_view v) {
    if (!v.empty() && v[0] == u'#') v.remove_prefix(1);
    // The length is checked after the '#' is gone, so the short form "#FFF" is refused rather than
    // read as a dark blue.
    if (v.size() != 6) return std::nullopt;
    uint32_t rgb = 0;
    for (char16_t c : v) {
        int d = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
        if (d < 0) return std::nullopt;
        rgb = rgb << 4 | uint32_t(d);
    }
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The byte-order mark decides the encoding: FF FE means UTF-16LE, and text without it is read as
// UTF-8.
std::u16string DecodeDescriptor(std::string_view text) {
    if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) {
        std::u16string out;
        // Starts behind the mark and takes whole pairs; an odd byte at the end is dropped, because
        // i + 1 must still lie inside the text.
        for (size_t i = 2; i + 1 < text.size(); i += 2)
            out.push_back(char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8));
        return out;
    }
    // Trim does not remove this mark, so if it stayed it would stick to the first key and that
    // line would match nothing.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return FromUtf8(text);
}

// A string of the shell's resource library, which the MUI loader may have translated.
std::u16string LoadText(HMODULE res, UINT id, const char16_t* english) {
    WCHAR buf[128];
    // A count of 0 means the string is not there, and then the English text serves, as it does
    // when the library could not be loaded. Longer strings are cut to the 127 characters that fit
    // beside the terminator.
    if (res && LoadStringW(res, id, buf, 128) > 0) return buf;
    return english;
}

// For fixed-size name fields, which may be filled to the last character without a terminator; the
// capacity ends the scan then.
std::u16string FromField(const WCHAR* field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n]) ++n;
    return std::u16string(field, n);
}

// The local time formatted the way the clock's settings ask: the locale's time format without seconds,
// or with the hour cycle the clock record forces.
std::u16string FormatTime(const TodayClock& clock) {
    WCHAR buf[64];
    DWORD flags = TIME_NOSECONDS;
    const WCHAR* picture = nullptr;
    if (clock.hourCycle == 24) flags |= TIME_FORCE24HOURFORMAT;
    // The picture itself leaves out the seconds and asks for the 12-hour clock, so the flags are
    // cleared. Five past three in the afternoon comes out as 3:05 and the locale's afternoon
    // marker. Any cycle other than 12 or 24 leaves the picture null and with it the locale's own
    // format.
    if (clock.hourCycle == 12) flags = 0, picture = u"h:mm tt";
    // The null time pointer stands for the current local time. A failure gives an empty string,
    // which draws nothing.
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, flags, nullptr, picture, buf, 64) <= 0) return {};
    return buf;
}

}  // namespace

// ---- pure readers ----

TodayThemeDescriptor ParseTodayTheme(std::string_view text) {
    TodayThemeDescriptor d;
    // Too long a descriptor yields the default colours and no wallpaper, not a partly read theme.
    if (text.size() > kMaxTodayDescriptorBytes) return d;
    std::u16string all = DecodeDescriptor(text);
    std::u16string_view rest = all;
    while (!rest.empty()) {
        // Either character ends a line, so a CR LF pair yields an extra empty line, which is
        // skipped below.
        size_t end = rest.find_first_of(u"\r\n");
        std::u16string_view line = rest.substr(0, end);
        // The last line needs its own branch: npos + 1 wraps to 0, and the loop would then start
        // over on the same text for ever.
        rest = end == std::u16string_view::npos ? std::u16string_view{} : rest.substr(end + 1);
        std::u16string l = Trim(line);
        // Section headings are skipped without being remembered, so a key counts the same in
        // whichever section it stands.
        if (l.empty() || l[0] == u';' || l[0] == u'[') continue;
        // The first '=' splits the line; further ones stay part of the value.
        size_t eq = l.find(u'=');
        if (eq == std::u16string::npos) continue;
        std::u16string key = Trim(std::u16string_view(l).substr(0, eq));
        std::u16string value = Trim(std::u16string_view(l).substr(eq + 1));
        if (EqualsNoCase(key, u"Wallpaper")) {
            d.wallpaper = value;
            continue;
        }
        struct Field {
            const char16_t* name;
            COLORREF TodayColors::*member;
        };
        // Each row ties a key to the colour it sets through a member pointer, so a new colour
        // needs a member in TodayColors and a row here.
        static constexpr Field kFields[] = {{u"Background", &TodayColors::background},
                                            {u"Text", &TodayColors::text},
                                            {u"Band", &TodayColors::band},
                                            {u"BandText", &TodayColors::bandText},
                                            {u"Line", &TodayColors::line}};
        // A value that ParseColor refuses leaves the member as it was: the default, or the colour
        // from an earlier valid line with the same key. Among valid repeats the last one wins.
        for (const Field& f : kFields)
            if (EqualsNoCase(key, f.name))
                if (auto c = ParseColor(value)) d.colors.*f.member = *c;
    }
    return d;
}

TodayClock ParseClockAppInfo(std::span<const BYTE> record) {
    TodayClock c;
    // The two DWORDs used below reach up to byte 7, so this check must come before the first call
    // of the lambda, which does no checking itself.
    if (record.size() < 8) return c;
    auto dword = [&](size_t at) {
        return DWORD(record[at]) | DWORD(record[at + 1]) << 8 | DWORD(record[at + 2]) << 16 |
               DWORD(record[at + 3]) << 24;
    };
    c.showZone = (dword(0) & 1) != 0;
    DWORD cycle = dword(4);
    c.hourCycle = cycle == 12 || cycle == 24 ? int(cycle) : 0;
    return c;
}

// Stacks the rows from the top, each placed from the bottom of the one before. At 96 dpi the band
// takes 0 to 24, the time 28 to 46, the zone 46 to 62 and the owner 71 to 91. Without the zone its
// row has no height and the owner moves to 55 to 75. The rows count from 0, so the client
// rectangle is expected to start at the origin.
TodayLayout LayOutToday(const RECT& client, int dpi, bool withZone) {
    // Multiplies before dividing, so that the integer division loses less than one pixel: 6
    // becomes 12 at 192 dpi.
    auto S = [dpi](int v) { return v * dpi / 96; };
    TodayLayout l;
    l.fontHeight = S(12);
    l.band = RECT{0, 0, client.right, S(24)};
    l.date = RECT{S(6), 0, client.right - S(6), l.band.bottom};
    l.time = RECT{S(6), l.band.bottom + S(4), client.right - S(6), l.band.bottom + S(22)};
    l.zone = RECT{S(6), l.time.bottom, client.right - S(6), l.time.bottom + (withZone ? S(16) : 0)};
    l.owner = RECT{S(6), l.zone.bottom + S(9), client.right - S(6), l.zone.bottom + S(29)};
    return l;
}

LOGFONTW TodayFont(int dpi, bool bold) {
    LOGFONTW lf{};
    // A negative height asks GDI for the height of the characters rather than of the whole cell:
    // -12 at 96 dpi, -24 at 192.
    lf.lfHeight = -(12 * dpi / 96);
    lf.lfWeight = bold ? FW_BOLD : 400;
    const char16_t face[] = u"Tahoma";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return lf;
}

// ---- the screen ----

TodayScreen::TodayScreen() = default;

TodayScreen::~TodayScreen() {
    // GDI objects go with the emulator's table; only a device thread may delete them one by one.
    if (!DevOrNull()) return;
    DropWallpaper();
    DropFonts();
}

// Setting the cached size to 0 along with the handles matters: if the old size stayed, Paint would
// see no change for the next wallpaper and never scale it.
void TodayScreen::DropWallpaper() {
    if (scaled_) DeleteObject(scaled_);
    if (wallpaper_) DeleteObject(wallpaper_);
    scaled_ = wallpaper_ = nullptr;
    scaledW_ = scaledH_ = 0;
}

// With fontDpi_ at 0 the next Paint finds a different dpi and makes both fonts anew.
void TodayScreen::DropFonts() {
    if (bold_) DeleteObject(bold_);
    if (plain_) DeleteObject(plain_);
    bold_ = plain_ = nullptr;
    fontDpi_ = 0;
}

// Gathers the inputs first and formats last. The theme is the costly part, so it is read again
// only on request or when one of its two registry values differs from the one kept.
void TodayScreen::Reload(bool reloadTheme) {
    HMODULE res = LoadLibraryW(u"shellres.dll");
    ownerLabel_ = LoadText(res, IDS_SHELL_OWNER, u"Owner:");
    noOwner_ = LoadText(res, IDS_SHELL_NO_OWNER, u"No owner set");
    // Both texts have been copied into strings by now, so the library may go.
    if (res) FreeLibrary(res);

    auto name = RegReadString(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name");
    owner_ = name && !name->empty() ? ownerLabel_ + u" " + *name : noOwner_;

    auto record = RegReadBinary(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", u"AppInfo");
    clock_ = ParseClockAppInfo(record ? std::span<const BYTE>(*record) : std::span<const BYTE>());

    std::u16string skin = RegReadString(HKEY_CURRENT_USER, kTodayKeyPath, u"Skin").value_or(u"");
    std::u16string wall = RegReadString(HKEY_CURRENT_USER, kTodayKeyPath, u"WallFile").value_or(u"");
    // themeRead_ makes the first call load the theme even when both values are empty and so equal
    // the initial members. reloadTheme covers a theme file that was replaced under the same path,
    // which comparing the names cannot show.
    if (reloadTheme || !themeRead_ || skin != skin_ || wall != wallFile_) {
        skin_ = std::move(skin);
        wallFile_ = std::move(wall);
        LoadTheme();
    }
    // Must follow the clock record, since clock_ decides the hour cycle and whether there is a
    // zone.
    RefreshTime();
}

void TodayScreen::RefreshTime() {
    WCHAR buf[128];
    date_ = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, buf, 128) > 0 ? buf : u"";
    time_ = FormatTime(clock_);
    zone_.clear();
    if (clock_.showZone) {
        TIME_ZONE_INFORMATION tz{};
        DWORD id = GetTimeZoneInformation(&tz);
        // Every result but daylight time takes the standard name. If the name is empty, Paint lays
        // the screen out without the zone's row.
        zone_ = id == TIME_ZONE_ID_DAYLIGHT ? FromField(tz.DaylightName, 32) : FromField(tz.StandardName, 32);
    }
}

// Builds colours and wallpaper from skin_ and wallFile_, which Reload must have set. A step that
// fails leaves the defaults in place, so a missing or broken theme still gives a screen that can
// be drawn.
void TodayScreen::LoadTheme() {
    themeRead_ = true;
    DropWallpaper();
    // Back to the defaults first; otherwise a colour the new theme does not name would linger from
    // the old one.
    colors_ = TodayColors{};
    std::optional<gdi::Picture> picture;
    if (!skin_.empty()) {
        wceload::Cabinet::OpenError error{};
        if (auto cab = wceload::Cabinet::Open(skin_, &error)) {
            if (auto ini = cab->ExtractToMemory(kTodayThemeDescriptor, kMaxTodayDescriptorBytes)) {
                TodayThemeDescriptor d = ParseTodayTheme(*ini);
                colors_ = d.colors;
                if (!d.wallpaper.empty())
                    if (auto bytes = cab->ExtractToMemory(d.wallpaper, kMaxTodayWallpaperBytes))
                        picture = gdi::DecodePicture(reinterpret_cast<const uint8_t*>(bytes->data()),
                                                     bytes->size());
            }
        }
    }
    // A picture the user chose replaces the theme's wallpaper; the theme's colours stay.
    if (!wallFile_.empty()) {
        // The bitmap is kept in wallpaper_ and deleted by DropWallpaper. If the user's file cannot
        // be loaded, control goes on to the theme's own picture.
        if (HBITMAP own = SHLoadImageFile(wallFile_.c_str())) {
            wallpaper_ = own;
            return;
        }
    }
    if (!picture || picture->width <= 0 || picture->height <= 0) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = picture->width;
    // A negative height makes the bitmap top-down, so its first row in memory is the top one.
    bi.bmiHeader.biHeight = -picture->height;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, which lets the loop below use one flat index
    // for the picture and the bitmap.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) {
        if (bmp) DeleteObject(bmp);
        return;
    }
    // A wallpaper is opaque: what is transparent in the picture shows the theme's background.
    uint32_t bg = 0xFF000000u | uint32_t(GetRValue(colors_.background)) << 16 |
                  uint32_t(GetGValue(colors_.background)) << 8 | GetBValue(colors_.background);
    auto* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < picture->argb.size(); ++i) {
        uint32_t p = picture->argb[i];
        uint32_t a = p >> 24;
        if (a == 255) {
            out[i] = p;
            continue;
        }
        // Blends one channel by alpha: with alpha 128, picture 200 over background 100 gives (200
        // * 128 + 100 * 127) / 255 = 150. Alpha 0 gives the background exactly.
        auto mix = [&](int shift) {
            uint32_t f = (p >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
            return ((f * a + b * (255 - a)) / 255) << shift;
        };
        out[i] = 0xFF000000u | mix(16) | mix(8) | mix(0);
    }
    wallpaper_ = bmp;
}

void TodayScreen::ScaleWallpaper(HDC dc, int width, int height) {
    if (scaled_) DeleteObject(scaled_);
    scaled_ = nullptr;
    // The size is recorded before anything can fail, so a wallpaper that cannot be scaled is not
    // tried again at each Paint of the same size; Paint then fills with the background colour.
    scaledW_ = width, scaledH_ = height;
    BITMAP info{};
    if (!GetObjectW(wallpaper_, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return;
    int pw = info.bmWidth, ph = std::abs(info.bmHeight);
    scaled_ = CreateCompatibleBitmap(dc, width, height);
    if (!scaled_) return;
    // The picture covers the whole area, its proportions kept, anchored at the top left.
    int64_t w = width, h = int64_t(ph) * width / pw;
    // A 320 x 240 picture on a 240 x 320 area first gets height 240 * 240 / 320 = 180, which is
    // too low. It is then fitted by height and becomes 426 x 320, with the 186 columns on the
    // right cut off. The products are 64-bit so that large pictures do not overflow them.
    if (h < height) h = height, w = int64_t(pw) * height / ph;
    HDC src = CreateCompatibleDC(dc), dst = CreateCompatibleDC(dc);
    HGDIOBJ oldSrc = SelectObject(src, wallpaper_), oldDst = SelectObject(dst, scaled_);
    SetStretchBltMode(dst, HALFTONE);
    StretchBlt(dst, 0, 0, int(w), int(h), src, 0, 0, pw, ph, SRCCOPY);
    // The bitmaps are selected out before the contexts go, as scaled_ is selected again in Paint
    // and GDI does not delete a bitmap that a context still holds.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
}

// Draws from back to front: wallpaper or background, the date band, then texts and lines. Fonts
// and the scaled wallpaper are made here on demand, because dpi and size are known only now.
void TodayScreen::Paint(HDC dc, const RECT& client, int dpi) {
    // Comes before the layout, which depends on whether zone_ is empty; it also keeps a repaint
    // between two minute ticks from showing an old time.
    RefreshTime();
    int width = client.right - client.left, height = client.bottom - client.top;
    if (fontDpi_ != dpi) {
        DropFonts();
        LOGFONTW b = TodayFont(dpi, true), p = TodayFont(dpi, false);
        bold_ = CreateFontIndirectW(&b);
        plain_ = CreateFontIndirectW(&p);
        fontDpi_ = dpi;
    }
    TodayLayout l = LayOutToday(client, dpi, !zone_.empty());

    if (wallpaper_ && (scaledW_ != width || scaledH_ != height)) ScaleWallpaper(dc, width, height);
    // Tests the scaled copy, not wallpaper_, so that a failed scaling falls through to the plain
    // background.
    if (scaled_) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, scaled_);
        BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        HBRUSH bg = CreateSolidBrush(colors_.background);
        FillRect(dc, &client, bg);
        DeleteObject(bg);
    }

    HBRUSH band = CreateSolidBrush(colors_.band);
    FillRect(dc, &l.band, band);
    DeleteObject(band);
    HBRUSH line = CreateSolidBrush(colors_.line);
    // The lowest pixel row of the band, drawn over its fill: row 23 at 96 dpi.
    RECT edge{0, l.band.bottom - 1, client.right, l.band.bottom};
    FillRect(dc, &edge, line);

    // Without this, each text would paint a box of background colour over the wallpaper.
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, bold_);
    SetTextColor(dc, colors_.bandText);
    RECT r = l.date;
    DrawTextW(dc, date_.c_str(), int(date_.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    SetTextColor(dc, colors_.text);
    r = l.time;
    DrawTextW(dc, time_.c_str(), int(time_.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, plain_);
    if (!zone_.empty()) {
        r = l.zone;
        DrawTextW(dc, zone_.c_str(), int(zone_.size()), &r,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    // One pixel high, a quarter of the font height below the zone: at 96 dpi row 65, between the
    // zone's end at 62 and the owner's start at 71. With no zone the row is 49.
    RECT under{l.zone.left, l.zone.bottom + l.fontHeight / 4, l.zone.right,
               l.zone.bottom + l.fontHeight / 4 + 1};
    FillRect(dc, &under, line);

    SelectObject(dc, plain_);
    r = l.owner;
    // DT_NOPREFIX keeps an '&' in the owner's name from turning into an underline, and a name too
    // wide for the row ends in an ellipsis.
    DrawTextW(dc, owner_.c_str(), int(owner_.size()), &r,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    RECT under2{l.owner.left, l.owner.bottom + l.fontHeight / 4, l.owner.right,
                l.owner.bottom + l.fontHeight / 4 + 1};
    FillRect(dc, &under2, line);
    DeleteObject(line);
    // Takes the cached font out of the caller's context, so that DropFonts can delete it later.
    SelectObject(dc, oldFont);
}

// ---- per device ----

TodayScreen* TodayOf(Device& device) {
    // The cast holds because StartToday puts a TodayScreen under this key. An empty slot gives
    // null, so callers must check.
    auto& slot = device.Kern().PartState(&kTodayKey);
    return static_cast<TodayScreen*>(slot.get());
}

TodayScreen& StartToday(Device& device, HWND desktop) {
    auto& slot = device.Kern().PartState(&kTodayKey);
    slot.reset();  // the last boot's screen, with its drawing objects
    auto screen = std::make_shared<TodayScreen>();
    // The slot shares ownership, so the returned reference stays good until the slot is reset,
    // here at the next start. It is filled before Reload, and TodayOf finds the screen from then
    // on.
    slot = screen;
    screen->Reload(true);

    RepaintEachMinute(device, desktop, "today clock");
    return *screen;
}

}  // namespace lx::shell
