// The loader's host path and command line: the backslash rule, the 260-unit bound, and handles that the
// host's decimal conversion reads back unchanged.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "loader.h"

using lx::fullloader::CommandLineFor;
using lx::fullloader::HostPathFor;

namespace {

struct PathCase {
    const char* description;
    std::u16string installDir;
    std::optional<std::u16string> hostPath;
};

// A directory of `length` units without a trailing backslash.
std::u16string DirOf(size_t length) {
    return u"\\" + std::u16string(length - 1, u'd');
}

TEST(LoaderHostPath, JoinsWithExactlyOneBackslashWithinTheBuffer) {
    const PathCase cases[] = {
        {"plain directory", u"\\Program Files\\Talvero\\Lexora",
         u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullKbd.exe"},
        {"trailing backslash kept single", u"\\Apps\\Lexora\\", u"\\Apps\\Lexora\\LXFull\\LXFullKbd.exe"},
        {"root directory", u"\\", u"\\LXFull\\LXFullKbd.exe"},
        {"empty value gets a backslash", u"", u"\\LXFull\\LXFullKbd.exe"},
        // 238 + "\" + 20 = 259 units: the longest path the buffer holds with its terminator.
        {"longest that fits", DirOf(238), DirOf(238) + u"\\LXFull\\LXFullKbd.exe"},
        {"longest that fits, with its own backslash", DirOf(238) + u"\\",
         DirOf(238) + u"\\LXFull\\LXFullKbd.exe"},
        {"one unit too long", DirOf(239), std::nullopt},
        {"far too long", DirOf(600), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(HostPathFor(c.installDir), c.hostPath);
    }
}

TEST(LoaderCommandLine, WritesHandlesTheHostReadsBack) {
    struct Case {
        uintptr_t handle;
        std::optional<std::u16string> commandLine;
    };
    const Case cases[] = {
        {0, u"0"},
        {0x100004, u"1048580"},  // a window handle as the device hands them out
        {uintptr_t(INT_MAX), u"2147483647"},
        // Beyond 31 bits the host's signed 32-bit conversion would name another window.
        {uintptr_t(INT_MAX) + 1, std::nullopt},
        {uintptr_t(0x100000000ull) + 0x100004, std::nullopt},  // "%i" of the low half alone would say 1048580
        {UINTPTR_MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        EXPECT_EQ(CommandLineFor(reinterpret_cast<HWND>(c.handle)), c.commandLine);
    }
}

}  // namespace
