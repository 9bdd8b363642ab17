// Fuzz target for the XKB importer (`lxppk import-xkb`): the bytes are up to four files split at lines
// holding "%%": the symbols file "top" (imported as "top" or "top(VARIANT)"), a symbols file "base" that it
// may include, a Compose table and a keysym header (a small built-in one when the input has none). The
// import either fails with a reason or writes a layout source, and a source it writes must compile.
//
// libFuzzer: the fuzz preset (scripts/fuzz xkb_import).

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "source.h"
#include "xkb_import.h"

namespace {

constexpr char kKeysyms[] =
    "#define XK_1 0x0031  /* U+0031 DIGIT ONE */\n"
    "#define XK_exclam 0x0021  /* U+0021 EXCLAMATION MARK */\n"
    "#define XK_q 0x0071  /* U+0071 LATIN SMALL LETTER Q */\n"
    "#define XK_Q 0x0051  /* U+0051 LATIN CAPITAL LETTER Q */\n"
    "#define XK_e 0x0065  /* U+0065 LATIN SMALL LETTER E */\n"
    "#define XK_E 0x0045  /* U+0045 LATIN CAPITAL LETTER E */\n"
    "#define XK_alpha 0x07e1  /* U+03B1 GREEK SMALL LETTER ALPHA */\n"
    "#define XK_eacute 0x00e9\n"
    "#define XK_dead_acute 0xfe51\n"
    "#define XK_dead_diaeresis 0xfe57\n"
    "#define XK_dead_caron 0xfe5a\n";

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lexora-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::filesystem::create_directories(std::filesystem::path(tmpl) / "symbols");
        return std::filesystem::path(tmpl);
    }();
    return folder;
}

void Write(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (parts.size() < 3) {
        size_t cut = input.find("\n%%\n", pos);
        if (cut == std::string_view::npos) break;
        parts.push_back(input.substr(pos, cut - pos));
        pos = cut + 4;
    }
    parts.push_back(input.substr(pos));
    parts.resize(4);
    const auto& dir = Folder();
    Write(dir / "symbols" / "top", parts[0]);
    Write(dir / "symbols" / "base", parts[1]);
    Write(dir / "Compose", parts[2]);
    Write(dir / "keysymdef.h", parts[3].empty() ? std::string_view(kKeysyms) : parts[3]);

    lxppk::ImportOptions options;
    // The first line may name a variant to import: "// variant NAME".
    options.layout = "top";
    if (parts[0].rfind("// variant ", 0) == 0) {
        const auto line = parts[0].substr(11, parts[0].find('\n') - 11);
        options.layout = "top(" + std::string(line) + ")";
    }
    options.symbolsDir = dir / "symbols";
    options.composeFile = dir / "Compose";
    options.keysymHeader = dir / "keysymdef.h";
    const lxppk::ImportResult result = lxppk::ImportXkb(options);
    if (!result.source) {
        if (result.error.empty()) __builtin_trap();
        return 0;
    }
    if (!lxppk::CompileSource(*result.source).file) __builtin_trap();
    return 0;
}
