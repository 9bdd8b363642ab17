// Shared pieces of the lxdev command line: arguments, failures and the device it works on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/device.h"

namespace lxdev {

// Exit codes: 0 success, 1 any failure, 2 a module, export or program that the device does not have.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitMissing = 2;

// A failure reported as one `lxdev: ...` line and the exit code.
struct CommandError : std::runtime_error {
    CommandError(std::string message, int code = kExitFailure)
        : std::runtime_error(std::move(message)), code(code) {}
    int code;
};

// What a command gets: the image folder and its own words, with the global options taken out.
struct Invocation {
    std::filesystem::path image;
    std::vector<std::string> args;  // the words after the command (and subcommand) name
    std::string command;            // "create", "reg set", ... for messages
};

// Takes `--name` out of args; true when it was there.
bool TakeFlag(std::vector<std::string>& args, std::string_view name);
// Takes `--name VALUE` or `--name=VALUE` out of args.
std::optional<std::string> TakeOption(std::vector<std::string>& args, std::string_view name);
// Fails when a word that looks like an option is left, or the count of the rest is outside [min, max];
// a lone `--` (after which words are never options) is dropped.
void ExpectArgs(const Invocation& inv, std::vector<std::string>& args, size_t min, size_t max,
                std::string_view usage);

// The platform error code as a short text, e.g. "access denied (error 5)".
std::string ErrorText(uint32_t code);

// Opens the image (on the simulated clock unless asked); a missing image, one in use or a damaged
// registry is a CommandError that says what to do. A change an earlier command left unfinished is undone
// on the way, with a note on stderr.
std::unique_ptr<lx::Device> OpenDevice(const Invocation& inv, lx::ClockMode clock = lx::ClockMode::Simulated,
                                       lx::DamagedRegistry damaged = lx::DamagedRegistry::Fail);
// Writes every changed hive and commits the command's changes to the image as a whole; a failure undoes
// them and is a CommandError.
void FlushRegistry(lx::Device& device);
// Reports a run that did not end normally; returns false when it was a deadlock or ran past the horizon.
bool ReportRun(const lx::RunStatus& status, std::string_view what);

// What a signal (Ctrl-C, SIGTERM) does while the command runs: by default the command's changes are undone
// and lxdev ends; a command that can finish cleanly instead sets an action (a second signal still undoes).
void SetInterruptAction(void (*action)());

// While a device runs on the real clock (the window), what it wrote is committed every few seconds, as a
// handheld keeps what was written to its store: a killed window loses at most those last seconds.
class PeriodicCommit {
  public:
    explicit PeriodicCommit(lx::Device& device, int everyMs = 5000);
    ~PeriodicCommit();
    PeriodicCommit(const PeriodicCommit&) = delete;
    PeriodicCommit& operator=(const PeriodicCommit&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The factory profiles' names, sorted. CheckProfile fails with the valid names when profile is not one.
std::vector<std::string> FactoryProfiles();
void CheckProfile(const Invocation& inv, const std::string& profile);

// Host files named on the command line; `-` is standard input or output. ReadHostInput reads one whole (a
// folder or a missing file is a CommandError that says so); WriteHostOutput replaces one whole through a
// temporary beside it, and never makes a missing folder. CheckHostTarget is the same check, made before
// anything is done.
std::string ReadHostInput(const Invocation& inv, const std::string& file);
void CheckHostTarget(const Invocation& inv, const std::filesystem::path& file);
void WriteHostOutput(const Invocation& inv, const std::string& file, std::string_view bytes);
// A host file of its own in the temporary folder, removed with the object, for a transfer through `-`.
class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One line of a file listing: attribute letters, size, layer and the name as given.
std::string FormatEntry(uint32_t attributes, uint64_t size, bool inRom, std::string_view name);

// A command that lives in its own file and registers itself, so that commands of other areas are added
// without touching the dispatcher:
//   static const lxdev::CommandRegistration kThm{{"thm", "thm PACKAGE", "extract a skin package", kHelp,
//   CmdThm}};
struct CommandInfo {
    std::string name;      // the first word: "thm", "loc", ...
    std::string synopsis;  // for the command list: "thm PACKAGE"
    std::string summary;   // one line for the command list
    std::string help;      // the text `lxdev NAME --help` prints
    int (*run)(Invocation inv);
};
struct CommandRegistration {
    explicit CommandRegistration(CommandInfo info);
};
// The registered commands, sorted by name.
std::vector<const CommandInfo*> RegisteredCommands();
// The help texts of the commands the dispatcher knows itself (create, reg, fs, ...), by name.
const std::map<std::string, std::string>& BuiltinCommandHelp();

// Commands; each returns the process exit code or throws CommandError.
int CmdCreate(Invocation inv);
int CmdReset(Invocation inv);
int CmdInfo(Invocation inv);
int CmdReg(Invocation inv);
int CmdFs(Invocation inv);
int CmdCall(Invocation inv);
int CmdRun(Invocation inv);

}  // namespace lxdev
