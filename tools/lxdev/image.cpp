// create, reset and info: the life cycle of a device image.

#include <cstdio>
#include <functional>

#include "cli.h"
#include "image/profile.h"
#include "kernel/files.h"
#include "kernel/registry.h"
#include "kernel/text.h"

namespace lxdev {

// These commands create a device image from a profile, start it with a plain boot or a hard reset,
// and print a report on it. Each one takes its own options out of inv.args first, so that
// ExpectArgs, allowing no arguments, sees only what is left over. Creating works on the image path
// alone, while the other two go through OpenDevice, and the report is read without a boot. A
// device error during creation, or a run that does not finish, leaves as a CommandError.
int CmdCreate(Invocation inv) {
    std::string profile = TakeOption(inv.args, "--profile").value_or("qvga");
    bool force = TakeFlag(inv.args, "--force");
    ExpectArgs(inv, inv.args, 0, 0, "lxdev create [--profile P] [--force]");
    CheckProfile(inv, profile);
    try {
        lx::Device::CreateImage(inv.image, profile, force);
    } catch (const lx::DeviceError& e) {
        throw CommandError(std::string("create: ") + e.what());
    }
    std::printf("created %s from profile %s\n", inv.image.string().c_str(), profile.c_str());
    return 0;
}

int CmdReset(Invocation inv) {
    bool hard = TakeFlag(inv.args, "--hard");
    ExpectArgs(inv, inv.args, 0, 0, "lxdev reset [--hard]");
    // A hard reset rebuilds the registry from the factory image, so a hive that no longer parses is no
    // reason to refuse it.
    auto device = OpenDevice(inv, lx::ClockMode::Simulated,
                             hard ? lx::DamagedRegistry::Empty : lx::DamagedRegistry::Fail);
    if (!device->RegistryDamage().empty())
        std::printf("registry damaged (%s): rebuilt from the factory image\n",
                    device->RegistryDamage().c_str());
    lx::RunStatus status = hard ? device->HardReset() : device->Boot();
    // Comes before the status check, so the registry is flushed even when the run did not finish
    // and the next step throws.
    FlushRegistry(*device);
    const char* what = hard ? "hard reset" : "boot";
    if (!ReportRun(status, what)) throw CommandError(std::string(what) + " did not finish");
    std::printf("%s: done, the device is idle\n", what);
    return 0;
}

namespace {

struct RegCounts {
    size_t keys = 0;
    size_t values = 0;
};

// Adds to the caller's totals at every level. The starting key's values count but the key itself
// does not: a root with 2 values and one subkey holding 3 gives 1 key and 5 values.
void CountKeys(lx::Registry& reg, HKEY key, RegCounts& counts) {
    auto info = reg.QueryInfo(key);
    if (!info.Ok()) return;
    counts.values += info->values;
    for (uint32_t i = 0; i < info->subKeys; ++i) {
        auto sub = reg.EnumKey(key, i);
        // A failed enumeration ends this key's loop, while a subkey that cannot be opened is
        // skipped uncounted and its siblings still count.
        if (!sub.Ok()) break;
        auto child = reg.OpenKey(key, sub->name);
        if (!child.Ok()) continue;
        ++counts.keys;
        CountKeys(reg, *child, counts);
        // Closed only after its subtree is done, so one opened handle is held per level of depth.
        reg.CloseKey(*child);
    }
}

}  // namespace

int CmdInfo(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev info");
    auto device = OpenDevice(inv);
    const lx::Profile& p = device->Prof();
    std::printf("image     %s\n", inv.image.string().c_str());
    std::printf("profile   %s\n", p.name.c_str());
    std::printf("screen    %dx%d at %d dpi, %d bpp\n", p.width, p.height, p.dpi, p.bpp);
    std::printf("os        %u.%u.%u\n", p.osMajor, p.osMinor, p.osBuild);
    std::printf("oem       %s\n", lx::ToUtf8(p.oemInfo).c_str());
    std::printf("platform  %s\n", lx::ToUtf8(p.platform).c_str());
    std::printf("clock     %s\n", p.clock.c_str());
    std::string rom;
    // Drops the four characters of the prefix: "rom.a" with value "1" is shown as "a=1", with a
    // blank between entries.
    for (const auto& [key, value] : p.raw)
        if (key.starts_with("rom.")) rom += (rom.empty() ? "" : " ") + key.substr(4) + "=" + value;
    std::printf("rom       %s\n", rom.empty() ? "(no optional files)" : rom.c_str());
    auto megabytes = [](uint64_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
        return std::string(text);
    };
    auto storage = [&](const char* label, lx::FileSystem::Storage s) {
        if (s.total == 0) {
            std::printf("%s %s used, no limit\n", label, megabytes(s.used).c_str());
            return;
        }
        // The amounts are unsigned, so use above the total would wrap to a huge number; it shows
        // as 0 free instead.
        uint64_t free = s.total > s.used ? s.total - s.used : 0;
        std::printf("%s %s free of %s (%s used)\n", label, megabytes(free).c_str(),
                    megabytes(s.total).c_str(), megabytes(s.used).c_str());
    };
    storage("storage   object store", device->Files().ObjectStore());
    if (p.cardBytes)
        storage("storage   storage card", device->Files().Card());
    else
        std::printf("storage   storage card: none\n");

    for (lx::RegRoot root : lx::kRegRoots) {
        RegCounts counts;
        // The root's own value serves as the key handle; nothing was opened here, so nothing is
        // closed.
        CountKeys(device->Reg(), reinterpret_cast<HKEY>(uintptr_t(root)), counts);
        std::printf("registry  %-19s %zu keys, %zu values\n", std::string(lx::RootName(root)).c_str(),
                    counts.keys, counts.values);
    }

    // Every file and folder, depth first, each folder's entries in name order.
    std::vector<std::string> lines;
    size_t romFiles = 0, ramFiles = 0;
    uint64_t bytes = 0;
    // A std::function because the lambda has to call itself by name.
    std::function<void(const std::u16string&)> walk = [&](const std::u16string& folder) {
        // The root is passed as an empty string, so that its entries get paths with one leading
        // backslash, not two.
        auto entries = device->Files().List(folder.empty() ? u"\\" : folder);
        if (!entries.Ok()) return;
        for (const lx::FileInfo& e : *entries) {
            std::u16string path = folder + u"\\" + e.name;
            bool dir = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            lines.push_back(FormatEntry(e.attributes, e.size, e.inRom, lx::ToUtf8(path)));
            if (dir) {
                walk(path);
            } else {
                (e.inRom ? romFiles : ramFiles)++;
                // Sums ROM and RAM files alike; folders add nothing.
                bytes += e.size;
            }
        }
    };
    walk(u"");
    std::printf("files     %zu in ROM, %zu in RAM, %llu bytes\n", romFiles, ramFiles,
                static_cast<unsigned long long>(bytes));
    // Held back until now because the totals printed above them are known only after the whole
    // walk.
    for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
    return 0;
}

}  // namespace lxdev
