// Fuzzes the localization engine's script reader and dispatcher: the input, read as the UTF-16LE text of a
// script, goes through the checker and then through the whole section walk with the real handlers, on and
// off, inside a device (files, registry and log included). The text sits in a buffer of exactly its size,
// so a read past its end is caught.
// Build for libFuzzer (not part of the default build): compile this file with clang++ -fsanitize=fuzzer,
// address,undefined against lxloc/*.cpp and liblxdevice, with -Ilxloc -Idevice/api -Idevice.
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/device.h"
#include "lint.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "script.h"

namespace {

namespace fs = std::filesystem;

// Runs the inputs inside one device process: a host thread drives the device while that process takes the
// inputs one by one, so a fuzz run does not start a device process per input. The image is renewed every
// few hundred inputs so that what the scripts leave in the registry and the file system does not pile up.
class FuzzDevice {
  public:
    FuzzDevice() {
        std::string tmpl = (fs::temp_directory_path() / "lxloc-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
    }
    ~FuzzDevice() {
        Stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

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
        Stop();
        stop_ = false;
        served_ = 0;
        fs::path image = root_ / "device";
        std::error_code ec;
        fs::remove_all(image, ec);
        fs::create_directories(image / "rom" / "Windows");
        fs::create_directories(image / "ram");
        fs::create_directories(image / "registry");
        std::ofstream(image / "rom" / "Windows" / "rom.txt") << "rom";
        std::ofstream(image / "profile.ini") << "[device]\nprofile=fuzz\nwidth=240\nheight=320\ndpi=96\n"
                                                "os=5.1.1700\noem=Lexora Fuzz\nclock=2026-03-01T12:00:00Z\n";
        std::ofstream(image / "factory.reg")
            << "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_CURRENT_USER\\MUI]\n\"CurLang\"=dword:00000409\n\n"
               "[HKEY_CURRENT_USER\\Software\\Example\\OldKey]\n\"OldName\"=\"a-b\"\n\n";
        device_ = std::make_unique<lx::Device>(lx::DeviceOptions{image, lx::ClockMode::Simulated});
        worker_ = std::thread([this] {
            // The simulated clock makes any `wait` free; the horizon only has to lie beyond the longest one.
            device_->RunInProcess(
                u"fuzz.exe",
                [this]() -> DWORD {
                    CreateDirectoryW(u"\\Temp", nullptr);
                    CreateDirectoryW(u"\\w", nullptr);
                    HANDLE h = CreateFileW(u"\\w\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
                    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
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

    fs::path root_;
    std::unique_ptr<lx::Device> device_;
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool stop_ = false;
    int served_ = 0;
};

FuzzDevice& TheDevice() {
    static FuzzDevice device;
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A last odd byte is not part of the text, as in the engine.
    const size_t units = size / 2;
    std::unique_ptr<char16_t[]> text(new char16_t[units ? units : 1]);
    for (size_t i = 0; i < units; ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));

    for (const lxloc::LintFinding& f : lxloc::LintScript(text.get(), units))
        if (f.line == 0 || f.line > units + 1) __builtin_trap();

    TheDevice().Run([&] {
        for (int on : {1, 0}) {
            lxloc::ScriptContext ctx;
            ctx.log.Open(u"\\Temp\\fuzz.log");
            lxloc::RunScriptText(ctx, on, text.get(), text.get() + units);
            if (ctx.reader.begin != text.get() || ctx.reader.end != text.get() + units) __builtin_trap();
        }
    });
    return 0;
}
