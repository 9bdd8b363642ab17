#include "kernel/device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <exception>
#include <random>
#include <set>

#include "image/profile.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "kernel/process.h"
#include "kernel/registry.h"
#include "kernel/scheduler.h"
#include "kernel/system.h"
#include "kernel/text.h"

namespace fs = std::filesystem;

namespace lx {

namespace {
fs::path DeviceLibraryFolder() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&DeviceLibraryFolder), &info);
    return fs::path(info.dli_fname).parent_path();
}

std::string Describe(const RegFileError& e) {
    std::string s = e.file.string();
    if (e.line) s += ":" + std::to_string(e.line);
    return s + ": " + e.message;
}

std::string RandomSuffix() {
    std::random_device rd;
    return std::to_string(getpid()) + "-" + std::to_string(rd() % 1000000);
}

uint64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// A handheld with a storage card shows it at the root from its first boot on: the card's files are the RAM
// folder of that name, whose storage is counted apart. A file of that name is left alone.
void MountStorageCard(FileSystem& files, const Profile& profile) {
    if (profile.cardBytes == 0 || files.Stat(u"\\Storage Card").Ok()) return;
    (void)files.CreateFolder(u"\\Storage Card");
}

// Where a hard reset keeps the storage card's folder while it clears the object store.
constexpr const char kCardAside[] = "card.aside";

// The names an image folder holds; anything else in a folder means it is not only an image.
const std::set<std::string>& ImageEntries() {
    static const std::set<std::string> names = {
        "profile.ini",        "factory.reg",    "rom",       "ram",  "registry",
        "ram.attributes",     "rom.attributes", "journal",   "lock", "ram.attributes.tmp",
        "rom.attributes.tmp", "snapshots",      kImageMarker, kCardAside};
    return names;
}
}  // namespace

int LockImage(const fs::path& image, int waitMs) {
    fs::path file = image / "lock";
    uint64_t deadline = MonotonicMs() + uint64_t(std::max(waitMs, 0));
    for (;;) {
        int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw DeviceError("cannot open " + file.string() + ": " + strerror(errno));
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The file may have been replaced while this waited (a create --force): lock the one in place.
            struct stat held, now;
            if (fstat(fd, &held) == 0 && stat(file.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
                held.st_dev == now.st_dev) {
                std::string pid = std::to_string(getpid()) + "\n";
                if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
                return fd;
            }
            close(fd);
            continue;
        }
        int e = errno;
        if (e != EWOULDBLOCK && e != EINTR) {
            close(fd);
            throw DeviceError("cannot lock " + file.string() + ": " + strerror(e));
        }
        char text[256] = {};
        ssize_t n = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        if (MonotonicMs() >= deadline) {
            char* rest = text;
            long holder = n > 0 ? std::strtol(text, &rest, 10) : 0;
            // The holder's own note of what it does with the image follows its id, when it left one; only
            // printable text of it is shown.
            std::string note;
            if (holder > 0 && *rest == ' ')
                for (const char* c = rest + 1; *c && *c != '\n'; ++c)
                    if (*c >= 0x20 && *c < 0x7f) note += *c;
            throw DeviceError(holder > 0 ? "the device is in use by PID " + std::to_string(holder) +
                                               (note.empty() ? "" : ", which " + note)
                                         : std::string("the device is in use by another program"));
        }
        usleep(20000);
    }
}

bool Device::IsImage(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    if (fs::is_regular_file(folder / kImageMarker, ec)) return true;
    if (!fs::is_regular_file(folder / "profile.ini", ec) || !fs::is_directory(folder / "rom", ec) ||
        !fs::is_directory(folder / "ram", ec))
        return false;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (!ImageEntries().count(e.path().filename().string())) return false;
    return !ec;
}

fs::path Device::FactoryRoot() {
    if (const char* env = std::getenv("LEXORA_FACTORY"); env && *env) return env;
    // The build puts the device library in out/lib and the factory profiles in out/factory.
    return DeviceLibraryFolder().parent_path() / "factory";
}

