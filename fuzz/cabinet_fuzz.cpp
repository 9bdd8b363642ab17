// Fuzzes the CAB installer's cabinet reader: the input is written into a device file and read as the
// installer reads a package, through libmspack over the device's own file calls: the header, every file's
// name and length, and each file's data into memory (with the installer's kind of limit) and into a device
// file. Whatever the cabinet claims, nothing reads past its buffers, the reader ends, and what it hands out
// has the length the cabinet gives.
// Build for libFuzzer (not part of the default build): compile this file with clang++ -fsanitize=fuzzer,
// address,undefined against device/programs/wceload/cabinet.cpp, setup_doc.cpp and liblxdevice, with
// -Idevice/programs/wceload -Idevice/api -Idevice, linking libmspack, expat and ICU.
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cabinet.h"
#include "kernel/device.h"
#include "lx/files.h"
#include "lx/kernel.h"

namespace {

namespace fs = std::filesystem;

// Larger files are only asked for their length: extracting them would measure the host's disk, not the
// reader.
constexpr uint64_t kExtractLimit = 1u << 20;
// Every extraction decodes the folder from its start, so a cabinet of many small files that each claim
// much is only decoded up to this many bytes in all.
constexpr uint64_t kDecodeBudget = 8u << 20;

// Runs the inputs inside one device process, as the installer runs inside one: a host thread drives the
// device while that process takes the inputs one by one.
class FuzzDevice {
  public:
    FuzzDevice() {
        std::string tmpl = (fs::temp_directory_path() / "wceload-cab-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
        fs::path image = root_ / "device";
        fs::create_directories(image / "rom" / "Windows");
        fs::create_directories(image / "ram");
        fs::create_directories(image / "registry");
        std::ofstream(image / "profile.ini") << "[device]\nprofile=fuzz\nwidth=240\nheight=320\ndpi=96\n"
                                                "os=5.1.1700\noem=Lexora Fuzz\nclock=2026-03-01T12:00:00Z\n";
        std::ofstream(image / "factory.reg") << "Windows Registry Editor Version 5.00\n\n";
        device_ = std::make_unique<lx::Device>(lx::DeviceOptions{image, lx::ClockMode::Simulated});
        worker_ = std::thread([this] {
            device_->RunInProcess(
                u"fuzz.exe",
                [this]() -> DWORD {
                    CreateDirectoryW(u"\\Temp", nullptr);
                    std::unique_lock lock(mu_);
                    for (;;) {
                        cv_.wait(lock, [this] { return stop_ || bool(job_); });
                        if (stop_) return 0;
                        job_();
                        job_ = nullptr;
                        cv_.notify_all();
                    }
                },
                uint64_t(1) << 42);
        });
    }
    ~FuzzDevice() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
            cv_.notify_all();
        }
        worker_.join();
        device_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs job on the device's thread and waits for it.
    void Run(std::function<void()> job) {
        std::unique_lock lock(mu_);
        job_ = std::move(job);
        cv_.notify_all();
        cv_.wait(lock, [this] { return !job_; });
    }

  private:
    fs::path root_;
    std::unique_ptr<lx::Device> device_;
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool stop_ = false;
};

void ReadCabinet(const uint8_t* data, size_t size) {
    const std::u16string package = u"\\Temp\\in.cab", out = u"\\Temp\\out.bin";
    HANDLE h = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) std::abort();
    DWORD put = 0;
    if (size && (!WriteFile(h, data, DWORD(size), &put, nullptr) || put != size)) std::abort();
    CloseHandle(h);

    wceload::Cabinet::OpenError error{};
    auto cab = wceload::Cabinet::Open(package, &error);
    if (!cab) {
        if (error != wceload::Cabinet::OpenError::NotCabinet) __builtin_trap();
        return;
    }
    uint64_t decoded = 0;
    for (const std::u16string& name : cab->Names()) {
        if (!cab->Has(name)) __builtin_trap();
        const std::optional<uint64_t> length = cab->Size(name);
        if (!length) __builtin_trap();
        if (decoded > kDecodeBudget) continue;
        if (*length > kExtractLimit) {
            // The installer's own refusal of an oversized _setup.xml: nothing is decoded.
            if (cab->ExtractToMemory(name, kExtractLimit)) __builtin_trap();
            continue;
        }
        decoded += 2 * *length;
        if (auto bytes = cab->ExtractToMemory(name, kExtractLimit); bytes && bytes->size() != *length)
            __builtin_trap();
        if (cab->ExtractTo(name, out)) {
            WIN32_FILE_ATTRIBUTE_DATA info{};
            if (!GetFileAttributesExW(out.c_str(), GetFileExInfoStandard, &info) ||
                info.nFileSizeLow != *length)
                __builtin_trap();
            DeleteFileW(out.c_str());
        } else if (GetFileAttributesW(out.c_str()) != INVALID_FILE_ATTRIBUTES) {
            __builtin_trap();  // a failed extraction leaves no partial file behind
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDevice device;
    device.Run([&] { ReadCabinet(data, size); });
    return 0;
}
