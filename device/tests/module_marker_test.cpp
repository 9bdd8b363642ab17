// The module loader maps only files that carry the device module marker: a plain host library, a damaged
// module or any other file is refused with ERROR_BAD_EXE_FORMAT before any of its code can run.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kernel/modules.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/kernel.h"
#include "lx/modules.h"

namespace lx::test {
namespace {

std::vector<uint8_t> ReadHostFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where the marker note of a module file starts: its namesz, descsz, type and name, as lx_mark_module
// writes them.
size_t FindMarker(const std::vector<uint8_t>& bytes) {
    static const uint8_t kNote[] = {7, 0, 0,   0,   4,   0,   0,   0,   0x58, 0x4C,
                                    0, 0, 'L', 'e', 'x', 'o', 'r', 'a', 0};
    auto it = std::search(bytes.begin(), bytes.end(), std::begin(kNote), std::end(kNote));
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

class ModuleMarkerTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        unsetenv("LX_PLAINLIB_RAN");
    }

    // Puts bytes into the device at \Windows\<name> as a file copied there would be.
    void PutBytes(const std::vector<uint8_t>& bytes, const std::u16string& name) {
        auto host = temp_.Path() / "upload.bin";
        std::ofstream(host, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto r = Dev().Files().PutFile(host, u"\\Windows\\" + name, false);
        ASSERT_TRUE(r.Ok()) << r.Error();
    }

    // LoadLibraryW of \Windows\<name> on the device: 0 when it loaded (and was freed), else the last error.
    DWORD LoadError(const std::u16string& name) {
        return OnDevice([name]() -> DWORD {
            SetLastError(0xdeadbeef);
            HMODULE h = LoadLibraryW((u"\\Windows\\" + name).c_str());
            if (!h) return GetLastError();
            FreeLibrary(h);
            return 0;
        });
    }
};

TEST_F(ModuleMarkerTest, PlainHostLibraryIsRefusedBeforeItsCodeRuns) {
    Install("plainlib.dll", u"\\Windows\\plainlib.dll");
    Install("plainlib.dll", u"\\Windows\\plainprog.exe");
    EXPECT_EQ(LoadError(u"plainlib.dll"), DWORD(ERROR_BAD_EXE_FORMAT));
    DWORD programError = OnDevice([]() -> DWORD {
        PROCESS_INFORMATION pi{};
        SetLastError(0xdeadbeef);
        if (CreateProcessW(u"\\Windows\\plainprog.exe", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           nullptr, &pi))
            return 0;
        return GetLastError();
    });
    EXPECT_EQ(programError, DWORD(ERROR_BAD_EXE_FORMAT));
    // Its constructor would have run in dlopen.
    EXPECT_EQ(std::getenv("LX_PLAINLIB_RAN"), nullptr);
    // The fixture itself is a loadable host library: refusing it is the marker's doing, not dlopen's.
    EXPECT_FALSE(IsDeviceModuleFile(std::filesystem::path(LX_TEST_MODULE_DIR) / "plainlib.dll"));
}

TEST_F(ModuleMarkerTest, DamagedOrForeignFilesAreRefused) {
    const auto module = ReadHostFile(std::filesystem::path(LX_TEST_MODULE_DIR) / "testlib.dll");
    ASSERT_GT(module.size(), 4096u);
    const size_t marker = FindMarker(module);
    ASSERT_NE(marker, std::string::npos) << "testlib.dll has no marker note";
    auto patched = [&](size_t at, uint8_t value) {
        auto b = module;
        b[at] = value;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(module.begin(), module.begin() + long(n)); };
    std::mt19937 rng(7);
    std::vector<uint8_t> garbage(8192);
    for (auto& b : garbage) b = uint8_t(rng());
    std::vector<uint8_t> garbageElf = garbage;
    std::copy(module.begin(), module.begin() + 16, garbageElf.begin());  // a valid ident, nonsense after it
    const std::string text = "MZ this is not a module\r\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"random bytes", garbage},
        {"ELF ident then random bytes", garbageElf},
        {"ELF header only", cut(64)},
        {"cut after the marker", cut(marker + 64)},
        {"cut in half", cut(module.size() / 2)},
        {"not a shared object (ET_EXEC)", patched(16, 2)},
        {"32-bit class", patched(4, 1)},
        {"big-endian", patched(5, 2)},
        {"no program headers", patched(56, 0)},
        {"marker of another version", patched(marker + 20, 2)},
        {"marker of another name", patched(marker + 17, 'b')},
        {"marker of another type", patched(marker + 8, 0x59)},
        {"marker name size past the segment", patched(marker, 0xF0)},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::u16string name = u"bad" + FromUtf8(std::to_string(n++)) + u".dll";
        PutBytes(c.bytes, name);
        EXPECT_EQ(LoadError(name), DWORD(ERROR_BAD_EXE_FORMAT)) << c.what;
    }
    // The untouched module still loads, from the same place.
    PutBytes(module, u"good.dll");
    EXPECT_EQ(LoadError(u"good.dll"), 0u);
}

TEST_F(ModuleMarkerTest, EveryBuiltModuleCarriesTheMarker) {
    int modules = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LX_TEST_MODULE_DIR)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".dll" && ext != ".exe")) continue;
        if (entry.path().filename() == "plainlib.dll") continue;
        ++modules;
        EXPECT_TRUE(IsDeviceModuleFile(entry.path())) << entry.path();
    }
    EXPECT_GT(modules, 3);
}

}  // namespace
}  // namespace lx::test
