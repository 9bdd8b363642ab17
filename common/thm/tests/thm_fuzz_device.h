// A device for the skin fuzz targets: an image in a temporary folder and one device process that takes the
// inputs one by one, so that a fuzz run does not start a process per input. The image is renewed every few
// hundred inputs so that whatever the inputs leave behind does not pile up.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/device.h"
#include "lx/files.h"
#include "lx/kernel.h"

namespace lx::thm::fuzz {

// A module of this build, from the modules folder beside the fuzz target's own bin folder; the target stops
// with a message when it is missing, since without it the target would test nothing.
inline std::filesystem::path BuiltModule(const char* file) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto module = self.parent_path().parent_path() / "modules" / file;
    if (ec || !std::filesystem::exists(module)) {
        std::fprintf(stderr, "%s is not built (looked for %s): build its target first\n", file,
                     module.string().c_str());
        std::exit(2);
    }
    return module;
}

class FuzzDevice {
  public:
    // romFiles: host files and their places under the ROM's root ("Windows/lxthm.dll").
    explicit FuzzDevice(std::vector<std::pair<std::filesystem::path, std::string>> romFiles = {})
        : romFiles_(std::move(romFiles)) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lxthm-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
        // The first device is made here, so that whatever the device layer sets up for it on first use is
        // there before this object and is destroyed only after it at exit.
        Renew();
    }
    ~FuzzDevice() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FuzzDevice(const FuzzDevice&) = delete;
    FuzzDevice& operator=(const FuzzDevice&) = delete;

    // Runs job on the device's thread and waits for it.
    void Run(std::function<void()> job) {
        if (!worker_.joinable() || served_ >= kInputsPerImage) Renew();
        std::unique_lock lock(mu_);
        job_ = std::move(job);
        cv_.notify_all();
        cv_.wait(lock, [this] { return !job_; });
        ++served_;
    }

  private:
    static constexpr int kInputsPerImage = 250;

    void Stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mu_);
            stop_ = true;
            cv_.notify_all();
        }
        worker_.join();
        device_.reset();
    }

    void Renew() {
        namespace fs = std::filesystem;
        Stop();
        stop_ = false;
        served_ = 0;
        const fs::path image = root_ / "device";
        std::error_code ec;
        fs::remove_all(image, ec);
        fs::create_directories(image / "rom" / "Windows");
        fs::create_directories(image / "ram");
        fs::create_directories(image / "registry");
        for (const auto& [host, place] : romFiles_) {
            fs::create_directories((image / "rom" / place).parent_path());
            fs::copy_file(host, image / "rom" / place, fs::copy_options::overwrite_existing);
        }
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

    std::vector<std::pair<std::filesystem::path, std::string>> romFiles_;
    std::filesystem::path root_;
    std::unique_ptr<lx::Device> device_;
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool stop_ = false;
    int served_ = 0;
};

// Writes bytes as a device file; false when it cannot be made whole.
inline bool WriteDeviceFile(const char16_t* path, const void* data, size_t size) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = size == 0 || (WriteFile(file, data, DWORD(size), &written, nullptr) && written == size);
    CloseHandle(file);
    return ok;
}

// The names of what a device folder holds, folders with a trailing backslash.
inline std::vector<std::u16string> ListFolder(const std::u16string& folderWithBackslash) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folderWithBackslash + u"*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::u16string name(found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name += u'\\';
        names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

}  // namespace lx::thm::fuzz
