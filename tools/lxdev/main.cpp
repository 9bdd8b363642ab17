// lxdev: the device's command line. Creates device images, boots and resets them, edits their registry
// and files, and calls into device modules; every command here runs on the simulated clock.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cli.h"
#include "kernel/device.h"
#include "kernel/journal.h"

// The build passes the project's version; a build without it still says which tool this is.
#ifndef LXDEV_VERSION
#define LXDEV_VERSION "0.1.0"
#endif

namespace {

// The %s line is a marker that MainHelp searches for and replaces; the text is not used as a
// printf format. Keep the marker alone on its line: without it the find gives npos and the replace
// throws std::out_of_range, so no main help could be printed.
constexpr const char* kMainHelp = R"(usage: lxdev [--device DIR] COMMAND [ARGS...]
       lxdev --version | --help

The device image is DIR, else $LEXORA_DEVICE, else ~/.local/share/lexora/device.
Factory profiles come from $LEXORA_FACTORY, else the factory folder beside lxdev's bin folder (out/factory
in a build, PREFIX/factory where it is installed); the package likewise from $LEXORA_PACKAGE, else
package/Lexora.cab beside it.
Wherever a command names a host file, `-` is standard input or output.

commands:
  create [--profile P] [--force]   make a device image from a factory profile (default qvga)
  reset [--hard]                   boot the device (a hard reset first restores the factory image)
  info                             the profile, free storage and what the image holds
  reg query|set|delete|export|import ...   the device's registry
  fs put|get|cat|ls|rm|mkdir|attrib ...    the device's files
  call MODULE EXPORT [ARG...]      call an export of a device module
  run PROGRAM [CMDLINE...]         boot, run a program and wait for it to end
%s

Run `lxdev COMMAND --help` for the details of a command. Failures print one `lxdev: ...` line and exit
with 1; `call`, `run` and `exports` exit with 2 when the module, export or program is missing. A command changes an
image as a whole or not at all: one that is stopped (Ctrl-C, a kill) is undone.
)";

}  // namespace

