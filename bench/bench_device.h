// A benchmark's own device: an image in a fresh temporary folder, run on the simulated clock, removed with
// the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "kernel/device.h"

namespace lxbench {

struct Screen {
    int width = 240;
    int height = 320;
    int dpi = 96;
};
inline constexpr Screen kQvga{240, 320, 96};
inline constexpr Screen kVga{480, 640, 192};

class BenchDevice {
  public:
    explicit BenchDevice(Screen screen = kQvga) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lexora-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        folder_ = tmpl;
        const std::filesystem::path image = folder_ / "device";
        std::filesystem::create_directories(image / "rom" / "Windows");
        std::filesystem::create_directories(image / "ram");
        std::filesystem::create_directories(image / "registry");
        std::ofstream(image / "profile.ini")
            << "[device]\nprofile=bench\nwidth=" << screen.width << "\nheight=" << screen.height
            << "\ndpi=" << screen.dpi << "\nbpp=16\nos=5.1.1700\noem=Lexora Bench\nclock=2026-03-01T12:00:00Z\n";
        std::ofstream(image / "factory.reg") << "Windows Registry Editor Version 5.00\n\n";
        device_ = std::make_unique<lx::Device>(lx::DeviceOptions{image, lx::ClockMode::Simulated});
    }
    ~BenchDevice() {
        device_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    lx::Device& Dev() { return *device_; }
    // A folder for the benchmark's own host files, removed with the device.
    const std::filesystem::path& Folder() const { return folder_; }
    // Runs fn inside a device process.
    void Run(const std::function<void()>& fn) {
        device_->RunInProcess(u"bench.exe", [&]() -> DWORD {
            fn();
            return 0;
        });
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<lx::Device> device_;
};

// The build folder a benchmark program belongs to (it lives in <build>/out/bin).
inline std::filesystem::path BuildFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path().parent_path().parent_path();
}

}  // namespace lxbench
