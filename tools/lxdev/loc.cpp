// lxdev loc: tools for localization script authors. `loc lint` reads a script with the engine's own reader
// and lists the lines the engine would skip or read differently from what the author likely meant.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/text.h"
#include "lint.h"

namespace lxdev {

// The dry run of a script, in plan.cpp.
int LocPlan(Invocation& inv);

namespace {

constexpr const char kHelpText[] =
    "lxdev loc lint SCRIPT\n"
    "lxdev loc lint --device-path DEVICE-PATH\n"
    "  Reads a localization script (UTF-16LE, CR LF line ends) exactly as lxloc.dll does and prints one\n"
    "  line per finding, as SCRIPT:LINE: KIND: MESSAGE. Findings: an unknown section keyword, a keyword\n"
    "  with a trailing blank, a line with too few fields, a copyfiles line without its #> or #< marker,\n"
    "  an unescaped @ inside a line (write #@), a field over 1024 units, and a renamepaths or renameitems\n"
    "  line that ends its section. SCRIPT is a host file; with --device-path the script is read from the\n"
    "  device image. Exit status 0 when the script is clean, 1 when something was found or it cannot be\n"
    "  read; a folder or a file that is not UTF-16LE text is refused.\n"
    "\n"
    "lxdev loc plan SCRIPT|FOLDER [--off] [--ext XXXX] [--json]\n"
    "  Runs lxloc.dll on a throwaway copy of the image, as `lxdev call lxloc.dll LocalizeEx` (a script) or\n"
    "  `LocalizePath` (a folder of scripts, those of language XXXX with --ext) would, switched on or with\n"
    "  --off off, and prints what the run changed in the copy: files added, removed, renamed and changed\n"
    "  with their sizes, registry keys and values added, changed (old -> new) and removed, regional\n"
    "  settings, and the engine's log. FOLDER is a device path, SCRIPT a device path or a host file. The\n"
    "  image is not changed: the copy shares the factory files with it and copies the rest. --json prints\n"
    "  the same as one object.\n";

std::string ReadHostFile(const std::filesystem::path& file, const std::string& shown) {
    std::error_code ec;
    // A folder opens as a stream that reads nothing, which would pass for an empty, clean script.
    if (std::filesystem::is_directory(file, ec))
        throw CommandError("loc lint: " + shown + " is a folder; name one script in it");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CommandError("loc lint: cannot read " + shown);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The device file's bytes, copied out of the image without booting it.
std::string ReadDeviceFile(const Invocation& inv, const std::string& devicePath) {
    auto device = OpenDevice(inv);
    std::filesystem::path tmp =
        std::filesystem::temp_directory_path() / ("lxdev-loc-" + std::to_string(::getpid()) + ".scr");
    auto copied = device->Files().GetFile(lx::FromUtf8(devicePath), tmp);
    if (!copied.Ok())
        throw CommandError("loc lint: no device file " + devicePath + ": " + ErrorText(copied.Error()));
    std::string bytes = ReadHostFile(tmp, devicePath);
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return bytes;
}

// The engine reads UTF-16LE only: text in another form reads as other characters, and no finding would
// show it, so it is refused with what it looks like.
void CheckEncoding(const std::string& bytes, const std::string& shown) {
    if (bytes.empty()) return;
    size_t evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') ++(i % 2 ? oddZeros : evenZeros);
    const char* form = nullptr;
    if (bytes.starts_with("\xEF\xBB\xBF") || (evenZeros == 0 && oddZeros == 0))
        form = "8-bit text (UTF-8 or a code page)";
    else if (evenZeros > oddZeros)
        form = "UTF-16 big-endian text";
    if (form)
        throw CommandError("loc lint: " + shown + " is " + form +
                           ", not a script: the engine reads UTF-16LE text only and would read other "
                           "characters (convert it with iconv -t UTF-16LE)");
}

int Lint(Invocation& inv) {
    std::optional<std::string> devicePath = TakeOption(inv.args, "--device-path");
    ExpectArgs(inv, inv.args, devicePath ? 0 : 1, devicePath ? 0 : 1,
               "lxdev loc lint SCRIPT | lxdev loc lint --device-path DEVICE-PATH");
    const std::string shown = devicePath ? *devicePath : inv.args[0];
    const std::string bytes =
        devicePath ? ReadDeviceFile(inv, *devicePath) : ReadHostFile(inv.args[0], shown);
    CheckEncoding(bytes, shown);
    // The engine reads whole code units; a last odd byte is not part of the text.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    const std::vector<lxloc::LintFinding> findings = lxloc::LintScript(text.data(), text.size());
    for (const lxloc::LintFinding& f : findings)
        std::printf("%s:%zu: %s: %s\n", shown.c_str(), f.line, lxloc::LintKindName(f.kind),
                    f.message.c_str());
    return findings.empty() ? 0 : kExitFailure;
}

int CmdLoc(Invocation inv) {
    if (inv.args.empty()) throw CommandError("loc: missing subcommand (see lxdev loc --help)");
    std::string sub = inv.args.front();
    inv.args.erase(inv.args.begin());
    inv.command = "loc " + sub;
    if (sub == "lint") return Lint(inv);
    if (sub == "plan") return LocPlan(inv);
    throw CommandError("loc: unknown subcommand " + sub + " (see lxdev loc --help)");
}

const CommandRegistration kLoc{{"loc", "loc lint SCRIPT | loc plan SCRIPT|FOLDER",
                                "check a localization script, or list what running it would change",
                                kHelpText, CmdLoc}};

}  // namespace

}  // namespace lxdev
