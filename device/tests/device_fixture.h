// A fresh device on the simulated clock for each test, with helpers to run code on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/text.h"

namespace lx::test {

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lexora-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a minimal device image: a profile, a factory registry and an empty ROM.
inline void WriteTestImage(const std::filesystem::path& image, const std::string& profileExtra = "",
                           const std::string& factoryReg = "") {
    std::filesystem::create_directories(image / "rom" / "Windows");
    std::filesystem::create_directories(image / "ram");
    std::filesystem::create_directories(image / "registry");
    std::ofstream(image / "profile.ini") << "[device]\nprofile=test\nwidth=240\nheight=320\ndpi=96\n"
                                            "os=5.1.1700\noem=Lexora Test Device\nclock=2026-03-01T12:00:00Z\n"
                                         << profileExtra;
    std::ofstream(image / "factory.reg") << "Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_CURRENT_USER\\MUI]\n\"CurLang\"=dword:00000409\n\n"
                                         << factoryReg;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = temp_.Path() / "device";
        WriteTestImage(image_, ProfileExtra(), FactoryReg());
        device_ = std::make_unique<Device>(DeviceOptions{image_, ClockMode::Simulated});
    }
    void TearDown() override { device_.reset(); }

    virtual std::string ProfileExtra() { return ""; }
    virtual std::string FactoryReg() { return ""; }

    Device& Dev() { return *device_; }
    const std::filesystem::path& ImagePath() const { return image_; }
    // Runs fn on the main thread of a new device process and returns its result.
    DWORD OnDevice(std::function<DWORD()> fn, const std::u16string& name = u"test.exe") {
        return device_->RunInProcess(name, std::move(fn));
    }
    void OnDeviceVoid(std::function<void()> fn) {
        device_->RunInProcess(u"test.exe", [&]() -> DWORD {
            fn();
            return 0;
        });
    }
    // Copies a module built for the tests into the device, as a RAM file (or a ROM one).
    void Install(const std::string& file, const std::u16string& devicePath, bool rom = false) {
        for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos; pos = devicePath.find(u'\\', pos + 1)) {
            if (rom)
                std::filesystem::create_directories(image_ / "rom" / ToUtf8(devicePath.substr(1, pos - 1)));
            else
                (void)device_->Files().CreateFolder(devicePath.substr(0, pos));
        }
        auto r = device_->Files().PutFile(std::filesystem::path(LX_TEST_MODULE_DIR) / file, devicePath, rom);
        ASSERT_TRUE(r.Ok()) << "installing " << file << " failed with " << r.Error();
    }
    // Re-opens the device from its image, as after the emulator was closed and started again.
    void Reopen() {
        device_.reset();
        device_ = std::make_unique<Device>(DeviceOptions{image_, ClockMode::Simulated});
    }

    TempDir temp_;
    std::filesystem::path image_;
    std::unique_ptr<Device> device_;
};

}  // namespace lx::test