void Device::CreateImage(const fs::path& image, const std::string& profile, bool force) {
    fs::path factory = FactoryRoot() / profile;
    if (profile.empty() || profile.find('/') != std::string::npos || !fs::exists(factory / "profile.ini"))
        throw DeviceError("unknown profile '" + profile + "' (no " + (factory / "profile.ini").string() +
                          ")");
    Profile::Load(factory / "profile.ini");  // refuse a broken profile before anything is written
    std::error_code ec;
    bool exists = fs::exists(fs::symlink_status(image, ec));
    bool emptyFolder = exists && fs::is_directory(image, ec) && fs::is_empty(image, ec);
    int lockFd = -1;
    if (exists && !emptyFolder) {
        if (!IsImage(image)) {
            throw DeviceError(
                image.string() +
                (fs::is_directory(image, ec) ? " is a folder that holds other files" : " is not a folder") +
                ", not a device image; it is left as it is (name another place)");
        }
        if (!force) throw DeviceError(image.string() + " already exists (use --force)");
        lockFd = LockImage(image, 3000);  // an image in use is not replaced under its user
    }
    struct LockCloser {
        int& fd;
        ~LockCloser() {
            if (fd >= 0) close(fd);
        }
    } closer{lockFd};
    fs::path parent = image.parent_path().empty() ? fs::path(".") : image.parent_path();
    fs::create_directories(parent, ec);
    fs::path temp = parent / (".lexora-new-" + image.filename().string() + "-" + RandomSuffix());
    try {
        fs::create_directories(temp / "ram");
        fs::create_directories(temp / "registry");
        std::ofstream(temp / kImageMarker) << "Lexora device image\nprofile=" << profile << "\n";
        fs::copy_file(factory / "profile.ini", temp / "profile.ini");
        if (fs::exists(factory / "factory.reg")) fs::copy_file(factory / "factory.reg", temp / "factory.reg");
        if (fs::exists(factory / "rom"))
            fs::copy(factory / "rom", temp / "rom", fs::copy_options::recursive);
        else
            fs::create_directories(temp / "rom");
        if (fs::exists(factory / "initial")) fs::copy(factory / "initial", temp / "initial", fs::copy_options::recursive);
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(temp, ec);
        throw DeviceError(std::string("cannot create the image: ") + e.what());
    }
    if (exists) {
        // One atomic swap: at every moment the path holds either the old image or the new one.
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, image.c_str(), RENAME_EXCHANGE) == 0) {
            fs::remove_all(temp, ec);
            return;
        }
    }
    fs::path old;
    if (fs::exists(image, ec)) {
        old = parent / (".lexora-old-" + image.filename().string() + "-" + RandomSuffix());
        fs::rename(image, old, ec);
        if (ec) {
            fs::remove_all(temp, ec);
            throw DeviceError("cannot replace " + image.string() + ": " + ec.message());
        }
    }
    fs::rename(temp, image, ec);
    if (ec) {
        std::error_code ignore;
        if (!old.empty()) fs::rename(old, image, ignore);
        fs::remove_all(temp, ignore);
        throw DeviceError("cannot create " + image.string() + ": " + ec.message());
    }
    if (!old.empty()) fs::remove_all(old, ec);
}

Device::Device(DeviceOptions options) : options_(std::move(options)) {
    fs::path image = options_.image;
    if (!fs::exists(image / "profile.ini"))
        throw DeviceError(image.string() + " is no device image (no profile.ini)");
    lockFd_ = LockImage(image, options_.lockWaitMs);
    try {
        Open();
    } catch (...) {
        close(lockFd_);
        lockFd_ = -1;
        throw;
    }
}

