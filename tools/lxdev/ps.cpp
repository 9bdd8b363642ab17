// lxdev ps: the processes of a freshly booted device and the modules each has loaded.

#include <algorithm>
#include <cstdio>
#include <functional>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "kernel/text.h"

namespace lxdev {

namespace {

// Boots the device, gathers the paths of the library files on it, then prints a line for each
// process that has not ended, in pid order, with its modules below. The walk over the device's
// files happens once and its result is reused, as each process is tested against each path in
// turn. A boot that does not finish ends the command with an error before the listing and before
// the registry is written back.
constexpr const char kHelpText[] = R"(usage: lxdev ps

Boots the device (drivers and start-up programs) and lists its processes once it is idle: one line a
process with its pid, name, program path and command line, then its loaded modules indented below it,
one device path a line. The registry is written back afterwards, as after `lxdev reset`.
)";

// Folds only A to Z, so FOO.DLL and foo.Dll both match. Names under four characters are turned
// away first, as size() - 4 would wrap round and make substr throw.
bool EndsWithDll(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string ext = name.substr(name.size() - 4);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return ext == u".dll";
}

// Every library file on the device: the loader keeps no list of its own to ask, so each is looked up in
// each process.
std::vector<std::u16string> LibraryFiles(lx::FileSystem& files) {
    std::vector<std::u16string> found;
    std::function<void(const std::u16string&)> walk = [&](const std::u16string& folder) {
        // The root is walked as an empty string and listed as a lone backslash, so joining gives
        // \Windows with one backslash in front. A folder that cannot be listed is skipped with all
        // below it.
        auto entries = files.List(folder.empty() ? u"\\" : folder);
        if (!entries.Ok()) return;
        for (const lx::FileInfo& e : *entries) {
            std::u16string path = folder + u"\\" + e.name;
            if (e.attributes & FILE_ATTRIBUTE_DIRECTORY)
                walk(path);
            else if (EndsWithDll(e.name))
                found.push_back(path);
        }
    };
    walk(u"");
    return found;
}

int CmdPs(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev ps");
    auto device = OpenDevice(inv);
    if (!ReportRun(device->Boot(), "boot")) throw CommandError("boot did not finish");
    std::vector<std::u16string> libraries = LibraryFiles(device->Files());
    auto processes = device->Kern().Processes();
    std::sort(processes.begin(), processes.end(),
              [](const auto& a, const auto& b) { return a->pid < b->pid; });
    size_t shown = 0;
    for (const std::shared_ptr<lx::Process>& p : processes) {
        // Ended processes are not counted either, so a list holding nothing else still gets the
        // closing message.
        if (!p || p->ended) continue;
        ++shown;
        std::string line = std::to_string(p->pid) + "\t" + lx::ToUtf8(p->name);
        line += "\t" + (p->imagePath.empty() ? std::string("(built in)") : lx::ToUtf8(p->imagePath));
        if (!p->cmdLine.empty()) line += "\t" + lx::ToUtf8(p->cmdLine);
        std::printf("%s\n", line.c_str());
        for (const std::u16string& lib : libraries)
            if (device->Mods().Find(*p, lib)) std::printf("    %s\n", lx::ToUtf8(lib).c_str());
    }
    if (!shown) std::printf("no processes are running after the boot\n");
    FlushRegistry(*device);
    return 0;
}

const CommandRegistration kPs{
    {"ps", "ps", "boot and list the processes and their modules", kHelpText, CmdPs}};

}  // namespace

}  // namespace lxdev
