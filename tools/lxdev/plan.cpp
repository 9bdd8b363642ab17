// lxdev loc plan: runs the localization engine on a throwaway copy of the image and lists what the run
// changed there (files, registry, regional settings) with the engine's log; the image itself is only read.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/reg_file.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/modules.h"

namespace lxdev {

namespace fs = std::filesystem;

// The image copy and its lock, from snapshot.cpp.
struct CloneStats {
    // Files counted by the way they got into the copy. LocPlan does not use the counts.
    size_t linked = 0, reflinked = 0, copied = 0;
};
CloneStats CloneImage(const fs::path& from, const fs::path& to);
int LockImageFolder(const fs::path& image, int waitMs);
void RemoveStaleWorkFolders(const fs::path& image);
fs::path SnapshotsFolder(const fs::path& image);

namespace {

// ---- what an image holds, as the device sees it ----

struct FileEntry {
    std::u16string path;  // device path as the names were created
    bool folder = false;
    uint64_t size = 0;
    // Where the content lies on the host. SameContent compares through this path, as the device
    // path means nothing to the host's file functions.
    fs::path host;
};
using FileTree = std::map<std::u16string, FileEntry>;  // by folded device path

// Adds everything below folder to tree, depth first; the start folder itself gets no entry. A
// folder that cannot be listed adds nothing and raises no error.
void WalkFolder(lx::FileSystem& files, const std::u16string& folder, FileTree& tree) {
    auto listed = files.List(folder);
    if (!listed.Ok()) return;
    for (const lx::FileInfo& info : *listed) {
        // The root already ends in a backslash, so adding another would give \\Windows. Deeper
        // folders need one: \Windows plus a name becomes \Windows\name.
        std::u16string path = (folder == u"\\" ? folder : folder + u"\\") + info.name;
        bool isFolder = info.attributes & FILE_ATTRIBUTE_DIRECTORY;
        // The folded path is the key, so a name that differs just in case is the same file in both
        // trees, while path keeps the spelling for the output.
        tree[lx::FoldCase(path)] = FileEntry{path, isFolder, info.size, info.hostPath};
        if (isFolder) WalkFolder(files, path, tree);
    }
}

// Every file and folder of an image; the file layer is opened without a journal and only read.
FileTree ReadFileTree(const fs::path& image) {
    lx::FileSystem files(image, nullptr);
    FileTree tree;
    WalkFolder(files, u"\\", tree);
    return tree;
}

bool SameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Two names of one host file, as hard links are, need no reading. An error here counts as not
    // equivalent and leaves the decision to the reads below.
    if (fs::equivalent(a, b, ec)) return true;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    // Compares in blocks of 32768 bytes. Two equal files of 40000 bytes match in a full block,
    // then in one of 7232 bytes, where both streams reach their end.
    char bx[1 << 15], by[1 << 15];
    for (;;) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() || std::memcmp(bx, by, size_t(x.gcount())) != 0) return false;
        // Equal counts are not enough: both streams must stop in the same round. When the size is
        // a multiple of the block, one more round reads 0 bytes from both and ends the loop.
        if (!x || !y) return !x && !y;
    }
}

struct RegValue {
    std::u16string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};
struct RegKeyState {
    std::string shown;                          // HKEY_...\Path
    std::map<std::u16string, RegValue> values;  // by folded name
};
using RegTree = std::map<std::u16string, RegKeyState>;  // by folded full path

// Parses the image's registry files on the host without starting a device. For the copy this shows
// just what has been written out, which is why LocPlan calls FlushRegistry first.
RegTree ReadRegistry(const fs::path& image) {
    RegTree tree;
    for (const char* hive : {"HKLM.reg", "HKCU.reg", "HKCR.reg"}) {
        fs::path file = image / "registry" / hive;
        std::ifstream in(file, std::ios::binary);
        // A registry file that cannot be opened adds no keys and is not an error; one that does
        // not parse stops the plan with its file and line.
        if (!in) continue;
        std::stringstream bytes;
        bytes << in.rdbuf();
        lx::RegParseResult parsed = lx::ParseRegText(bytes.str(), lx::kRegUtf8Only);
        if (!parsed.Ok())
            throw CommandError("loc plan: " + file.string() + ":" + std::to_string(parsed.error->line) +
                               ": " + parsed.error->message);
        for (const lx::RegSection& section : parsed.document.sections) {
            // Joins the root's name and the path parts, for example HKEY_LOCAL_MACHINE and nls to
            // HKEY_LOCAL_MACHINE\nls. DiffRegional's table spells its keys in this long form, so
            // the two must agree.
            std::u16string full = lx::FromUtf8(std::string(lx::RootName(section.root)));
            for (const std::u16string& part : section.path) full += u"\\" + part;
            // A key that appears in several sections is merged into one entry, and for a repeated
            // value name the later line wins.
            RegKeyState& key = tree[lx::FoldCase(full)];
            key.shown = lx::ToUtf8(full);
            for (const lx::RegValueLine& v : section.values)
                key.values[lx::FoldCase(v.name)] = RegValue{v.name, v.type, v.data};
        }
    }
    return tree;
}

