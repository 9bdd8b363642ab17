// lxdev demo: the product's whole life on a device. Creates the device when there is none, installs the
// built package with the device's installer through its setup library, answers the restart question Yes so
// that the device comes back in Czech, types on the full-screen keyboard, switches to German on the
// settings' General page and restarts again, and finally removes the product; it reports each stage: files,
// registry values, the language values, the engine's logs and screenshots.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "cli.h"
#include "demo_keyboard.h"
#include "demo_report.h"
#include "display/session.h"
#include "display/window.h"
#include "image/profile.h"
#include "kernel/files.h"
#include "kernel/kernel.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "lx/controls.h"
#include "lx/modules.h"
#include "lx/nls.h"
#include "lx/system.h"
#include "programs/wceload/setup_hook.h"
#include "shell/buttons.h"

namespace lxdev {

// In install.cpp.
std::filesystem::path DefaultPackage();
std::string WceloadResultText(DWORD code);
DWORD InstallHostPackage(lx::Device& device, const std::filesystem::path& package, int* resets,
                         const std::u16string& answer);
DWORD RunWceload(lx::Device& device, const std::u16string& cmdLine, int* resets,
                 const std::u16string& answer);

namespace {

constexpr const char* kDemoUsage =
    "lxdev demo [--profile P] [--force] [--package CAB] [--out DIR] [--keep] [--headless]";

constexpr const char* kDemoHelp =
    R"(usage: lxdev demo [--profile P] [--force] [--package CAB] [--out DIR] [--keep] [--headless]

The product's whole life on a device. Creates the device (profile P, default qvga) when the image does
not exist yet, or with --force makes it anew (an existing image of another profile than P is refused
without it), boots it, and installs the package (default: the one built with the project) with the
device's installer, which calls the package's setup library: the install applies the init file and
schedules the Czech localization, and its restart question is answered Yes, so the device restarts and
the engine localizes it at boot. On a device an earlier run left installed, the install replaces what the
running product holds, and the restart finishes that. Then it shows the Today screen and the settings in
Czech, opens notes.exe, types a sentence, and starts the full-screen keyboard over it with its loader:
pen taps and a stroke (a gesture it sets) type in English, the layout key turns to Czech, a dead key and
a Czech letter follow, and Send puts the text into the note. It opens the settings sheet again, chooses
German on the General page (with the language list turned on) and answers the reset question Yes, so the
device restarts in German. Finally it removes the product with the device's installer and soft resets
the device once, and compares the device with what it was before the install; with --keep the product
stays installed.
Screenshots of each step and a report of each stage (files and registry values the install and the
restarts changed, the language values, the engine's logs, what the removal left) go to DIR (default
./demo) as report.txt and index.html; each stage is printed as it happens. When $DISPLAY is set and
--headless is not given, the device then opens in a window on the real clock until it is closed.
)";

constexpr std::u16string_view kInstallDirDefault = u"\\Program Files\\Talvero\\Lexora";

struct FileState {
    uint64_t size = 0;
    uint64_t writeTime = 0;
    bool inRom = false;
    uint64_t hash = 0;  // of the content, for the files the report compares
};
using FileSnapshot = std::map<std::u16string, FileState>;

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix);

// FNV-1a of a host file's bytes: a reinstalled file whose bytes did not change is not a change.
uint64_t ContentHash(const std::filesystem::path& host) {
    std::ifstream in(host, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    char buf[1 << 15];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
        if (!in) break;
    }
    return h;
}

// The files whose content the report compares: \Windows and the install folder.
FileSnapshot SnapshotFiles(lx::FileSystem& files, const std::u16string& installDir) {
    FileSnapshot snap;
    std::function<void(const std::u16string&)> walk = [&](const std::u16string& folder) {
        auto entries = files.List(folder.empty() ? u"\\" : folder);
        if (!entries.Ok()) return;
        for (const lx::FileInfo& e : *entries) {
            std::u16string path = folder + u"\\" + e.name;
            if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
                walk(path);
                continue;
            }
            FileState state{e.size, e.writeTime, e.inRom, 0};
            if (StartsWithNoCase(path, installDir + u"\\") || StartsWithNoCase(path, u"\\Windows\\"))
                if (auto r = files.Resolve(path); r && !r->isDirectory) state.hash = ContentHash(r->hostPath);
            snap[path] = state;
        }
    };
    walk(u"");
    return snap;
}

