// lxdev exports: the functions a device module exports, read from its dynamic symbol table without loading
// it, so that a module is looked at without running any of its code.

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli.h"
#include "kernel/modules.h"
#include "kernel/text.h"

namespace lxdev {

namespace {

constexpr const char kHelpText[] = R"(usage: lxdev exports MODULE [--all]

Lists the functions MODULE exports, one name a line in name order: what `lxdev call MODULE EXPORT`
can call. MODULE is found as `call` finds it (a device path, or a bare name searched in \Windows and the
loader's SystemPath). The names come from the module file's dynamic symbol table; the module is not
loaded. C++ names are left out unless --all is given. Exits with 2 when the module is missing.
)";

// Module files are a few megabytes; a file above this is not read whole.
constexpr uint64_t kMaxModuleFile = 512ull << 20;

// Copies a structure out instead of pointing into the buffer, since a file offset need not be
// aligned for T. The offset is compared with the size first, so the subtraction cannot wrap: in a
// 100-byte file, a 64-byte header at offset 40 is refused because only 60 bytes remain.
template <typename T>
bool ReadAt(const std::string& bytes, uint64_t offset, T& out) {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The defined, visible function symbols of a 64-bit little-endian shared object's .dynsym; nullopt for a
// file that is not one, or whose tables lie outside it.
std::optional<std::vector<std::string>> ExportedFunctions(const std::string& bytes) {
    // Everything later relies on these checks: the fields are read as 64-bit little-endian
    // structures, and section headers are stepped over by sizeof(Elf64_Shdr), which must equal the
    // file's own entry size.
    Elf64_Ehdr eh{};
    if (!ReadAt(bytes, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN ||
        eh.e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;
    std::vector<std::string> names;
    // A file without section headers, or without a dynamic symbol section, gives an empty list and
    // not nullopt: it is a module that exports nothing.
    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sym{};
        if (!ReadAt(bytes, eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), sym)) return std::nullopt;
        if (sym.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr str{};
        // The symbol table's sh_link is the index of the section that holds its names, so it must
        // be a valid index before it is used to find that header.
        if (sym.sh_link >= eh.e_shnum ||
            !ReadAt(bytes, eh.e_shoff + uint64_t(sym.sh_link) * sizeof(Elf64_Shdr), str))
            return std::nullopt;
        // Both tables are proved to lie inside the file here, which is why the loop below can
        // ignore ReadAt's result and form name pointers directly.
        if (str.sh_offset > bytes.size() || str.sh_size > bytes.size() - str.sh_offset) return std::nullopt;
        if (sym.sh_entsize != sizeof(Elf64_Sym) || sym.sh_offset > bytes.size() ||
            sym.sh_size > bytes.size() - sym.sh_offset)
            return std::nullopt;
        // Steps by whole entries; a partial entry at the end of the section is not read.
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sym.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym s{};
            ReadAt(bytes, sym.sh_offset + at, s);
            const unsigned type = ELF64_ST_TYPE(s.st_info), bind = ELF64_ST_BIND(s.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(s.st_other);
            // An undefined symbol is one the module imports, so only functions with a section of
            // their own count.
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF) continue;
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            // Hidden and internal symbols cannot be bound from outside the module, even when their
            // binding is global.
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            if (s.st_name >= str.sh_size) continue;
            // The loader's own entry points are no exports of the module.
            const char* name = bytes.data() + str.sh_offset + s.st_name;
            // The length is capped at the end of the string table, as the last name might lack its
            // terminating zero.
            std::string text(name, strnlen(name, size_t(str.sh_size - s.st_name)));
            if (text == "_init" || text == "_fini") continue;
            names.push_back(std::move(text));
        }
    }
    // unique drops only neighbouring duplicates, so the sort has to come first; it also gives the
    // name order the help text promises.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Resolves the module on a booted device, then reads its host file directly. Names go to stdout
// and notes to stderr, so the output can be piped as a plain list.
int CmdExports(Invocation inv) {
    bool all = TakeFlag(inv.args, "--all");
    ExpectArgs(inv, inv.args, 1, 1, "lxdev exports MODULE [--all]");
    const std::u16string module = lx::FromUtf8(inv.args[0]);
    if (lx::IsPlatformLibrary(module))
        throw CommandError("exports: " + inv.args[0] +
                           " is a platform library built into the device, not a module file");

    auto device = OpenDevice(inv);
    // Drivers and startup programs are left out of the boot, as only the module search is needed.
    lx::RunStatus boot = device->Boot({.drivers = false, .startup = false});
    if (!ReportRun(boot, "boot")) throw CommandError("boot did not finish");
    // The loader's search reads the registry as device code, so it runs in a device process.
    std::optional<std::pair<std::filesystem::path, std::u16string>> found;
    // The result comes back through the captured variable; the process's own exit value is not
    // used.
    device->RunInProcess(u"lxdev.exe", [&]() -> DWORD {
        found = device->Mods().Resolve(nullptr, module, false);
        return 0;
    });
    if (!found) throw CommandError("exports: no module " + inv.args[0] + " on the device", kExitMissing);
    // found->first is the host file to read, found->second the device path to show in messages.
    const std::string shown = lx::ToUtf8(found->second);
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(found->first, ec);
    // The size is checked before the file is read, because the whole of it goes into memory.
    if (ec || size > kMaxModuleFile) throw CommandError("exports: cannot read " + shown);
    std::ifstream in(found->first, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::optional<std::vector<std::string>> names;
    // names stays empty when the file is no device module, so that case and a failed parse end in
    // the same message.
    if (lx::IsDeviceModuleFile(found->first)) names = ExportedFunctions(bytes);
    if (!names) throw CommandError("exports: " + shown + " is not a device module");
    size_t hidden = 0;
    for (const std::string& name : *names) {
        // "_Z" starts a mangled name in the Itanium C++ ABI, which is how C++ functions appear in
        // the table.
        if (!all && name.starts_with("_Z")) {
            ++hidden;
            continue;
        }
        std::printf("%s\n", name.c_str());
    }
    // Tests the unfiltered list: a module with only C++ names gets the note about hidden names,
    // not this one.
    if (names->empty()) std::fprintf(stderr, "lxdev: note: %s exports no functions\n", shown.c_str());
    if (hidden) std::fprintf(stderr, "lxdev: note: %zu C++ names left out (--all shows them)\n", hidden);
    return 0;
}

const CommandRegistration kExports{
    {"exports", "exports MODULE", "list the functions a device module exports", kHelpText, CmdExports}};

}  // namespace

}  // namespace lxdev
