#include "kernel/device.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "image/profile.h"
#include "kernel/files.h"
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
}  // namespace

fs::path Device::FactoryRoot() {
    if (const char* env = std::getenv("LEXORA_FACTORY"); env && *env) return env;
    // The build puts the device library in out/lib and the factory profiles in out/factory.
    return DeviceLibraryFolder().parent_path() / "factory";
}

void Device::CreateImage(const fs::path& image, const std::string& profile, bool force) {
    fs::path factory = FactoryRoot() / profile;
    if (profile.empty() || profile.find('/') != std::string::npos || !fs::exists(factory / "profile.ini"))
        throw DeviceError("unknown profile '" + profile + "' (no " + (factory / "profile.ini").string() + ")");
    Profile::Load(factory / "profile.ini");  // refuse a broken profile before anything is written
    std::error_code ec;
    if (fs::exists(image, ec) && !force) throw DeviceError(image.string() + " already exists (use --force)");
    fs::path parent = image.parent_path().empty() ? fs::path(".") : image.parent_path();
    fs::create_directories(parent, ec);
    fs::path temp = parent / (".lexora-new-" + image.filename().string() + "-" + RandomSuffix());
    try {
        fs::create_directories(temp / "ram");
        fs::create_directories(temp / "registry");
        fs::copy_file(factory / "profile.ini", temp / "profile.ini");
        if (fs::exists(factory / "factory.reg")) fs::copy_file(factory / "factory.reg", temp / "factory.reg");
        if (fs::exists(factory / "rom"))
            fs::copy(factory / "rom", temp / "rom", fs::copy_options::recursive);
        else
            fs::create_directories(temp / "rom");
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(temp, ec);
        throw DeviceError(std::string("cannot create the image: ") + e.what());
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
    if (!fs::exists(image / "profile.ini")) throw DeviceError(image.string() + " is no device image (no profile.ini)");
    profile_ = std::make_unique<Profile>(Profile::Load(image / "profile.ini"));
    scheduler_ = std::make_unique<Scheduler>(options_.clock);
    files_ = std::make_unique<FileSystem>(image);
    registry_ = std::make_unique<Registry>(image / "registry");
    bool firstBoot = true;
    for (auto& hive : {"HKLM.reg", "HKCU.reg", "HKCR.reg"})
        if (fs::exists(image / "registry" / hive)) firstBoot = false;
    if (auto err = registry_->Load()) throw DeviceError("registry: " + Describe(*err));
    if (firstBoot && fs::exists(image / "factory.reg")) {
        if (auto err = registry_->ApplyRegFile(image / "factory.reg"))
            throw DeviceError("factory registry: " + Describe(*err));
        registry_->FlushAll();
    }
    kernel_ = std::make_unique<Kernel>(*this);
    modules_ = std::make_unique<ModuleManager>(*this);
    system_ = std::make_unique<SystemState>(*this);
    kernel_->OnProcessEnd([this](uint32_t pid) { registry_->CloseHandlesOf(pid); });
}

Device::~Device() { Shutdown(); }

void Device::Shutdown() {
    scheduler_->WithDevice([&] { kernel_->KillAll(); });
    registry_->FlushAll();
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
        kernel_->StartProcess(u"device.exe", u"", u"",
                              [this, options, done]() { return DeviceManagerMain(*this, options, done.get()); });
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
    // Back to the factory image: the object store and the registry are wiped, ROM stays.
    std::error_code ec;
    for (auto& sub : {"ram", "registry"}) {
        fs::remove_all(options_.image / sub, ec);
        fs::create_directories(options_.image / sub, ec);
    }
    files_ = std::make_unique<FileSystem>(options_.image);
    registry_ = std::make_unique<Registry>(options_.image / "registry");
    registry_->Load();
    if (fs::exists(options_.image / "factory.reg")) registry_->ApplyRegFile(options_.image / "factory.reg");
    registry_->FlushAll();
    system_ = std::make_unique<SystemState>(*this);
    return Boot(options);
}

RunStatus Device::RunUntilIdle(uint64_t maxAdvanceMs) { return Drive(nullptr, maxAdvanceMs); }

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