// The built-in commands' help, also read by the completion script's generator.
const std::map<std::string, std::string>& lxdev::BuiltinCommandHelp() {
    // Built on the first call, so a caller does not depend on the order in which static objects
    // are constructed. The keys also decide which built-in names Dispatch accepts: a new entry
    // needs its own branch there, or the command falls through to CmdRun.
    static const std::map<std::string, std::string> help = {
        {"create", R"(usage: lxdev create [--profile P] [--force]

Makes a device image from the factory profile P (qvga, vga, qvga-l, square, ce420, ce410; default qvga).
An existing image is only replaced with --force, and only a device image is ever replaced: a folder that
holds other files, or a plain file, is refused and left alone. The image is built beside the target and
swapped into place, so a failed create leaves nothing behind.
)"},
        {"reset", R"(usage: lxdev reset [--hard]

Boots the device: the device manager loads its drivers, then the start-up programs run; returns when the
device is idle and prints how the boot ended (a deadlock names the threads and what they wait on).
With --hard the image first goes back to the factory state: its RAM files and registry are wiped.
)"},
        {"info", R"(usage: lxdev info

Prints the device's profile (screen, OS version, OEM name, clock, optional ROM files), the free room of
its object store and storage card, its files with
their layer (rom or ram) and size, and how many keys and values each registry root holds.
)"},
        {"reg", R"(usage: lxdev reg query KEY [VALUE]
       lxdev reg set KEY NAME TYPE [DATA...]
       lxdev reg delete KEY [NAME]
       lxdev reg export KEY FILE [--utf16]
       lxdev reg import FILE
       lxdev reg dump KEY FILE
       lxdev reg undump KEY FILE

FILE may be `-`: export writes standard output, import reads standard input.
KEY is ROOT\path with ROOT one of HKLM, HKCU, HKCR or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
HKEY_CLASSES_ROOT. The default (unnamed) value is written @.

query    prints the key in .reg syntax: its values, then the paths of its subkeys; with VALUE only that
         value's line.
set      TYPE and DATA:
           sz, expand_sz   one DATA word, the text
           multi_sz        each DATA word is one item of the list (no words: an empty list)
           dword           one DATA word, decimal or 0x hexadecimal
           binary, none    hex bytes: "01,02,ff", "01 02 ff" or "0102ff" (none may have no data)
           N               any other type number, data as hex bytes
         A missing key is created.
delete   deletes the value NAME, or without NAME the key with all its subkeys.
export   writes the key and everything below it to FILE as .reg text (UTF-8, or UTF-16LE with --utf16);
         FILE is replaced whole, and its folder must exist.
import   merges a .reg file (UTF-8 or UTF-16 with BOM); a malformed file is refused with its line number
         and changes nothing.
dump     writes the key as the settings applet's key dump (CplWriteKey of lxcpl.cpl), the form the init
         file imports; a value over 8192 bytes or a name over 259 units makes it fail.
undump   merges a key dump into KEY (CplReadKey); a damaged dump is refused and changes nothing.
Changes are written to the image before lxdev exits.
)"},
        {"fs", R"(usage: lxdev fs put HOSTFILE DEVPATH [--rom]
       lxdev fs get DEVPATH HOSTFILE
       lxdev fs cat DEVPATH
       lxdev fs ls DEVPATH
       lxdev fs rm DEVPATH
       lxdev fs mkdir DEVPATH
       lxdev fs attrib DEVPATH [LETTERS...]

DEVPATH is a device path such as "\Windows\shellres.dll" (quote the backslashes in a shell).
put      copies a host file into the device as a RAM file (a RAM file shadows a ROM file of the same
         name); with --rom it becomes a factory file of this image's ROM. A DEVPATH naming a folder
         takes the host file's name.
         HOSTFILE `-` reads standard input (DEVPATH must then name the file).
get      copies a device file out; a HOSTFILE naming a folder takes the device file's name, `-` is
         standard output. The host folder must exist.
cat      prints a device file (the same as get DEVPATH -).
ls       lists a folder (or one file): attributes, size, layer and name. Attribute letters are
         D directory, R read-only, H hidden, S system, A archive, '-' when not set.
rm       deletes a file or an empty folder; deleting a RAM file that shadows a ROM file shows the ROM
         file again. ROM files cannot be deleted (a hard reset restores the factory state).
mkdir    makes a folder.
attrib   prints the attributes, or sets them: a word such as RHA sets exactly those letters (an empty
         word clears them all); +X and -X add or remove one letter.
)"},
        {"call", R"(usage: lxdev call MODULE EXPORT [ARG...]

Starts the device without its boot tasks, loads MODULE into a new device process as LoadLibrary does
(a bare name is searched in \Windows and the loader's SystemPath) and calls EXPORT with up to 8
arguments, each passed as a pointer-sized integer:
  123, -5, 0x1f   an integer
  null            a null pointer
  s:TEXT          a zero-terminated UTF-16 string (also any other word, e.g. hello)
Prints `result: N`, the returned value as a 32-bit signed decimal. Exits with 2 when the module or the
export is missing.
)"},
        {"run", R"(usage: lxdev run PROGRAM [CMDLINE...]

Boots the device (drivers and start-up programs), starts PROGRAM (a device path or a name searched as
CreateProcess does) with the words of CMDLINE joined by spaces, waits for it to end and prints
`exit code: N`. Exits with 2 when the program cannot be started.
)"},
    };
    return help;
}

namespace {

// The fixed commands' list with the registered ones inserted before the closing notes.
std::string MainHelp() {
    // Collects one finished line per registered command, in the order RegisteredCommands gives
    // them.
    std::string extra;
    for (const lxdev::CommandInfo* c : lxdev::RegisteredCommands()) {
        std::string line = "  " + c->synopsis;
        // Pads to column 35, where the summaries of the fixed commands start. For "log [--all]"
        // the line has 2 + 11 = 13 characters and gets 22 spaces; a line of 35 or more gets a
        // single space, so the subtraction cannot wrap.
        line.append(line.size() < 35 ? 35 - line.size() : 1, ' ');
        extra += line + c->summary + "\n";
    }
    std::string text = kMainHelp;
    // Takes out the marker with its line break, 3 characters in all, because the inserted lines
    // bring their own. With no registered commands the marker's line simply disappears.
    text.replace(text.find("%s\n"), 3, extra);
    return text;
}

// An empty variable counts as unset, for LEXORA_DEVICE and HOME alike. Without a home folder the
// path is relative to the current folder.
std::filesystem::path DefaultImage() {
    if (const char* env = std::getenv("LEXORA_DEVICE"); env && *env) return env;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local/share/lexora/device";
}

// Turns the words after the program's name into one command and gives back its exit code. Usage
// errors leave as CommandError, which main prints. The global options are taken out first, so what
// remains starts with the command's name, and a --help after the command is seen here and not by
// the command.
int Dispatch(std::vector<std::string> words) {
    using namespace lxdev;
    std::optional<std::string> device = TakeOption(words, "--device");
    bool help = TakeFlag(words, "--help");
    // TakeFlag stands on the left of || so that it runs even when --help was found. The other way
    // round, a -h beside --help would stay in the words and be read as a command or an argument.
    help = TakeFlag(words, "-h") || help;
    if (TakeFlag(words, "--version")) {
        std::printf("lxdev %s\n", LXDEV_VERSION);
        return 0;
    }
    // Help that was asked for goes to standard output and succeeds. A bare call gets the same text
    // on standard error, followed by the error, so a script reading the output sees nothing there.
    if (words.empty()) {
        std::fputs(MainHelp().c_str(), help ? stdout : stderr);
        if (help) return 0;
        throw CommandError("no command given (see lxdev --help)");
    }
    Invocation inv;
    inv.image = device ? std::filesystem::path(*device) : DefaultImage();
    inv.command = words.front();
    inv.args.assign(words.begin() + 1, words.end());
    // Tested before the registered commands, so none of them can take over the name help.
    if (inv.command == "help") {
        std::fputs(MainHelp().c_str(), stdout);
        return 0;
    }
    // Registered commands are looked up before the built-in ones, so one with a built-in's name
    // would win. Their help comes from the registration and not from BuiltinCommandHelp.
    for (const CommandInfo* extra : RegisteredCommands()) {
        if (extra->name != inv.command) continue;
        if (help) {
            std::fputs(extra->help.c_str(), stdout);
            return 0;
        }
        return extra->run(std::move(inv));
    }
    const auto& helps = BuiltinCommandHelp();
    auto text = helps.find(inv.command);
    // Unknown names are turned away before the help flag is looked at, so --help after a misspelt
    // command is an error too.
    if (text == helps.end()) throw CommandError("unknown command '" + inv.command + "' (see lxdev --help)");
    if (help) {
        std::fputs(text->second.c_str(), stdout);
        return 0;
    }
    if (inv.command == "create") return CmdCreate(std::move(inv));
    if (inv.command == "reset") return CmdReset(std::move(inv));
    if (inv.command == "info") return CmdInfo(std::move(inv));
    if (inv.command == "reg") return CmdReg(std::move(inv));
    if (inv.command == "fs") return CmdFs(std::move(inv));
    if (inv.command == "call") return CmdCall(std::move(inv));
    // No test is needed here: the name was found in the help map, and the other six keys were
    // handled above.
    return CmdRun(std::move(inv));
}

// $LEXORA_FAULT: the test hook that stops, fails or interrupts the Nth write to the image; "count"
// reports how many writes a command made.
void SetUpFaultHook() {
    // Runs before any command, so that the first image write is already covered. An unset or empty
    // variable leaves fault injection alone.
    const char* env = std::getenv("LEXORA_FAULT");
    if (!env || !*env) return;
    std::string spec = env;
    if (spec == "count") {
        lx::SetFaultInjection(lx::FaultMode::Count, 0);
        // Printed from an exit handler, so the count covers the whole run and also appears when
        // the command failed with an exception that main caught.
        std::atexit([] {
            std::fprintf(stderr, "lxdev: image writes: %llu\n", (unsigned long long)lx::FaultWritesCounted());
        });
        return;
    }
    size_t colon = spec.find(':');
    std::string mode = spec.substr(0, colon);
    // For "fail:3" the mode is "fail" and at is 3. Without a colon substr takes the whole text and
    // at is 0; strtoull also gives 0 for text that does not start with a number.
    uint64_t at = colon == std::string::npos ? 0 : std::strtoull(spec.c_str() + colon + 1, nullptr, 10);
    lx::FaultMode m = mode == "stop"        ? lx::FaultMode::Stop
                      : mode == "fail"      ? lx::FaultMode::Fail
                      : mode == "interrupt" ? lx::FaultMode::Interrupt
                                            : lx::FaultMode::None;
    // Counting starts at 1, so 0 serves as the mark of a missing or unreadable number. Ending here
    // keeps a mistyped setting from passing as a run without faults.
    if (m == lx::FaultMode::None || at == 0) {
        std::fprintf(stderr, "lxdev: LEXORA_FAULT must be stop:N, fail:N, interrupt:N or count\n");
        std::exit(lxdev::kExitFailure);
    }
    lx::SetFaultInjection(m, at);
}

// Ctrl-C, a kill or a closed terminal: the command's unfinished changes to the image are undone before
// the process ends, so the image is as it was before the command. A command can ask to finish instead
// (the window closes as if the user closed it); a second signal then undoes and ends.
std::atomic<void (*)()> gInterruptAction{nullptr};

// Moves the three signals from handlers to a thread that waits for them. It has to be called
// before other threads are started, since a thread gets its mask from the one that creates it.
void StartSignalThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked here, before any other thread exists, so every thread inherits the mask and only this one
    // ever receives them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The set is captured by value because the thread is detached and outlives this call's stack
    // frame.
    std::thread([set] {
        bool asked = false;
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            // Loaded anew for every signal, as the command may set or clear the action while it
            // runs. It is called on this ordinary thread and not in a signal handler, so the
            // limits on what a handler may call do not apply.
            void (*action)() = gInterruptAction.load();
            // The action gets one chance in the life of the process. With an action set, the first
            // Ctrl-C calls it and the second goes on to the undo; with none set, the first one
            // already does.
            if (action && !asked) {
                asked = true;
                action();
                continue;
            }
            lx::StopAtNextImageWrite(
                sig, "lxdev: stopped; the command's unfinished changes to the image were undone\n");
        }
    }).detach();
}

}  // namespace

// A null action brings back the undo on the next signal. The variable is atomic because the signal
// thread reads it while the command's thread writes it.
void lxdev::SetInterruptAction(void (*action)()) {
    gInterruptAction = action;
}

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Both set-up steps come before Dispatch: a bad fault setting ends the process before anything
    // is opened, and the signal mask is in place before a command can start threads.
    SetUpFaultHook();
    StartSignalThread();
    try {
        int code = Dispatch(std::move(words));
        std::fflush(stdout);
        return code;
    } catch (const lxdev::CommandError& e) {
        // What the command has already printed is pushed out first, so that the error line comes
        // after it when both streams go to the same terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "lxdev: %s\n", e.what());
        // A CommandError carries its own exit code, such as the one for a missing module. The
        // clause below has no such code to use and gives the general failure.
        return e.code;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "lxdev: %s\n", e.what());
        return lxdev::kExitFailure;
    }
}