// ---- the changes ----

struct FileChange {
    std::string path, to;  // to: the new name of a renamed file
    bool folder = false;
    // A size that has no meaning stays 0: the old one of an added file, the new one of a removed
    // file. A renamed file has the same number in both.
    uint64_t oldSize = 0, newSize = 0;
};
struct ValueChange {
    std::string key, name;  // name as in .reg text: "Name" or @
    std::string oldData, newData;
};
struct SettingChange {
    std::string setting, oldValue, newValue;
};
// What one run did, filled by LocPlan and the Diff functions and then handed to PrintText or
// PrintJson.
struct Plan {
    std::vector<FileChange> added, removed, renamed, changed;
    std::vector<std::string> keysAdded, keysRemoved;
    std::vector<ValueChange> valuesAdded, valuesChanged, valuesRemoved;
    std::vector<SettingChange> regional;
    std::string log;
    std::string target, entry;
    int32_t result = 0;
    // The regional list is left out because it adds nothing: a setting's text can differ only if
    // its registry value does, and then one of the value lists has an entry. The log and the
    // result are not changes.
    bool Empty() const {
        return added.empty() && removed.empty() && renamed.empty() && changed.empty() && keysAdded.empty() &&
               keysRemoved.empty() && valuesAdded.empty() && valuesChanged.empty() && valuesRemoved.empty();
    }
};

// ignored: the folded paths of the files the plan itself put into the copy.
void DiffFiles(const FileTree& before, const FileTree& after, const std::set<std::u16string>& ignored,
               Plan& plan) {
    // Pointers into the two trees, which have to live until this function returns. LocPlan passes
    // temporaries, and they last until the end of the call.
    std::vector<const FileEntry*> gone, made;
    for (const auto& [key, old] : before) {
        auto it = after.find(key);
        if (it == after.end()) {
            gone.push_back(&old);
            continue;
        }
        const FileEntry& now = it->second;
        // A path that turned from a file into a folder, or back, is treated as one thing gone and
        // another made, so it shows up under removed and added.
        if (old.folder != now.folder) {
            gone.push_back(&old);
            made.push_back(&now);
        } else if (!old.folder && (old.size != now.size || !SameContent(old.host, now.host))) {
            // Folders never get here, since their content is compared through their own entries.
            // Files of different sizes count as changed without being read.
            plan.changed.push_back({lx::ToUtf8(now.path), {}, false, old.size, now.size});
        }
    }
    // The ignored files exist just in the copy, so this is the one place where they have to be
    // filtered out.
    for (const auto& [key, now] : after)
        if (!ignored.count(key) && !before.count(key)) made.push_back(&now);
    // A file that went away and whose bytes turned up under a new name was renamed.
    std::vector<bool> paired(made.size(), false);
    // Each vanished file takes the first free new file with the same size and bytes, in the order
    // of made. If a.txt is gone and b.txt and c.txt both hold its bytes, a.txt -> b.txt is a
    // rename and c.txt is added. Empty files all match one another. Folders are never paired: a
    // renamed folder appears as removed and added, while the files in it pair up.
    for (const FileEntry* old : gone) {
        bool renamed = false;
        for (size_t i = 0; !old->folder && !renamed && i < made.size(); ++i) {
            // The size is compared before the bytes, so that most candidates are dropped without
            // opening a file.
            if (paired[i] || made[i]->folder || made[i]->size != old->size ||
                !SameContent(old->host, made[i]->host))
                continue;
            paired[i] = renamed = true;
            plan.renamed.push_back(
                {lx::ToUtf8(old->path), lx::ToUtf8(made[i]->path), false, old->size, old->size});
        }
        if (!renamed) plan.removed.push_back({lx::ToUtf8(old->path), {}, old->folder, old->size, 0});
    }
    for (size_t i = 0; i < made.size(); ++i)
        if (!paired[i])
            plan.added.push_back({lx::ToUtf8(made[i]->path), {}, made[i]->folder, 0, made[i]->size});
}

