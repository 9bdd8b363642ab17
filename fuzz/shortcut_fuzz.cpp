// Fuzz target for the shell's shortcut files (`N#"target" arguments`): the bytes are a .lnk file on a
// device whose ROM holds no programs. SHGetShortcutTarget must hand back a terminated target that fits
// any buffer size; ShellExecuteEx must follow the shortcut (through shortcuts it names, itself too) and
// fail, since there is nothing to start; and a shortcut that SHCreateShortcut writes must read back as
// the target it was given.
//
// libFuzzer: the fuzz preset (scripts/fuzz shortcut).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/shell.h"

namespace {

constexpr char16_t kLink[] = u"\\Temp\\fuzz.lnk";
constexpr char16_t kMade[] = u"\\Temp\\made.lnk";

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
        (void)device->Files().CreateFolder(u"\\Temp");
    }
    ~Fixture() {
        device.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void CheckTarget(int cbMax) {
    WCHAR buffer[1100];
    const size_t cap = size_t(cbMax) / sizeof(WCHAR);
    for (auto& c : buffer) c = 0xBEEF;
    if (!SHGetShortcutTargetW(kLink, buffer, cbMax)) return;
    // The target ends within the buffer, and nothing past the buffer size was written.
    size_t n = 0;
    while (n < cap && buffer[n] != 0) ++n;
    if (n == cap) __builtin_trap();
    for (size_t i = cap; i < std::size(buffer); ++i)
        if (buffer[i] != 0xBEEF) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size == 0 || size > 4096) return 0;
    const int cbMax = 2 + data[0] % 32 * 64;  // 2 to 1986 bytes: room for nothing up to a whole target
    const auto host = fixture.folder / "input.lnk";
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    if (!fixture.device->Files().PutFile(host, kLink, false).Ok()) __builtin_trap();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    fixture.device->RunInProcess(u"fuzz.exe", [&]() -> DWORD {
        CheckTarget(cbMax);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = kLink;
        info.lpParameters = u"-x";
        info.lpDirectory = u"\\Temp";
        if (ShellExecuteExW(&info) || uintptr_t(info.hInstApp) > 32) __builtin_trap();

        // What SHCreateShortcut writes reads back as its target: the input as text, without the line
        // breaks at its end (which the reader drops) and within what the reader takes in.
        std::u16string target = lx::FromUtf8(rest.substr(0, 200));
        target.erase(std::remove(target.begin(), target.end(), u'\0'), target.end());
        // Only text that is valid UTF-16 can come back: the decoder turns some invalid UTF-8 (code
        // points past U+10FFFF) into lone surrogates.
        for (auto& c : target)
            if (c >= 0xD800 && c <= 0xDFFF) c = u'?';
        while (!target.empty() && (target.back() == u'\r' || target.back() == u'\n')) target.pop_back();
        DeleteFileW(kMade);
        if (target.empty() || !SHCreateShortcutW(const_cast<LPWSTR>(kMade), target.data())) return 0;
        WCHAR back[1100];
        if (!SHGetShortcutTargetW(kMade, back, sizeof back)) __builtin_trap();
        if (std::u16string(back) != target) __builtin_trap();
        return 0;
    });
    return 0;
}