void Device::Open() {
    fs::path image = options_.image;
    journal_ = std::make_unique<ImageJournal>(image);
    rolledBack_ = journal_->Recover().rolledBack;
    profile_ = std::make_unique<Profile>(Profile::Load(image / "profile.ini"));
    scheduler_ = std::make_unique<Scheduler>(options_.clock);
    files_ = std::make_unique<FileSystem>(image, journal_.get());
    files_->SetStorageLimits(profile_->storeBytes, profile_->cardBytes);
    MountStorageCard(*files_, *profile_);
    registry_ = std::make_unique<Registry>(image / "registry");
    registry_->SetJournal(journal_.get());
    bool firstBoot = true;
    for (auto& hive : {"HKLM.reg", "HKCU.reg", "HKCR.reg"})
        if (fs::exists(image / "registry" / hive)) firstBoot = false;
    if (auto err = registry_->Load()) {
        if (options_.damagedRegistry == DamagedRegistry::Fail)
            throw DeviceError("registry: " + Describe(*err));
        registryDamage_ = Describe(*err);
        firstBoot = false;
    }
    if (firstBoot && fs::exists(image / "factory.reg")) {
        if (auto err = registry_->ApplyRegFile(image / "factory.reg"))
            throw DeviceError("factory registry: " + Describe(*err));
        registry_->FlushAll();
    }
    if (firstBoot) SeedInitialFiles();
    kernel_ = std::make_unique<Kernel>(*this);
    modules_ = std::make_unique<ModuleManager>(*this);
    system_ = std::make_unique<SystemState>(*this);
    kernel_->OnProcessEnd([this](uint32_t pid) { registry_->CloseHandlesOf(pid); });
}

Device::~Device() {
    Shutdown();
    if (lockFd_ >= 0) close(lockFd_);
}

void Device::NoteUse(const std::string& what) {
    if (lockFd_ < 0) return;
    std::string text = std::to_string(getpid()) + (what.empty() ? "" : " " + what) + "\n";
    if (ftruncate(lockFd_, 0) == 0) (void)!pwrite(lockFd_, text.data(), text.size(), 0);
}

void Device::Shutdown() {
    scheduler_->WithDevice([&] { kernel_->KillAll(); });
    // A command that fails on an exception leaves the image as it found it; a registry that was refused as
    // damaged and never rebuilt is not written over the hives on disk.
    if (std::uncaught_exceptions() > 0)
        journal_->Rollback();
    else if (registryDamage_.empty())
        Commit();
}

LONG Device::Commit() {
    LONG err = registry_->FlushAll();
    if (err != ERROR_SUCCESS) return err;
    journal_->Commit();
    return ERROR_SUCCESS;
}

void Device::Rollback() {
    journal_->Rollback();
}

RunStatus Device::Drive(std::function<bool()> until, uint64_t maxAdvanceMs) {
    RunStatus status;
    for (;;) {
        auto r = scheduler_->Run([&] { return resetPending_ || (until && until()); }, maxAdvanceMs);
        if (resetPending_) {
            ++status.resets;
            resetPending_ = false;
            scheduler_->WithDevice([&] { kernel_->KillAll(); });
            registry_->FlushAll();
            // On the real clock the device is a handheld in a person's hands: what a reset flushed stays.
            if (scheduler_->Mode() == ClockMode::Real) journal_->Commit();
            StartBoot(lastBoot_);
            continue;
        }
        status.kind = RunStatus::Kind(r.status);
        status.detail = r.detail;
        return status;
    }
}

RunStatus Device::StartBoot(BootOptions options) {
    lastBoot_ = options;
    auto done = std::make_shared<bool>(false);
    scheduler_->WithDevice([&] {
        kernel_->StartProcess(u"device.exe", u"", u"", [this, options, done]() {
            return DeviceManagerMain(*this, options, done.get());
        });
    });
    return Drive([done] { return *done; }, 3600000);
}

RunStatus Device::Boot(BootOptions options) {
    RunStatus s = StartBoot(options);
    if (s.kind == RunStatus::Deadlock) return s;
    // On the real clock the shell's timers keep the device busy for ever; the boot is over when the device
    // manager is done, and the device goes on running in real time.
    if (scheduler_->Mode() == ClockMode::Real) return s;
    RunStatus idle = RunUntilIdle();
    idle.resets += s.resets;
    return idle;
}

RunStatus Device::SoftReset(BootOptions options) {
    scheduler_->WithDevice([&] { kernel_->KillAll(); });
    registry_->FlushAll();
    return Boot(options);
}