// A value's data as .reg text on one line: long hex data is not wrapped, so that a line is one value.
std::string DataText(uint32_t type, const std::vector<uint8_t>& data) {
    // Undoes the wrapping of long data: a backslash right before a line break is dropped together
    // with the break and the spaces that indent the next line. Other backslashes are kept, as they
    // belong to the text.
    std::string text = lx::FormatValueData(type, data), out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && (text.compare(i + 1, 2, "\r\n") == 0 || text.compare(i + 1, 1, "\n") == 0)) {
            // Moves to the line break itself, whether or not a carriage return comes before it;
            // the loop's ++i then steps past the last character skipped.
            i = text.find('\n', i);
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string ShownName(const std::u16string& name) {
    // Lets the .reg formatter do the quoting and the @ of the default value, with an empty string
    // as the data. The cut is at the last equals sign, so one inside the name survives.
    std::string line = lx::FormatValueLine(name, REG_SZ, std::vector<uint8_t>{0, 0});
    return line.substr(0, line.rfind('='));
}

void DiffRegistry(const RegTree& before, const RegTree& after, Plan& plan) {
    // Stands in for the old state of a new key, so that its values go through the same loop and
    // come out as added.
    static const RegKeyState kNone;
    for (const auto& [path, key] : after) {
        auto old = before.find(path);
        if (old == before.end()) plan.keysAdded.push_back(key.shown);
        const RegKeyState& was = old == before.end() ? kNone : old->second;
        for (const auto& [name, v] : key.values) {
            std::string data = DataText(v.type, v.data);
            auto prior = was.values.find(name);
            if (prior == was.values.end()) {
                // The data is shown as text, but the test for a change below compares type and raw
                // bytes, so a value that changes just its type is listed too.
                plan.valuesAdded.push_back({key.shown, ShownName(v.name), {}, data});
            } else if (prior->second.type != v.type || prior->second.data != v.data) {
                plan.valuesChanged.push_back(
                    {key.shown, ShownName(v.name), DataText(prior->second.type, prior->second.data), data});
            }
        }
        for (const auto& [name, v] : was.values)
            if (!key.values.count(name))
                plan.valuesRemoved.push_back({key.shown, ShownName(v.name), DataText(v.type, v.data), {}});
    }
    // The first pass walks the keys that exist afterwards, so keys that are gone need this one.
    // Their values are listed as well, to show what was lost.
    for (const auto& [path, key] : before) {
        if (after.count(path)) continue;
        plan.keysRemoved.push_back(key.shown);
        for (const auto& [name, v] : key.values)
            plan.valuesRemoved.push_back({key.shown, ShownName(v.name), DataText(v.type, v.data), {}});
    }
}

// ---- regional settings, read back from where the device keeps them ----

const RegValue* FindValue(const RegTree& tree, std::u16string_view key, std::u16string_view name) {
    // Key and name are folded in the same way as in ReadRegistry, without which the lookups would
    // miss.
    auto k = tree.find(lx::FoldCase(key));
    if (k == tree.end()) return nullptr;
    auto v = k->second.values.find(lx::FoldCase(name));
    return v == k->second.values.end() ? nullptr : &v->second;
}

// Gives a number only for a REG_DWORD of exactly 4 bytes, low byte first. A value of another type
// or length is treated like a missing one.
std::optional<uint32_t> Dword(const RegValue* v) {
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    return uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
           uint32_t(v->data[3]) << 24;
}

std::string Locale(const RegValue* v) {
    auto d = Dword(v);
    if (!d) return "(not set)";
    char text[16];
    // At least four hex digits, the form --ext uses too: the bytes 05 04 00 00 are shown as 0405.
    std::snprintf(text, sizeof text, "%04x", unsigned(*d));
    return text;
}

std::string Decimal(const RegValue* v) {
    auto d = Dword(v);
    return d ? std::to_string(*d) : "(not set)";
}

std::string Text(const RegValue* v) {
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return "(not set)";
    std::u16string s;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        char16_t c = char16_t(v->data[i] | v->data[i + 1] << 8);
        if (!c) break;
        s += c;
    }
    return lx::ToUtf8(s);
}

