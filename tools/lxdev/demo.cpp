// lxdev demo: the product from an empty device to a localized one. Creates the device when there is none,
// installs the built package with the device's installer, asks the engine for Czech, soft resets, and
// reports what changed: files, registry values, the language values and the engine's logs.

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
#include "lx/modules.h"
#include "lx/nls.h"
#include "lx/system.h"
#include "programs/wceload/setup_hook.h"
#include "shell/buttons.h"

namespace lxdev {

// In install.cpp.
std::filesystem::path DefaultPackage();
std::string WceloadResultText(DWORD code);
DWORD InstallHostPackage(lx::Device& device, const std::filesystem::path& package);

namespace {

constexpr const char* kDemoUsage = "lxdev demo [--profile P] [--force] [--package CAB] [--out DIR] [--headless]";

constexpr const char* kDemoHelp = R"(usage: lxdev demo [--profile P] [--force] [--package CAB] [--out DIR] [--headless]

The product end to end: creates the device (profile P, default qvga) when the image does not exist yet,
or with --force makes it anew (an existing image of another profile than P is refused without it), boots
it, installs the package (default: the one built with the project) with the device's installer,
switches the localization to Czech through the engine's SwitchToLanguage(0x405) when \Windows\lxloc.dll
is installed, and soft resets the device so that the engine carries the switch out at boot.
Then it opens notes.exe, types a sentence, and starts the full-screen keyboard over it with its loader:
pen taps and a stroke (a gesture it sets) type in English, the layout key turns to Czech, a dead key and
a Czech letter follow, and Send puts the text into the note. It writes screenshots of each step and a
report of what changed (files under the install folder and \Windows, registry values, the language
values and the engine's logs) into DIR (default ./demo) as report.txt, prints it, and, when $DISPLAY is
set and --headless is not given, opens the device in a window on the real clock until it is closed.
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
        {lx::RegRoot::CurrentUser, "HKCU", u"MUI", u"CurLangOld",
         "expected: saved only when the settings turn localization off"},
        {lx::RegRoot::LocalMachine, "HKLM", u"MUI", u"SysLang",
         "expected: written only when Options UseSysLang asks the switch to set the system language too"},
        {lx::RegRoot::CurrentUser, "HKCU", u"SOFTWARE\\Talvero\\Lexora\\Options", u"Locale",
         "expected: set when a language is chosen in the settings, not by the demo's direct switch"},
        {lx::RegRoot::CurrentUser, "HKCU", u"SOFTWARE\\Talvero\\Lexora", u"Enable",
         "expected: set when localization is turned on in the settings"},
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

// Calls lxloc's SwitchToLanguage in a device process as `lxdev call` does; the result or why not.
std::string SwitchToCzech(lx::Device& device) {
    if (!device.Files().Stat(u"\\Windows\\lxloc.dll").Ok())
        return "skipped: \\Windows\\lxloc.dll is not installed";
    std::string outcome = "the call did not return";
    device.RunInProcess(u"lxdev.exe", [&]() -> DWORD {
        HMODULE lib = LoadLibraryW(u"\\Windows\\lxloc.dll");
        if (!lib) {
            outcome = "cannot load \\Windows\\lxloc.dll: " + ErrorText(GetLastError());
            return 1;
        }
        using SwitchFn = int (*)(DWORD);
        auto fn = reinterpret_cast<SwitchFn>(GetProcAddressA(lib, "SwitchToLanguage"));
        if (!fn) {
            outcome = "lxloc.dll has no export SwitchToLanguage";
        } else {
            outcome = "SwitchToLanguage(0x405) returned " + std::to_string(fn(0x405));
        }
        FreeLibrary(lib);
        return 0;
    });
    return outcome;
}

// ---- the window and screenshot step ----
// The one place where the demo shows the device to a person: in the SDL2 window when a display is
// there, else as screenshots into the report folder. The windowing layer plugs in here.
void ShowDevice(std::unique_ptr<lx::Device>& device, const Invocation& inv, const std::filesystem::path& outDir,
                bool headless, DemoReport& report) {
    // Screenshots always, so that the report folder shows what a person would have seen: the screen after
    // the reset, the notes program with typed text, the input panel over it, and then the full-screen
    // keyboard started over the note, typed into with the pen and sent into the note.
    const lx::Profile& prof = device->Prof();
    int sipX = prof.width / 2, sipY = prof.height - 13 * prof.dpi / 96;
    std::string script = "screenshot 1-after-reset.png\n"
                         "start \\Windows\\notes.exe\n"
                         "type Lexora says hello.\n"
                         "screenshot 2-notes.png\n"
                         "tap " + std::to_string(sipX) + " " + std::to_string(sipY) + "\n"
                         "screenshot 3-input-panel.png\n";
    std::vector<std::pair<std::string, std::string>> shots = {
        {"1-after-reset.png", "the device after the soft reset: the engine's boot run has switched it"},
        {"2-notes.png", "notes.exe with a sentence typed on the hardware keys"},
        {"3-input-panel.png", "the input panel opened over the note"}};
    KeyboardScene scene = MakeKeyboardScene(prof, InstallDir(device->Reg()));
    const bool keyboard = device->Files().Stat(scene.loader).Ok();
    if (keyboard) {
        // The scene types for the first layout of the list, also on a device an earlier run switched.
        const DWORD first = 1;
        device->Reg().SetValue(lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora\\Active", u"Active",
                               REG_DWORD, std::span(reinterpret_cast<const uint8_t*>(&first), sizeof(first)));
        // A stroke up writes a capital, as the settings' gestures page can set it.
        const DWORD gesture = kGestureUpCapital;
        device->Reg().SetValue(lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora\\Options", kGestureUpName,
                               REG_DWORD, std::span(reinterpret_cast<const uint8_t*>(&gesture), sizeof(gesture)));
        // The panel closes first: it stays in front of every program, the full-screen keyboard too.
        script += "tap " + std::to_string(sipX) + " " + std::to_string(sipY) + "\n" + scene.script;
        shots.insert(shots.end(),
                     {{"4-keyboard.png", "the full-screen keyboard, started over the note by its loader"},
                      {"5-keyboard-typed.png",
                       "typed with the pen: taps, a stroke up for a capital, the layout key to Czech, a dead key"},
                      {"6-note-with-keyboard-text.png", "the note after the keyboard's Send"}});
        // The scene as a script of its own, for `lxdev session` on a device in that state.
        std::ofstream(outDir / "keyboard-session.txt") << scene.script;
    }
    std::ostringstream sessionOut;
    lx::display::SessionResult shot =
        lx::display::RunSession(*device, script, sessionOut, lx::display::SessionOptions{outDir});
    std::string names;
    for (const auto& [file, caption] : shots) names += (names.empty() ? "" : ", ") + file;
    report.Line(shot.ok ? "screenshots: " + names + " in " + outDir.string()
                        : "screenshots: stopped at step " + std::to_string(shot.line) + ": " + shot.error);
    for (const auto& [file, caption] : shots) report.Shot(file, caption);
    if (!keyboard) {
        report.Line("keyboard: skipped: " + lx::ToUtf8(scene.loader) + " is not installed");
    } else if (shot.ok) {
        // The last line the session printed is the note's text after the keyboard's Send.
        std::string note = sessionOut.str();
        while (!note.empty() && note.back() == '\n') note.pop_back();
        note = note.substr(note.rfind('\n') == std::string::npos ? 0 : note.rfind('\n') + 1);
        report.Line("note after the keyboard's Send: \"" + note + "\"");
        report.Line(std::string("keyboard typed: ") +
                    (note.find(lx::ToUtf8(scene.typed)) != std::string::npos
                         ? "yes"
                         : "NO, the note lacks \"" + lx::ToUtf8(scene.typed) + "\""));
    }
    const char* display = std::getenv("DISPLAY");
    if (headless || !display || !*display) {
        report.Line("window: none (no display)");
        return;
    }
    // The window runs the device on the real clock: the simulated device is written out and opened again.
    FlushRegistry(*device);
    if (keyboard) {
        // Hardware button 2 (F2 in the window) opens the full-screen keyboard over the program in front.
        const std::u16string command = u"\"" + scene.loader + u"\"";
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

int CmdDemo(Invocation inv) {
    std::optional<std::string> asked = TakeOption(inv.args, "--profile");
    std::string profile = asked.value_or("qvga");
    std::filesystem::path package = TakeOption(inv.args, "--package").value_or(DefaultPackage().string());
    std::filesystem::path outDir = TakeOption(inv.args, "--out").value_or("demo");
    bool headless = TakeFlag(inv.args, "--headless");
    bool force = TakeFlag(inv.args, "--force");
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
    // As `lxdev install`: nothing of an earlier install runs while the package is copied.
    if (!ReportRun(device->Boot({.drivers = false, .startup = false}), "boot"))
        throw CommandError("demo: boot did not finish");
    FileSnapshot filesBefore = SnapshotFiles(device->Files(), InstallDir(device->Reg()));
    RegSnapshot regBefore = SnapshotRegistry(device->Reg());

    DWORD code = InstallHostPackage(*device, package);
    report.Line("install: " + package.string() + ": exit code " + std::to_string(code) + " (" +
                WceloadResultText(code) + ")");
    FlushRegistry(*device);
    if (code != WCELOAD_OK) {
        writeReport();
        throw CommandError("demo: the install failed: " + WceloadResultText(code));
    }

    report.Line("language switch: " + SwitchToCzech(*device));
    lx::RunStatus reset = device->SoftReset();
    bool resetOk = ReportRun(reset, "soft reset");
    report.Line(std::string("soft reset: ") + (resetOk ? "done, the device is idle" : "did not finish"));
    FlushRegistry(*device);

    const std::u16string installDir = InstallDir(device->Reg());
    FileSnapshot filesAfter = SnapshotFiles(device->Files(), installDir);
    RegSnapshot regAfter = SnapshotRegistry(device->Reg());
    std::ostringstream files, values, language, logs;
    FileChanges(files, filesBefore, filesAfter, installDir);
    report.Section("files the package added or changed (under " + lx::ToUtf8(installDir) + " and \\Windows)",
                   files.str());
    RegistryChanges(values, regBefore, regAfter);
    report.Section("registry values set since the device was booted (install, switch and reset)", values.str());
    LanguageValues(language, device->Reg());
    LocaleValues(language, *device);
    report.Section("language after the reset", language.str());
    Logs(logs, device->Files(), filesBefore, filesAfter, installDir, outDir);
    report.Section("logs", logs.str());
    std::printf("\n");
    ShowDevice(device, inv, outDir, headless, report);
    writeReport();
    if (!resetOk) throw CommandError("demo: the soft reset did not finish");
    return 0;
}

const CommandRegistration kDemo{
    {"demo", "demo [--profile P] [--out DIR]", "create, install, switch to Czech, reset and report", kDemoHelp, CmdDemo}};

}  // namespace

}  // namespace lxdev
