// The regional and device sections: locale, address book, browser code page, time zone, clock blob, dialing
// locations, free setup values and the default skin. Only defaultskin (and kbdlayouts, in its own file) act
// when the run is off; the settings the others write are never undone.
#include "sections_regional.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lx/files.h"
#include "lx/modules.h"
#include "lx/system.h"
#include "script.h"

#include "lx/crt.h"

namespace lxloc {

// ---- helpers shared by the regional sections ----

DWORD ParseHex(std::u16string_view text) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) i = 2;
    DWORD value = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        DWORD digit;
        if (c >= u'0' && c <= u'9')
            digit = DWORD(c - u'0');
        else if (c >= u'a' && c <= u'f')
            digit = DWORD(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F')
            digit = DWORD(c - u'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return value;
}

LONG ParseDecimal(const std::u16string& text) { return lx_wcstol(text.c_str(), nullptr, 10); }

RegKey::RegKey(HKEY root, const WCHAR* subkey) {
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, &disposition) !=
        ERROR_SUCCESS)
        key_ = nullptr;
}

RegKey::~RegKey() {
    if (key_) RegCloseKey(key_);
}

bool RegKey::SetString(const WCHAR* name, std::u16string_view value) {
    std::u16string data(value);
    return key_ && RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  DWORD((data.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool RegKey::SetDword(const WCHAR* name, DWORD value) {
    return key_ &&
           RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
}

bool RegKey::SetBinary(const WCHAR* name, DWORD type, const void* data, DWORD bytes) {
    return key_ && RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
}

std::optional<std::u16string> RegKey::GetString(const WCHAR* name) const {
    if (!key_) return std::nullopt;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    buffer[bytes / sizeof(WCHAR)] = 0;
    return std::u16string(buffer.data());
}

bool RegKey::HasValue(const WCHAR* name) const {
    DWORD type = 0, bytes = 0;
    return key_ && RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
}

int ScreenDensity() {
    constexpr int kLogPixelsX = 88;  // the platform's GetDeviceCaps index of the horizontal density
    // The drawing calls are looked up at run time so the engine also runs on a device without them; a memory
    // DC compatible with the screen reports the screen's logical resolution.
    HMODULE core = LoadLibraryW(u"coredll.dll");
    if (!core) return 0;
    using CreateDcFn = HDC (*)(HDC);
    using DeleteDcFn = BOOL (*)(HDC);
    using CapsFn = int (*)(HDC, int);
    auto createDc = reinterpret_cast<CreateDcFn>(GetProcAddressW(core, u"CreateCompatibleDC"));
    auto deleteDc = reinterpret_cast<DeleteDcFn>(GetProcAddressW(core, u"DeleteDC"));
    auto caps = reinterpret_cast<CapsFn>(GetProcAddressW(core, u"GetDeviceCaps"));
    int density = 0;
    if (createDc && deleteDc && caps) {
        if (HDC dc = createDc(nullptr)) {
            density = caps(dc, kLogPixelsX);
            deleteDc(dc);
        }
    }
    FreeLibrary(core);
    return density;
}

std::optional<std::u16string> FillDensity(std::u16string_view pattern, int density) {
    // Only the first integer conversion (with optional flags, width and size prefix) takes the density; every
    // other percent sign, "%%" included, stays as written: the pattern is data and never reaches a printf.
    for (size_t pos = pattern.find(u'%'); pos != std::u16string_view::npos; pos = pattern.find(u'%', pos + 1)) {
        size_t i = pos + 1;
        bool zeroPad = false, left = false;
        while (i < pattern.size() && (pattern[i] == u'-' || pattern[i] == u'0' || pattern[i] == u'+' ||
                                      pattern[i] == u' ' || pattern[i] == u'#')) {
            if (pattern[i] == u'0') zeroPad = true;
            if (pattern[i] == u'-') left = true;
            ++i;
        }
        size_t width = 0;
        while (i < pattern.size() && pattern[i] >= u'0' && pattern[i] <= u'9') {
            width = std::min<size_t>(width * 10 + size_t(pattern[i] - u'0'), kMaxPathChars + 1);
            ++i;
        }
        while (i < pattern.size() && (pattern[i] == u'l' || pattern[i] == u'h')) ++i;
        if (i >= pattern.size() || (pattern[i] != u'd' && pattern[i] != u'i' && pattern[i] != u'u')) continue;
        std::u16string digits;
        for (char c : std::to_string(density)) digits.push_back(char16_t(c));
        if (digits.size() < width) {
            size_t pad = width - digits.size();
            if (left)
                digits.append(pad, u' ');
            else
                digits.insert(0, pad, zeroPad ? u'0' : u' ');
        }
        std::u16string out(pattern.substr(0, pos));
        out += digits;
        out += pattern.substr(i + 1);
        return out;
    }
    return std::nullopt;
}

std::vector<int> DensityOrder(int screenDensity) {
    // The variant made for the screen comes first; the two the product ships follow in their usual order.
    std::vector<int> order;
    if (screenDensity > 0) order.push_back(screenDensity);
    for (int d : {96, 192})
        if (d != screenDensity) order.push_back(d);
    return order;
}

// ---- the handlers ----

int SectionLcid(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    std::u16string& field = ctx.work[0];
    if (!ReadField(ctx, *line, field)) return 1;
    LCID locale = ParseHex(field);
    SetSystemDefaultLCID(locale);
    ctx.log.WriteLine(u"fnLcid %i -> OK\r\n", int(locale));
    return 1;
}

int SectionAbook(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    const WCHAR* pos = *line;
    std::u16string& country = ctx.work[0];
    std::u16string& area = ctx.work[1];
    if (!ReadField(ctx, pos, country) || !ReadNextField(ctx, pos, area)) return 1;
    LONG code = ParseDecimal(country);
    RegKey key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook");
    key.SetString(u"Default_Area", area);
    key.SetDword(u"IDefault_Country", DWORD(code));
    ctx.log.WriteLine(u"fnAbook %s,%i -> OK\r\n", area.c_str(), int(code));
    return 1;
}

int SectionPie(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    std::u16string& field = ctx.work[0];
    if (!ReadField(ctx, *line, field)) return 1;
    LONG codePage = ParseDecimal(field);
    RegKey key(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International");
    key.SetDword(u"Default_CodePage", DWORD(codePage));
    ctx.log.WriteLine(u"fnPie %i -> OK\r\n", int(codePage));
    return 1;
}

namespace {

// Reads the five date fields of one record line into a SYSTEMTIME.
bool ReadDate(ScriptContext& ctx, const WCHAR* pos, SYSTEMTIME& date) {
    std::u16string& field = ctx.work[1];
    WORD* members[] = {&date.wYear, &date.wMonth, &date.wDayOfWeek, &date.wDay, &date.wHour};
    for (size_t i = 0; i < std::size(members); ++i) {
        bool ok = i == 0 ? ReadField(ctx, pos, field) : ReadNextField(ctx, pos, field);
        if (!ok) return false;
        *members[i] = WORD(ParseDecimal(field));
    }
    return true;
}

// Copies a zone name into its fixed member; a longer name is cut to what the member holds, because the
// rule it belongs to is still valid and the platform shows the name only.
void CopyZoneName(WCHAR (&member)[32], const std::u16string& name) {
    size_t n = std::min(name.size(), std::size(member) - 1);
    std::memcpy(member, name.data(), n * sizeof(WCHAR));
    member[n] = 0;
}

}  // namespace

int SectionTzone(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    TIME_ZONE_INFORMATION zone{};
    std::u16string& field = ctx.work[0];
    const WCHAR* pos = *line;
    // Each step reads one record line; the position stays on the last line reached so the dispatcher goes on
    // after the record, or after the lines read so far when the record is incomplete.
    for (int step = 0; step < 6; ++step) {
        if (step > 0) {
            if (!NextLine(ctx, pos)) {
                *line = pos;
                return 1;
            }
        }
        bool ok = true;
        switch (step) {
            case 0:
                ok = ReadField(ctx, pos, field);
                if (ok) zone.Bias = ParseDecimal(field);
                break;
            case 1:
                ok = ReadField(ctx, pos, field);
                if (ok) CopyZoneName(zone.StandardName, field);
                break;
            case 2:
                ok = ReadDate(ctx, pos, zone.StandardDate);
                break;
            case 3:
                ok = ReadField(ctx, pos, field);
                if (ok) CopyZoneName(zone.DaylightName, field);
                break;
            case 4:
                ok = ReadDate(ctx, pos, zone.DaylightDate);
                break;
            case 5:
                ok = ReadField(ctx, pos, field);
                if (ok) zone.DaylightBias = ParseDecimal(field);
                break;
        }
        if (!ok) {
            *line = pos;
            return 1;
        }
    }
    *line = pos;
    BOOL applied = SetTimeZoneInformation(&zone);
    ctx.log.WriteLine(u"fnTzone %i,%i -> %s\r\n", int(zone.Bias), int(zone.DaylightBias),
                      applied ? u"OK" : u"ERROR");
    return 1;
}

int SectionClock(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    constexpr size_t kClockBytes = 36;
    std::array<BYTE, kClockBytes> blob{};
    std::u16string& field = ctx.work[0];
    const WCHAR* lineStart = *line;
    const WCHAR* pos = lineStart;
    if (!ReadField(ctx, pos, field)) return 1;
    blob[0] = BYTE(ParseHex(field) & 0xFF);
    for (size_t i = 1; i < kClockBytes; ++i) {
        if (ReadNextField(ctx, pos, field)) {
            blob[i] = BYTE(ParseHex(field) & 0xFF);
            continue;
        }
        // No further field here (or an unreadable one): continue with field 1 of the next line.
        const WCHAR* next = lineStart;
        if (!NextLine(ctx, next)) {
            *line = lineStart;
            return 1;
        }
        lineStart = pos = next;
        *line = lineStart;
        if (!ReadField(ctx, pos, field)) return 1;
        blob[i] = BYTE(ParseHex(field) & 0xFF);
    }
    *line = lineStart;
    RegKey key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock");
    key.SetBinary(u"AppInfo", REG_BINARY, blob.data(), DWORD(blob.size()));
    ctx.log.WriteLine(u"fnClock -> OK\r\n");
    return 1;
}

int SectionDialing(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    constexpr size_t kListChars = 512;
    const WCHAR* pos = *line;
    std::u16string& name = ctx.work[0];
    std::u16string& field = ctx.work[1];
    if (!ReadField(ctx, pos, name)) return 1;
    std::u16string list;
    list.reserve(kListChars);
    while (NextField(ctx, pos)) {
        if (!ReadField(ctx, pos, field)) return 1;
        // The field, its zero and the list's final zero must all fit.
        if (list.size() + field.size() + 2 > kListChars) return 1;
        list += field;
        list.push_back(0);
    }
    list.push_back(0);
    RegKey key(HKEY_CURRENT_USER, u"ControlPanel\\Dial\\Locations");
    key.SetBinary(name.c_str(), REG_MULTI_SZ, list.data(), DWORD(list.size() * sizeof(WCHAR)));
    ctx.log.WriteLine(u"fnDialing[%s] -> OK\r\n", name.c_str());
    return 1;
}

int SectionSetup(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    if (!ctx.on) return 1;
    return TypedValueLine(ctx, *line, "fnSetup", true);
}

int SectionDefaultskin(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    const WCHAR* pos = *line;
    std::u16string& pattern = ctx.work[0];
    std::u16string& targetName = ctx.work[1];
    if (!ReadField(ctx, pos, pattern) || !ReadNextField(ctx, pos, targetName)) return 1;
    std::u16string target = JoinPath(u"\\Windows", targetName);
    if (!PathsFit(ctx, {&target})) return 1;
    if (PathExists(target)) {
        ctx.log.WriteLine(u"fnDefaultSkin %s ALREADY EXISTS\r\n", target.c_str());
        return 1;
    }
    std::u16string installDir = InstallDirectory();
    for (int density : DensityOrder(ScreenDensity())) {
        auto name = FillDensity(pattern, density);
        std::u16string source = JoinPath(installDir, name ? *name : pattern);
        if (!PathsFit(ctx, {&source})) return 1;
        if (!PathExists(source)) continue;
        CopyFileW(source.c_str(), target.c_str(), FALSE);
        ctx.log.WriteLine(u"fnDefaultSkin %s -> %s\r\n", source.c_str(), target.c_str());
        return 1;
    }
    return 1;
}

}  // namespace lxloc
