// lxppk: the layout compiler. Compiles layout sources into .ppk files, prints .ppk files back, and makes
// sources from the XKB layouts and Compose table of a Linux system or from Windows keyboard layout sources.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dump.h"
#include "klc_import.h"
#include "ppk_file.h"
#include "source.h"
#include "xkb_import.h"

namespace {

// Goes to stdout with status 0 when help is asked for, and to stderr with status 1 after a mistake
// in the arguments.
constexpr const char* kUsage =
    "usage: lxppk compile SOURCE OUT.ppk\n"
    "       lxppk dump FILE.ppk\n"
    "       lxppk import-xkb LAYOUT[(VARIANT)] [--compose FILE] [--id ID] [--text TEXT]\n"
    "                        [--symbols DIR] [--keysyms keysymdef.h]\n"
    "       lxppk import-klc FILE.klc [--id ID] [--text TEXT]\n";

// Binary mode keeps the bytes unchanged, which the .ppk and .klc readers need. Empty means the
// file could not be opened; a file of zero bytes gives an empty string, because the state of the
// text stream after the copy is not looked at.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the exit status: 0 once the new file stands under its final name, otherwise 1. The
// target is not touched before the rename, so a failed compile keeps an existing layout.
int Compile(const std::string& sourcePath, const std::string& outPath) {
    auto text = ReadFile(sourcePath);
    if (!text) {
        std::cerr << "lxppk: cannot read " << sourcePath << "\n";
        return 1;
    }
    lxppk::CompileResult result = lxppk::CompileSource(*text);
    for (const lxppk::Diagnostic& d : result.errors)
        std::cerr << lxppk::FormatDiagnostic(sourcePath, d) << "\n";
    if (!result.file) return 1;
    std::vector<uint8_t> bytes = lxppk::WritePpk(*result.file);
    // Written beside the target and renamed, so a failed run never leaves half a layout file behind.
    std::filesystem::path out(outPath);
    std::filesystem::path temp = out;
    // Appends to the whole name, so fr.ppk gives fr.ppk.tmp in the same directory.
    temp += ".tmp";
    {
        // The inner block closes the stream before the rename, since Windows may refuse to rename
        // a file that is still open.
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open or write also shows here, as flush leaves the earlier error state set.
        // Without the flush, an error in the buffered bytes would surface in the destructor, which
        // reports nothing.
        if (!file.flush()) {
            std::cerr << "lxppk: cannot write " << temp.string() << "\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, out, ec);
    if (ec) {
        std::cerr << "lxppk: cannot write " << outPath << ": " << ec.message() << "\n";
        // Reusing ec overwrites the rename's error, so its message has to be printed first.
        std::filesystem::remove(temp, ec);
        return 1;
    }
    return 0;
}

int Dump(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) {
        std::cerr << "lxppk: cannot read " << path << "\n";
        return 1;
    }
    std::cout << lxppk::DumpPpk(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    return 0;
}

int ImportXkb(std::vector<std::string> args) {
    lxppk::ImportOptions options;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the word after the option and moves i onto it, so the loop does not read it again
        // as an option or a layout. The reference a still names the option, being bound to the old
        // index. A value that begins with -- is accepted.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (a == "--compose" || a == "--id" || a == "--text" || a == "--symbols" || a == "--keysyms") {
            v = value();
            if (!v) {
                std::cerr << "lxppk: " << a << " needs a value\n" << kUsage;
                return 1;
            }
            if (a == "--compose") options.composeFile = *v;
            if (a == "--id") options.id = *v;
            if (a == "--text") options.text = *v;
            if (a == "--symbols") options.symbolsDir = *v;
            if (a == "--keysyms") options.keysymHeader = *v;
        } else if (a.rfind("--", 0) == 0) {
            std::cerr << "lxppk: unknown option " << a << "\n" << kUsage;
            return 1;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 1) {
        std::cerr << kUsage;
        return 1;
    }
    options.layout = rest[0];
    lxppk::ImportResult result = lxppk::ImportXkb(options);
    // Warnings and errors go to stderr and the source alone to stdout, so the output can be
    // redirected straight into a file.
    for (const std::string& w : result.warnings) std::cerr << "lxppk: warning: " << w << "\n";
    if (!result.source) {
        std::cerr << "lxppk: " << result.error << "\n";
        return 1;
    }
    std::cout << *result.source;
    return 0;
}

int ImportKlcFile(std::vector<std::string> args) {
    lxppk::KlcImportOptions options;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--id" || a == "--text") {
            if (i + 1 >= args.size()) {
                std::cerr << "lxppk: " << a << " needs a value\n" << kUsage;
                return 1;
            }
            (a == "--id" ? options.id : options.text) = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::cerr << "lxppk: unknown option " << a << "\n" << kUsage;
            return 1;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 1) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string& path = rest[0];
    // The reader refuses anything past its size limit, so a larger file is not read into memory at all.
    std::error_code ec;
    // The first test turns away directories and missing paths, and ec is tested after file_size
    // has set it. The margin of 1 lets files of 1048576 and 1048577 bytes through to ImportKlc,
    // which applies its own limit.
    if (!std::filesystem::is_regular_file(path, ec) ||
        std::filesystem::file_size(path, ec) > lxppk::kMaxKlcBytes + 1 || ec) {
        if (std::filesystem::is_regular_file(path, ec)) {
            std::cerr << path << ": larger than " << (lxppk::kMaxKlcBytes >> 10)
                      << " KiB, the limit for a keyboard layout source\n";
        } else {
            std::cerr << "lxppk: cannot read " << path << "\n";
        }
        return 1;
    }
    auto bytes = ReadFile(path);
    if (!bytes) {
        std::cerr << "lxppk: cannot read " << path << "\n";
        return 1;
    }
    options.fileName = std::filesystem::path(path).filename().string();
    lxppk::KlcImportResult result =
        lxppk::ImportKlc(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), options);
    for (const std::string& w : result.warnings) std::cerr << "lxppk: warning: " << w << "\n";
    if (!result.source) {
        const lxppk::Diagnostic& d = result.error.value_or(lxppk::Diagnostic{0, "not imported"});
        if (d.line == 0) {
            std::cerr << path << ": " << d.message << "\n";
        } else {
            std::cerr << lxppk::FormatDiagnostic(path, d) << "\n";
        }
        return 1;
    }
    std::cout << *result.source;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsage;
        return 1;
    }
    std::string command = args[0];
    args.erase(args.begin());
    // compile and dump need their exact number of words here and otherwise fall through to the
    // usage text; the imports check their own arguments, as options make the count vary.
    if (command == "compile" && args.size() == 2) return Compile(args[0], args[1]);
    if (command == "dump" && args.size() == 1) return Dump(args[0]);
    if (command == "import-xkb") return ImportXkb(args);
    if (command == "import-klc") return ImportKlcFile(args);
    if (command == "--help" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << kUsage;
    return 1;
}
