// End-to-end tests of `lxdev loc plan`: a dry run on a copy lists exactly what the real run then does, and
// leaves the image as it was, byte for byte.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using LxdevRun = lxdevtest::LxdevResult;
using lxdevtest::ReadHostFile;

const char kLocFolder[] = "\\Program Files\\Talvero\\Lexora\\Loc";

// Every host file and folder of an image with its bytes, but for the lock, which any opener rewrites.
std::map<std::string, std::string> ImageBytes(const fs::path& image) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(image); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), image).string();
        if (rel == "lock") continue;
        state[rel] = it->is_directory() ? std::string("<dir>") : ReadHostFile(it->path());
    }
    return state;
}

// The paths whose bytes differ between two states of an image, or that only one of them has.
std::vector<std::string> ChangedPaths(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b) {
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : a)
        if (!b.count(path) || b.at(path) != bytes) paths.push_back(path);
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) paths.push_back(path);
    return paths;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The device's files as the two layers make them, read straight from the host folders: RAM over ROM,
// names without regard to case.
struct DeviceEntry {
    std::string shown;
    bool folder = false;
    std::string bytes;
};
std::map<std::string, DeviceEntry> DeviceFiles(const fs::path& image) {
    std::map<std::string, DeviceEntry> files;
    for (const char* layer : {"rom", "ram"}) {
        fs::path root = image / layer;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            std::string shown = "\\" + fs::relative(it->path(), root).string();
            std::replace(shown.begin(), shown.end(), '/', '\\');
            bool folder = it->is_directory();
            files[Lower(shown)] = {shown, folder, folder ? std::string() : ReadHostFile(it->path())};
        }
    }
    return files;
}

// An export: key -> value name (as written, "Name" or @) -> data, continuation lines joined.
using Export = std::map<std::string, std::map<std::string, std::string>>;
Export ParseExport(const std::string& text) {
    Export keys;
    std::string current;
    std::istringstream in(text);
    std::string line, pending;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!pending.empty()) {
            line.erase(0, line.find_first_not_of(' '));
            line = pending + line;
            pending.clear();
        }
        if (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos) {
            pending = line.substr(0, line.size() - 1);
            continue;
        }
        if (line.starts_with("[")) {
            current = line.substr(1, line.size() - 2);
            keys[current];
        } else if (line.starts_with("@=")) {
            keys[current]["@"] = line.substr(2);
        } else if (line.starts_with("\"")) {
            size_t i = 1;
            while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
            keys[current][line.substr(0, i + 1)] = line.substr(i + 2);
        }
    }
    return keys;
}

// The lines of a plan's change sections, as "section|line"; the log and the result are left out.
std::set<std::string> PlanLines(const std::string& out, bool withRegional = false) {
    std::set<std::string> lines;
    std::istringstream in(out);
    std::string line, section;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        if (line == "engine log:" || line.starts_with("result:")) break;
        if (line.ends_with(":") && !line.starts_with(" ")) {
            section = line.substr(0, line.size() - 1);
        } else if (section != "regional settings changed" || withRegional) {
            lines.insert(section + "|" + line);
        }
    }
    return lines;
}

class LxdevPlan : public lxdevtest::LxdevFixture {
  protected:
    // Installed as keyboard only (install mode 2), so that the Czech localization is the scripts' alone.
    void Installed() {
        Ok({"create"});
        Ok({"reg", "set", "HKLM\\SOFTWARE\\Talvero\\Lexora", "Mode", "dword", "2"});
        Ok({"install"});
    }

    Export Registry() {
        Export all;
        for (const char* root : {"HKLM", "HKCU", "HKCR"}) {
            fs::path file = dir_ / (std::string(root) + ".reg");
            Ok({"reg", "export", root, file.string()});
            all.merge(ParseExport(ReadHostFile(file)));
        }
        return all;
    }

