/*
 * Applies the settings of an install or removal init file to the device: default locale, registry
 * values, time zone, and files to copy, import or delete. The overloads that take a folder load
 * the text with ReadInitFile and pass it on to those that take an InitFile. These look up each
 * section by name, in an order fixed by the code and not by the file, and hand its parsed lines to
 * one handler. Section scans the text anew on each call, using ReadLine to split lines into
 * fields. Handlers check that the fields they need exist and otherwise leave the setting alone.
 */
#include "init_file.h"

#include <cstring>

#include "cpl_keys.h"
#include "cpl_state.h"
#include "install.h"
#include "key_dump.h"
#include "loc_switch.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/system.h"
#include "lx/registry.h"

namespace lxcpl {

namespace {

// Only CR and LF together end a line. Any p may be passed, even one past the end, which the
// callers rely on after skipping an escape.
bool LineEndAt(std::u16string_view t, size_t p) {
    return p + 1 < t.size() && t[p] == u'\r' && t[p + 1] == u'\n';
}

// Skips to just past the next CR LF (or to the end).
size_t PastLineEnd(std::u16string_view t, size_t p) {
    while (p < t.size() && !LineEndAt(t, p)) ++p;
    return p < t.size() ? p + 2 : t.size();
}

// Reads one line from `p` (at a line's first character); returns false at the section's end.
bool ReadLine(std::u16string_view t, size_t& p, InitLine& line) {
    for (;;) {
        while (LineEndAt(t, p)) p += 2;
        // A '@' at the start of a line opens the next section and so ends this one. Blank lines
        // and lines starting with // are passed over before a line is read.
        if (p >= t.size() || t[p] == u'@') return false;
        if (t.size() - p >= 2 && t[p] == u'/' && t[p + 1] == u'/') {
            p = PastLineEnd(t, p);
            continue;
        }
        break;
    }
    line.fields.clear();
    std::u16string field;
    // Needed to tell a field still being read from none at all: after a ';' nothing is pending, so
    // no empty field is added.
    bool open = false;  // characters read since the last field ended
    while (p < t.size()) {
        char16_t c = t[p];
        if (c == u'#') {
            if (p + 1 < t.size()) field += t[p + 1];
            p += 2;
            open = true;
        } else if (c == u';') {
            line.fields.push_back(std::move(field));
            field.clear();
            open = false;
            ++p;
            // Only a ';' right before the line end closes the line. "1;2;" is complete, while
            // "1;2" followed by a line "3;" gives one line with the fields 1, 2 and 3.
            if (LineEndAt(t, p)) {
                p += 2;
                return true;
            }
            if (p >= t.size()) return true;
        } else if (LineEndAt(t, p)) {
            // No closing ';': the line runs on, its line end parting two fields.
            if (open) line.fields.push_back(std::move(field));
            field.clear();
            open = false;
            p += 2;
            if (p >= t.size() || t[p] == u'@') return true;
        } else {
            // A lone CR or LF is dropped from the field's text.
            if (c != u'\r' && c != u'\n') field += c;
            open = true;
            ++p;
        }
    }
    if (open) line.fields.push_back(std::move(field));
    return true;
}

// The pointer leads into the line and is valid only while that line is; null means the field is
// missing, which differs from an empty one.
const std::u16string* Field(const InitLine& line, size_t i) {
    return i < line.fields.size() ? &line.fields[i] : nullptr;
}

}  // namespace

// Returns the first section of that name. A section that exists but has no lines gives an empty
// list, not nothing.
std::optional<InitSection> InitFile::Section(std::u16string_view name) const {
    const std::u16string_view t = text_;
    if (name.empty()) return std::nullopt;
    for (size_t i = 0; i < t.size(); ++i) {
        // A '@' escaped by '#' is text and not a section marker.
        if (t[i] != u'@' || (i > 0 && t[i - 1] == u'#')) continue;
        // The rest cannot hold the name and its ';', and later positions have even less room, so
        // the search ends.
        if (t.size() - i - 1 < name.size() + 1) break;
        // The ';' must follow directly, so looking for "lcid" does not stop at "@lcid_def;".
        if (t.substr(i + 1, name.size()) != name || t[i + 1 + name.size()] != u';') continue;
        size_t p = PastLineEnd(t, i + 1 + name.size());
        InitSection lines;
        InitLine line;
        while (ReadLine(t, p, line)) lines.push_back(line);
        return lines;
    }
    return std::nullopt;
}

// Takes the bytes as UTF-16 units in the machine's order and drops an odd last byte. A byte order
// mark stays in the text; Section passes over it while looking for '@'.
std::u16string InitTextOfBytes(const void* bytes, size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes, text.size() * 2);
    return text;
}

