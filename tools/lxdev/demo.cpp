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
#include "display/session.h"
#include "display/window.h"
#include "image/profile.h"
#include "kernel/files.h"
#include "kernel/kernel.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "lx/modules.h"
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
};
using FileSnapshot = std::map<std::u16string, FileState>;

FileSnapshot SnapshotFiles(lx::FileSystem& files) {
    FileSnapshot snap;
    std::function<void(const std::u16string&)> walk = [&](const std::u16string& folder) {
        auto entries = files.List(folder.empty() ? u"\\" : folder);
        if (!entries.Ok()) return;
        for (const lx::FileInfo& e : *entries) {
            std::u16string path = folder + u"\\" + e.name;
            if (e.attributes & FILE_ATTRIBUTE_DIRECTORY)
                walk(path);
            else
                snap[path] = {e.size, e.writeTime, e.inRom};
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
                           : old->second.size != state.size || old->second.writeTime != state.writeTime
                               ? "changed"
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
        for (const std::string& line : added)
            out << "    " << (line.size() > 120 ? line.substr(0, 117) + "..." : line) << "\n";
        n += added.size();
    }
    if (!n) out << "  (none)\n";
}

void LanguageValues(std::ostream& out, lx::Registry& reg) {
    struct Probe {
        lx::RegRoot root;
        const char* rootName;
        std::u16string_view path, name;
    };
    const Probe probes[] = {
        {lx::RegRoot::CurrentUser, "HKCU", u"MUI", u"CurLang"},
        {lx::RegRoot::CurrentUser, "HKCU", u"MUI", u"CurLangOld"},
        {lx::RegRoot::LocalMachine, "HKLM", u"MUI", u"SysLang"},
        {lx::RegRoot::CurrentUser, "HKCU", u"SOFTWARE\\Talvero\\Lexora\\Options", u"Locale"},
        {lx::RegRoot::CurrentUser, "HKCU", u"SOFTWARE\\Talvero\\Lexora", u"Enable"},
    };
    for (const Probe& p : probes) {
        auto v = reg.QueryValue(p.root, p.path, p.name);
        out << "  " << p.rootName << "\\" << lx::ToUtf8(p.path) << " " << lx::ToUtf8(p.name) << " = ";
        if (!v.Ok()) {
            out << "(missing)\n";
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
std::string ShowDevice(std::unique_ptr<lx::Device>& device, const Invocation& inv,
                       const std::filesystem::path& outDir, bool headless) {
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
    std::string shots = "1-after-reset.png, 2-notes.png, 3-input-panel.png";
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
        shots += ", 4-keyboard.png, 5-keyboard-typed.png, 6-note-with-keyboard-text.png";
        // The scene as a script of its own, for `lxdev session` on a device in that state.
        std::ofstream(outDir / "keyboard-session.txt") << scene.script;
    }
    std::ostringstream sessionOut;
    lx::display::SessionResult shot =
        lx::display::RunSession(*device, script, sessionOut, lx::display::SessionOptions{outDir});
    std::string text = shot.ok ? "screenshots: " + shots + " in " + outDir.string()
                               : "screenshots: stopped at step " + std::to_string(shot.line) + ": " + shot.error;
    if (!keyboard) {
        text += "\nkeyboard: skipped: " + lx::ToUtf8(scene.loader) + " is not installed";
    } else if (shot.ok) {
        // The last line the session printed is the note's text after the keyboard's Send.
        std::string note = sessionOut.str();
        while (!note.empty() && note.back() == '\n') note.pop_back();
        note = note.substr(note.rfind('\n') == std::string::npos ? 0 : note.rfind('\n') + 1);
        text += "\nnote after the keyboard's Send: \"" + note + "\"";
        text += std::string("\nkeyboard typed: ") +
                (note.find(lx::ToUtf8(scene.typed)) != std::string::npos ? "yes" : "NO, the note lacks \"" +
                                                                                    lx::ToUtf8(scene.typed) + "\"");
    }
    const char* display = std::getenv("DISPLAY");
    if (headless || !display || !*display) return text + "\nwindow: none (no display)";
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
    std::printf("%s\nthe device is open in a window%s; close it to finish the demo\n", text.c_str(),
                keyboard ? " (F1 notes, F2 the full-screen keyboard)" : "");
    std::fflush(stdout);
    lx::display::WindowOptions options;
    options.title = "Lexora device - demo";
    lx::display::WindowResult result = lx::display::RunWindow(live, options);
    FlushRegistry(live);
    return text + "\nwindow: " + (result.ok ? "closed after " + std::to_string(result.frames) + " frames"
                                            : "could not open: " + result.error);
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

    std::ostringstream report;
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
    if (!exists) {
        try {
            lx::Device::CreateImage(inv.image, profile, force);
        } catch (const lx::DeviceError& e) {
            throw CommandError(std::string("demo: cannot create the device: ") + e.what());
        }
        report << "device: created " << inv.image.string() << " from profile " << profile << "\n";
    } else {
        report << "device: " << inv.image.string() << " (existing image)\n";
    }
    std::filesystem::create_directories(outDir, ec);
    if (ec) throw CommandError("demo: cannot make " + outDir.string() + ": " + ec.message());

    auto device = OpenDevice(inv);
    // As `lxdev install`: nothing of an earlier install runs while the package is copied.
    if (!ReportRun(device->Boot({.drivers = false, .startup = false}), "boot"))
        throw CommandError("demo: boot did not finish");
    FileSnapshot filesBefore = SnapshotFiles(device->Files());
    RegSnapshot regBefore = SnapshotRegistry(device->Reg());

    DWORD code = InstallHostPackage(*device, package);
    report << "install: " << package.string() << ": exit code " << code << " (" << WceloadResultText(code)
           << ")\n";
    FlushRegistry(*device);
    if (code != WCELOAD_OK) {
        std::fputs(report.str().c_str(), stdout);
        throw CommandError("demo: the install failed: " + WceloadResultText(code));
    }

    report << "language switch: " << SwitchToCzech(*device) << "\n";
    lx::RunStatus reset = device->SoftReset();
    bool resetOk = ReportRun(reset, "soft reset");
    report << "soft reset: " << (resetOk ? "done, the device is idle" : "did not finish") << "\n";
    FlushRegistry(*device);

    const std::u16string installDir = InstallDir(device->Reg());
    FileSnapshot filesAfter = SnapshotFiles(device->Files());
    RegSnapshot regAfter = SnapshotRegistry(device->Reg());
    report << "\nfiles the package added or changed (under " << lx::ToUtf8(installDir)
           << " and \\Windows):\n";
    FileChanges(report, filesBefore, filesAfter, installDir);
    report << "\nregistry values set since the device was booted (install, switch and reset):\n";
    RegistryChanges(report, regBefore, regAfter);
    report << "\nlanguage after the reset:\n";
    LanguageValues(report, device->Reg());
    report << "\nlogs:\n";
    Logs(report, device->Files(), filesBefore, filesAfter, installDir, outDir);
    // The report is complete before the window opens, which may stay up for as long as the person likes.
    std::string shown = ShowDevice(device, inv, outDir, headless);
    report << "\n" << shown << "\n";
    std::ofstream(outDir / "report.txt") << report.str();
    std::fputs(report.str().c_str(), stdout);
    std::printf("report written to %s\n", (outDir / "report.txt").string().c_str());
    if (!resetOk) throw CommandError("demo: the soft reset did not finish");
    return 0;
}

const CommandRegistration kDemo{
    {"demo", "demo [--profile P] [--out DIR]", "create, install, switch to Czech, reset and report", kDemoHelp, CmdDemo}};

}  // namespace

}  // namespace lxdev
