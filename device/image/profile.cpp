/*
 * Reads an INI file into a Profile in two steps. The first collects the key=value lines in raw
 * under "section.key"; the second picks the known keys out of raw and converts them, with default
 * texts going through the same conversion as values from the file. Keys it does not know stay in
 * raw without complaint.
 */
#include "image/profile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fstream>

#include "kernel/device.h"
#include "kernel/text.h"

namespace lx {

namespace {
// Dropping the carriage return lets files with CR LF line ends read like those with LF. Text of
// blanks alone gives an empty string.
std::string Trim(std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

int ToInt(const std::string& v, const std::string& key, const std::filesystem::path& file) {
    try {
        size_t used = 0;
        int n = std::stoi(v, &used);
        // stoi stops at the first character it cannot use, so "240px" uses 3 of 5 characters and
        // is refused. Overflow and text without digits throw, and end in the same DeviceError.
        if (used == v.size()) return n;
    } catch (...) {
    }
    throw DeviceError(file.string() + ": " + key + " is not a number: " + v);
}
// A size such as 32M, 1G, 65536 or 512K.
uint64_t ToBytes(const std::string& v, const std::string& key, const std::filesystem::path& file) {
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    uint64_t unit = 1;
    std::string rest = end ? std::string(end) : std::string();
    if (rest == "K" || rest == "k")
        unit = 1ull << 10;
    else if (rest == "M" || rest == "m")
        unit = 1ull << 20;
    else if (rest == "G" || rest == "g")
        unit = 1ull << 30;
    else if (!rest.empty())
        unit = 0;
    // strtoull would accept a leading minus and wrap the value, so the first character must be a
    // digit. The unit is tested for 0 before it divides the limit. Dividing the limit, and not
    // multiplying n, avoids overflow: with G, n may be at most 2^20.
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || unit == 0 || errno == ERANGE ||
        n > (uint64_t(1) << 50) / unit)
        throw DeviceError(file.string() + ": " + key + " is not a size: " + v);
    return uint64_t(n) * unit;
}
}  // namespace

Profile Profile::Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw DeviceError("cannot read " + file.string());
    Profile p;
    std::string line, section;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw DeviceError(file.string() + ":" + std::to_string(number) + ": bad section");
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos)
            throw DeviceError(file.string() + ":" + std::to_string(number) + ": expected key=value");
        // Only the first '=' splits, so a value may contain others. A repeated key keeps its last
        // value, and a key above the first section is stored with an empty section name, as
        // ".key".
        p.raw[section + "." + Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    // A key with an empty value counts as present: "width=" does not get the default but fails in
    // ToInt.
    auto get = [&](const std::string& k, const std::string& def) {
        auto it = p.raw.find(k);
        return it == p.raw.end() ? def : it->second;
    };
    p.name = get("device.profile", "qvga");
    p.width = ToInt(get("device.width", "240"), "width", file);
    p.height = ToInt(get("device.height", "320"), "height", file);
    p.dpi = ToInt(get("device.dpi", "96"), "dpi", file);
    p.bpp = ToInt(get("device.bpp", "16"), "bpp", file);
    std::string os = get("device.os", "5.1.1700");
    unsigned a = 0, b = 0, c = 0;
    // Two parts are enough: "5.2" is accepted and leaves the build at 0.
    if (std::sscanf(os.c_str(), "%u.%u.%u", &a, &b, &c) < 2)
        throw DeviceError(file.string() + ": bad os " + os);
    p.osMajor = a, p.osMinor = b, p.osBuild = c;
    p.oemInfo = FromUtf8(get("device.oem", "Lexora Emulator"));
    p.platform = FromUtf8(get("device.platform", "PocketPC"));
    p.clock = get("device.clock", "2026-01-05T09:00:00Z");
    p.storeBytes = ToBytes(get("storage.store", "32M"), "store", file);
    p.cardBytes = ToBytes(get("storage.card", "0"), "card", file);
    return p;
}

}  // namespace lx
