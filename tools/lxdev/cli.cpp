/*
 * Holds the helpers that lxdev commands share. A command first takes its known options out of one
 * word list and then has the rest checked, so the check must come last. It works on an opened
 * device image whose changes are kept or undone as a whole, and moves bytes between the device and
 * host files or the standard streams. Failures leave as CommandError, except that a run's outcome
 * is printed and returned as a bool. Commands from other files add themselves to one table, which
 * is filled while static objects are constructed.
 */
#include "cli.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/journal.h"
#include "kernel/registry.h"
#include "lx/errors.h"

namespace lxdev {

namespace {
// Words after a lone `--` are never options.
size_t OptionsEnd(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--") return i;
    // Without a separator the whole list may hold options.
    return args.size();
}
}  // namespace

// Removes every occurrence before the separator, so a repeated flag is not left behind for
// ExpectArgs to refuse. The end is worked out again on each pass because an erase moves the
// separator down by one.
bool TakeFlag(std::vector<std::string>& args, std::string_view name) {
    bool found = false;
    for (size_t i = 0; i < OptionsEnd(args);) {
        if (args[i] == name) {
            // The index stays put: the next word has moved into this place.
            args.erase(args.begin() + std::ptrdiff_t(i));
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

// The last occurrence wins: `--out a --out=b` gives "b" and removes all three words. `--out=`
// gives an empty string, which differs from the nullopt of an absent option.
std::optional<std::string> TakeOption(std::vector<std::string>& args, std::string_view name) {
    std::optional<std::string> value;
    const std::string prefix = std::string(name) + "=";
    for (size_t i = 0; i < OptionsEnd(args);) {
        if (args[i] == name) {
            // The value must lie before the separator, so `--out -- x` fails instead of taking
            // `--` as the folder. Any other next word is taken as it is, even one that starts with
            // a dash.
            if (i + 1 >= OptionsEnd(args)) throw CommandError(std::string(name) + " needs a value");
            value = args[i + 1];
            args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i + 2));
        } else if (args[i].starts_with(prefix)) {
            value = args[i].substr(prefix.size());
            args.erase(args.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    return value;
}

// Call it after the TakeFlag and TakeOption calls, because any option still in the list counts as
// unknown. Once the separator is gone, the words behind it look like options again: {"a", "--",
// "--b"} becomes {"a", "--b"}, two plain arguments, and a later TakeFlag for `--b` would remove
// the second.
void ExpectArgs(const Invocation& inv, std::vector<std::string>& args, size_t min, size_t max,
                std::string_view usage) {
    size_t end = OptionsEnd(args);
    // Only words that start with two dashes and go on are refused; `-` passes, since it names
    // standard input or output.
    for (size_t i = 0; i < end; ++i)
        if (args[i].size() > 2 && args[i].starts_with("--"))
            throw CommandError(inv.command + ": unknown option " + args[i] +
                               " (usage: " + std::string(usage) + ")");
    if (end < args.size()) args.erase(args.begin() + std::ptrdiff_t(end));
    if (args.size() < min || args.size() > max)
        throw CommandError(inv.command + ": " + (args.size() < min ? "missing" : "too many") +
                           " arguments (usage: " + std::string(usage) + ")");
}

// Codes that share a text stay distinguishable by the number. A code without a text gives the
// number alone, as in "error 1234".
std::string ErrorText(uint32_t code) {
    const char* text = nullptr;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            text = "not found";
            break;
        case ERROR_PATH_NOT_FOUND:
            text = "path not found";
            break;
        case ERROR_ACCESS_DENIED:
            text = "access denied";
            break;
        case ERROR_SHARING_VIOLATION:
            text = "in use";
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            text = "already exists";
            break;
        case ERROR_INVALID_PARAMETER:
            text = "invalid parameter";
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            text = "invalid name";
            break;
        case ERROR_DIR_NOT_EMPTY:
            text = "folder not empty";
            break;
        case ERROR_DIRECTORY:
            text = "not a folder";
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            text = "no space left";
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            text = "name too long";
            break;
        case ERROR_WRITE_PROTECT:
            text = "write protected";
            break;
        case ERROR_MOD_NOT_FOUND:
            text = "module not found";
            break;
        case ERROR_PROC_NOT_FOUND:
            text = "export not found";
            break;
        case ERROR_BAD_EXE_FORMAT:
            text = "not a device module";
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            text = "out of memory";
            break;
        default:
            break;
    }
    std::string number = "error " + std::to_string(code);
    return text ? std::string(text) + " (" + number + ")" : number;
}

// Looks for profile.ini first, so that a missing image gets a hint about `lxdev create` instead of
// the device's own error. With the error_code overload, a path that cannot be examined counts as
// missing too.
std::unique_ptr<lx::Device> OpenDevice(const Invocation& inv, lx::ClockMode clock,
                                       lx::DamagedRegistry damaged) {
    std::error_code ec;
    if (!std::filesystem::exists(inv.image / "profile.ini", ec))
        throw CommandError("no device image at " + inv.image.string() + " (make one with `lxdev create`)");
    lx::DeviceOptions options{inv.image, clock};
    options.damagedRegistry = damaged;
    std::unique_ptr<lx::Device> device;
    try {
        device = std::make_unique<lx::Device>(options);
    } catch (const lx::DeviceError& e) {
        std::string text = e.what();
        // The advice hangs on this prefix of the DeviceError message; if that wording changes, the
        // hint silently disappears.
        if (text.starts_with("registry: "))
            text +=
                " (`lxdev fsck` tells more; `lxdev reset --hard` rebuilds the registry from the factory "
                "image)";
        throw CommandError(text);
    }
    if (device->RolledBackOnOpen())
        std::fprintf(stderr,
                     "lxdev: note: a command on this image was stopped before it finished; what it had "
                     "changed was undone\n");
    return device;
}

// Rolls back before throwing, so the caller is never left with half of a command's changes
// pending.
void FlushRegistry(lx::Device& device) {
    if (LONG code = device.Commit(); code != ERROR_SUCCESS) {
        device.Rollback();
        throw CommandError("cannot write the registry: " + ErrorText(uint32_t(code)) +
                           "; the command's changes were undone");
    }
}

// Lives on the heap behind state_, so the thread can keep a plain pointer to it; the destructor
// joins before the state is freed. The mutex guards stop.
struct PeriodicCommit::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

// The thread keeps a reference to the device, so the device must outlive this object.
PeriodicCommit::PeriodicCommit(lx::Device& device, int everyMs) : state_(std::make_unique<State>()) {
    State* st = state_.get();
    st->thread = std::thread([st, &device, everyMs] {
        std::unique_lock lock(st->mutex);
        // The wait returns false when everyMs passes without a stop, which leads to a commit, and
        // true once stop is set, which ends the loop. The predicate is tested before sleeping, so
        // a stop set before the thread first waits is still seen. The lock is held during the
        // commit.
        while (!st->wake.wait_for(lock, std::chrono::milliseconds(everyMs), [st] { return st->stop; }))
            device.Journal().Commit();
    });
}

PeriodicCommit::~PeriodicCommit() {
    {
        // Setting stop under the mutex keeps the wake-up from falling between the thread's test
        // and its sleep. It also waits for a commit in progress to end.
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_all();
    // A std::thread destroyed while still joinable ends the process, so the join is required.
    state_->thread.join();
}

// Resets are printed for good runs as well. The detail text is printed only for a run past the
// horizon or a deadlock, as the good kinds return before it.
bool ReportRun(const lx::RunStatus& status, std::string_view what) {
    if (status.resets > 0)
        std::printf("%s: %d soft reset(s) carried out\n", std::string(what).c_str(), status.resets);
    switch (status.kind) {
        case lx::RunStatus::Done:
        case lx::RunStatus::Idle:
            return true;
        case lx::RunStatus::Horizon:
            std::printf("%s: still busy at the end of the allowed device time\n", std::string(what).c_str());
            break;
        case lx::RunStatus::Deadlock:
            std::printf("%s: deadlock\n", std::string(what).c_str());
            break;
    }
    if (!status.detail.empty()) {
        std::fputs(status.detail.c_str(), stdout);
        if (status.detail.back() != '\n') std::fputc('\n', stdout);
    }
    return false;
}

// A folder counts as a profile only if it holds a profile.ini. If the factory folder cannot be
// opened, the error_code constructor gives an empty range, hence an empty list, which CheckProfile
// reports with a hint of its own.
std::vector<std::string> FactoryProfiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(lx::Device::FactoryRoot(), ec))
        if (std::filesystem::is_regular_file(entry.path() / "profile.ini", ec))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void CheckProfile(const Invocation& inv, const std::string& profile) {
    std::vector<std::string> names = FactoryProfiles();
    if (std::find(names.begin(), names.end(), profile) != names.end()) return;
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    if (list.empty())
        throw CommandError(inv.command + ": unknown profile '" + profile + "': no factory profiles in " +
                           lx::Device::FactoryRoot().string() +
                           " (build the project, or set $LEXORA_FACTORY)");
    throw CommandError(inv.command + ": unknown profile '" + profile + "' (the profiles are " + list + ")");
}

std::string ReadHostInput(const Invocation& inv, const std::string& file) {
    if (file == "-") {
        std::string bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        if (std::cin.bad()) throw CommandError(inv.command + ": cannot read standard input");
        return bytes;
    }
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        throw CommandError(inv.command + ": no host file " + file);
    if (status.type() == std::filesystem::file_type::directory)
        throw CommandError(inv.command + ": " + file + " is a folder, not a file");
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    // For an empty file this sets the fail bit on s, not on in, so the check below passes and the
    // result is an empty string.
    if (in) s << in.rdbuf();
    if (!in || in.bad())
        throw CommandError(inv.command + ": cannot read " + file + ": " + std::strerror(errno));
    return s.str();
}

// Returns quietly when the target can be used. A bare name such as "a.png" has an empty parent
// path, meaning the current folder, and needs no folder check.
void CheckHostTarget(const Invocation& inv, const std::filesystem::path& file) {
    if (file == "-") return;
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        throw CommandError(inv.command + ": " + file.string() + " is a folder; name a file");
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) return;
    auto status = std::filesystem::status(dir, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        throw CommandError(inv.command + ": no host folder " + dir.string() +
                           " (lxdev does not make folders)");
    if (status.type() != std::filesystem::file_type::directory)
        throw CommandError(inv.command + ": " + dir.string() + " is not a folder");
}

void WriteHostOutput(const Invocation& inv, const std::string& file, std::string_view bytes) {
    if (file == "-") {
        std::fflush(stdout);
        // The flush is part of the check: buffered bytes may fail only when they reach the
        // descriptor.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            throw CommandError(inv.command + ": cannot write standard output");
        return;
    }
    CheckHostTarget(inv, file);
    std::filesystem::path target = file;
    // The temporary must be in the target's own folder, because rename does not work across file
    // systems. "out/a.png" uses "out/.a.png.XXXXXX", and "a.png" uses "./.a.png.XXXXXX".
    std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Written beside the target and renamed over it, so a failed write leaves the old file as it was.
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) throw CommandError(inv.command + ": cannot write " + file + ": " + std::strerror(errno));
    size_t done = 0;
    bool ok = true;
    // One write may take fewer bytes than asked, so done advances by what was accepted. An
    // interrupted call is simply repeated, while zero or another error ends the loop as a failure.
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // Saved now because the calls below can overwrite errno.
    int error = ok ? 0 : errno;
    // mkstemp makes the file private; the export gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    ok = ok && fchmod(fd, 0666 & ~mask) == 0;
    // close stands first in the expression so that the descriptor is closed after a failed write
    // too. Its own failure also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), file.c_str()) == 0) return;
    // The bytes were written, so the reason comes from fchmod, close or rename. It is read before
    // unlink can change it.
    if (!error) error = errno;
    ::unlink(temp.c_str());
    throw CommandError(inv.command + ": cannot write " + file + ": " + std::strerror(error));
}

// Only the name is kept. The empty file stays on disk to hold that name until the destructor
// removes it.
ScratchFile::ScratchFile() {
    std::string temp = (std::filesystem::temp_directory_path() / "lxdev-XXXXXX").string();
    int fd = mkstemp(temp.data());
    if (fd < 0) throw CommandError(std::string("cannot make a temporary file: ") + std::strerror(errno));
    ::close(fd);
    path_ = temp;
}

ScratchFile::~ScratchFile() {
    std::error_code ec;
    // The error_code overload does not throw over a file that is already gone, which matters in a
    // destructor.
    std::filesystem::remove(path_, ec);
}

namespace {
// A function-local static is built on first use. Registrations are static objects in several
// source files whose construction order is not fixed, so a plain global table might be used before
// it exists.
std::vector<CommandInfo>& CommandTable() {
    static std::vector<CommandInfo> table;
    return table;
}
}  // namespace

CommandRegistration::CommandRegistration(CommandInfo info) {
    CommandTable().push_back(std::move(info));
}

// The pointers lead into the table itself, so a later registration, which may move its elements,
// would leave them dangling. Sorting hides the unspecified order in which files register.
std::vector<const CommandInfo*> RegisteredCommands() {
    std::vector<const CommandInfo*> list;
    for (const CommandInfo& c : CommandTable()) list.push_back(&c);
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return list;
}

}  // namespace lxdev
