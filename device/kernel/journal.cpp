#include "kernel/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace lx {

namespace fs = std::filesystem;

namespace {

std::atomic<int> gFaultMode{int(FaultMode::None)};
std::atomic<uint64_t> gFaultAt{0};
std::atomic<uint64_t> gFaultCount{0};

// A stop asked for by a signal: its number, and whether a thread has begun the undo.
std::atomic<int> gStopSignal{0};
std::atomic<const char*> gStopMessage{nullptr};
std::atomic<bool> gStopping{false};

[[noreturn]] void UndoAndExit() {
    if (gStopping.exchange(true)) {
        // Another thread is undoing and will end the process; this one must not write meanwhile.
        for (;;) pause();
    }
    ImageJournal::RollbackAllForExit();
    if (const char* text = gStopMessage.load()) (void)!write(2, text, strlen(text));
    _exit(128 + gStopSignal.load());
}

// Never destroyed: a device held in a static (a fuzz target's, say) closes its journal after the other
// statics of this file would be gone.
std::mutex& JournalsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<ImageJournal*>& Journals() {
    static auto* list = new std::vector<ImageJournal*>;
    return *list;
}

// Names in the log are escaped so that a tab, a line break or a stray byte in a path cannot break a record.
std::string Escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == 0x7F) {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string Unescape(std::string_view s) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool Exists(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

bool IsDir(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies a file with its mode and times; the copy appears under its name only when it is whole.
bool CopyFile(const fs::path& from, const fs::path& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0) {
        close(in);
        return false;
    }
    fs::path temp = to;
    temp += ".part";
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    off_t left = st.st_size;
    while (ok && left > 0) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left -= n;
    }
    if (left > 0) {
        // copy_file_range is not offered everywhere: finish with plain reads and writes.
        char buffer[1 << 16];
        off_t at = st.st_size - left;
        while (ok && left > 0) {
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
            left -= n;
        }
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    ok = close(out) == 0 && ok;
    close(in);
    ok = ok && rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

void RemoveAll(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

void SetFaultInjection(FaultMode mode, uint64_t at) {
    gFaultMode = int(mode);
    gFaultAt = at;
    gFaultCount = 0;
}

uint64_t FaultWritesCounted() {
    return gFaultCount.load();
}

bool CountImageWrite() {
    if (gStopSignal.load(std::memory_order_acquire) != 0) UndoAndExit();
    int mode = gFaultMode.load(std::memory_order_relaxed);
    if (mode == int(FaultMode::None)) return true;
    uint64_t n = ++gFaultCount;
    if (n != gFaultAt.load()) return true;
    if (mode == int(FaultMode::Stop)) {
        // As abrupt as a kill: no destructor, no buffered output, nothing flushed.
        raise(SIGKILL);
        _exit(137);
    }
    if (mode == int(FaultMode::Interrupt)) {
        // As if Ctrl-C came just before this write: wait for the signal to be taken, then stop here.
        kill(getpid(), SIGINT);
        for (int i = 0; i < 5000 && gStopSignal.load() == 0; ++i) usleep(1000);
        if (gStopSignal.load() != 0) UndoAndExit();
    }
    return mode != int(FaultMode::Fail);
}

void StopAtNextImageWrite(int sig, const char* message) {
    gStopMessage = message;
    gStopSignal.store(sig, std::memory_order_release);
    // A write that passed its count a moment ago finishes well within this; a command that is waiting
    // rather than writing is stopped from here.
    usleep(250 * 1000);
    UndoAndExit();
}

ImageJournal::ImageJournal(fs::path image)
    : image_(std::move(image)), folder_(image_ / "journal"), log_(folder_ / "log") {
    std::lock_guard lock(JournalsMutex());
    Journals().push_back(this);
}

ImageJournal::~ImageJournal() {
    {
        std::lock_guard lock(JournalsMutex());
        std::erase(Journals(), this);
    }
    Held lock(*this);
    if (logFd_ >= 0) close(logFd_);
}

std::string ImageJournal::Relative(const fs::path& host) const {
    const std::string& full = host.native();
    const std::string& base = image_.native();
    if (full.size() > base.size() && full.compare(0, base.size(), base) == 0 && full[base.size()] == '/')
        return full.substr(base.size() + 1);
    return full;  // outside the image: kept absolute
}

fs::path ImageJournal::Absolute(const std::string& relative) const {
    if (!relative.empty() && relative[0] == '/') return relative;
    return image_ / relative;
}

bool ImageJournal::BeginLocked() {
    if (logFd_ >= 0) return true;
    if (mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) return false;
    logFd_ = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd_ < 0) return false;
    // Kept files of an earlier change that was committed may still be there: never reuse their names.
    nextBackup_ = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec)) {
        std::string name = e.path().filename().string();
        if (name.size() > 1 && name[0] == 'k')
            nextBackup_ = std::max<uint64_t>(nextBackup_, strtoull(name.c_str() + 1, nullptr, 10) + 1);
    }
    return true;
}

bool ImageJournal::AppendLocked(char op, const std::string& a, const std::string& b) {
    if (!BeginLocked()) return false;
    if (!CountImageWrite()) return false;
    std::string line(1, op);
    line += '\t';
    line += Escape(a);
    if (op == 'B' || op == 'M') {
        line += '\t';
        line += Escape(b);
    }
    line += '\n';
    // One write per record: a kill cannot leave half a record that reads as a whole one, and a record
    // without its line end is ignored.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = write(logFd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool ImageJournal::Keep(const fs::path& host, KeepAs how) {
    Held lock(*this);
    std::string rel = Relative(host);
    if (how != KeepAs::Move && touched_.count(rel)) return true;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        if (!AppendLocked('N', rel)) return false;
        touched_.insert(rel);
        return true;
    }
    if (S_ISDIR(st.st_mode) && how != KeepAs::Move) {
        // A folder that stays: what changes inside it is recorded name by name.
        return true;
    }
    if (!BeginLocked() || !CountImageWrite()) return false;
    std::string backup = "k" + std::to_string(nextBackup_++);
    fs::path kept = folder_ / backup;
    if (how == KeepAs::Move) {
        // The record goes first: a stop between it and the rename leaves a record whose kept file is not
        // there, which the undo skips; the other order would leave the object aside with no record of it.
        if (!AppendLocked('B', rel, backup)) return false;
        if (!CountImageWrite() || rename(host.c_str(), kept.c_str()) != 0) return false;
        touched_.insert(rel);
        return true;
    }
    // A link or copy is made whole before its record: a stop in between leaves only a stray kept file.
    bool ok = how == KeepAs::Link ? link(host.c_str(), kept.c_str()) == 0 || CopyFile(host, kept)
                                  : CopyFile(host, kept);
    if (!ok || !AppendLocked('B', rel, backup)) return false;
    touched_.insert(rel);
    return true;
}