    // What a plan prints for the difference between two states of the device, worked out from exports
    // and the host folders rather than by the plan's own code.
    static std::set<std::string> Expected(const std::map<std::string, DeviceEntry>& fb, const Export& rb,
                                          const std::map<std::string, DeviceEntry>& fa, const Export& ra) {
        std::set<std::string> lines;
        auto entry = [](const DeviceEntry& e) {
            return e.folder ? "  " + e.shown + "\\ (folder)"
                            : "  " + e.shown + " (" + std::to_string(e.bytes.size()) + " bytes)";
        };
        std::vector<const DeviceEntry*> added, removed;
        for (const auto& [key, e] : fa) {
            auto old = fb.find(key);
            if (old == fb.end())
                added.push_back(&e);
            else if (!e.folder && old->second.bytes != e.bytes)
                lines.insert("files changed|  " + e.shown + " (" + std::to_string(old->second.bytes.size()) +
                             " -> " + std::to_string(e.bytes.size()) + " bytes)");
        }
        for (const auto& [key, e] : fb)
            if (!fa.count(key)) removed.push_back(&e);
        // A file that went from one name to another with the same bytes, when no other file could have
        // been it, is a rename.
        auto sameBytes = [](const DeviceEntry* a, const DeviceEntry* b) {
            return !a->folder && !b->folder && a->bytes == b->bytes;
        };
        for (auto& gone : removed) {
            auto matches = [&](const DeviceEntry* x) { return x && sameBytes(gone, x); };
            if (std::count_if(added.begin(), added.end(), matches) != 1 ||
                std::count_if(removed.begin(), removed.end(), matches) != 1)
                continue;
            auto to = std::find_if(added.begin(), added.end(), matches);
            lines.insert("files renamed|  " + gone->shown + " -> " + (*to)->shown + " (" +
                         std::to_string(gone->bytes.size()) + " bytes)");
            *to = nullptr;
            gone = nullptr;
        }
        for (const DeviceEntry* e : added)
            if (e) lines.insert("files added|" + entry(*e));
        for (const DeviceEntry* e : removed)
            if (e) lines.insert("files removed|" + entry(*e));
        for (const auto& [key, values] : ra) {
            auto old = rb.find(key);
            if (old == rb.end()) lines.insert("registry keys added|  [" + key + "]");
            for (const auto& [name, data] : values) {
                if (old == rb.end() || !old->second.count(name))
                    lines.insert("registry values added|  [" + key + "] " + name + "=" + data);
                else if (old->second.at(name) != data)
                    lines.insert("registry values changed|  [" + key + "] " + name + "=" +
                                 old->second.at(name) + " -> " + data);
            }
        }
        for (const auto& [key, values] : rb) {
            auto now = ra.find(key);
            if (now == ra.end()) lines.insert("registry keys removed|  [" + key + "]");
            for (const auto& [name, data] : values)
                if (now == ra.end() || !now->second.count(name))
                    lines.insert("registry values removed|  [" + key + "] " + name + "=" + data);
        }
        return lines;
    }

    // Plans a run of the Czech scripts, checks that the image did not change, then makes the real run
    // and checks that the plan listed exactly its changes. Returns the plan's output.
    std::string PlanThenRun(bool on) {
        std::vector<std::string> planArgs = {"loc", "plan", kLocFolder, "--ext", "0405"};
        if (!on) planArgs.push_back("--off");
        auto untouched = ImageBytes(image_);
        std::string plan = Ok(planArgs);
        EXPECT_EQ(ChangedPaths(ImageBytes(image_), untouched), std::vector<std::string>{})
            << "the plan changed the image";

        auto filesBefore = DeviceFiles(image_);
        Export regBefore = Registry();
        Ok({"call", "lxloc.dll", "LocalizePath", on ? "1" : "0", std::string("s:") + kLocFolder, "s:0405",
            "null"});
        std::set<std::string> expected = Expected(filesBefore, regBefore, DeviceFiles(image_), Registry());
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(PlanLines(plan), expected) << plan;
        return plan;
    }
};

TEST_F(LxdevPlan, CzechScriptsOnAndOffListWhatTheRealRunsDo) {
    Installed();
    std::string on = PlanThenRun(true);
    std::set<std::string> lines = PlanLines(on, true);
    // The facts of the scripts themselves, so that the comparison above cannot agree on nothing.
    for (const char* line :
         {"files added|  \\Windows\\TalNls.htm (2356 bytes)",
          "files renamed|  \\Windows\\Start Menu\\Programs\\Notes.lnk -> \\Windows\\Start "
          "Menu\\Programs\\Pozn\u00e1mky.lnk (23 bytes)",
          "registry values changed|  [HKEY_LOCAL_MACHINE\\nls] \"DefaultLCID\"=dword:00000409 -> "
          "dword:00000405",
          "regional settings changed|  system locale: 0409 -> 0405",
          "regional settings changed|  time zone: Pacific Standard Time (UTC-08:00) -> Central "
          "Europe Standard Time (UTC+01:00)",
          "regional settings changed|  code page: (not set) -> 1250"})
        EXPECT_TRUE(lines.count(line)) << line << "\n" << on;
    EXPECT_NE(
        on.find(
            "\nengine log:\n  PROCESSING SCRIPT : \\Program Files\\Talvero\\Lexora\\Loc\\10_regional.0405"),
        std::string::npos)
        << on;
    EXPECT_NE(on.find("PROCESSED SCRIPT : \\Program Files\\Talvero\\Lexora\\Loc\\30_files.0405 RT(0)"),
              std::string::npos);

    // Switched off after the real run: the Czech help index goes and the captions come back.
    std::string off = PlanThenRun(false);
    std::set<std::string> offLines = PlanLines(off);
    EXPECT_TRUE(offLines.count("files removed|  \\Windows\\TalNls.htm (2356 bytes)")) << off;
    EXPECT_TRUE(offLines.count("files renamed|  \\Windows\\Start Menu\\Programs\\Pozn\u00e1mky.lnk -> "
                               "\\Windows\\Start Menu\\Programs\\Notes.lnk (23 bytes)"))
        << off;
}

