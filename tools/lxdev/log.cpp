// lxdev log: the engine's logs on the device, newest run first in mind: what a person reads after a switch.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/registry.h"
#include "kernel/text.h"

namespace lxdev {

namespace {

constexpr const char kHelpText[] = R"(usage: lxdev log [--all]

Prints the engine's logs: the .txt files it writes in the Loc folder of the install folder (LxLocOn.0405.txt,
LxLocOff.0409.txt, bstrap.txt, ...). By default only the latest: the newest log and those written within a
minute before it (one switch writes its off and on logs together); with --all every log. Oldest first, each
after a line `--- PATH (TIME UTC, N bytes)`, TIME being the device's time of the last write.
)";

// FILETIME (100 ns since 1601) of one minute, and of the Unix epoch.
constexpr uint64_t kMinute = 60ull * 10000000ull;
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

// Times before 1970 are turned away first, because the unsigned subtraction would wrap to a huge
// number. The rest is cut to whole seconds: kUnixEpoch + 864000000000 gives 86400 s, shown as
// 1970-01-02 00:00:00.
std::string TimeText(uint64_t fileTime) {
    if (fileTime < kUnixEpoch) return "unknown time";
    std::time_t t = std::time_t((fileTime - kUnixEpoch) / 10000000ull);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Reads the key's default value as little-endian UTF-16 up to a zero unit or the end of the data.
// An odd last byte is ignored, and the value's type is not looked at.
std::u16string InstallFolder(lx::Registry& reg) {
    auto v = reg.QueryValue(lx::RegRoot::CurrentUser, u"SOFTWARE\\Talvero\\Lexora", u"");
    std::u16string s;
    if (v.Ok())
        for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
            char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
            if (!c) break;
            s += c;
        }
    while (!s.empty() && s.back() == u'\\') s.pop_back();
    // Trailing backslashes are gone by now because CmdLog appends \Loc itself. A missing value, an
    // empty one or one of backslashes alone takes the fixed folder.
    return s.empty() ? u"\\Program Files\\Talvero\\Lexora" : s;
}

bool EndsWithTxt(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string ext = name.substr(name.size() - 4);
    // Folds ASCII letters only, which is enough for this extension, so LOG.TXT matches too.
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return ext == u".txt";
}

int CmdLog(Invocation inv) {
    bool all = TakeFlag(inv.args, "--all");
    ExpectArgs(inv, inv.args, 0, 0, "lxdev log [--all]");
    auto device = OpenDevice(inv);
    const std::u16string loc = InstallFolder(device->Reg()) + u"\\Loc";
    auto entries = device->Files().List(loc);
    if (!entries.Ok())
        throw CommandError("log: no engine logs: the device has no " + lx::ToUtf8(loc) +
                           " (install the package with `lxdev install`)");
    std::vector<lx::FileInfo> logs;
    for (const lx::FileInfo& e : *entries)
        if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) && EndsWithTxt(e.name)) logs.push_back(e);
    if (logs.empty()) {
        std::printf("no engine logs in %s yet (the engine writes them when it switches the language)\n",
                    lx::ToUtf8(loc).c_str());
        return 0;
    }
    // Stable, so logs with equal times keep the order List gave them. The list is not empty here,
    // so back() below is the newest log.
    std::stable_sort(logs.begin(), logs.end(),
                     [](const auto& a, const auto& b) { return a.writeTime < b.writeTime; });
    const uint64_t newest = logs.back().writeTime;
    for (const lx::FileInfo& log : logs) {
        // The minute is added to the log's time, since taking it from a small newest would wrap.
        // With the newest at 12:00:30, a log of 11:59:30 is still printed and one of 11:59:29 is
        // skipped.
        if (!all && log.writeTime + kMinute < newest) continue;
        const std::u16string path = loc + u"\\" + log.name;
        std::printf("--- %s (%s UTC, %llu bytes)\n", lx::ToUtf8(path).c_str(),
                    TimeText(log.writeTime).c_str(), static_cast<unsigned long long>(log.size));
        ScratchFile scratch;
        if (auto r = device->Files().GetFile(path, scratch.Path()); !r)
            throw CommandError("log: cannot read " + lx::ToUtf8(path) + ": " + ErrorText(r.Error()));
        std::ifstream in(scratch.Path(), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Ends an unfinished last line, so that the next --- line starts at the left edge. An
        // empty log stays empty.
        if (!text.empty() && text.back() != '\n') text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
}

const CommandRegistration kLog{{"log", "log [--all]", "print the engine's latest logs", kHelpText, CmdLog}};

}  // namespace

}  // namespace lxdev
