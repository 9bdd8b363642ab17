// The emulated handheld: one object per device image, owning every part of the device layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "lx/base.h"

namespace lx {

class Scheduler;
class Kernel;
class FileSystem;
class Registry;
class ModuleManager;
class SystemState;
class Process;
class ImageJournal;
struct Profile;

enum class ClockMode { Simulated, Real };

// What opening an image does with a hive that does not parse.
enum class DamagedRegistry {
    Fail,   // the open fails and says which hive and line
    Empty,  // the registry starts empty (a hard reset rebuilds it from the factory registry)
};

struct DeviceOptions {
    std::filesystem::path image;  // folder holding profile.ini, rom/, ram/, registry/
    ClockMode clock = ClockMode::Simulated;
    // How long the open waits for another program that has the image open, before it fails naming it.
    int lockWaitMs = 3000;
    DamagedRegistry damagedRegistry = DamagedRegistry::Fail;
};

// Takes an image's lock file exclusively, waiting up to waitMs for another holder, and writes this
// process's id into it; the open lock file, to be closed when done. Throws DeviceError ("the device is in
// use by PID N") when the holder stays. Device's constructor takes it; tools that work on an image's
// folder without opening it (snapshots, plans) take it the same way.
int LockImage(const std::filesystem::path& image, int waitMs);

// The file that marks a folder as a device image.
inline constexpr const char* kImageMarker = "lexora.image";

struct DeviceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BootOptions {
    bool drivers = true;  // the device manager loads HKLM\Drivers\BuiltIn
    bool startup = true;  // programs named in \Windows\StartUp start
};

// How a host-driven run ended.
struct RunStatus {
    enum Kind { Done, Idle, Horizon, Deadlock } kind = Idle;
    std::string detail;  // which threads wait on what, for a deadlock
    int resets = 0;      // soft resets carried out while driving
};

class Device {
  public:
    // Makes a new device image from a factory profile. The image is built beside the target and swapped
    // into place, so a failed create leaves nothing half-written. With force an existing device image is
    // replaced; anything else there (a folder with other files, a file) is refused and left alone. Throws
    // DeviceError.
    static void CreateImage(const std::filesystem::path& image, const std::string& profile, bool force);
    // True when the folder is a device image: it holds the marker file, or (made before the marker
    // existed) profile.ini, rom/ and ram/ and nothing an image does not hold.
    static bool IsImage(const std::filesystem::path& folder);
    // The folder holding the factory profiles (<dir>/<profile>/profile.ini, factory.reg, rom/):
    // $LEXORA_FACTORY, else found beside the running executable's build output.
    static std::filesystem::path FactoryRoot();

    // Opens an existing image: takes its lock (a second opener waits, then fails with "the device is in
    // use by PID N"), undoes a change that an earlier program left unfinished, loads the registry.
    // Throws DeviceError on failure.
    explicit Device(DeviceOptions options);
    // Ends every device process, flushes the registry and commits what changed; while an exception
    // unwinds (a command that failed) it undoes instead.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::filesystem::path& Image() const { return options_.image; }
    const Profile& Prof() const { return *profile_; }
    Scheduler& Sched() { return *scheduler_; }
    Kernel& Kern() { return *kernel_; }
    FileSystem& Files() { return *files_; }
    Registry& Reg() { return *registry_; }
    ModuleManager& Mods() { return *modules_; }
    SystemState& System() { return *system_; }
    ImageJournal& Journal() { return *journal_; }
    // What the open found: an unfinished change it undid, and a damaged hive it started without.
    bool RolledBackOnOpen() const { return rolledBack_; }
    const std::string& RegistryDamage() const { return registryDamage_; }
    // What this program does with the open image, told to another program that finds the image in use
    // ("the device is in use by PID N, which ..."); empty says nothing more.
    void NoteUse(const std::string& what);

    // Makes everything changed so far permanent: the registry is flushed, then the image's journal is
    // committed. ERROR_SUCCESS, or the flush's error with nothing committed.
    LONG Commit();
    // Undoes every change to the image since the last commit (the device's state in memory is not
    // reloaded: use it before the device is closed).
    void Rollback();

    // ---- host side ----
    // Boots: the registry (the factory registry at the first boot), the device manager and its drivers,
    // then the start-up programs; returns when boot-time work is done and the device is idle (on the real
    // clock: as soon as the device manager is done, the device running on).
    RunStatus Boot(BootOptions options = {});
    // Soft reset: every device process ends, the registry is flushed, and the device boots again.
    RunStatus SoftReset(BootOptions options = {});
    // Hard reset: back to the factory image (RAM and registry wiped), then boot.
    RunStatus HardReset(BootOptions options = {});
    // Drives the device until it is idle (simulated clock: at most maxAdvanceMs of device time).
    // Soft resets that device code asks for are carried out on the way.
    RunStatus RunUntilIdle(uint64_t maxAdvanceMs = 3600000);
    // Runs fn on the main thread of a new device process and drives the device until it returns (or the
    // process ends otherwise); returns the process's exit code.
    DWORD RunInProcess(const std::u16string& name, std::function<DWORD()> fn, uint64_t maxAdvanceMs = 3600000,
                       RunStatus* status = nullptr);
    // Starts a program by device path or name as CreateProcess would, without waiting. Host side.
    std::shared_ptr<Process> Start(const std::u16string& program, const std::u16string& cmdLine);
    // Drives until the process ended; its exit code.
    DWORD Wait(const std::shared_ptr<Process>& process, uint64_t maxAdvanceMs = 3600000,
               RunStatus* status = nullptr);

    // ---- device side ----
    // Asks for a soft reset; the caller's thread stops here and the emulator carries it out.
    [[noreturn]] void RequestSoftReset();
    bool SoftResetPending() const { return resetPending_; }

  private:
    void Open();
    // Fills the object store with the image's first content (initial/), at the first boot and a hard reset.
    void SeedInitialFiles();
    RunStatus Drive(std::function<bool()> until, uint64_t maxAdvanceMs);
    RunStatus StartBoot(BootOptions options);
    void Shutdown();

    DeviceOptions options_;
    int lockFd_ = -1;
    std::unique_ptr<ImageJournal> journal_;
    bool rolledBack_ = false;
    std::string registryDamage_;
    std::unique_ptr<Profile> profile_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<Kernel> kernel_;
    std::unique_ptr<ModuleManager> modules_;
    std::unique_ptr<SystemState> system_;
    BootOptions lastBoot_;
    bool resetPending_ = false;
};

// The device that the calling device thread belongs to. Aborts on a thread that is not a device thread:
// host threads never run device code themselves.
Device& Dev();
// The same, or null on a host thread.
Device* DevOrNull();

}  // namespace lx