// The registry as "[ROOT\key]" -> value lines, from the hive text the registry writes.
using RegSnapshot = std::map<std::string, std::set<std::string>>;

RegSnapshot SnapshotRegistry(lx::Registry& reg) {
    RegSnapshot snap;
    for (lx::RegRoot root : lx::kRegRoots) {
        std::istringstream in(reg.HiveText(root));
        std::string key, logical;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A long value runs on over lines that end with a backslash.
            if (!logical.empty()) {
                size_t start = line.find_first_not_of(' ');
                line = logical + (start == std::string::npos ? "" : line.substr(start));
                logical.clear();
            }
            if (line.ends_with("\\") && !line.starts_with("[")) {
                logical = line.substr(0, line.size() - 1);
                continue;
            }
            if (line.starts_with("[") && line.ends_with("]"))
                key = line;
            else if (!key.empty() && !line.empty())
                snap[key].insert(line);
        }
    }
    return snap;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = s[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
        if (a != b) return false;
    }
    return true;
}

std::u16string InstallDir(lx::Registry& reg) {
    auto v = reg.QueryValue(lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora", u"");
    std::u16string s;
    if (v.Ok())
        for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
            char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
            if (!c) break;
            s += c;
        }
    return s.size() >= 8 ? s : std::u16string(kInstallDirDefault);
}

void FileChanges(std::ostream& out, const FileSnapshot& before, const FileSnapshot& after,
                 const std::u16string& installDir) {
    size_t n = 0;
    for (const auto& [path, state] : after) {
        if (!StartsWithNoCase(path, installDir + u"\\") && !StartsWithNoCase(path, u"\\Windows\\")) continue;
        auto old = before.find(path);
        const char* what = old == before.end()                 ? "added  "
                           : old->second.inRom && !state.inRom ? "shadows"
                           : old->second.size != state.size || old->second.hash != state.hash ? "changed"
                                                                                               : nullptr;
        if (!what) continue;
        out << "  " << what << " " << lx::ToUtf8(path) << " (" << state.size << " bytes)\n";
        ++n;
    }
    for (const auto& [path, state] : before)
        if (!after.count(path) &&
            (StartsWithNoCase(path, installDir + u"\\") || StartsWithNoCase(path, u"\\Windows\\"))) {
            out << "  removed " << lx::ToUtf8(path) << "\n";
            ++n;
        }
    if (!n) out << "  (none)\n";
}

// A multi-string value's line as its strings ("Name"=multi:"one","two"), as a person reads them; other
// lines as the hive has them.
std::string Readable(const std::string& line) {
    size_t at = line.find("=hex(7):");
    if (at == std::string::npos) return line;
    std::vector<uint8_t> bytes;
    for (size_t i = at + 8; i + 1 < line.size();) {
        auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        int hi = digit(line[i]), lo = digit(line[i + 1]);
        if (hi < 0 || lo < 0) {
            ++i;
            continue;
        }
        bytes.push_back(uint8_t(hi << 4 | lo));
        i += 2;
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += char16_t(bytes[i] | bytes[i + 1] << 8);
    std::string out = line.substr(0, at) + "=multi:";
    size_t start = 0, strings = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos) end = text.size();
        if (end == start) break;  // the empty string that ends the list
        out += (strings++ ? ",\"" : "\"") + lx::ToUtf8(text.substr(start, end - start)) + "\"";
        start = end + 1;
    }
    if (!strings) out += "(empty)";
    return out;
}

void RegistryChanges(std::ostream& out, const RegSnapshot& before, const RegSnapshot& after) {
    size_t n = 0;
    for (const auto& [key, lines] : after) {
        auto old = before.find(key);
        std::vector<std::string> added;
        for (const std::string& line : lines)
            if (old == before.end() || !old->second.count(line)) added.push_back(line);
        if (added.empty()) continue;
        out << "  " << key << "\n";
        // Long binary values are cut for the report; the device's registry has them whole.
        for (const std::string& raw : added) {
            std::string line = Readable(raw);
            out << "    " << (line.size() > 120 ? line.substr(0, 117) + "..." : line) << "\n";
        }
        n += added.size();
    }
    if (!n) out << "  (none)\n";
}

