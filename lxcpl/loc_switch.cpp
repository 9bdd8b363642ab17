/*
 * Moves the product's help files between the install folder and \Windows, drives the separately
 * loaded lxloc library, and sets the current input method. The help move leaves one marker per
 * moved file in the hph folder, and the way back works from those markers, not from a search of
 * \Windows. The static switch moves the help files first and then schedules the scripts;
 * DoStaticLoc feeds it the locale stored in the registry. SetDefaultSip hands the wanted name to
 * its enumeration callback through per-process state, so the name must be stored before the
 * enumeration starts.
 */
#include "loc_switch.h"

#include <cstdio>
#include <vector>

#include "cpl_keys.h"
#include "cpl_state.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/msgbox.h"
#include "lx/resources.h"
#include "lx/sip.h"
#include "lxcpl_res.h"

namespace lxcpl {

namespace {

using RegisterAsDriverFn = void (*)();
using ScheduleLocalizeFn = HRESULT (*)(int, const WCHAR*, const WCHAR*, const WCHAR*);
using SwitchToLanguageFn = HRESULT (*)(LCID);

// The product's input method.
constexpr CLSID kProductIm{0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x20}};

// What a moved help file looked like when the move put it into \Windows: its size and a checksum of its
// bytes, kept in its marker so that the way back takes only that file.
struct HelpStamp {
    DWORD size = 0;
    DWORD sum = 0;
    bool operator==(const HelpStamp&) const = default;
};

// `stamp` is left untouched when the file cannot be opened. An empty file gives size 0 and sum 1.
bool StampOf(const std::u16string& path, HelpStamp& stamp) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    // Adler-32: cheap, and enough to tell the moved file from one put there by someone else.
    DWORD a = 1, b = 0, size = 0;
    BYTE buf[8192];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) {
        for (DWORD i = 0; i < got; ++i) {
            a = (a + buf[i]) % 65521;
            b = (b + a) % 65521;
        }
        size += got;
    }
    CloseHandle(f);
    stamp.size = size;
    // Both halves stay below 65521, so each fits in 16 bits. The single byte 0x61 gives a = 98 and
    // b = 98, hence 0x00620062.
    stamp.sum = (b << 16) | a;
    return true;
}

bool WriteMarker(const std::u16string& path, const HelpStamp& stamp) {
    HANDLE f =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    char text[32];
    // Two eight-digit numbers and a space make exactly the 17 characters that ReadMarker insists
    // on: size 4660 with the sum 0x00620062 becomes "00001234 00620062".
    int n = std::snprintf(text, sizeof text, "%08x %08x", unsigned(stamp.size), unsigned(stamp.sum));
    DWORD put = 0;
    WriteFile(f, text, DWORD(n), &put, nullptr);
    CloseHandle(f);
    return true;
}

bool ReadMarker(const std::u16string& path, HelpStamp& stamp) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    char text[32] = {};
    DWORD got = 0;
    // One byte less than the buffer is read, so the zero fill always leaves a terminator for
    // sscanf.
    BOOL ok = ReadFile(f, text, sizeof text - 1, &got, nullptr);
    CloseHandle(f);
    if (!ok || got != 17) return false;
    unsigned size = 0, sum = 0;
    char tail = 0;
    // The extra %c catches anything left after the second number: "00001234 0062006g" yields three
    // fields and is refused.
    if (std::sscanf(text, "%8x %8x%c", &size, &sum, &tail) != 2) return false;
    stamp.size = size;
    stamp.sum = sum;
    return true;
}

// A name found by a search that is a plain file name: not empty, no folder part, not . or ..
bool PlainName(const std::u16string& name) {
    // Names are appended to folder paths that are then copied to and deleted from; a separator, a
    // colon or .. could lead out of those folders.
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(u"\\/:") == std::u16string::npos;
}

void MissingEngineMessage() {
    // A zero edition in the state counts as not known yet and is read afresh.
    int edition = State().edition ? State().edition : ReadEdition();
    if (edition != 2 && edition != 3) return;
    std::u16string text = LoadText(IDS_NO_LXLOC);
    std::u16string caption = LoadText(IDS_APPLET_NAME);
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

}  // namespace

DWORD ParseLanguageId(std::u16string_view text) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) i = 2;
    DWORD id = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        DWORD v = 0;
        if (c >= u'0' && c <= u'9')
            v = DWORD(c - u'0');
        else if (c >= u'a' && c <= u'f')
            v = DWORD(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F')
            v = DWORD(c - u'A' + 10);
        // "0x0409" skips two characters and then goes 0, 4, 0x40, 0x409. A foreign character still
        // shifts the digits, so "4g9" also gives 0x409. With more than eight digits the leading
        // ones drop out, and empty text gives 0.
        id = id * 16 + v;
    }
    return id;
}

std::u16string LanguageText(DWORD lcid) {
    char text[16];
    // The mask keeps the result at four digits, which the fixed-length copy below relies on:
    // 0x10409 becomes "0409".
    std::snprintf(text, sizeof text, "%04x", unsigned(lcid & 0xFFFF));
    return std::u16string(text, text + 4);
}

