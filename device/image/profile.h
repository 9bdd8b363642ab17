// A device profile: screen, OS version, OEM name and which platform files its ROM holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace lx {

struct Profile {
    std::string name;          // qvga, vga, ...
    int width = 240;           // screen in pixels, portrait as the device starts
    int height = 320;
    int dpi = 96;
    int bpp = 16;
    uint32_t osMajor = 5, osMinor = 1, osBuild = 1700;
    std::u16string oemInfo;    // SystemParametersInfo(SPI_GETOEMINFO)
    std::u16string platform;   // SystemParametersInfo(SPI_GETPLATFORMTYPE), "PocketPC"
    std::string clock;         // the device clock's first setting, "YYYY-MM-DDTHH:MM:SSZ"
    uint64_t storeBytes = 32ull << 20;  // the RAM object store: every file the device writes
    uint64_t cardBytes = 0;             // the storage card ("\Storage Card"); 0: no card
    std::map<std::string, std::string> raw;  // every key as "section.key"

    // Reads profile.ini; throws DeviceError on a missing file or a malformed line (with its number).
    static Profile Load(const std::filesystem::path& file);
};

}  // namespace lx