// TIME_ZONE_INFORMATION: the bias in minutes west of UTC, then the standard name in 32 units.
std::string TimeZone(const RegValue* v) {
    // 4 bytes of bias and 32 units of 2 bytes make the 68 bytes read below; shorter data counts as
    // not set.
    if (!v || v->data.size() < 4 + 64) return "(not set)";
    // Put together as unsigned and then converted, as the bias is negative east of Greenwich: C4
    // FF FF FF is -60.
    int32_t bias = int32_t(uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
                           uint32_t(v->data[3]) << 24);
    std::u16string name;
    // A name that fills its 32 units has no closing zero, so the loop is bounded by the field's
    // length.
    for (size_t i = 0; i < 32; ++i) {
        char16_t c = char16_t(v->data[4 + 2 * i] | v->data[5 + 2 * i] << 8);
        if (!c) break;
        name += c;
    }
    // The sign is turned round for the usual notation: a bias of -60 gives UTC+01:00, and 300
    // gives UTC-05:00. abs keeps a second minus sign out of the hours and minutes.
    int east = -bias;
    char offset[32];
    std::snprintf(offset, sizeof offset, "UTC%c%02d:%02d", east < 0 ? '-' : '+', std::abs(east) / 60,
                  std::abs(east) % 60);
    return lx::ToUtf8(name) + " (" + offset + ")";
}

