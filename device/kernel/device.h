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
struct Profile;

enum class ClockMode { Simulated, Real };

struct DeviceOptions {
    std::filesystem::path image;  // folder holding profile.ini, rom/, ram/, registry/
    ClockMode clock = ClockMode::Simulated;
};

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
    // Makes a new device image from a factory profile. The image is built beside the target and renamed
    // into place, so a failed create leaves nothing half-written. Throws DeviceError.
    static void CreateImage(const std::filesystem::path& image, const std::string& profile, bool force);
    // The folder holding the factory profiles (<dir>/<profile>/profile.ini, factory.reg, rom/):
    // $LEXORA_FACTORY, else found beside the running executable's build output.
    static std::filesystem::path FactoryRoot();

    explicit Device(DeviceOptions options);  // opens an existing image; throws DeviceError on failure
    ~Device();                               // ends every device process and flushes the registry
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
    DWORD Wait(const std::shared_ptr<Process>& process, uint64_t maxAdvanceMs = 3600000, RunStatus* status = nullptr);

    // ---- device side ----
    // Asks for a soft reset; the caller's thread stops here and the emulator carries it out.
    [[noreturn]] void RequestSoftReset();
    bool SoftResetPending() const { return resetPending_; }

private:
    RunStatus Drive(std::function<bool()> until, uint64_t maxAdvanceMs);
    RunStatus StartBoot(BootOptions options);
    void Shutdown();

    DeviceOptions options_;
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
