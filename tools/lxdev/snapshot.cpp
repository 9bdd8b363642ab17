// lxdev snapshot: whole-image snapshots kept in the image's snapshots/ folder, and the cheap image copy that
// they and `loc plan` are made with.
//
// A copy shares what the device never writes in place and copies the rest. The device's file layer writes
// RAM files, hives and attribute tables through open descriptors or replaces them by a rename, but it
// never writes a factory file in rom/ in place: a write to one makes a RAM copy that shadows it, and the
// tools replace ROM files by renaming a finished copy over them. So ROM files are hard-linked (their inode
// is never written by either side), and everything else is a reflink where the host file system has them
// and a plain copy otherwise: a write through a descriptor of one side never reaches the other.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "kernel/journal.h"

namespace lxdev {

namespace fs = std::filesystem;

// How the files of a copy were made.
struct CloneStats {
    size_t linked = 0, reflinked = 0, copied = 0;
};

// Names at the top of an image that belong to the folder rather than to the device's state.
bool IsOutsideState(const std::string& topName) {
    return topName == "lock" || topName == "journal" || topName == "snapshots";
}

fs::path SnapshotsFolder(const fs::path& image) {
    return image / "snapshots";
}

namespace {

[[noreturn]] void Fail(const std::string& what, const fs::path& p) {
    throw CommandError(what + " " + p.string() + ": " + std::strerror(errno));
}

// The content of a file that is not to share its inode: a reflink when the file system has them, else a
// copy. The target is made with O_EXCL, so a copy never writes into a file that is already there.
void CopyContent(const fs::path& from, const fs::path& to, const struct stat& st, CloneStats& stats) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot read", from);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        Fail("cannot write", to);
    }
    bool ok = true;
    if (ioctl(out, FICLONE, in) == 0) {
        ++stats.reflinked;
    } else {
        ++stats.copied;
        off_t at = 0;
        char buffer[1 << 16];
        while (ok) {
            ssize_t n = pread(in, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                ssize_t w = pwrite(out, buffer + done, size_t(n - done), at + done);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0)
                    ok = false;
                else
                    done += w;
            }
            at += n;
        }
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    int saved = errno;
    ok = close(out) == 0 && ok;
    close(in);
    errno = saved;
    if (!ok) Fail("cannot copy to", to);
}

void CloneTree(const fs::path& from, const fs::path& to, bool linkFiles, bool top, CloneStats& stats) {
    struct stat dirSt;
    if (lstat(from.c_str(), &dirSt) != 0) Fail("cannot read", from);
    if (mkdir(to.c_str(), dirSt.st_mode & 07777) != 0) Fail("cannot make", to);
    std::error_code ec;
    std::vector<fs::path> entries;
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    if (ec) throw CommandError("cannot list " + from.string() + ": " + ec.message());
    for (const fs::path& entry : entries) {
        std::string name = entry.filename().string();
        if (top && IsOutsideState(name)) continue;
        fs::path target = to / name;
        struct stat st;
        if (lstat(entry.c_str(), &st) != 0) Fail("cannot read", entry);
        if (S_ISDIR(st.st_mode)) {
            // Only the factory layer is shared; it is the bulk of an image.
            CloneTree(entry, target, linkFiles || (top && name == "rom"), false, stats);
        } else if (S_ISREG(st.st_mode)) {
            if (linkFiles && link(entry.c_str(), target.c_str()) == 0) {
                ++stats.linked;
                continue;
            }
            // Another file system or no hard links there: the file is copied instead.
            CopyContent(entry, target, st, stats);
        } else if (S_ISLNK(st.st_mode)) {
            std::string link(size_t(st.st_size) + 1, '\0');
            ssize_t n = readlink(entry.c_str(), link.data(), link.size());
            if (n < 0) Fail("cannot read", entry);
            link.resize(size_t(n));
            if (symlink(link.c_str(), target.c_str()) != 0) Fail("cannot make", target);
        }
        // Sockets, pipes and devices are no part of an image.
    }
    // The folder's times last: adding its entries changed them.
    struct timespec times[2] = {dirSt.st_atim, dirSt.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, 0);
}

}  // namespace

// Copies an image folder's device state (all but its lock, journal and snapshots) to a new folder `to`, with
// ROM files hard-linked and the rest reflinked or copied. `to` must not exist; on a failure it is removed.
CloneStats CloneImage(const fs::path& from, const fs::path& to) {
    CloneStats stats;
    try {
        CloneTree(from, to, false, true, stats);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(to, ec);
        throw;
    }
    return stats;
}

