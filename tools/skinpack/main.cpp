// skinpack: `skinpack pack FOLDER OUT.lxt` and `skinpack check PACKAGE`.

#include <cstdio>
#include <cstring>
#include <string>

#include "skinpack_core.h"

namespace {

constexpr const char kUsage[] =
    "usage: skinpack pack FOLDER OUT.lxt   pack the top-level files of FOLDER, lxtheme.ini first, deflated\n"
    "       skinpack check PACKAGE         list what the skin reader would skip and what the skin lacks\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && argc == 4) {
        skinpack::PackResult r = skinpack::Pack(argv[2], argv[3]);
        for (const std::string& m : r.messages)
            std::fprintf(r.ok ? stdout : stderr, "skinpack: %s\n", m.c_str());
        if (!r.ok) return 1;
        for (const std::string& name : r.packed) std::printf("packed %s\n", name.c_str());
        return 0;
    }
    if (command == "check" && argc == 3) {
        skinpack::CheckResult r = skinpack::Check(argv[2]);
        if (!r.opened) {
            std::fprintf(stderr, "skinpack: %s is not a zip archive that can be opened\n", argv[2]);
            return 1;
        }
        for (const std::string& name : r.extracted) std::printf("extracts %s\n", name.c_str());
        for (const std::string& f : r.findings) std::printf("%s\n", f.c_str());
        std::printf(r.findings.empty() ? "ok\n" : "%zu problem(s)\n", r.findings.size());
        return r.findings.empty() ? 0 : 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
