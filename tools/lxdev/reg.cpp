// lxdev reg: the device's registry from the host, in .reg syntax, and as the applet's key dumps.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/reg_file.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "key_dump.h"
#include "lx/files.h"

namespace lxdev {

namespace {

// Reads and changes the device's registry from the command line. CmdReg picks a handler by the
// first argument, and the handler turns its KEY argument into this root and path pair, which the
// registry calls and the error messages then share. Query, set, delete, export and import work on
// the registry of an opened device without booting it, while dump and undump boot it and run the
// applet's code in a device process. Handlers report failure by throwing, which skips the registry
// write-back that CmdReg does after a handler returns.
struct KeyName {
    lx::RegRoot root;
    std::u16string path;  // below the root, no leading or trailing backslash
};

KeyName ParseKey(const std::string& text) {
    auto split = lx::SplitRootPath(lx::FromUtf8(text));
    if (!split)
        throw CommandError("not a registry key: " + text +
                           " (write it as HKLM\\path, HKCU\\path or HKCR\\path)");
    KeyName key{split->first, std::move(split->second)};
    while (!key.path.empty() && key.path.back() == u'\\') key.path.pop_back();
    while (!key.path.empty() && key.path.front() == u'\\') key.path.erase(0, 1);
    return key;
}

// The reverse of ParseKey, for messages and for the subkey lines of Query. A bare root gets no
// trailing backslash.
std::string Show(const KeyName& key) {
    std::string s(lx::RootName(key.root));
    if (!key.path.empty()) s += "\\" + lx::ToUtf8(key.path);
    return s;
}

// `@` names the default value on the command line, as in .reg files.
std::u16string ValueName(const std::string& word) {
    return word == "@" ? std::u16string() : lx::FromUtf8(word);
}

// The root's numeric value is itself used as the handle, so nothing is opened and nothing has to
// be closed.
HKEY RootKey(lx::RegRoot root) {
    return reinterpret_cast<HKEY>(uintptr_t(root));
}

// RegWriter's text without its version line, with LF line ends for a terminal.
std::string ForTerminal(const std::string& regText) {
    // Carriage returns go first, then everything before the first bracket, which is where the
    // first key line starts. Text with no key line gives an empty string.
    std::string out = regText;
    std::erase(out, '\r');
    size_t firstKey = out.find('[');
    return firstKey == std::string::npos ? std::string() : out.substr(firstKey);
}

// A key handle that closes itself.
class KeyHandle {
  public:
    // Throws when the key cannot be opened. The destructor does not run for an object whose
    // constructor threw, so CloseKey only ever gets a handle that was opened.
    KeyHandle(lx::Registry& reg, const KeyName& key) : reg_(reg) {
        auto opened = reg.OpenKey(RootKey(key.root), key.path);
        if (!opened.Ok())
            throw CommandError("no key " + Show(key) + ": " + ErrorText(uint32_t(opened.Error())));
        key_ = *opened;
    }
    ~KeyHandle() { reg_.CloseKey(key_); }
    // A copy would close the same handle a second time.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    HKEY Get() const { return key_; }