DWORD ParseInitHex(std::u16string_view text) {
    // The init file's numbers read as the language lists' identifiers do.
    return ParseLanguageId(text);
}

// Skips blanks, takes one sign and stops at the first character that is not a digit, so "12x"
// gives 12 and an empty text 0.
long ParseInitDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        if (v > 0x80000000LL) v = 0x80000000LL;  // saturates as the standard conversion does
    }
    // The limit 0x80000000 is one more than the largest positive value: "2147483648" gives
    // 2147483647, whereas "-2147483648" comes out exactly.
    if (negative) return v >= 0x80000000LL ? long(-0x7FFFFFFF - 1) : long(-v);
    return v > 0x7FFFFFFFLL ? 0x7FFFFFFFL : long(v);
}

// Builds the data of a REG_MULTI_SZ value; field 0 is the value's name and not part of it. The
// fields Home, a, b give "a", null, "b", null and the closing null, 5 characters in all.
std::optional<std::u16string> DialingList(const InitLine& line) {
    if (line.fields.empty() || line.fields[0].empty()) return std::nullopt;
    std::u16string list;
    for (size_t i = 1; i < line.fields.size(); ++i) {
        list += line.fields[i];
        list += u'\0';
    }
    list += u'\0';
    if (list.size() > kMaxDialingChars) return std::nullopt;
    return list;
}