void MoveHelpFiles(bool on, const std::u16string& installDir) {
    const std::u16string dir = installDir.empty() ? InstallDir() : installDir;
    const std::u16string help = JoinPath(dir, u"Help\\");
    const std::u16string markers = JoinPath(dir, u"hph");
    WIN32_FIND_DATAW fd{};
    if (on) {
        HANDLE find = FindFirstFileW((help + u"*").c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return;
        // The names are collected before any file is touched, because the loop below deletes from
        // the very folder being searched.
        std::vector<std::u16string> names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
        for (const std::u16string& name : names) {
            if (!PlainName(name)) continue;
            std::u16string from = help + name, to = u"\\Windows\\" + name;
            // The original is deleted only after a successful copy; when the copy fails the file
            // stays in Help and gets no marker.
            if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) continue;
            DeleteFileW(from.c_str());
            // Fails without consequence when the folder already exists, so it can be repeated for
            // each file.
            CreateDirectoryW(markers.c_str(), nullptr);
            HelpStamp stamp;
            // The stamp is taken from the copy in \Windows, the file the way back will compare it
            // with.
            if (StampOf(to, stamp)) WriteMarker(markers + u"\\" + name, stamp);
        }
        return;
    }
    HANDLE find = FindFirstFileW((markers + u"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    // Collected first here too, since the loop deletes markers from the searched folder.
    std::vector<std::u16string> names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    for (const std::u16string& name : names) {
        std::u16string marker = markers + u"\\" + name;
        HelpStamp want;
        // Markers without a stamp are the engine's own (its help move shares the folder): they are left for
        // the engine's way back.
        if (!PlainName(name) || !ReadMarker(marker, want)) continue;
        std::u16string moved = u"\\Windows\\" + name;
        DWORD attributes = GetFileAttributesW(moved.c_str());
        HelpStamp have;
        // Only the file the move put there goes back: one replaced since, or held in ROM, stays.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_INROM) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY) && StampOf(moved, have) && want == have) {
            CreateDirectoryW(help.c_str(), nullptr);
            if (CopyFileW(moved.c_str(), (help + name).c_str(), FALSE)) DeleteFileW(moved.c_str());
        }
        // A file that is missing, replaced or in ROM loses its marker too, so a later call does
        // not consider it again.
        DeleteFileW(marker.c_str());
    }
    // Succeeds only on an empty folder, so markers left for the engine keep it in place.
    RemoveDirectoryW(markers.c_str());
}

int StaticLocalizationSwitch(const std::u16string& language, bool on) {
    // Loaded before anything else, so that without the engine no help file moves.
    HMODULE engine = LoadLibraryW(u"\\windows\\lxloc.dll");
    if (!engine) {
        MissingEngineMessage();
        return 0;
    }
    MoveHelpFiles(on);
    auto registerAsDriver =
        reinterpret_cast<RegisterAsDriverFn>(GetProcAddressW(engine, u"RegisterAsDriver"));
    auto schedule = reinterpret_cast<ScheduleLocalizeFn>(GetProcAddressW(engine, u"ScheduleLocalize"));
    // Either export may be absent and is then skipped; the result 1 says only that the library was
    // loaded.
    if (registerAsDriver) registerAsDriver();
    if (schedule) {
        std::u16string folder = InstallPath(u"loc\\");
        std::u16string log = InstallPath(on ? u"loc\\loc_on.log" : u"loc\\loc_off.log");
        schedule(on ? 1 : 0, folder.c_str(), language.c_str(), log.c_str());
    }
    FreeLibrary(engine);
    return 1;
}

int LanguageSwitch(DWORD lcid) {
    HMODULE engine = LoadLibraryW(u"lxloc");
    if (!engine) {
        MissingEngineMessage();
        return 0;
    }
    // The engine's own result is dropped, so a refused language still returns 1.
    if (auto fn = reinterpret_cast<SwitchToLanguageFn>(GetProcAddressW(engine, u"SwitchToLanguage")))
        fn(lcid);
    FreeLibrary(engine);
    return 1;
}

int DoStaticLoc(int on) {
    std::u16string locale = ReadString(HKEY_CURRENT_USER, kOptionsKey, u"Locale");
    // Four characters is the form LanguageText produces; any other length ends here, before the
    // engine is loaded or a message shown.
    if (locale.size() != 4) return 0;
    return StaticLocalizationSwitch(locale, on != 0);
}

int GetStaticLocStatus() {
    // The stored number is returned as it is; the engine is not asked.
    return int(ReadDword(HKEY_CURRENT_USER, kProductKey, u"Enable"));
}

namespace {
// The name SipEnumIM's callback looks for; the callback takes no context of its own.
struct SipSearch {
    std::u16string wanted;
};
lx::PerProcess<SipSearch> sipSearch;

// Returning 1 continues the enumeration and 0 ends it at the first match. The name must match
// exactly, including case.
int MatchDefaultIm(IMENUMINFO* info) {
    if (!info) return 1;
    if (std::u16string(info->szName) != sipSearch->wanted) return 1;
    SipSetCurrentIM(&info->clsid);
    return 0;
}
}  // namespace

int SetDefaultSip() {
    CplKey active(HKEY_CURRENT_USER, kActiveKey);
    DWORD size = 0, type = 0;
    // Only the size is queried; 2 bytes are a lone UTF-16 terminator, so an empty name counts as
    // none and the product's own input method is set.
    bool named =
        active &&
        RegQueryValueExW(active.get(), u"DeafultSIP", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size != 2;
    if (named) {
        sipSearch->wanted = active.String(u"DeafultSIP");
        return SipEnumIM(MatchDefaultIm);
    }
    // A local copy, because the call takes a pointer to a non-const CLSID.
    CLSID product = kProductIm;
    SipSetCurrentIM(&product);
    return 0;
}

}  // namespace lxcpl