// Takes the image's lock as the device does (waiting a little for another holder, then failing with the
// holder's PID) and writes this process's id into it; returns the lock file, to be closed when done.
int LockImageFolder(const fs::path& image, int waitMs) {
    try {
        return lx::LockImage(image, waitMs);
    } catch (const lx::DeviceError& e) {
        throw CommandError(e.what());
    }
}

// Removes the work folders (".plan-PID", ".save-PID", ...) that a stopped lxdev left in snapshots/.
void RemoveStaleWorkFolders(const fs::path& image) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(SnapshotsFolder(image), ec)) {
        std::string name = e.path().filename().string();
        if (!name.starts_with('.')) continue;
        size_t dash = name.rfind('-');
        long pid = dash == std::string::npos ? 0 : std::strtol(name.c_str() + dash + 1, nullptr, 10);
        if (pid > 0 && pid != getpid() && kill(pid_t(pid), 0) == 0) continue;  // still at work
        std::error_code ignore;
        fs::remove_all(e.path(), ignore);
    }
}

namespace {

constexpr const char kHelpText[] = R"(usage: lxdev snapshot save NAME | load NAME | list | delete NAME

Whole-image snapshots, kept in the image's folder under snapshots/NAME:
  save NAME    keeps the image's state (files, registry, attributes) as it is now; the factory files are
               shared with the image through hard links, the rest is a reflink or a copy, so a snapshot
               costs little and nothing the device later writes reaches it
  load NAME    puts the image back to the snapshot's state, as one change: a load that is stopped
               leaves the image as it was; refused while the device is in use (a window, a session)
  list         the snapshots' names, one a line
  delete NAME  deletes a snapshot
A NAME is at most 100 characters, without '/', control characters or a leading '.'.
)";

constexpr int kLockWaitMs = 3000;

std::string CheckedName(const std::string& name) {
    bool bad = name.empty() || name.size() > 100 || name.starts_with('.') || name == "..";
    for (unsigned char c : name) bad = bad || c == '/' || c < 0x20 || c == 0x7F;
    if (bad)
        throw CommandError("snapshot: not a snapshot name: '" + name +
                           "' (at most 100 characters, no '/', no control characters, no leading '.')");
    return name;
}

void RequireImage(const fs::path& image) {
    std::error_code ec;
    if (!fs::exists(image / "profile.ini", ec))
        throw CommandError("no device image at " + image.string() + " (make one with `lxdev create`)");
}

struct LockHolder {
    int fd;
    ~LockHolder() {
        if (fd >= 0) close(fd);
    }
};

fs::path WorkFolder(const fs::path& image, const char* what) {
    return SnapshotsFolder(image) / ("." + std::string(what) + "-" + std::to_string(getpid()));
}

int Save(const Invocation& inv) {
    const std::string name = CheckedName(inv.args.at(0));
    RequireImage(inv.image);
    LockHolder lock{LockImageFolder(inv.image, kLockWaitMs)};
    // A change that a stopped command left half done is undone first, as any opener of the image does.
    lx::ImageJournal journal(inv.image);
    if (journal.Recover().rolledBack)
        std::fprintf(stderr,
                     "lxdev: note: a command on this image was stopped before it finished; what it "
                     "had changed was undone\n");
    fs::path folder = SnapshotsFolder(inv.image), target = folder / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)))
        throw CommandError("snapshot: " + name + " already exists (delete it first)");
    fs::create_directories(folder, ec);
    if (ec) throw CommandError("snapshot: cannot make " + folder.string() + ": " + ec.message());
    RemoveStaleWorkFolders(inv.image);
    fs::path work = WorkFolder(inv.image, "save");
    CloneStats stats = CloneImage(inv.image, work);
    // The snapshot appears under its name only when it is whole.
    if (rename(work.c_str(), target.c_str()) != 0) {
        int e = errno;
        fs::remove_all(work, ec);
        throw CommandError("snapshot: cannot save " + name + ": " + std::strerror(e));
    }
    std::printf("saved snapshot %s: %zu file(s) shared, %zu reflinked, %zu copied\n", name.c_str(),
                stats.linked, stats.reflinked, stats.copied);
    return 0;
}

std::set<std::string> TopNames(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string n = e.path().filename().string();
        if (!IsOutsideState(n)) names.insert(n);
    }
    return names;
}