void LanguageValues(std::ostream& out, lx::Registry& reg) {
    struct Probe {
        lx::RegRoot root;
        const char* rootName;
        std::u16string_view path, name;
        const char* whenMissing;  // why the value is expected to be missing after the demo's steps
    };
    const Probe probes[] = {
        {lx::RegRoot::CurrentUser, "HKCU", u"MUI", u"CurLang", "no language switch has run"},
        {lx::RegRoot::CurrentUser, "HKCU", u"MUI", u"CurLangOld", "no language switch has saved it"},
        {lx::RegRoot::LocalMachine, "HKLM", u"MUI", u"SysLang",
         "expected: written only when Options UseSysLang asks the switch to set the system language too"},
        {lx::RegRoot::CurrentUser, "HKCU", u"SOFTWARE\\Talvero\\Lexora\\Options", u"Locale",
         "the product is not installed"},
        {lx::RegRoot::CurrentUser, "HKCU", u"SOFTWARE\\Talvero\\Lexora", u"Enable",
         "the product is not installed"},
    };
    for (const Probe& p : probes) {
        auto v = reg.QueryValue(p.root, p.path, p.name);
        out << "  " << p.rootName << "\\" << lx::ToUtf8(p.path) << " " << lx::ToUtf8(p.name) << " = ";
        if (!v.Ok()) {
            out << "(missing; " << p.whenMissing << ")\n";
        } else if (v->type == REG_DWORD && v->data.size() == 4) {
            uint32_t d = uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
                         uint32_t(v->data[3]) << 24;
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%04x", d);
            out << buf << "\n";
        } else {
            std::u16string s;
            for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
                char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
                if (!c) break;
                s += c;
            }
            out << "\"" << lx::ToUtf8(s) << "\"\n";
        }
    }
    // The boot run deletes each request after carrying it out; values left mean a request did not run.
    size_t left = 0;
    auto sched = reg.ExportText(lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora\\LxLoc");
    if (sched.Ok()) {
        std::istringstream in(*sched);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("\"") || line.starts_with("@")) ++left;
    }
    out << "  scheduled request values left: " << left << "\n";
}

// The engine writes its logs as .txt files straight in the install folder's Loc folder (LxLocOn.0405.txt,
// bstrap.txt, ...); other programs' logs end in .log.
bool IsLogFile(const std::u16string& path, const std::u16string& installDir) {
    auto endsWith = [&](std::u16string_view ext) {
        return path.size() >= ext.size() && StartsWithNoCase(std::u16string_view(path).substr(path.size() - ext.size()), ext);
    };
    if (endsWith(u".log")) return true;
    std::u16string loc = installDir + u"\\Loc\\";
    return endsWith(u".txt") && StartsWithNoCase(path, loc) && path.find(u'\\', loc.size()) == std::u16string::npos;
}

// The engine's logs under the install folder, and any other log that the run made or changed, with their
// contents.
void Logs(std::ostream& out, lx::FileSystem& files, const FileSnapshot& before, const FileSnapshot& after,
          const std::u16string& installDir, const std::filesystem::path& scratch) {
    size_t n = 0;
    for (const auto& [path, state] : after) {
        if (!IsLogFile(path, installDir)) continue;
        auto old = before.find(path);
        bool changed =
            old == before.end() || old->second.size != state.size || old->second.writeTime != state.writeTime;
        if (!changed && !StartsWithNoCase(path, installDir + u"\\")) continue;
        out << "  --- " << lx::ToUtf8(path) << " (" << state.size << " bytes)\n";
        std::filesystem::path host = scratch / "log.tmp";
        if (files.GetFile(path, host).Ok()) {
            std::ifstream in(host, std::ios::binary);
            for (std::string line; std::getline(in, line);) out << "  " << line << "\n";
        }
        std::error_code ec;
        std::filesystem::remove(host, ec);
        ++n;
    }
    if (!n) out << "  (no log under " << lx::ToUtf8(installDir) << " or elsewhere on the device)\n";
}

