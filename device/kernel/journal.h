// The image's undo journal: what makes everything a command changes in an image happen as a whole.
//
// Before the file layer or the registry changes a host file of the image, it tells the journal, which
// keeps what was there (a hard link when the file is about to be replaced or deleted, a copy when it is
// about to be changed in place, a note when it did not exist) and appends a record to journal/log. A commit
// deletes the log; an image opened with a log still there was left mid-change, and the journal undoes the
// records in reverse order, so the image is again exactly as it was at the last commit. Undoing is
// idempotent: an undo cut short is simply done again.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace lx {

// The test hook of the image's writes: every change to an image's disk state counts as one write, and
// the Nth can be made to fail (the operation reports ERROR_WRITE_FAULT) or to stop the process on the spot,
// as a kill or a power cut would, or to send the process SIGINT (as Ctrl-C would) and go on. Set from
// $LEXORA_FAULT ("stop:N", "fail:N", "interrupt:N" or "count") by the tools.
enum class FaultMode { None, Stop, Fail, Interrupt, Count };
void SetFaultInjection(FaultMode mode, uint64_t at);
// The writes counted so far in this process.
uint64_t FaultWritesCounted();
// Counts one write; false when it is the one to fail. Stops the process when it is the one to stop at,
// and when a stop was asked for (StopAtNextImageWrite).
bool CountImageWrite();

// Ends the process for a signal without a write landing after the undo: the next thread that is about to
// write to an image undoes every journal's unfinished change and exits with 128 + sig, printing message
// to stderr; if no write comes soon (the command is waiting, not writing), this call does it itself.
// A write already under way when the stop is asked finishes before the undo. Never returns.
[[noreturn]] void StopAtNextImageWrite(int sig, const char* message);

class ImageJournal {
  public:
    explicit ImageJournal(std::filesystem::path image);
    ~ImageJournal();
    ImageJournal(const ImageJournal&) = delete;
    ImageJournal& operator=(const ImageJournal&) = delete;

    // What Recover found and did.
    struct Recovery {
        bool rolledBack = false;  // an unfinished change was undone
        size_t records = 0;       // how many records it had
        bool leftovers = false;   // a committed journal's kept files were still there and were cleaned up
    };
    // Undoes an unfinished change found on disk and clears what a finished one left. Throws nothing;
    // a record that cannot be undone is skipped (the log stays when anything failed, for the next try).
    Recovery Recover();

    // How a change treats the file that is there now.
    enum class KeepAs {
        Copy,  // it will be changed in place: its content is copied aside
        Link,  // it will be replaced by a rename or deleted: its inode is kept by a hard link
        Move,  // a file or folder that goes away whole (a hard reset's object store): renamed aside
    };
    // Before a host path of the image is created, changed, replaced or deleted. The first call for a path
    // in a change keeps its state; later ones cost nothing. False when the journal could not keep it (the
    // caller then must not make the change).
    bool Keep(const std::filesystem::path& host, KeepAs how);
    // Before a rename of a file or folder of the image from one path to another (neither inside journal/).
    bool Moving(const std::filesystem::path& from, const std::filesystem::path& to);
    // Before an empty folder is removed.
    bool RemovingFolder(const std::filesystem::path& host);

    // Ends the change: everything done since the last commit stays.
    void Commit();
    // Undoes everything done since the last commit, now.
    void Rollback();
    bool Active() const;
    // How many times this journal has undone changes (rollbacks), for what keeps figures of the image.
    uint64_t Rollbacks() const { return rollbacks_.load(); }

    // Undoes the unfinished changes of every journal of this process and leaves them committed: for a
    // command stopped by a signal. Takes each journal's lock and keeps it, so that no later write of
    // this process lands; the caller exits right after.
    static void RollbackAllForExit();

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    bool BeginLocked();
    bool AppendLocked(char op, const std::string& a, const std::string& b = {});
    std::string Relative(const std::filesystem::path& host) const;
    std::filesystem::path Absolute(const std::string& relative) const;
    void UndoLocked(bool forExit);
    void ClearLocked();

    // The journal's lock, which knows its holder: a thread that ends the process from inside a write it
    // recorded already holds it.
    class Held {
      public:
        explicit Held(const ImageJournal& j) : j_(j) {
            j_.mutex_.lock();
            j_.owner_ = std::this_thread::get_id();
        }
        ~Held() {
            j_.owner_ = std::thread::id();
            j_.mutex_.unlock();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        const ImageJournal& j_;
    };

    std::filesystem::path image_, folder_, log_;
    int logFd_ = -1;
    uint64_t nextBackup_ = 0;
    std::unordered_set<std::string> touched_;
    mutable std::timed_mutex mutex_;
    mutable std::atomic<std::thread::id> owner_{};
    std::atomic<uint64_t> rollbacks_{0};
};

}  // namespace lx
