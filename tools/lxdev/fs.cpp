// lxdev fs: copying files in and out of the device and looking at them.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/text.h"

namespace lxdev {

namespace {

// One settable attribute and its letter. The letter must be upper case, since LetterBits compares
// against upper case only.
struct Letter {
    char letter;
    DWORD attribute;
};
// The attributes a user may set, in the order they are shown.
constexpr Letter kSettable[] = {
    {'R', FILE_ATTRIBUTE_READONLY},
    {'H', FILE_ATTRIBUTE_HIDDEN},
    {'S', FILE_ATTRIBUTE_SYSTEM},
    {'A', FILE_ATTRIBUTE_ARCHIVE},
};
// Has to cover the same bits as kSettable; Attrib uses it to drop the others before it changes
// anything.
constexpr DWORD kSettableMask =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Gives five characters with fixed places, so that listings line up: a hidden folder shows as
// "D-H--", a plain file with only the archive bit as "----A".
std::string Letters(DWORD attributes) {
    std::string s(1, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 'D' : '-');
    for (const Letter& l : kSettable) s += (attributes & l.attribute) ? l.letter : '-';
    return s;
}

std::u16string DevPath(const std::string& word) {
    return lx::FromUtf8(word);
}

[[noreturn]] void Fail(const Invocation& inv, const std::string& what, DWORD code) {
    throw CommandError(inv.command + " " + what + ": " + ErrorText(code));
}

// A path that cannot be looked up counts as no folder, so callers go on and get the real error
// from the operation itself.
bool IsFolder(lx::FileSystem& files, std::u16string_view path) {
    auto info = files.Stat(path);
    return info.Ok() && (info->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds a separator only where one is lacking: "\Temp" and "a.txt" give "\Temp\a.txt", while the
// root "\" gives "\a.txt" and not two backslashes.
std::u16string Join(std::u16string folder, std::u16string_view name) {
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    return folder + std::u16string(name);
}

// Both sources end in the same PutFile call, with standard input first written to a scratch file
// because PutFile takes a host path.
int Put(Invocation& inv, lx::FileSystem& files) {
    bool rom = TakeFlag(inv.args, "--rom");
    ExpectArgs(inv, inv.args, 2, 2, "lxdev fs put HOSTFILE DEVPATH [--rom]");
    const std::string& hostWord = inv.args[0];
    std::u16string target = DevPath(inv.args[1]);
    std::filesystem::path host = hostWord;
    // Declared out here so that the scratch file outlives the branch that fills it; PutFile reads
    // it further down.
    std::optional<ScratchFile> scratch;
    if (hostWord == "-") {
        // Standard input has no name for a folder to take.
        if (IsFolder(files, target))
            throw CommandError(inv.command + ": " + inv.args[1] + " is a folder; name the device file to make");
        std::string bytes = ReadHostInput(inv, hostWord);
        scratch.emplace();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before PutFile opens the file.
        std::ofstream(scratch->Path(), std::ios::binary | std::ios::trunc) << bytes;
        host = scratch->Path();
    } else {
        // With an error_code these checks return false instead of throwing, so a missing file ends
        // in the message below.
        std::error_code ec;
        if (std::filesystem::is_directory(host, ec))
            throw CommandError(inv.command + ": " + host.string() + " is a folder, not a file");
        if (!std::filesystem::is_regular_file(host, ec))
            throw CommandError(inv.command + ": no host file " + host.string());
        // A folder as target takes the host file's own name: "a.txt" put to "\Temp" becomes
        // "\Temp\a.txt".
        if (IsFolder(files, target)) target = Join(target, lx::FromUtf8(host.filename().string()));
    }
    // Reports the joined target, not the word typed, so the message names the file that could not
    // be written.
    if (auto r = files.PutFile(host, target, rom); !r) Fail(inv, lx::ToUtf8(target), r.Error());
    return 0;
}

// Copies a device file to standard output through a scratch file.
int CopyToStdout(Invocation& inv, lx::FileSystem& files, const std::string& devWord) {
    // Folders are refused before the scratch file is made, with a hint at the command that lists
    // them.
    std::u16string source = DevPath(devWord);
    if (IsFolder(files, source))
        throw CommandError(inv.command + ": " + devWord + " is a folder (list it with `lxdev fs ls`)");
    ScratchFile scratch;
    if (auto r = files.GetFile(source, scratch.Path()); !r) Fail(inv, devWord, r.Error());
    std::ifstream in(scratch.Path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    WriteHostOutput(inv, "-", bytes);
    return 0;
}

int Get(Invocation& inv, lx::FileSystem& files) {
    ExpectArgs(inv, inv.args, 2, 2, "lxdev fs get DEVPATH HOSTFILE");
    // "-" must be caught before it is taken for a host path, or a file of that name would be
    // written.
    if (inv.args[1] == "-") return CopyToStdout(inv, files, inv.args[0]);
    std::u16string source = DevPath(inv.args[0]);
    std::filesystem::path host = inv.args[1];
    std::error_code ec;
    // A host folder as target takes the name the device reports for the file, not the word typed.
    // The source must exist for that, so a missing one fails here already.
    if (std::filesystem::is_directory(host, ec)) {
        auto info = files.Stat(source);
        if (!info) Fail(inv, inv.args[0], info.Error());
        host /= lx::ToUtf8(info->name);
    }
    // Comes after the name is added, so that the check sees the final path and not the folder.
    CheckHostTarget(inv, host);
    if (IsFolder(files, source))
        throw CommandError(inv.command + ": " + inv.args[0] + " is a folder; fs get copies one file");
    if (auto r = files.GetFile(source, host); !r) Fail(inv, inv.args[0], r.Error());
    return 0;
}

int Cat(Invocation& inv, lx::FileSystem& files) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev fs cat DEVPATH");
    return CopyToStdout(inv, files, inv.args[0]);
}

// A file is listed as a single line of its own; a folder gives one line for each entry, in the
// order List returns them.
int Ls(Invocation& inv, lx::FileSystem& files) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev fs ls DEVPATH");
    std::u16string path = DevPath(inv.args[0]);
    // The Stat comes first to tell a file from a folder, as only a folder is passed to List.
    auto info = files.Stat(path);
    if (!info) Fail(inv, inv.args[0], info.Error());
    if (!(info->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::printf("%s\n",
                    FormatEntry(info->attributes, info->size, info->inRom, lx::ToUtf8(info->name)).c_str());
        return 0;
    }
    auto entries = files.List(path);
    if (!entries) Fail(inv, inv.args[0], entries.Error());
    for (const lx::FileInfo& e : *entries)
        std::printf("%s\n", FormatEntry(e.attributes, e.size, e.inRom, lx::ToUtf8(e.name)).c_str());
    return 0;
}

int Rm(Invocation& inv, lx::FileSystem& files) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev fs rm DEVPATH");
    std::u16string path = DevPath(inv.args[0]);
    // A ROM file is part of the factory image; only a RAM file over it can go.
    if (auto info = files.Stat(path); info.Ok() && info->inRom)
        throw CommandError(inv.command + ": " + inv.args[0] + " is a " +
                           ((info->attributes & FILE_ATTRIBUTE_DIRECTORY) ? "folder" : "file") +
                           " of the device's ROM, which cannot be deleted (`lxdev reset --hard` restores the "
                           "factory state)");
    // A missing path is no folder, so it goes to Delete, whose error is then reported.
    auto r = IsFolder(files, path) ? files.RemoveFolder(path) : files.Delete(path);
    if (!r) Fail(inv, inv.args[0], r.Error());
    return 0;
}

int Mkdir(Invocation& inv, lx::FileSystem& files) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev fs mkdir DEVPATH");
    if (auto r = files.CreateFolder(DevPath(inv.args[0])); !r) Fail(inv, inv.args[0], r.Error());
    return 0;
}

// Turns a word such as "rh" into the read-only and hidden bits. Repeated letters do no harm, an
// empty word gives 0, and an unknown letter throws before Attrib has written anything.
DWORD LetterBits(const Invocation& inv, std::string_view word) {
    DWORD bits = 0;
    for (char c : word) {
        const Letter* found = nullptr;
        // Clearing bit 0x20 turns an ASCII small letter into its capital: 'r' is 0x72 and becomes
        // 0x52, 'R'.
        for (const Letter& l : kSettable)
            if (l.letter == (c & ~0x20)) found = &l;
        if (!found)
            throw CommandError(inv.command + ": unknown attribute letter '" + std::string(1, c) +
                               "' (use R H S A)");
        bits |= found->attribute;
    }
    return bits;
}

int Attrib(Invocation& inv, lx::FileSystem& files) {
    // "-H" must stay a word here, so only the separator and real options are looked at.
    if (inv.args.empty())
        throw CommandError(inv.command + ": missing arguments (usage: lxdev fs attrib DEVPATH [LETTERS...])");
    std::u16string path = DevPath(inv.args[0]);
    auto current = files.GetAttributes(path);
    if (!current) Fail(inv, inv.args[0], current.Error());
    // A path alone asks for the current attributes and changes nothing.
    if (inv.args.size() == 1) {
        auto info = files.Stat(path);
        bool inRom = info.Ok() && info->inRom;
        std::printf("%s %s %s\n", Letters(*current).c_str(), inRom ? "rom" : "ram", inv.args[0].c_str());
        return 0;
    }
    // Starts from what the file has now, without the folder bit and others that cannot be set
    // here.
    DWORD bits = *current & kSettableMask;
    // Words apply from left to right. From A, "+R -A" leaves R. A word without a sign replaces all
    // that came before it, so "+R H" leaves only H.
    for (size_t i = 1; i < inv.args.size(); ++i) {
        const std::string& word = inv.args[i];
        if (word == "--") continue;
        if (!word.empty() && word[0] == '+')
            bits |= LetterBits(inv, word.substr(1));
        else if (!word.empty() && word[0] == '-')
            bits &= ~LetterBits(inv, word.substr(1));
        else
            bits = LetterBits(inv, word);
    }
    // With every letter cleared, FILE_ATTRIBUTE_NORMAL is passed, the value that stands for a file
    // with no other attributes.
    if (auto r = files.SetAttributes(path, bits ? bits : FILE_ATTRIBUTE_NORMAL); !r)
        Fail(inv, inv.args[0], r.Error());
    return 0;
}

}  // namespace

// Gives one listing line: letters, size right-aligned in ten columns, rom or ram, then the name.
// It sits outside the unnamed namespace, so other sources can link to it.
std::string FormatEntry(uint32_t attributes, uint64_t size, bool inRom, std::string_view name) {
    // Room enough for the longest 64-bit number, 20 digits and the terminating zero.
    char sizeText[24];
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        std::snprintf(sizeText, sizeof sizeText, "%s", "<DIR>");
    else
        std::snprintf(sizeText, sizeof sizeText, "%" PRIu64, size);
    // The min keeps the padding from wrapping below zero: an 11-digit size gets no padding and
    // pushes the rest of the line to the right.
    return Letters(attributes) + " " + std::string(10 - std::min<size_t>(10, std::strlen(sizeText)), ' ') +
           sizeText + (inRom ? " rom " : " ram ") + std::string(name);
}

// Picks the handler by name, then opens the device and runs it. The handler's return value is the
// command's exit code.
int CmdFs(Invocation inv) {
    if (inv.args.empty()) throw CommandError("fs: missing subcommand (see lxdev fs --help)");
    std::string sub = inv.args.front();
    // The subcommand is taken off the front so that handlers see only their own arguments, with
    // the path at index 0, and inv.command is widened for their messages.
    inv.args.erase(inv.args.begin());
    inv.command = "fs " + sub;
    int (*run)(Invocation&, lx::FileSystem&) = nullptr;
    if (sub == "put")
        run = Put;
    else if (sub == "get")
        run = Get;
    else if (sub == "cat")
        run = Cat;
    else if (sub == "ls")
        run = Ls;
    else if (sub == "rm")
        run = Rm;
    else if (sub == "mkdir")
        run = Mkdir;
    else if (sub == "attrib")
        run = Attrib;
    else
        throw CommandError("fs: unknown subcommand " + sub + " (see lxdev fs --help)");
    // Opened only once the name is known to be valid. The handler borrows the file system by
    // reference, so device has to stay alive until it returns.
    auto device = OpenDevice(inv);
    return run(inv, device->Files());
}

}  // namespace lxdev