int Load(const Invocation& inv) {
    const std::string name = CheckedName(inv.args.at(0));
    RequireImage(inv.image);
    fs::path source = SnapshotsFolder(inv.image) / name;
    std::error_code ec;
    if (!fs::exists(source / "profile.ini", ec)) throw CommandError("snapshot: no snapshot " + name);
    LockHolder lock{LockImageFolder(inv.image, kLockWaitMs)};
    lx::ImageJournal journal(inv.image);
    journal.Recover();
    RemoveStaleWorkFolders(inv.image);
    // The snapshot is copied first, so that the image never shares a RAM file or a hive with it.
    fs::path work = WorkFolder(inv.image, "load");
    CloneImage(source, work);
    std::set<std::string> names = TopNames(inv.image);
    names.merge(TopNames(work));
    // Each entry of the image is replaced by the snapshot's, every step recorded in the journal before it
    // is made; the commit at the end makes the whole swap stay, and a load stopped before it is undone at
    // the next open. A file is renamed over (so profile.ini, by which an opener knows the image, is never
    // missing); a folder is first moved aside to a folder that goes when the load is done.
    fs::path aside = SnapshotsFolder(inv.image) / (".old-" + std::to_string(getpid()));
    if (mkdir(aside.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make", aside);
    for (const std::string& entry : names) {
        fs::path live = inv.image / entry, staged = work / entry;
        auto liveStatus = fs::symlink_status(live, ec);
        bool there = fs::exists(liveStatus), replaced = fs::exists(fs::symlink_status(staged, ec));
        bool ok = true;
        if (there && (!replaced || fs::is_directory(liveStatus))) {
            ok = journal.Moving(live, aside / entry) && rename(live.c_str(), (aside / entry).c_str()) == 0;
        }
        if (ok && replaced)
            ok = journal.Keep(live, lx::ImageJournal::KeepAs::Link) &&
                 rename(staged.c_str(), live.c_str()) == 0;
        if (!ok) {
            int e = errno;
            journal.Rollback();
            fs::remove_all(work, ec);
            fs::remove_all(aside, ec);
            throw CommandError("snapshot: cannot load " + name + " (" + entry + ": " + std::strerror(e) +
                               "); the image is as it was");
        }
    }
    journal.Commit();
    fs::remove_all(work, ec);
    fs::remove_all(aside, ec);
    std::printf("loaded snapshot %s\n", name.c_str());
    return 0;
}

int List(const Invocation& inv) {
    RequireImage(inv.image);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(SnapshotsFolder(inv.image), ec)) {
        std::string n = e.path().filename().string();
        if (!n.starts_with('.') && fs::exists(e.path() / "profile.ini", ec)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) std::printf("%s\n", n.c_str());
    return 0;
}

int Delete(const Invocation& inv) {
    const std::string name = CheckedName(inv.args.at(0));
    RequireImage(inv.image);
    fs::path target = SnapshotsFolder(inv.image) / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) throw CommandError("snapshot: no snapshot " + name);
    LockHolder lock{LockImageFolder(inv.image, kLockWaitMs)};
    // Renamed out of the way first, so that a delete cut short never leaves half a snapshot under its name.
    fs::path work = WorkFolder(inv.image, "delete");
    if (rename(target.c_str(), work.c_str()) != 0)
        throw CommandError("snapshot: cannot delete " + name + ": " + std::strerror(errno));
    fs::remove_all(work, ec);
    std::printf("deleted snapshot %s\n", name.c_str());
    return 0;
}

int CmdSnapshot(Invocation inv) {
    if (inv.args.empty()) throw CommandError("snapshot: missing subcommand (see lxdev snapshot --help)");
    std::string sub = inv.args.front();
    inv.args.erase(inv.args.begin());
    inv.command = "snapshot " + sub;
    if (sub == "list") {
        ExpectArgs(inv, inv.args, 0, 0, "lxdev snapshot list");
        return List(inv);
    }
    if (sub != "save" && sub != "load" && sub != "delete")
        throw CommandError("snapshot: unknown subcommand " + sub + " (see lxdev snapshot --help)");
    ExpectArgs(inv, inv.args, 1, 1, "lxdev snapshot " + sub + " NAME");
    if (sub == "save") return Save(inv);
    if (sub == "load") return Load(inv);
    return Delete(inv);
}

const CommandRegistration kSnapshot{{"snapshot", "snapshot save|load|list|delete [NAME]",
                                     "keep the image's state and go back to it", kHelpText, CmdSnapshot}};

}  // namespace

}  // namespace lxdev
