// Fuzz target for the device profile reader (profile.ini of an image): any bytes either load or are
// refused with a DeviceError that names the file; nothing else may escape, numbers and sizes included.
//
// libFuzzer: the fuzz preset (scripts/fuzz profile).

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "image/profile.h"
#include "kernel/device.h"

namespace {

// One in-memory file for every input, opened by its /proc path as the reader opens any other.
int InputFile() {
    static const int fd = memfd_create("profile.ini", MFD_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = InputFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) __builtin_trap();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        (void)lx::Profile::Load(path);
    } catch (const lx::DeviceError& e) {
        // The one way to refuse a profile (any other exception ends the fuzzer as a finding); the user
        // must learn which file it was.
        if (std::string(e.what()).find(path) == std::string::npos) __builtin_trap();
    }
    return 0;
}