RunStatus Device::HardReset(BootOptions options) {
    scheduler_->WithDevice([&] { kernel_->KillAll(); });
    // Back to the factory image: the object store and the registry are wiped, ROM stays. The old ones are
    // set aside in the journal, so a reset that does not finish leaves the image as it was.
    std::error_code ec;
    // The memory is cleared, not the storage card: its folder leaves the object store first and comes back
    // into the new one.
    fs::path card;
    const fs::path cardAside = options_.image / kCardAside;
    if (profile_->cardBytes != 0) {
        auto found = files_->Stat(u"\\Storage Card");
        if (found.Ok() && (found->attributes & FILE_ATTRIBUTE_DIRECTORY) && !found->inRom) card = found->hostPath;
    }
    if (!card.empty() && (!journal_->Moving(card, cardAside) || rename(card.c_str(), cardAside.c_str()) != 0))
        throw DeviceError("hard reset: cannot set the storage card aside");
    for (auto& sub : {"ram", "registry", "ram.attributes"}) {
        fs::path p = options_.image / sub;
        if (fs::exists(fs::symlink_status(p, ec)) && !journal_->Keep(p, ImageJournal::KeepAs::Move))
            throw DeviceError("hard reset: cannot set " + p.string() + " aside");
    }
    for (auto& sub : {"ram", "registry"}) fs::create_directories(options_.image / sub, ec);
    if (!card.empty()) {
        const fs::path back = options_.image / "ram" / "Storage Card";
        if (!journal_->Moving(cardAside, back) || rename(cardAside.c_str(), back.c_str()) != 0)
            throw DeviceError("hard reset: cannot bring the storage card back");
    }
    files_ = std::make_unique<FileSystem>(options_.image, journal_.get());
    files_->SetStorageLimits(profile_->storeBytes, profile_->cardBytes);
    MountStorageCard(*files_, *profile_);
    registry_ = std::make_unique<Registry>(options_.image / "registry");
    registry_->SetJournal(journal_.get());
    registry_->Load();
    registryDamage_.clear();
    if (fs::exists(options_.image / "factory.reg")) registry_->ApplyRegFile(options_.image / "factory.reg");
    registry_->FlushAll();
    SeedInitialFiles();
    system_ = std::make_unique<SystemState>(*this);
    return Boot(options);
}

void Device::SeedInitialFiles() {
    const fs::path initial = options_.image / "initial";
    std::error_code ec;
    if (!fs::is_directory(initial, ec)) return;
    for (auto it = fs::recursive_directory_iterator(initial, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::u16string device;
        for (const auto& part : fs::relative(it->path(), initial, ec)) device += u"\\" + FromUtf8(part.string());
        if (device.empty()) continue;
        // A file that is already there (an image older than its first content) is left as the user has it.
        if (it->is_directory(ec)) {
            if (!files_->Stat(device).Ok()) (void)files_->CreateFolder(device);
        } else if (!files_->Stat(device).Ok()) {
            if (auto r = files_->PutFile(it->path(), device, false); !r.Ok())
                throw DeviceError("the object store's first content: cannot write " + ToUtf8(device));
        }
    }
}

RunStatus Device::RunUntilIdle(uint64_t maxAdvanceMs) {
    return Drive(nullptr, maxAdvanceMs);
}

DWORD Device::RunInProcess(const std::u16string& name, std::function<DWORD()> fn, uint64_t maxAdvanceMs,
                           RunStatus* status) {
    std::shared_ptr<Process> proc;
    scheduler_->WithDevice([&] { proc = kernel_->StartProcess(name, u"", u"", std::move(fn)); });
    return Wait(proc, maxAdvanceMs, status);
}

std::shared_ptr<Process> Device::Start(const std::u16string& program, const std::u16string& cmdLine) {
    std::shared_ptr<Process> started;
    DWORD error = 0;
    RunInProcess(u"launcher", [&]() -> DWORD {
        started = StartProgram(nullptr, program, cmdLine, &error);
        return 0;
    });
    if (!started) SetLastError(error);
    return started;
}

DWORD Device::Wait(const std::shared_ptr<Process>& process, uint64_t maxAdvanceMs, RunStatus* status) {
    if (!process) return DWORD(-1);
    Process* raw = process.get();
    RunStatus s = Drive([raw] { return raw->ended; }, maxAdvanceMs);
    if (status) *status = s;
    return process->ended ? process->exitCode : Thread::STILL_ACTIVE_CODE;
}

void Device::RequestSoftReset() {
    resetPending_ = true;
    // The caller's device stops here, as a handheld does; the emulator ends this thread with the reset.
    scheduler_->Block(nullptr, nullptr, std::nullopt, WaitKind::Object, "soft reset");
    std::abort();
}

}  // namespace lx