// What the device's locale services now answer, for the user and the system locale: the language, and
// the date and time as the Today screen and programs show them.
void LocaleValues(std::ostream& out, lx::Device& device) {
    device.RunInProcess(u"lxdev.exe", [&]() -> DWORD {
        auto text = [](int n, const WCHAR* buf) {
            return n > 0 ? "\"" + lx::ToUtf8(std::u16string(buf)) + "\"" : std::string("(none)");
        };
        struct Which {
            const char* name;
            LCID lcid;
        } which[] = {{"user", GetUserDefaultLCID()}, {"system", GetSystemDefaultLCID()}};
        SYSTEMTIME now{};
        GetLocalTime(&now);
        for (const Which& w : which) {
            WCHAR buf[256];
            char id[16];
            std::snprintf(id, sizeof id, "0x%04x", unsigned(w.lcid));
            out << "  " << w.name << " locale " << id << ": "
                << text(GetLocaleInfoW(w.lcid, LOCALE_SLANGUAGE, buf, 256), buf);
            out << ", long date " << text(GetDateFormatW(w.lcid, DATE_LONGDATE, &now, nullptr, buf, 256), buf);
            out << ", short date " << text(GetDateFormatW(w.lcid, DATE_SHORTDATE, &now, nullptr, buf, 256), buf);
            out << ", time " << text(GetTimeFormatW(w.lcid, 0, &now, nullptr, buf, 256), buf) << "\n";
        }
        return 0;
    });
}

// ---- the stages on the device ----

struct Shot {
    std::string file, caption;
};

// Runs a session script on the device, the screenshots it takes going to outDir; the shots are added to the
// report with their captions. Returns what the session printed, or nothing when a line failed (reported).
std::optional<std::string> RunScene(lx::Device& device, const std::string& script,
                                    const std::filesystem::path& outDir, const std::vector<Shot>& shots,
                                    const std::string& what, DemoReport& report) {
    std::ostringstream out;
    lx::display::SessionResult r =
        lx::display::RunSession(device, script, out, lx::display::SessionOptions{outDir});
    std::string names;
    for (const Shot& shot : shots) names += (names.empty() ? "" : ", ") + shot.file;
    report.Line(r.ok ? what + ": " + names
                     : what + ": stopped at step " + std::to_string(r.line) + ": " + r.error);
    for (const Shot& shot : shots) report.Shot(shot.file, shot.caption);
    if (!r.ok) return std::nullopt;
    return out.str();
}

// The last line a session printed (the answer of its last query).
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Screen points of the profile: the title bar's OK button (top right) that closes the settings sheet, and
// the input panel's button in the middle of the menu bar.
std::string OkButton(const lx::Profile& prof) {
    return std::to_string(prof.width - 13 * prof.dpi / 96) + " " + std::to_string(13 * prof.dpi / 96);
}
std::string SipButton(const lx::Profile& prof) {
    return std::to_string(prof.width / 2) + " " + std::to_string(prof.height - 13 * prof.dpi / 96);
}

void SetDword(lx::Device& device, lx::RegRoot root, std::u16string_view key, std::u16string_view name,
              DWORD value) {
    device.Reg().SetValue(root, key, name, REG_DWORD,
                          std::span(reinterpret_cast<const uint8_t*>(&value), sizeof(value)));
}