namespace {

// A file of the init folder named by a line: nothing when the joined path is too long or would leave the
// folder (an absolute name, a drive, .. that climbs out).
std::optional<std::u16string> InitFolderFile(const std::u16string& installDir, const std::u16string& name) {
    // Refuses two dots anywhere in the name, even inside a longer one such as "a..b".
    if (name.empty() || name.find(u"..") != std::u16string::npos) return std::nullopt;
    std::u16string path = JoinPath(installDir, u"init\\" + name);
    if (path.size() > kMaxPathChars) return std::nullopt;
    if (!PathWithin(path, JoinPath(installDir, u"init"))) return std::nullopt;
    // A name that resolves to the init folder itself is refused too, as it names no file.
    if (auto n = NormalisePath(path); !n || *n == *NormalisePath(JoinPath(installDir, u"init")))
        return std::nullopt;
    return path;
}

void WriteDwordValue(HKEY root, const char16_t* path, const char16_t* name, DWORD v) {
    CplKey key(root, path);
    if (key) key.SetDword(name, v);
}

void SetLocale(const InitSection& s) {
    if (s.empty() || s[0].fields.empty()) return;
    SetSystemDefaultLCID(ParseInitHex(s[0].fields[0]));
}

void SwitchMui(const InitSection& s) {
    if (s.empty() || s[0].fields.empty()) return;
    DWORD language = ParseInitHex(s[0].fields[0]);
    {
        CplKey mui(HKEY_CURRENT_USER, u"MUI");
        // The old language must be saved before CurLang is overwritten in the next step.
        mui.SetDword(u"CurLangOld", mui.Dword(u"CurLang"));
        mui.SetDword(u"CurLang", language);
        // The system language follows only if the UseSysLang value exists; what it holds does not
        // matter here.
        if (KeyExists(HKEY_CURRENT_USER, kOptionsKey) &&
            ValueExists(HKEY_CURRENT_USER, kOptionsKey, u"UseSysLang")) {
            CplKey sys(HKEY_LOCAL_MACHINE, u"MUI");
            sys.SetDword(u"SysLangOld", sys.Dword(u"SysLang"));
            sys.SetDword(u"SysLang", language);
        }
        mui.SetDword(u"Enable", 1);
    }
}

void AddressBook(const InitSection& s) {
    if (s.empty()) return;
    const std::u16string* country = Field(s[0], 0);
    const std::u16string* area = Field(s[0], 1);
    if (!country || !area) return;
    CplKey book(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\AddrBook");
    book.SetString(u"Default_Area", *area);
    book.SetDword(u"IDefault_Country", DWORD(ParseInitDecimal(*country)));
}

void CodePage(const InitSection& s) {
    if (s.empty() || s[0].fields.empty()) return;
    WriteDwordValue(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Internet Explorer\\International",
                    u"Default_CodePage", DWORD(ParseInitDecimal(s[0].fields[0])));
}

void CopyName(WCHAR (&to)[32], const std::u16string& name) {
    // kMaxZoneNameChars must not exceed 31, or the terminating null would land outside the array.
    size_t n = std::min(name.size(), kMaxZoneNameChars);
    std::memcpy(to, name.data(), n * sizeof(WCHAR));
    to[n] = 0;
}

// The fields are year, month, day of week, day and hour. With year 0 the day counts the weekday's
// occurrence in the month: "0;10;0;5;3;" means the last Sunday of October at 3:00.
bool ReadDate(const InitLine& line, SYSTEMTIME& date) {
    if (line.fields.size() < 5) return false;
    date.wYear = WORD(ParseInitDecimal(line.fields[0]));
    date.wMonth = WORD(ParseInitDecimal(line.fields[1]));
    date.wDayOfWeek = WORD(ParseInitDecimal(line.fields[2]));
    date.wDay = WORD(ParseInitDecimal(line.fields[3]));
    date.wHour = WORD(ParseInitDecimal(line.fields[4]));
    return true;
}

// Expects six lines: bias, standard name and date, daylight name and date, daylight bias.
// Everything is parsed before the one call that applies it, so an incomplete section leaves the
// time zone untouched.
void TimeZone(const InitSection& s) {
    if (s.size() < 6) return;
    for (size_t i : {0, 1, 3, 5})
        if (s[i].fields.empty()) return;
    TIME_ZONE_INFORMATION tz{};
    // In minutes to be added to local time to get UTC, so -60 stands for one hour ahead of UTC.
    tz.Bias = LONG(ParseInitDecimal(s[0].fields[0]));
    CopyName(tz.StandardName, s[1].fields[0]);
    if (!ReadDate(s[2], tz.StandardDate)) return;
    CopyName(tz.DaylightName, s[3].fields[0]);
    if (!ReadDate(s[4], tz.DaylightDate)) return;
    tz.DaylightBias = LONG(ParseInitDecimal(s[5].fields[0]));
    SetTimeZoneInformation(&tz);
}

void Clock(const InitSection& s) {
    BYTE record[36];
    size_t n = 0;
    for (const InitLine& line : s)
        for (const std::u16string& f : line.fields) {
            // Fields beyond the 36th are ignored. The break leaves only the inner loop, but n
            // stays full, so later lines add nothing either.
            if (n == sizeof record) break;
            record[n++] = BYTE(ParseInitHex(f) & 0xFF);
        }
    // A short section writes nothing, as the value is stored only as a whole record.
    if (n < sizeof record) return;
    CplKey clock(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock");
    if (clock) RegSetValueExW(clock.get(), u"AppInfo", 0, REG_BINARY, record, sizeof record);
}

void Dialing(const InitSection& s) {
    CplKey locations(HKEY_CURRENT_USER, u"ControlPanel\\Dial\\Locations");
    if (!locations) return;
    for (const InitLine& line : s) {
        auto list = DialingList(line);
        if (!list) continue;
        // The size is in bytes and includes the nulls that part and close the strings.
        RegSetValueExW(locations.get(), line.fields[0].c_str(), 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(list->data()), DWORD(list->size() * 2));
    }
}

bool DeleteFlag(const InitLine& line, size_t i) {
    const std::u16string* f = Field(line, i);
    return f && !f->empty() && (*f)[0] == u'D';
}

void CopyFiles(const InitSection& s, const std::u16string& installDir) {
    for (const InitLine& line : s) {
        const std::u16string* name = Field(line, 0);
        const std::u16string* to = Field(line, 1);
        if (!name || name->empty() || !to) continue;
        auto from = InitFolderFile(installDir, *name);
        if (!from) continue;
        // FALSE lets the copy replace an existing file. An empty target skips the copy, so a line
        // can also serve just to delete its source by the flag.
        if (!to->empty() && to->size() <= kMaxPathChars) CopyFileW(from->c_str(), to->c_str(), FALSE);
        if (DeleteFlag(line, 2)) DeleteFileW(from->c_str());
    }
}

void ImportKeys(const InitSection& s, const std::u16string& installDir) {
    for (const InitLine& line : s) {
        const std::u16string* root = Field(line, 0);
        const std::u16string* key = Field(line, 1);
        const std::u16string* name = Field(line, 2);
        if (!root || !key || !name || key->empty() || name->empty()) continue;
        // Only these three short names, in capitals, are known; a line with another root is
        // skipped.
        HKEY hive = *root == u"HKCR"   ? HKEY_CLASSES_ROOT
                    : *root == u"HKLM" ? HKEY_LOCAL_MACHINE
                    : *root == u"HKCU" ? HKEY_CURRENT_USER
                                       : nullptr;
        if (!hive) continue;
        auto file = InitFolderFile(installDir, *name);
        if (!file) continue;
        CplReadKey(hive, key->c_str(), file->c_str());
        if (DeleteFlag(line, 3)) DeleteFileW(file->c_str());
    }
}

// Deletes the files the removal lines name; one in use is renamed aside so that it loses its working name.
void DeleteFiles(const InitSection& s) {
    static constexpr std::u16string_view kAside = u".Lexora_delete.exe";
    for (const InitLine& line : s) {
        const std::u16string* path = Field(line, 0);
        if (!path || path->empty() || path->find(u"..") != std::u16string::npos) continue;
        // The suffix is counted as well, so that the name used for renaming aside also fits a
        // path.
        if (path->size() + kAside.size() > kMaxPathChars || !NormalisePath(*path)) continue;
        DWORD attributes = GetFileAttributesW(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (DeleteFileW(path->c_str())) continue;
        std::u16string aside = *path + std::u16string(kAside);
        // A file left from an earlier removal has to go first, since MoveFileW does not replace an
        // existing one.
        DeleteFileW(aside.c_str());
        MoveFileW(path->c_str(), aside.c_str());
    }
}

// Reads the init file of the install directory into `text`: init\init.txt, else init.txt.
bool ReadInitFile(const std::u16string& installDir, std::u16string& text) {
    // The second place is tried not only when the first file is missing, but also when it is
    // empty, larger than kMaxInitFileBytes or cannot be mapped.
    for (const char16_t* name : {u"init\\init.txt", u"init.txt"}) {
        std::u16string path = JoinPath(installDir, name);
        HANDLE file = CreateFileForMappingW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD size = GetFileSize(file, nullptr);
        bool ok = false;
        if (size != INVALID_FILE_SIZE && size > 0 && size <= kMaxInitFileBytes) {
            if (HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
                if (const void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0)) {
                    // Copies the text, so the view can be unmapped right away.
                    text = InitTextOfBytes(view, size);
                    UnmapViewOfFile(view);
                    ok = true;
                }
                CloseHandle(map);
            }
        }
        CloseHandle(file);
        if (ok) return true;
    }
    return false;
}

}  // namespace

InitOutcome ApplyInstallSections(const InitFile& file, const std::u16string& installDir) {
    InitOutcome outcome;
    outcome.found = true;
    if (auto s = file.Section(u"lcid")) SetLocale(*s);
    if (auto s = file.Section(u"mui")) {
        SwitchMui(*s);
        // Set under the same condition under which SwitchMui acts, so the language is reported
        // only if the section names one.
        if (!s->empty() && !(*s)[0].fields.empty()) outcome.muiLanguage = ParseInitHex((*s)[0].fields[0]);
    }
    if (auto s = file.Section(u"abook")) AddressBook(*s);
    if (auto s = file.Section(u"pie")) CodePage(*s);
    if (auto s = file.Section(u"tzone")) TimeZone(*s);
    if (auto s = file.Section(u"clock")) Clock(*s);
    if (auto s = file.Section(u"dialing")) Dialing(*s);
    // Copying comes before the registry import; a file that both sections name must not carry the
    // delete flag in its copy line, or the import no longer finds it.
    if (auto s = file.Section(u"copy")) CopyFiles(*s, installDir);
    if (auto s = file.Section(u"registry")) ImportKeys(*s, installDir);
    return outcome;
}

void ApplyRemovalSections(const InitFile& file) {
    if (auto s = file.Section(u"lcid_def")) SetLocale(*s);
    if (auto s = file.Section(u"delete")) DeleteFiles(*s);
}

InitOutcome ApplyInstallSections(const std::u16string& installDir) {
    std::u16string text;
    if (!ReadInitFile(installDir, text)) return {};
    return ApplyInstallSections(InitFile(text), installDir);
}

// True means that an init file was read, whatever its sections contained or achieved.
bool ApplyRemovalSections(const std::u16string& installDir) {
    std::u16string text;
    if (!ReadInitFile(installDir, text)) return false;
    ApplyRemovalSections(InitFile(text));
    return true;
}

}  // namespace lxcpl