bool ImageJournal::Moving(const fs::path& from, const fs::path& to) {
    Held lock(*this);
    std::string a = Relative(from), b = Relative(to);
    if (!AppendLocked('M', a, b)) return false;
    // What is known about either name (and below a folder) no longer says what is there after the move.
    auto under = [](const std::string& key, const std::string& prefix) {
        return key == prefix || (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                                 key[prefix.size()] == '/');
    };
    std::erase_if(touched_, [&](const std::string& key) { return under(key, a) || under(key, b); });
    return true;
}

bool ImageJournal::RemovingFolder(const fs::path& host) {
    Held lock(*this);
    std::string rel = Relative(host);
    if (!AppendLocked('R', rel)) return false;
    touched_.erase(rel);
    return true;
}

bool ImageJournal::Active() const {
    Held lock(*this);
    return logFd_ >= 0;
}

void ImageJournal::ClearLocked() {
    if (logFd_ >= 0) {
        close(logFd_);
        logFd_ = -1;
    }
    touched_.clear();
    RemoveAll(folder_);
}

void ImageJournal::Commit() {
    Held lock(*this);
    if (logFd_ < 0) return;
    close(logFd_);
    logFd_ = -1;
    // Deleting the log is the commit; the kept files left behind are only cleaned up.
    unlink(log_.c_str());
    ClearLocked();
}

void ImageJournal::Rollback() {
    Held lock(*this);
    UndoLocked(false);
}

void ImageJournal::UndoLocked(bool forExit) {
    (void)forExit;
    ++rollbacks_;
    if (logFd_ >= 0) {
        close(logFd_);
        logFd_ = -1;
    }
    std::string content;
    if (int fd = open(log_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[1 << 16];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) content.append(buffer, size_t(n));
        close(fd);
    } else {
        ClearLocked();
        return;
    }
    struct Record {
        char op;
        std::string a, b;
    };
    std::vector<Record> records;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) break;  // the record being written when the process stopped
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        if (line.size() < 3 || line[1] != '\t') continue;
        Record r{line[0], {}, {}};
        std::string_view rest = line.substr(2);
        size_t tab = rest.find('\t');
        r.a = Unescape(rest.substr(0, tab));
        if (tab != std::string_view::npos) r.b = Unescape(rest.substr(tab + 1));
        records.push_back(std::move(r));
    }
    bool ok = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        fs::path p = Absolute(it->a);
        std::error_code ec;
        switch (it->op) {
            case 'N':
                if (Exists(p)) {
                    fs::remove_all(p, ec);
                    if (ec) ok = false;
                }
                break;
            case 'B': {
                fs::path kept = folder_ / it->b;
                if (it->b.empty() || it->b.find('/') != std::string::npos || !Exists(kept))
                    break;  // done before
                if (Exists(p) && (IsDir(p) || IsDir(kept))) fs::remove_all(p, ec);
                fs::create_directories(p.parent_path(), ec);
                if (rename(kept.c_str(), p.c_str()) != 0) ok = false;
                break;
            }
            case 'M': {
                fs::path to = Absolute(it->b);
                if (!Exists(to)) break;
                if (Exists(p)) fs::remove_all(p, ec);
                fs::create_directories(p.parent_path(), ec);
                if (rename(to.c_str(), p.c_str()) != 0) ok = false;
                break;
            }
            case 'R':
                fs::create_directories(p, ec);
                if (ec) ok = false;
                break;
            default:
                break;
        }
    }
    touched_.clear();
    if (!ok) return;  // the log stays: the next open tries again
    unlink(log_.c_str());
    RemoveAll(folder_);
}

ImageJournal::Recovery ImageJournal::Recover() {
    Held lock(*this);
    Recovery r;
    if (Exists(log_)) {
        std::string content;
        r.rolledBack = true;
        if (int fd = open(log_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            char buffer[1 << 16];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0)
                r.records += size_t(std::count(buffer, buffer + n, '\n'));
            close(fd);
        }
        UndoLocked(false);
    } else if (Exists(folder_)) {
        r.leftovers = true;
        RemoveAll(folder_);
    }
    return r;
}

void ImageJournal::RollbackAllForExit() {
    std::lock_guard lock(JournalsMutex());
    for (ImageJournal* j : Journals()) {
        // Held until the process exits: no write of another thread lands after this. A holder that is
        // itself stopped at its next write never lets go, and does not write either: after a while the
        // undo goes on without the lock.
        if (j->owner_.load() != std::this_thread::get_id()) (void)j->mutex_.try_lock_for(std::chrono::seconds(1));
        j->UndoLocked(true);
    }
}

}  // namespace lx