std::optional<DWORD> ReadDword(lx::Device& device, lx::RegRoot root, std::u16string_view key,
                               std::u16string_view name) {
    auto v = device.Reg().QueryValue(root, key, name);
    if (!v.Ok() || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    return DWORD(v->data[0] | v->data[1] << 8 | v->data[2] << 16 | uint32_t(v->data[3]) << 24);
}

std::string Hex4(std::optional<DWORD> v) {
    if (!v) return "(missing)";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04x", unsigned(*v));
    return buf;
}

// Where the settings sheet's language list lies on the screen, and its entry for a language (the entries
// end in "#0x" and the language's four digits).
struct ListEntry {
    POINT at{};
    std::u16string text;
};

std::optional<ListEntry> FindLanguageEntry(lx::Device& device, const std::u16string& tag) {
    std::optional<ListEntry> found;
    device.RunInProcess(u"lxdev.exe", [&]() -> DWORD {
        std::function<void(HWND, int)> search = [&](HWND parent, int depth) {
            for (HWND c = GetWindow(parent, GW_CHILD); c && !found && depth < 8;
                 c = GetWindow(c, GW_HWNDNEXT)) {
                WCHAR cls[64] = {};
                GetClassNameW(c, cls, 64);
                if (IsWindowVisible(c) && lx::EqualsNoCase(cls, u"ComboBox")) {
                    LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0);
                    for (LRESULT i = 0; i < n && i < 256 && !found; ++i) {
                        LRESULT len = SendMessageW(c, CB_GETLBTEXTLEN, WPARAM(i), 0);
                        if (len <= 0 || len > 512) continue;
                        std::u16string text(size_t(len) + 1, u'\0');
                        SendMessageW(c, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
                        text.resize(size_t(len));
                        if (!text.ends_with(tag)) continue;
                        RECT r{};
                        GetWindowRect(c, &r);
                        found = ListEntry{POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, text};
                    }
                }
                if (!found) search(c, depth + 1);
            }
        };
        if (HWND front = GetForegroundWindow()) search(front, 0);
        return 0;
    });
    return found;
}

// Installs the package through its setup library and answers the restart question Yes; the device comes
// back with what the install scheduled (the Czech localization at boot). False when the install failed.
bool InstallStage(std::unique_ptr<lx::Device>& device, const std::filesystem::path& package,
                  DemoReport& report) {
    int resets = 0;
    DWORD code = InstallHostPackage(*device, package, &resets, u"Yes");
    report.Line("install: " + package.string() + ": exit code " + std::to_string(code) + " (" +
                WceloadResultText(code) + ")");
    if (code != WCELOAD_OK) return false;
    if (resets > 0) {
        report.Line("restart: the setup library asked to restart, answered Yes: the device restarted (" +
                    std::to_string(resets) + " soft reset" + (resets == 1 ? "" : "s") + ")");
    } else {
        bool ok = ReportRun(device->SoftReset(), "soft reset");
        report.Line(std::string("restart: the package asked nothing; the device was soft reset") +
                    (ok ? "" : ", which did not finish"));
    }
    FlushRegistry(*device);
    return true;
}

// The Today screen and the settings sheet as the restart left them.
void LocalizedStage(lx::Device& device, const std::filesystem::path& outDir, const std::string& language,
                    const std::string& prefix, DemoReport& report) {
    const lx::Profile& prof = device.Prof();
    const std::string today = prefix + "-today.png", settings = prefix + "-settings.png";
    std::string script =
        "wait 1000\n"
        "screenshot " +
        today +
        "\n"
        "start \\Windows\\ctlpnl.exe lxcpl.cpl,0\n"
        "wait 500\n"
        "screenshot " +
        settings +
        "\n"
        "tap " +
        OkButton(prof) +
        "\n"
        "wait 500\n";
    RunScene(device, script, outDir,
             {{today, "the Today screen after the restart, in " + language +
                          ", with the manager's icon in the taskbar"},
              {settings, "the settings sheet's General page in " + language}},
             "screenshots in " + language, report);
}

// The keyboard scene: notes.exe with a typed sentence, the input panel, then the full-screen keyboard over
// the note, typed into with the pen and sent into the note.
void KeyboardStage(lx::Device& device, const std::filesystem::path& outDir, DemoReport& report) {
    const lx::Profile& prof = device.Prof();
    std::string script =
        "start \\Windows\\notes.exe\n"
        "type Lexora says hello.\n"
        "screenshot 2-notes.png\n"
        "tap " +
        SipButton(prof) +
        "\n"
        "screenshot 3-input-panel.png\n";
    std::vector<Shot> shots = {{"2-notes.png", "notes.exe with a sentence typed on the hardware keys"},
                               {"3-input-panel.png", "the input panel opened over the note"}};
    KeyboardScene scene = MakeKeyboardScene(prof, InstallDir(device.Reg()));
    const bool keyboard = device.Files().Stat(scene.loader).Ok();
    if (keyboard) {
        // The scene types for the first layout of the list, also on a device an earlier run switched.
        SetDword(device, lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora\\Active", u"Active", 1);
        // A stroke up writes a capital, as the settings' gestures page can set it.
        SetDword(device, lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora\\Options", kGestureUpName,
                 kGestureUpCapital);
        // The panel closes first: it stays in front of every program, the full-screen keyboard too.
        script += "tap " + SipButton(prof) + "\n" + scene.script;
        shots.insert(shots.end(),
                     {{"4-keyboard.png", "the full-screen keyboard, started over the note by its loader"},
                      {"5-keyboard-typed.png",
                       "typed with the pen: taps, a stroke up for a capital, the layout key to Czech, a dead key"},
                      {"6-note-with-keyboard-text.png", "the note after the keyboard's Send"}});
        // The scene as a script of its own, for `lxdev session` on a device in that state.
        std::ofstream(outDir / "keyboard-session.txt") << scene.script;
    }
    std::optional<std::string> printed =
        RunScene(device, script, outDir, shots, "keyboard screenshots", report);
    if (!keyboard) {
        report.Line("keyboard: skipped: " + lx::ToUtf8(scene.loader) + " is not installed");
    } else if (printed) {
        // The last line the session printed is the note's text after the keyboard's Send.
        const std::string note = LastLine(*printed);
        report.Line("note after the keyboard's Send: \"" + note + "\"");
        report.Line(std::string("keyboard typed: ") +
                    (note.find(lx::ToUtf8(scene.typed)) != std::string::npos
                         ? "yes"
                         : "NO, the note lacks \"" + lx::ToUtf8(scene.typed) + "\""));
    }
}

// German chosen on the General page: the settings offer the language list (Options ChooseLng), the choice
// is saved with OK, and the reset question that follows is answered Yes.
bool GermanStage(lx::Device& device, const std::filesystem::path& outDir, DemoReport& report) {
    const lx::Profile& prof = device.Prof();
    SetDword(device, lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora\\Options", u"ChooseLng", 1);
    std::ostringstream ignored;
    lx::display::SessionResult opened =
        lx::display::RunSession(device, "start \\Windows\\ctlpnl.exe lxcpl.cpl,0\nwait 500\n", ignored,
                                lx::display::SessionOptions{outDir});
    std::optional<ListEntry> german = opened.ok ? FindLanguageEntry(device, u"#0x0407") : std::nullopt;
    if (!german) {
        report.Line("language: the General page offers no German");
        return false;
    }
    const std::string script = "tap " + std::to_string(german->at.x) + " " + std::to_string(german->at.y) +
                               "\n" + "choose " + lx::ToUtf8(german->text) + "\n" +
                               "screenshot 7-general-german.png\n"
                               "tap " +
                               OkButton(prof) +
                               "\n"
                               "wait 500\n"
                               "answer Yes\n";
    const DWORD before = ReadDword(device, lx::RegRoot::CurrentUser, u"MUI", u"CurLang").value_or(0);
    bool ok =
        RunScene(device, script, outDir, {{"7-general-german.png", "German chosen on the General page"}},
                 "screenshot of the switch to German", report)
            .has_value();
    // The reset runs its course before the device is looked at again.
    ok = ReportRun(device.RunUntilIdle(), "reset") && ok;
    ok = RunScene(
             device, "wait 1000\nscreenshot 8-today-german.png\n", outDir,
             {{"8-today-german.png", "the Today screen after the reset the settings asked for, in German"}},
             "screenshot after the reset", report)
             .has_value() &&
         ok;
    const std::optional<DWORD> after = ReadDword(device, lx::RegRoot::CurrentUser, u"MUI", u"CurLang");
    report.Line("language: German chosen on the General page, the reset answered Yes: CurLang " +
                Hex4(before) + " -> " + Hex4(after));
    FlushRegistry(device);
    return ok && after == 0x407u;
}

// The product removed by the device's installer on the running device (the keyboard host resident, the
// engine loaded as a driver, the manager running). What is in use is listed for the next start; that one
// start (the removal's own through the manager's leftover, else a soft reset here) deletes it.
bool RemovalStage(lx::Device& device, DemoReport& report) {
    int resets = 0;
    DWORD code = RunWceload(device, u"/uninstall Talvero Lexora", &resets, u"Yes");
    report.Line("removal: exit code " + std::to_string(code) + " (" + WceloadResultText(code) + ")");
    if (code != WCELOAD_OK && code != WCELOAD_E_FILESINUSE) return false;
    bool ok = true;
    if (resets > 0) {
        report.Line("restart: the removal restarted the device itself (" + std::to_string(resets) +
                    " soft reset" + (resets == 1 ? "" : "s") + "), which deleted what was in use");
    } else {
        ok = ReportRun(device.SoftReset(), "soft reset");
        report.Line(std::string("soft reset after the removal: ") + (ok ? "done" : "did not finish"));
    }
    auto pending = device.Reg().QueryValue(lx::RegRoot::LocalMachine, u"System", u"PendingDeletes");
    if (pending.Ok()) {
        report.Line("removal: files are still listed for deletion at the next start");
        ok = false;
    }
    FlushRegistry(device);
    return ok;
}

// Opens the device in a window on the real clock, when there is a display.
void WindowStage(std::unique_ptr<lx::Device>& device, const Invocation& inv, bool headless, bool keyboard,
                 DemoReport& report) {
    const char* display = std::getenv("DISPLAY");
    if (headless || !display || !*display) {
        report.Line("window: none (no display)");
        return;
    }
    // The window runs the device on the real clock: the simulated device is written out and opened again.
    FlushRegistry(*device);
    if (keyboard) {
        // Hardware button 2 (F2 in the window) opens the full-screen keyboard over the program in front.
        const std::u16string command =
            u"\"" + MakeKeyboardScene(device->Prof(), InstallDir(device->Reg())).loader + u"\"";
        device->Reg().SetValue(lx::RegRoot::LocalMachine, lx::shell::ButtonKeyPath(2), u"", REG_SZ,
                               std::span(reinterpret_cast<const uint8_t*>(command.c_str()),
                                         (command.size() + 1) * sizeof(char16_t)));
        FlushRegistry(*device);
    }
    device.reset();
    auto opened = OpenDevice(inv, lx::ClockMode::Real);
    lx::Device& live = *opened;
    SetInterruptAction(lx::display::RequestWindowClose);
    PeriodicCommit keep(live);
    lx::display::BootForWindow(live);
    std::printf("the device is open in a window%s; close it to finish the demo\n",
                keyboard ? " (F1 notes, F2 the full-screen keyboard)" : "");
    std::fflush(stdout);
    lx::display::WindowOptions options;
    options.title = "Lexora device - demo";
    lx::display::WindowResult result = lx::display::RunWindow(live, options);
    FlushRegistry(live);
    report.Line(std::string("window: ") + (result.ok ? "closed" : "could not open: " + result.error));
}

void ChangesSections(const std::string& when, lx::Device& device, const FileSnapshot& filesBefore,
                     const RegSnapshot& regBefore, const std::filesystem::path& outDir, DemoReport& report,
                     bool withLogs) {
    const std::u16string installDir = InstallDir(device.Reg());
    FileSnapshot filesAfter = SnapshotFiles(device.Files(), installDir);
    RegSnapshot regAfter = SnapshotRegistry(device.Reg());
    std::ostringstream files, values, language, logs;
    FileChanges(files, filesBefore, filesAfter, installDir);
    report.Section(
        "files added or changed by " + when + " (under " + lx::ToUtf8(installDir) + " and \\Windows)",
        files.str());
    RegistryChanges(values, regBefore, regAfter);
    report.Section("registry values set by " + when, values.str());
    LanguageValues(language, device.Reg());
    LocaleValues(language, device);
    report.Section("language after " + when, language.str());
    if (withLogs) {
        Logs(logs, device.Files(), filesBefore, filesAfter, installDir, outDir);
        report.Section("logs", logs.str());
    }
}

// What the removal and its reset left of the product: every file and registry value that differs from the
// device before the install, both ways.
void LeftSections(lx::Device& device, const FileSnapshot& filesBefore, const RegSnapshot& regBefore,
                  DemoReport& report) {
    const std::u16string installDir(kInstallDirDefault);
    FileSnapshot filesAfter = SnapshotFiles(device.Files(), installDir);
    RegSnapshot regAfter = SnapshotRegistry(device.Reg());
    std::ostringstream files, added, removed;
    FileChanges(files, filesBefore, filesAfter, installDir);
    report.Section("files that differ from the device before the install", files.str());
    RegistryChanges(added, regBefore, regAfter);
    report.Section("registry values the device did not have before the install", added.str());
    RegistryChanges(removed, regAfter, regBefore);
    report.Section("registry values of the device before the install that are gone", removed.str());
}

int CmdDemo(Invocation inv) {
    std::optional<std::string> asked = TakeOption(inv.args, "--profile");
    std::string profile = asked.value_or("qvga");
    std::filesystem::path package = TakeOption(inv.args, "--package").value_or(DefaultPackage().string());
    std::filesystem::path outDir = TakeOption(inv.args, "--out").value_or("demo");
    bool headless = TakeFlag(inv.args, "--headless");
    bool force = TakeFlag(inv.args, "--force");
    bool keepInstalled = TakeFlag(inv.args, "--keep");
    ExpectArgs(inv, inv.args, 0, 0, kDemoUsage);
    if (asked) CheckProfile(inv, profile);

    DemoReport report;
    std::error_code ec;
    bool exists = std::filesystem::exists(inv.image / "profile.ini", ec);
    // An image of another profile is not what the person asked for; it is only replaced when they say so.
    if (exists && asked) {
        std::string current;
        try {
            current = lx::Profile::Load(inv.image / "profile.ini").name;
        } catch (const std::exception&) {
        }
        if (current != profile && !force)
            throw CommandError("demo: the image at " + inv.image.string() + " is of profile " +
                               (current.empty() ? "(unreadable)" : current) + ", not " + profile +
                               "; add --force to replace it with a new " + profile +
                               " image, or name another image with --device DIR");
        exists = current == profile;
    } else if (exists && force) {
        exists = false;
    }
    std::filesystem::create_directories(outDir, ec);
    if (ec) throw CommandError("demo: cannot make " + outDir.string() + ": " + ec.message());
    // Each stage is printed as it happens; the files are written at the end, and also when a stage fails.
    report.SetLive(true);
    auto writeReport = [&] {
        std::ofstream(outDir / "report.txt") << report.Text();
        std::string title = "Lexora demo: " + inv.image.filename().string();
        std::ofstream(outDir / "index.html") << report.Html(outDir, title);
        std::printf("report written to %s and %s\n", (outDir / "report.txt").string().c_str(),
                    (outDir / "index.html").string().c_str());
    };
    if (!exists) {
        try {
            lx::Device::CreateImage(inv.image, profile, force);
        } catch (const lx::DeviceError& e) {
            throw CommandError(std::string("demo: cannot create the device: ") + e.what());
        }
        report.Line("device: created " + inv.image.string() + " from profile " + profile);
    } else {
        report.Line("device: " + inv.image.string() + " (existing image)");
    }

    auto device = OpenDevice(inv);
    // Booted as a handheld is, with its drivers and start-up programs: on a device an earlier run left
    // installed the product is running, and the install replaces what it holds.
    if (!ReportRun(device->Boot(), "boot")) throw CommandError("demo: boot did not finish");
    const FileSnapshot filesBefore = SnapshotFiles(device->Files(), InstallDir(device->Reg()));
    const RegSnapshot regBefore = SnapshotRegistry(device->Reg());

    if (!InstallStage(device, package, report)) {
        writeReport();
        throw CommandError("demo: the install failed");
    }
    ChangesSections("the install and its restart", *device, filesBefore, regBefore, outDir, report, true);
    std::printf("\n");
    LocalizedStage(*device, outDir, "Czech", "1", report);
    KeyboardStage(*device, outDir, report);
    const RegSnapshot regCzech = SnapshotRegistry(device->Reg());
    const FileSnapshot filesCzech = SnapshotFiles(device->Files(), InstallDir(device->Reg()));
    bool german = GermanStage(*device, outDir, report);
    ChangesSections("the switch to German and its reset", *device, filesCzech, regCzech, outDir, report,
                    false);
    bool removed = true;
    if (keepInstalled) {
        report.Line("removal: skipped (--keep)");
    } else {
        removed = RemovalStage(*device, report);
        RunScene(*device, "wait 1000\nscreenshot 9-after-removal.png\n", outDir,
                 {{"9-after-removal.png", "the Today screen after the removal and its reset"}},
                 "screenshot after the removal", report);
        LeftSections(*device, filesBefore, regBefore, report);
    }
    WindowStage(device, inv, headless, keepInstalled, report);
    writeReport();
    if (!german) throw CommandError("demo: the switch to German did not finish");
    if (!removed) throw CommandError("demo: the removal did not finish");
    return 0;
}

const CommandRegistration kDemo{{"demo", "demo [--profile P] [--out DIR]",
                                 "install, localize, type, switch language and remove, with a report",
                                 kDemoHelp, CmdDemo}};

}  // namespace

}  // namespace lxdev
