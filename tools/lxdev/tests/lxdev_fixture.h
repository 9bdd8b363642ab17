// The fixture of lxdev's end-to-end tests: each test gets a device image of its own in a fresh temporary
// folder, runs the built lxdev on it and leaves nothing behind.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_run.h"

namespace lxdevtest {

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline void WriteHostFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The width and height in a PNG's header; 0 by 0 for what is not a PNG.
inline std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return {be(16), be(20)};
}

// The build's output folder that lxdev's bin/ is in: the product's package is in its package/ and the
// test programs in its modules/, where lxdev looks for them.
inline std::filesystem::path BuildOutput() {
    return std::filesystem::path(LXDEV_EXE).parent_path().parent_path();
}

// dir_ is the test's own folder: the image is dir_/device and lxdev's captured output lands beside it, so
// host files a test makes there go when the test ends, with everything else.
class LxdevFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The suite's name in the folder's name tells whose a leftover folder is.
        std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        for (char& c : suite)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        std::string tmpl = (std::filesystem::temp_directory_path() / ("lxdev-" + suite + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl << ": " << std::strerror(errno);
        dir_ = tmpl;
        image_ = dir_ / "device";
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Runs lxdev on this test's image; extraEnv adds NAME=VALUE settings to its environment.
    LxdevResult Lxdev(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
        return RunLxdev(image_, dir_, std::move(args), extraEnv);
    }

    // A command that must succeed; its output.
    std::string Ok(const std::vector<std::string>& args) {
        LxdevResult r = Lxdev(args);
        EXPECT_EQ(r.code, 0) << "lxdev " << ::testing::PrintToString(args) << "\n" << r.out << r.err;
        return r.out;
    }

    // Whether the device has a file or folder at path.
    bool DeviceHas(const std::string& path) { return Lxdev({"fs", "ls", path}).code == 0; }

    std::filesystem::path dir_, image_;
};

}  // namespace lxdevtest
