// Fuzz target for scripted sessions (`lxdev session FILE`): the bytes are a script run on one booted
// device whose ROM holds no programs. A script runs to its end or stops at a line that it names, with
// a reason; no line may end it through anything but the script's own errors ("internal error").
// Lines that would write screenshots are left out, so that a fuzzed path never writes on the host.
//
// libFuzzer: the fuzz preset (scripts/fuzz session_script).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "display/session.h"
#include "kernel/device.h"

namespace {

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<lx::Device> device;

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lexora-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        folder = tmpl;
        const auto image = folder / "device";
        std::filesystem::create_directories(image / "rom" / "Windows");
        std::filesystem::create_directories(image / "ram");
        std::filesystem::create_directories(image / "registry");
        std::ofstream(image / lx::kImageMarker) << "Lexora device image\nprofile=fuzz\n";
        std::ofstream(image / "profile.ini") << "[device]\nprofile=fuzz\nwidth=240\nheight=320\n";
        std::ofstream(image / "factory.reg") << "Windows Registry Editor Version 5.00\n\n";
        device = std::make_unique<lx::Device>(lx::DeviceOptions{image, lx::ClockMode::Simulated});
        if (device->Boot().kind == lx::RunStatus::Deadlock) std::abort();
    }
    ~Fixture() {
        device.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The script without any line that mentions screenshots (the runner splits lines at LF alone).
std::string WithoutScreenshots(std::string_view script, int& lines) {
    std::string out;
    lines = 0;
    size_t pos = 0;
    while (pos <= script.size()) {
        size_t end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(pos, end - pos);
        if (line.find("screenshot") == std::string_view::npos) {
            out.append(line);
            out.push_back('\n');
            ++lines;
        }
        pos = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > 8192) return 0;
    int lines = 0;
    const std::string script =
        WithoutScreenshots(std::string_view(reinterpret_cast<const char*>(data), size), lines);
    std::ostringstream out;
    const auto result = lx::display::RunSession(*fixture.device, script, out, {fixture.folder / "shots"});
    if (result.ok) {
        if (result.line != 0 || !result.error.empty()) __builtin_trap();
    } else {
        if (result.line < 1 || result.line > lines + 1 || result.error.empty()) __builtin_trap();
        if (result.error.rfind("internal error", 0) == 0) __builtin_trap();
    }
    return 0;
}
