// skinpack: `skinpack pack FOLDER OUT.lxt`, `skinpack check PACKAGE` and `skinpack preview PACKAGE ...`.

#include <cstdio>
#include <cstring>
#include <string>

#include "preview.h"
#include "skinpack_core.h"

namespace {

// Command-line front end that turns arguments into calls on the skinpack functions and their
// results into text and an exit status. main picks the command from argv[1]; pack and check need
// an exact argument count, while preview hands the whole argument list to RunPreview for option
// parsing. Status 2 means the command line was not understood, 1 that the operation failed or
// check had findings, and 0 success.
constexpr const char kUsage[] =
    "usage: skinpack pack FOLDER OUT.lxt   pack the top-level files of FOLDER, lxtheme.ini first, deflated\n"
    "       skinpack check PACKAGE         list what the skin reader would skip and what the skin lacks\n"
    "       skinpack preview PACKAGE --profile P [--state shift|caps|alt] -o FILE.png\n"
    "                        [--layout FILE.ppk] [--modules DIR]\n"
    "                                      draw the keyboard with the skin on a throwaway device of factory\n"
    "                                      profile P, one picture per orientation: FILE-0.png (as "
    "designed),\n"
    "                                      FILE-1.png and FILE-3.png (a quarter turn each way)\n";

int RunPreview(int argc, char** argv) {
    skinpack::PreviewOptions options;
    bool haveProfile = false;
    // Starts at 2 because argv[1] is the command word. Each option with a value advances i once
    // more, so in "preview a.lxt --profile P -o k.png" the loop sees indexes 2, 3 and 5.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given as the last argument has no value, matches none of the option branches
        // and ends in the usage text, so argv[++i] stays below argc.
        const bool hasValue = i + 1 < argc;
        if (a == "--profile" && hasValue) {
            options.profile = argv[++i];
            haveProfile = true;
        } else if (a == "--state" && hasValue) {
            const std::string s = argv[++i];
            if (s == "shift") {
                options.state = skinpack::PreviewState::kShift;
            } else if (s == "caps") {
                options.state = skinpack::PreviewState::kCaps;
            } else if (s == "alt") {
                options.state = skinpack::PreviewState::kAlt;
            } else {
                std::fprintf(stderr, "skinpack: --state takes shift, caps or alt, not %s\n", s.c_str());
                return 2;
            }
        } else if (a == "-o" && hasValue) {
            options.out = argv[++i];
        } else if (a == "--modules" && hasValue) {
            options.modules = argv[++i];
        } else if (a == "--layout" && hasValue) {
            // Only position 0 is tested for the dash, so a name with a dash further in still
            // counts as the package. A second bare argument is refused.
            options.layout = argv[++i];
        } else if (a.rfind("-", 0) != 0 && options.package.empty()) {
            options.package = a;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (options.package.empty() || options.out.empty() || !haveProfile) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    skinpack::PreviewResult r = skinpack::Preview(options);
    if (!r.ok) {
        std::fprintf(stderr, "skinpack: %s\n", r.error.c_str());
        return 1;
    }
    for (const skinpack::PreviewPicture& p : r.pictures)
        std::printf("wrote %s: orientation %d on a %dx%d screen%s\n", p.file.string().c_str(), p.orientation,
                    p.width, p.height, p.displayTurned ? " (display turned)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // With no arguments argv[1] is a null pointer, which must not reach std::string.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && argc == 4) {
        skinpack::PackResult r = skinpack::Pack(argv[2], argv[3]);
        // Printed before the ok test so that a failed pack still shows its messages, on stderr.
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
        // The count is passed in both cases; printf ignores the extra argument when the format is
        // "ok".
        std::printf(r.findings.empty() ? "ok\n" : "%zu problem(s)\n", r.findings.size());
        return r.findings.empty() ? 0 : 1;
    }
    // No argument count is tested here because RunPreview checks for the required ones itself.
    if (command == "preview") return RunPreview(argc, argv);
    std::fputs(kUsage, stderr);
    return 2;
}