TEST_F(LxdevPlan, OneScriptRenamesAndOverwritesOnlyInTheCopy) {
    Ok({"create"});
    Ok({"install"});
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "put", std::ios::binary) << bytes;
        Ok({"fs", "put", (dir_ / "put").string(), "\\Temp\\" + name});
    };
    std::string script;
    for (std::string line :
         {"@renamefiles", "\\Temp\\a.txt;\\Temp\\b.txt", "@copyfiles", "\\Temp\\new.txt;#>\\Temp\\old.txt"})
        for (char c : line + "\r\n") script += {c, '\0'};
    put("a.txt", "rename me");
    put("old.txt", "old");
    put("new.txt", "newer");
    put("r.0405", script);
    auto untouched = ImageBytes(image_);
    // The copy writes old.txt in place through its descriptor: the image's own old.txt must not see it.
    std::string plan = Ok({"loc", "plan", "\\Temp\\r.0405"});
    EXPECT_EQ(ChangedPaths(ImageBytes(image_), untouched), std::vector<std::string>{});
    EXPECT_EQ(ReadHostFile(image_ / "ram" / "Temp" / "old.txt"), "old");
    EXPECT_EQ(PlanLines(plan),
              (std::set<std::string>{"files renamed|  \\Temp\\a.txt -> \\Temp\\b.txt (9 bytes)",
                                     "files changed|  \\Temp\\old.txt (3 -> 5 bytes)"}))
        << plan;
    EXPECT_TRUE(plan.starts_with("plan of \\Temp\\r.0405 (LocalizeEx on)")) << plan;
    // The same script from the host: it is put into the copy only, and not counted as a change.
    std::ofstream(dir_ / "r.0405", std::ios::binary) << script;
    std::string fromHost = Ok({"loc", "plan", (dir_ / "r.0405").string()});
    EXPECT_EQ(PlanLines(fromHost), PlanLines(plan)) << fromHost;
    EXPECT_EQ(ChangedPaths(ImageBytes(image_), untouched), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(image_ / "snapshots"));

    std::string json = Ok({"loc", "plan", "\\Temp\\r.0405", "--json"});
    for (const char* part :
         {"\"filesRenamed\": [\n    {\"from\": \"\\\\Temp\\\\a.txt\", \"to\": \"\\\\Temp\\\\b.txt\", "
          "\"size\": 9}\n  ]",
          "\"filesChanged\": [\n    {\"path\": \"\\\\Temp\\\\old.txt\", \"oldSize\": 3, \"newSize\": 5}",
          "\"filesAdded\": [],", "\"result\": 0\n}\n"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

TEST_F(LxdevPlan, RefusesWhatItCannotRun) {
    Ok({"create"});
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"loc", "plan", "\\Windows"}, 2, "no lxloc.dll"},
        {{"loc", "plan"}, 1, "usage"},
        {{"loc", "plan", "\\Nowhere\\x.0405"}, 1, "no device file or folder \\Nowhere\\x.0405"},
        {{"loc", "plan", "\\Windows", "--ext", "cz"}, 1, "four hexadecimal digits"},
        {{"loc", "plan", "\\Windows", "--frob"}, 1, ""},
    };
    auto untouched = ImageBytes(image_);
    for (const Case& c : cases) {
        LxdevRun r = Lxdev(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("lxdev: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(ChangedPaths(ImageBytes(image_), untouched), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(image_ / "snapshots"));

    // An image held by another program is not copied half-written.
    int fd = open((image_ / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, pid.data(), pid.size(), 0), ssize_t(pid.size()));
    LxdevRun busy = Lxdev({"loc", "plan", "\\Windows"});
    close(fd);
    EXPECT_EQ(busy.code, 1);
    EXPECT_NE(busy.err.find("the device is in use by PID " + std::to_string(getpid())), std::string::npos)
        << busy.err;
}

}  // namespace