void DiffRegional(const RegTree& before, const RegTree& after, Plan& plan) {
    struct Setting {
        const char* label;
        const char16_t* key;
        const char16_t* name;
        std::string (*show)(const RegValue*);
    };
    static const Setting kSettings[] = {
        {"system locale", u"HKEY_LOCAL_MACHINE\\nls", u"DefaultLCID", Locale},
        {"user locale", u"HKEY_LOCAL_MACHINE\\nls", u"UserLCID", Locale},
        {"time zone", u"HKEY_LOCAL_MACHINE\\Time", u"TimeZoneInformation", TimeZone},
        {"code page", u"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Internet Explorer\\International",
         u"Default_CodePage", Decimal},
        {"country code", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\AddrBook", u"IDefault_Country", Decimal},
        {"area code", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\AddrBook", u"Default_Area", Text},
    };
    for (const Setting& s : kSettings) {
        // Both states pass through the same function and the shown texts are compared, so a
        // difference that does not show, such as a missing value against one of the wrong type, is
        // not listed.
        std::string was = s.show(FindValue(before, s.key, s.name)),
                    now = s.show(FindValue(after, s.key, s.name));
        if (was != now) plan.regional.push_back({s.label, was, now});
    }
}

// ---- output ----

std::string Json(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void PrintText(const Plan& plan) {
    std::printf("plan of %s (%s) on a copy of the image; the image is not changed\n", plan.target.c_str(),
                plan.entry.c_str());
    // Prints the title just when there is something to list and hands the condition back, so that
    // the title and its entries cannot get out of step.
    auto section = [](const char* title, bool any) {
        if (any) std::printf("%s:\n", title);
        return any;
    };
    auto files = [](const std::vector<FileChange>& list, bool showNew) {
        for (const FileChange& f : list) {
            if (f.folder)
                std::printf("  %s\\ (folder)\n", f.path.c_str());
            else
                std::printf("  %s (%llu bytes)\n", f.path.c_str(),
                            (unsigned long long)(showNew ? f.newSize : f.oldSize));
        }
    };
    if (section("files added", !plan.added.empty())) files(plan.added, true);
    if (section("files removed", !plan.removed.empty())) files(plan.removed, false);
    if (section("files renamed", !plan.renamed.empty()))
        for (const FileChange& f : plan.renamed)
            std::printf("  %s -> %s (%llu bytes)\n", f.path.c_str(), f.to.c_str(),
                        (unsigned long long)f.oldSize);
    if (section("files changed", !plan.changed.empty()))
        for (const FileChange& f : plan.changed)
            std::printf("  %s (%llu -> %llu bytes)\n", f.path.c_str(), (unsigned long long)f.oldSize,
                        (unsigned long long)f.newSize);
    if (section("registry keys added", !plan.keysAdded.empty()))
        for (const std::string& k : plan.keysAdded) std::printf("  [%s]\n", k.c_str());
    if (section("registry keys removed", !plan.keysRemoved.empty()))
        for (const std::string& k : plan.keysRemoved) std::printf("  [%s]\n", k.c_str());
    if (section("registry values added", !plan.valuesAdded.empty()))
        for (const ValueChange& v : plan.valuesAdded)
            std::printf("  [%s] %s=%s\n", v.key.c_str(), v.name.c_str(), v.newData.c_str());
    if (section("registry values changed", !plan.valuesChanged.empty()))
        for (const ValueChange& v : plan.valuesChanged)
            std::printf("  [%s] %s=%s -> %s\n", v.key.c_str(), v.name.c_str(), v.oldData.c_str(),
                        v.newData.c_str());
    if (section("registry values removed", !plan.valuesRemoved.empty()))
        for (const ValueChange& v : plan.valuesRemoved)
            std::printf("  [%s] %s=%s\n", v.key.c_str(), v.name.c_str(), v.oldData.c_str());
    if (section("regional settings changed", !plan.regional.empty()))
        for (const SettingChange& s : plan.regional)
            std::printf("  %s: %s -> %s\n", s.setting.c_str(), s.oldValue.c_str(), s.newValue.c_str());
    if (plan.Empty()) std::printf("no changes\n");
    if (section("engine log", !plan.log.empty())) {
        std::istringstream lines(plan.log);
        for (std::string line; std::getline(lines, line);) {
            // getline splits at the line feed alone, so the carriage return of a device text file
            // is still at the end of the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::printf("  %s\n", line.c_str());
        }
    }
    // The same result reads differently in the two outputs: 0x80004005 here is -2147467259 in the
    // JSON.
    std::printf("result: 0x%08x\n", unsigned(plan.result));
}

void PrintJson(const Plan& plan) {
    std::string out = "{\n  \"target\": " + Json(plan.target) + ",\n  \"entry\": " + Json(plan.entry) + ",\n";
    // Writes one named array. The comma goes in front of each item after the first, so none is
    // left before the closing bracket, which JSON does not allow.
    auto list = [&out](const char* name, auto& items, auto item, bool last = false) {
        out += "  " + Json(name) + ": [";
        for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n    " : "\n    ") + item(items[i]);
        out += items.empty() ? "]" : "\n  ]";
        out += last ? "\n" : ",\n";
    };
    auto file = [](const FileChange& f) {
        // One of the two sizes is 0 for an added or removed file, so the larger is the real one: 0
        // and 120 give 120. Folders are written with size 0.
        return "{\"path\": " + Json(f.path) + ", \"folder\": " + (f.folder ? "true" : "false") +
               ", \"size\": " + std::to_string(f.folder ? 0 : std::max(f.oldSize, f.newSize)) + "}";
    };
    list("filesAdded", plan.added, file);
    list("filesRemoved", plan.removed, file);
    list("filesRenamed", plan.renamed, [](const FileChange& f) {
        return "{\"from\": " + Json(f.path) + ", \"to\": " + Json(f.to) +
               ", \"size\": " + std::to_string(f.oldSize) + "}";
    });
    list("filesChanged", plan.changed, [](const FileChange& f) {
        return "{\"path\": " + Json(f.path) + ", \"oldSize\": " + std::to_string(f.oldSize) +
               ", \"newSize\": " + std::to_string(f.newSize) + "}";
    });
    auto key = [](const std::string& k) { return Json(k); };
    list("keysAdded", plan.keysAdded, key);
    list("keysRemoved", plan.keysRemoved, key);
    auto value = [](const ValueChange& v) {
        std::string s = "{\"key\": " + Json(v.key) + ", \"name\": " + Json(v.name);
        // An added value has no old data and a removed one no new data; the field is then left out
        // instead of being written as an empty string.
        if (!v.oldData.empty()) s += ", \"old\": " + Json(v.oldData);
        if (!v.newData.empty()) s += ", \"new\": " + Json(v.newData);
        return s + "}";
    };
    list("valuesAdded", plan.valuesAdded, value);
    list("valuesChanged", plan.valuesChanged, value);
    list("valuesRemoved", plan.valuesRemoved, value);
    list("regional", plan.regional, [](const SettingChange& s) {
        return "{\"setting\": " + Json(s.setting) + ", \"old\": " + Json(s.oldValue) +
               ", \"new\": " + Json(s.newValue) + "}";
    });
    out += "  \"log\": " + Json(plan.log) + ",\n  \"result\": " + std::to_string(plan.result) + "\n}\n";
    std::fputs(out.c_str(), stdout);
}

// ---- the run ----

struct WorkCopy {
    fs::path folder, snapshots;
    bool madeSnapshots = false;
    int lockFd = -1;
    ~WorkCopy() {
        std::error_code ec;
        // The copy goes first and the lock is released last, so the clean-up still happens under
        // the lock. The error code keeps a failed removal from throwing out of the destructor.
        if (!folder.empty()) fs::remove_all(folder, ec);
        if (madeSnapshots) fs::remove(snapshots, ec);  // only when empty again
        if (lockFd >= 0) close(lockFd);
    }
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int LocPlan(Invocation& inv) {
    const bool json = TakeFlag(inv.args, "--json");
    const bool off = TakeFlag(inv.args, "--off");
    const std::optional<std::string> ext = TakeOption(inv.args, "--ext");
    ExpectArgs(inv, inv.args, 1, 1, "lxdev loc plan SCRIPT|FOLDER [--off] [--ext XXXX] [--json]");
    const std::string target = inv.args[0];
    // Checked before the image is locked and copied, so that a typing mistake costs nothing. 0405
    // passes; 405 and 0x0405 do not.
    if (ext && (ext->size() != 4 || ext->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
        throw CommandError("loc plan: --ext takes a language as four hexadecimal digits, such as 0405");

    std::error_code ec;
    if (!fs::exists(inv.image / "profile.ini", ec))
        throw CommandError("no device image at " + inv.image.string() + " (make one with `lxdev create`)");
    // Declared before the device and the plan, so it is destroyed after them, when nothing uses
    // the copy any more.
    WorkCopy work;
    work.lockFd = LockImageFolder(inv.image, 3000);
    // Looked at with the lock already taken. Copying an image with unfinished changes would make
    // the plan start from a state that no finished command left behind.
    if (fs::exists(inv.image / "journal" / "log", ec))
        throw CommandError(
            "loc plan: a command on this image was stopped before it finished; run `lxdev fsck` "
            "first");
    work.snapshots = SnapshotsFolder(inv.image);
    // Has to be asked before the folder is created, or the destructor could not tell whether it
    // was there before.
    work.madeSnapshots = !fs::exists(work.snapshots, ec);
    fs::create_directories(work.snapshots, ec);
    if (ec) throw CommandError("loc plan: cannot make " + work.snapshots.string() + ": " + ec.message());
    RemoveStaleWorkFolders(inv.image);
    fs::path copy = work.snapshots / (".plan-" + std::to_string(getpid()));
    // Noted before the copying starts, so that a clone that fails halfway is removed as well.
    work.folder = copy;
    CloneImage(inv.image, copy);

    Plan plan;
    plan.target = target;
    // The log goes to the root folder, which always exists, so that no folder is made for it.
    const std::u16string logPath = u"\\lxdev-plan-" + lx::FromUtf8(std::to_string(getpid())) + u".txt";
    std::set<std::u16string> ignored = {lx::FoldCase(logPath)};
    {
        Invocation onCopy = inv;
        onCopy.image = copy;
        auto device = OpenDevice(onCopy);
        // Drivers and start-up programs are left out, so that nothing they would write gets into
        // the plan as a change of the engine.
        lx::RunStatus boot = device->Boot({.drivers = false, .startup = false});
        if (!ReportRun(boot, "boot")) throw CommandError("boot did not finish");
        std::u16string path = lx::FromUtf8(target);
        std::error_code hostEc;
        // A leading backslash means a path on the device, even if the host has a file of that
        // name. Anything else that is not a regular host file is tried as a device path too.
        if (!target.starts_with('\\') && fs::is_regular_file(target, hostEc)) {
            // A script on the host is run from the copy's root folder, beside the log.
            path = u"\\lxdev-plan-" +
                   lx::FromUtf8(std::to_string(getpid()) + "-" + fs::path(target).filename().string());
            auto put = device->Files().PutFile(target, path, false);
            if (!put.Ok())
                throw CommandError("loc plan: cannot copy " + target +
                                   " into the copy: " + ErrorText(put.Error()));
            // The script was put there by the plan, so it must not be listed as an added file.
            ignored.insert(lx::FoldCase(path));
        }
        auto resolved = device->Files().Resolve(path);
        if (!resolved.Ok())
            throw CommandError("loc plan: no device file or folder " + target + ": " +
                               ErrorText(resolved.Error()));
        const bool folder = resolved->isDirectory;
        const std::u16string extension = lx::FromUtf8(ext.value_or(""));
        if (!folder && ext)
            throw CommandError("loc plan: --ext goes with a folder of scripts, not one script");
        plan.entry = std::string(folder ? "LocalizePath" : "LocalizeEx") + (off ? " off" : " on") +
                     (ext ? ", " + *ext : std::string());
        // Starts as Ended and is changed from inside the device process, so a process that stops
        // before the engine returns leaves Ended behind and is reported as a failure below.
        enum class Outcome { Ended, NoModule, NoExport, Returned } outcome = Outcome::Ended;
        DWORD loadError = 0;
        HRESULT result = 0;
        lx::RunStatus status;
        device->RunInProcess(
            u"lxdev.exe",
            [&]() -> DWORD {
                HMODULE module = LoadLibraryW(u"lxloc.dll");
                if (!module) {
                    // Fetched right after the failed load, before another call can replace it, and
                    // carried out of the process for the message.
                    loadError = GetLastError();
                    outcome = Outcome::NoModule;
                    return 1;
                }
                FARPROC proc = GetProcAddressA(module, folder ? "LocalizePath" : "LocalizeEx");
                if (!proc) {
                    outcome = Outcome::NoExport;
                } else if (folder) {
                    using Fn = HRESULT (*)(int, const WCHAR*, const WCHAR*, const WCHAR*) noexcept;
                    // The two exports take different arguments: the folder form has the extension
                    // between the path and the log. The first argument is 1 for on and 0 for off
                    // in both.
                    result = reinterpret_cast<Fn>(proc)(off ? 0 : 1, path.c_str(), extension.c_str(),
                                                        logPath.c_str());
                    outcome = Outcome::Returned;
                } else {
                    using Fn = HRESULT (*)(int, const WCHAR*, const WCHAR*) noexcept;
                    result = reinterpret_cast<Fn>(proc)(off ? 0 : 1, path.c_str(), logPath.c_str());
                    outcome = Outcome::Returned;
                }
                FreeLibrary(module);
                return 0;
            },
            3600000, &status);
        if (outcome == Outcome::NoModule)
            throw CommandError("loc plan: the device has no lxloc.dll (" + ErrorText(loadError) +
                                   "; `lxdev install` installs the product)",
                               kExitMissing);
        if (outcome == Outcome::NoExport)
            throw CommandError("loc plan: lxloc.dll has no script entry points", kExitMissing);
        if (outcome != Outcome::Returned) {
            ReportRun(status, "loc plan");
            throw CommandError("loc plan: the engine did not return");
        }
        // An error code from the engine does not make the command fail: it is part of the plan,
        // which is still printed with exit code 0.
        plan.result = int32_t(result);
        FlushRegistry(*device);
        // Read while the copy still exists. An engine that wrote no log leaves the text empty, and
        // PrintText then leaves the section out.
        if (auto log = device->Files().Resolve(logPath); log.Ok()) plan.log = ReadAll(log->hostPath);
    }

    DiffFiles(ReadFileTree(inv.image), ReadFileTree(copy), ignored, plan);
    // Read once and used twice: the regional settings are picked out of the same two trees that
    // give the registry changes.
    RegTree before = ReadRegistry(inv.image), after = ReadRegistry(copy);
    DiffRegistry(before, after, plan);
    DiffRegional(before, after, plan);
    if (json)
        PrintJson(plan);
    else
        PrintText(plan);
    return 0;
}

}  // namespace lxdev