  private:
    // Held by reference, so the registry must outlive the handle.
    lx::Registry& reg_;
    HKEY key_;
};

// With a VALUE it prints that one line; without, it builds .reg text from the key's own values and
// adds the names of its direct subkeys, without going down into them.
int Query(Invocation& inv, lx::Registry& reg) {
    ExpectArgs(inv, inv.args, 1, 2, "lxdev reg query KEY [VALUE]");
    KeyName key = ParseKey(inv.args[0]);
    if (inv.args.size() == 2) {
        std::u16string name = ValueName(inv.args[1]);
        auto value = reg.QueryValue(key.root, key.path, name);
        if (!value.Ok())
            throw CommandError("no value " + inv.args[1] + " in " + Show(key) + ": " +
                               ErrorText(uint32_t(value.Error())));
        std::string line = lx::FormatValueLine(value->name, value->type, value->data);
        std::erase(line, '\r');
        std::printf("%s\n", line.c_str());
        return 0;
    }
    KeyHandle handle(reg, key);
    auto info = reg.QueryInfo(handle.Get());
    lx::RegWriter writer;
    // The class is optional here: if the key's info cannot be read, the listing goes on with an
    // empty class.
    writer.BeginKey(key.root, key.path,
                    info.Ok() ? std::u16string_view(info->keyClass) : std::u16string_view());
    for (uint32_t i = 0;; ++i) {
        auto value = reg.EnumValue(handle.Get(), i);
        // Any failure ends the loop, not just running out of values; the subkey loop below works
        // the same way.
        if (!value.Ok()) break;
        writer.Value(value->name, value->type, value->data);
    }
    std::string text = ForTerminal(writer.Text());
    // The subkeys' paths follow as empty key lines, so the output stays valid .reg text.
    for (uint32_t i = 0;; ++i) {
        auto sub = reg.EnumKey(handle.Get(), i);
        if (!sub.Ok()) break;
        text += "\n[" + Show(key) + "\\" + lx::ToUtf8(sub->name) + "]\n";
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Lays the items out as REG_MULTI_SZ data: UTF-16 with the low byte first, a null after each item
// and one more null to end the list. The items a and b give the ten bytes 61 00 00 00 62 00 00 00
// 00 00; no items give just the two bytes of the last null.
std::vector<uint8_t> MultiSz(const std::vector<std::string>& items) {
    std::vector<uint8_t> out;
    auto put = [&out](char16_t c) {
        out.push_back(uint8_t(c & 0xff));
        out.push_back(uint8_t(c >> 8));
    };
    for (const std::string& item : items) {
        for (char16_t c : lx::FromUtf8(item)) put(c);
        put(0);
    }
    put(0);
    return out;
}

// The type decides how the DATA words are read: REG_MULTI_SZ takes each word as an item, strings
// and REG_DWORD take exactly one word, and the other types take hex bytes.
int Set(Invocation& inv, lx::Registry& reg) {
    constexpr const char* usage = "lxdev reg set KEY NAME TYPE [DATA...]";
    ExpectArgs(inv, inv.args, 3, SIZE_MAX, usage);
    KeyName key = ParseKey(inv.args[0]);
    std::u16string name = ValueName(inv.args[1]);
    auto type = lx::ParseTypeName(inv.args[2]);
    if (!type) throw CommandError("unknown value type " + inv.args[2] + " (see lxdev reg --help)");
    // ExpectArgs has made sure of at least three arguments, so this range is valid and is empty
    // when no DATA was given.
    std::vector<std::string> data(inv.args.begin() + 3, inv.args.end());
    std::vector<uint8_t> bytes;
    if (*type == REG_MULTI_SZ) {
        bytes = MultiSz(data);
    } else if (*type == REG_SZ || *type == REG_EXPAND_SZ || *type == REG_DWORD) {
        // Text with spaces must be quoted in the shell, as a second word is an error and is not
        // joined on.
        if (data.size() != 1) throw CommandError("a " + lx::TypeName(*type) + " value takes one DATA word");
        auto parsed = lx::ParseTypedData(*type, data[0]);
        if (!parsed) throw CommandError("not a number: " + data[0]);
        bytes = std::move(*parsed);
    } else if (!data.empty()) {
        std::string joined;
        // Hex may be spread over several words: 01 02 and 03 are joined with single spaces before
        // parsing.
        for (const std::string& word : data) joined += (joined.empty() ? "" : " ") + word;
        auto parsed = lx::ParseTypedData(*type, joined);
        if (!parsed) throw CommandError("not hex bytes: " + joined);
        // REG_NONE with DATA comes through here as hex too; without DATA it passes the checks
        // below and is stored with no bytes.
        bytes = std::move(*parsed);
    } else if (*type != REG_NONE) {
        throw CommandError("a " + lx::TypeName(*type) + " value needs DATA");
    }
    if (LONG code = reg.SetValue(key.root, key.path, name, *type, bytes); code != ERROR_SUCCESS)
        throw CommandError("cannot set " + inv.args[1] + " in " + Show(key) + ": " +
                           ErrorText(uint32_t(code)));
    return 0;
}

int Delete(Invocation& inv, lx::Registry& reg) {
    ExpectArgs(inv, inv.args, 1, 2, "lxdev reg delete KEY [NAME]");
    KeyName key = ParseKey(inv.args[0]);
    if (inv.args.size() == 2) {
        if (LONG code = reg.DeleteValue(key.root, key.path, ValueName(inv.args[1])); code != ERROR_SUCCESS)
            throw CommandError("cannot delete " + inv.args[1] + " in " + Show(key) + ": " +
                               ErrorText(uint32_t(code)));
        return 0;
    }
    // Checked before the call, so that a command naming only a root, such as HKCU, never reaches
    // DeleteKey.
    if (key.path.empty()) throw CommandError("a root key cannot be deleted");
    if (LONG code = reg.DeleteKey(key.root, key.path); code != ERROR_SUCCESS)
        throw CommandError("cannot delete " + Show(key) + ": " + ErrorText(uint32_t(code)));
    return 0;
}

int Export(Invocation& inv, lx::Registry& reg) {
    // Taken out before the count below, which allows exactly KEY and FILE.
    bool utf16 = TakeFlag(inv.args, "--utf16");
    ExpectArgs(inv, inv.args, 2, 2, "lxdev reg export KEY FILE [--utf16]");
    KeyName key = ParseKey(inv.args[0]);
    // The target is checked before the registry is read, so a refused FILE ends the command early.
    CheckHostTarget(inv, inv.args[1]);
    if (!reg.KeyExists(key.root, key.path)) throw CommandError("no key " + Show(key));
    auto text = reg.ExportText(key.root, key.path);
    if (!text.Ok())
        throw CommandError("cannot export " + Show(key) + ": " + ErrorText(uint32_t(text.Error())));
    WriteHostOutput(inv, inv.args[1], utf16 ? lx::ToUtf16File(*text) : *text);
    return 0;
}

int Import(Invocation& inv, lx::Registry& reg) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev reg import FILE");
    const std::string& file = inv.args[0];
    std::string bytes = ReadHostInput(inv, file);
    if (auto error = reg.ApplyRegText(bytes)) {
        std::string where = file == "-" ? std::string("<stdin>") : file;
        if (error->line) where += ":" + std::to_string(error->line);
        throw CommandError(where + ": " + error->message + " (nothing imported)");
    }
    return 0;
}

// The device file a dump passes through on its way in or out.
std::u16string DumpTemp() {
    // The name depends only on the process id, so each call within one run gives the same path.
    return u"\\Temp\\lxdev-dump-" + lx::FromUtf8(std::to_string(::getpid())) + u".dmp";
}

// Runs fn on a booted device (no drivers, no start-up programs), as `lxdev call` does.
int OnBootedDevice(lx::Device& device, const std::function<int()>& fn) {
    // The callback's answer comes back through result, which is read once RunInProcess has
    // returned; the 0 returned inside is only the device process's own return value.
    lx::RunStatus boot = device.Boot({.drivers = false, .startup = false});
    if (!ReportRun(boot, "boot")) throw CommandError("boot did not finish");
    int result = 0;
    device.RunInProcess(u"lxdev.exe", [&]() -> DWORD {
        // The result is ignored because the folder may well exist already.
        CreateDirectoryW(u"\\Temp", nullptr);
        result = fn();
        return 0;
    });
    return result;
}

// The key written by CplWriteKey of the applet, copied out to FILE.
int Dump(Invocation& inv, lx::Device& device) {
    ExpectArgs(inv, inv.args, 2, 2, "lxdev reg dump KEY FILE");
    KeyName key = ParseKey(inv.args[0]);
    CheckHostTarget(inv, inv.args[1]);
    if (!device.Reg().KeyExists(key.root, key.path)) throw CommandError("no key " + Show(key));
    const std::u16string temp = DumpTemp();
    int ok = OnBootedDevice(device, [&] { return lxcpl::CplWriteKey(RootKey(key.root), key.path.c_str(), temp.c_str()); });
    if (!ok)
        throw CommandError("cannot dump " + Show(key) +
                           ": a value, name or class is over the dump's limits, or the key nests too deep");
    std::filesystem::path host =
        std::filesystem::temp_directory_path() / ("lxdev-dump-" + std::to_string(::getpid()) + ".dmp");
    auto copied = device.Files().GetFile(temp, host);
    // Deleted before the copy's result is checked, so a failed copy does not leave the file on the
    // device.
    device.RunInProcess(u"lxdev.exe", [&]() -> DWORD { return DeleteFileW(temp.c_str()); });
    if (!copied.Ok()) throw CommandError("cannot read the dump back: " + ErrorText(copied.Error()));
    std::ifstream in(host, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::error_code ec;
    // The error_code form does not throw, so a leftover host file cannot fail a dump that was
    // read.
    std::filesystem::remove(host, ec);
    WriteHostOutput(inv, inv.args[1], bytes.str());
    return 0;
}

// FILE merged into the key by CplReadKey of the applet.
int Undump(Invocation& inv, lx::Device& device) {
    ExpectArgs(inv, inv.args, 2, 2, "lxdev reg undump KEY FILE");
    KeyName key = ParseKey(inv.args[0]);
    std::string bytes = ReadHostInput(inv, inv.args[1]);
    std::filesystem::path host =
        std::filesystem::temp_directory_path() / ("lxdev-undump-" + std::to_string(::getpid()) + ".dmp");
    {
        // The inner scope closes the stream, which flushes it, before PutFile reads the file.
        std::ofstream out(host, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw CommandError("cannot stage the dump in " + host.string());
    }
    const std::u16string temp = DumpTemp();
    (void)device.Files().CreateFolder(u"\\Temp");
    auto put = device.Files().PutFile(host, temp, false);
    std::error_code ec;
    // Removed before the result of PutFile is checked, so the staged copy goes away on failure
    // too.
    std::filesystem::remove(host, ec);
    if (!put.Ok()) throw CommandError("cannot put the dump into the device: " + ErrorText(put.Error()));
    int ok = OnBootedDevice(device, [&] { return lxcpl::CplReadKey(RootKey(key.root), key.path.c_str(), temp.c_str()); });
    // Runs whether or not the merge worked, as the check that throws comes after it.
    device.RunInProcess(u"lxdev.exe", [&]() -> DWORD { return DeleteFileW(temp.c_str()); });
    if (!ok) {
        std::string where = inv.args[1] == "-" ? std::string("<stdin>") : inv.args[1];
        // The command's changes are not committed when it fails, so the image keeps the key as it was.
        throw CommandError(where + ": not a whole key dump (cut short, or a name, data or class over the limits); "
                                   "nothing merged");
    }
    return 0;
}

}  // namespace

// Takes the subcommand off the front, so that each handler finds KEY or FILE at args[0].
int CmdReg(Invocation inv) {
    if (inv.args.empty()) throw CommandError("reg: missing subcommand (see lxdev reg --help)");
    std::string sub = inv.args.front();
    inv.args.erase(inv.args.begin());
    inv.command = "reg " + sub;
    int (*run)(Invocation&, lx::Registry&) = nullptr;
    if (sub == "query")
        run = Query;
    else if (sub == "set")
        run = Set;
    else if (sub == "delete")
        run = Delete;
    else if (sub == "export")
        run = Export;
    else if (sub == "import")
        run = Import;
    // These two need the device itself, to boot it and reach its files; the other handlers get
    // only its registry.
    if (sub == "dump" || sub == "undump") {
        auto device = OpenDevice(inv);
        int code = sub == "dump" ? Dump(inv, *device) : Undump(inv, *device);
        FlushRegistry(*device);
        return code;
    }
    // Comes before OpenDevice, so a mistyped subcommand fails without opening the image.
    if (!run) throw CommandError("reg: unknown subcommand " + sub + " (see lxdev reg --help)");
    auto device = OpenDevice(inv);
    int code = run(inv, device->Reg());
    FlushRegistry(*device);
    return code;
}

}  // namespace lxdev
