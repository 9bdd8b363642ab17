// Key dumps through the applet's exports: round trips, the exact bytes, merging, and dumps that are cut,
// oversized or nested too deep.
#include <gtest/gtest.h>

#include "cpl_fixture.h"
#include "key_dump.h"
#include "lx/modules.h"

namespace lxcpl::test {
namespace {

using KeyFn = int (*)(HKEY, const WCHAR*, const WCHAR*);

constexpr const char16_t* kDump = u"\\Temp\\key.dmp";

// Little-endian dump pieces for hand-made dumps.
std::string U32(uint32_t v) {
    // Lowest byte first: each char(...) keeps only the low 8 bits of the shifted value, so 4096
    // becomes 00 10 00 00. The braces build the string from a list of four characters, which keeps
    // zero bytes that a C string would end at.
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Units(const std::u16string& s) {
    // Two bytes for each UTF-16 unit, low byte first, with neither a count nor a terminator: u"k"
    // gives 6B 00. A count in front is the caller's job.
    std::string out;
    for (char16_t c : s) out += std::string{char(c & 0xFF), char(c >> 8)};
    return out;
}
// One value record. The name is counted in UTF-16 units but the data in bytes, so the value
// "First" holding the text "1" takes 4 + 10 + 4 + 4 + 2 = 24 bytes.
std::string Value(const std::u16string& name, uint32_t type, const std::string& data) {
    return U32(uint32_t(name.size())) + Units(name) + U32(type) + U32(uint32_t(data.size())) + data;
}
// Stands where the length of the next name would be and so ends a list. A key needs two of them,
// one after its values and one after its subkeys.
const std::string kEnd = U32(0xFFFFFFFFu);

class KeyDumpTest : public CplTest {
  protected:
    bool HookMode() const override { return false; }
    int Call(const char16_t* name, HKEY root, const std::u16string& path,
             const std::u16string& file = kDump) {
        return int(OnDevice([&]() -> DWORD {
            HMODULE m = LoadLibraryW(u"lxcpl.cpl");
            auto fn = m ? reinterpret_cast<KeyFn>(GetProcAddressW(m, name)) : nullptr;
            // 99 is neither of the results the tests expect, so an applet or export that cannot be
            // found does not pass for an import that failed with 0.
            DWORD r = fn ? DWORD(fn(root, path.c_str(), file.c_str())) : 99;
            if (m) FreeLibrary(m);
            return r;
        }));
    }
    int Write(HKEY root, const std::u16string& path) { return Call(u"CplWriteKey", root, path); }
    int Read(HKEY root, const std::u16string& path) { return Call(u"CplReadKey", root, path); }
    // Every value and subkey below a key, as lines "path|name|type|data-bytes|class".
    std::vector<std::string> Tree(HKEY root, const std::u16string& path) {
        // Values come before subkeys, and a subkey's class line comes before its contents, so two
        // trees compare equal only if the enumeration order matches too. A key that cannot be
        // opened gives an empty list.
        std::vector<std::string> out;
        OnDeviceVoid([&] {
            std::function<void(HKEY, const std::string&)> walk = [&](HKEY key, const std::string& at) {
                for (DWORD i = 0;; ++i) {
                    WCHAR name[300];
                    BYTE data[9000];
                    // Both sizes are set again for each value because RegEnumValueW overwrites
                    // them with the lengths it found. The buffers are larger than the 259 name
                    // units and 8192 data bytes that a dump may hold.
                    DWORD n = 300, d = sizeof data, type = 0;
                    if (RegEnumValueW(key, i, name, &n, nullptr, &type, data, &d) != ERROR_SUCCESS) break;
                    // The data is taken by its byte count, so the zero bytes inside UTF-16 text
                    // and numbers are compared as well.
                    out.push_back(at + "|" + lx::ToUtf8(name) + "|" + std::to_string(type) + "|" +
                                  std::string(reinterpret_cast<char*>(data), d));
                }
                for (DWORD i = 0;; ++i) {
                    WCHAR name[300], cls[300];
                    DWORD n = 300, c = 300;
                    if (RegEnumKeyExW(key, i, name, &n, nullptr, cls, &c, nullptr) != ERROR_SUCCESS) break;
                    out.push_back(at + "\\" + lx::ToUtf8(name) + "|class|" +
                                  lx::ToUtf8(std::u16string(cls, c)));
                    HKEY sub = nullptr;
                    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
                        walk(sub, at + "\\" + lx::ToUtf8(name));
                        RegCloseKey(sub);
                    }
                }
            };
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
            walk(key, "");
            RegCloseKey(key);
        });
        return out;
    }
    void MakeSample() {
        OnDeviceVoid([] {
            HKEY key = nullptr, sub = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Src", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
            // sizeof counts the terminator, so this value holds 16 bytes: seven letters and the
            // ending zero, two bytes each.
            const char16_t text[] = u"default";
            RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
            const char16_t hello[] = u"hello";
            RegSetValueExW(key, u"Greeting", 0, REG_SZ, reinterpret_cast<const BYTE*>(hello), sizeof hello);
            DWORD v = 0x12345678;
            RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
            RegCreateKeyExW(key, u"Child", 0, const_cast<WCHAR*>(u"ChildClass"), 0, KEY_ALL_ACCESS, nullptr,
                            &sub, nullptr);
            // A value with a name and a type but no data has to survive the round trip too.
            RegSetValueExW(sub, u"Empty", 0, REG_BINARY, nullptr, 0);
            RegCloseKey(sub);
            RegCloseKey(key);
        });
    }
};

TEST_F(KeyDumpTest, AnExportImportedIntoAnEmptyKeyRecreatesValuesTypesAndClasses) {
    MakeSample();
    ASSERT_EQ(Write(HKEY_CURRENT_USER, u"Software\\Src"), 1);
    // The test does not create Copy itself, so the import has to.
    ASSERT_EQ(Read(HKEY_CURRENT_USER, u"Software\\Copy"), 1);
    auto source = Tree(HKEY_CURRENT_USER, u"Software\\Src");
    // Three values of Src, the class line of Child and its one value. Without this count, two keys
    // that could not be opened would compare equal as empty lists.
    EXPECT_EQ(source.size(), 5u);
    EXPECT_EQ(Tree(HKEY_CURRENT_USER, u"Software\\Copy"), source);
    // A second import of the same dump changes nothing.
    ASSERT_EQ(Read(HKEY_CURRENT_USER, u"Software\\Copy"), 1);
    EXPECT_EQ(Tree(HKEY_CURRENT_USER, u"Software\\Copy"), source);
}

TEST_F(KeyDumpTest, TheDumpOfAnEmptyKeyIsEightFFBytes) {
    // The test does not create this key, yet the export has to succeed. The dump is then just the
    // two end marks.
    ASSERT_EQ(Write(HKEY_CURRENT_USER, u"Software\\Nothing"), 1);
    EXPECT_EQ(GetFile(kDump), std::string(8, '\xFF'));
    // Importing merges: what the key has and the dump lacks stays.
    SetString(HKEY_CURRENT_USER, u"Software\\Kept", u"Mine", u"x");
    ASSERT_EQ(Read(HKEY_CURRENT_USER, u"Software\\Kept"), 1);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Kept", u"Mine"), u"x");
}

struct BadDump {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* description;
    std::string bytes;
};

class BadDumpTest : public KeyDumpTest, public ::testing::WithParamInterface<BadDump> {};

// Outside input: every damaged dump ends the import with 0, and the values before the damage stay.
TEST_P(BadDumpTest, EndsTheImportWithZeroKeepingWhatCameBefore) {
    // The sound value in front tells an import that stopped at the damage from one that refused
    // the file before writing.
    PutFile(kDump, Value(u"First", REG_SZ, Units(u"1")) + GetParam().bytes);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, u"Software\\Bad"), 0);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Bad", u"First"), u"1");
}

std::string Nested(int depth) {
    std::string dump;
    // Each level ends the values of the key around it, then names a subkey "k" without a class.
    // The innermost key gets both end marks, and the last loop ends the subkey list of each outer
    // key. Nested(1) is 14 + 8 + 4 = 26 bytes.
    for (int i = 0; i < depth; ++i) dump += kEnd + U32(1) + Units(u"k") + U32(0);
    dump += kEnd + kEnd;
    for (int i = 0; i < depth; ++i) dump += kEnd;
    return dump;
}

// The first three cases run out of bytes. The others are complete down to their last end mark, so
// only the limit or the missing name can be the reason for the 0.
INSTANTIATE_TEST_SUITE_P(
    Damage, BadDumpTest,
    ::testing::Values(BadDump{"cut_in_a_value", U32(4) + Units(u"Se")},
                      BadDump{"cut_in_the_data", U32(1) + Units(u"S") + U32(REG_BINARY) + U32(10) + "abc"},
                      BadDump{"no_end_of_subkeys", kEnd},
                      BadDump{"name_over_259",
                              U32(260) + Units(std::u16string(260, u'n')) + U32(1) + U32(0) + kEnd + kEnd},
                      BadDump{"data_over_8192", U32(1) + Units(u"D") + U32(REG_BINARY) + U32(8193) +
                                                    std::string(8193, 'd') + kEnd + kEnd},
                      BadDump{"class_over_4095", kEnd + U32(1) + Units(u"c") + U32(4096) +
                                                     Units(std::u16string(4096, u'c')) + kEnd + kEnd + kEnd},
                      BadDump{"subkey_without_a_name", kEnd + U32(0) + U32(0) + kEnd + kEnd + kEnd},
                      BadDump{"nesting_past_the_limit", Nested(lxcpl::kMaxDumpDepth + 1)}),
    [](const auto& info) { return std::string(info.param.description); });

TEST_F(KeyDumpTest, TheLimitsThemselvesAreAccepted) {
    // The longest name, data and class in one dump, each one unit or byte below what the damaged
    // cases use.
    PutFile(kDump, Value(std::u16string(259, u'n'), REG_BINARY, std::string(8192, 'd')) + kEnd + U32(1) +
                       Units(u"c") + U32(4095) + Units(std::u16string(4095, u'c')) + kEnd + kEnd + kEnd);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, u"Software\\Edge"), 1);
    PutFile(kDump, Value(u"v", REG_DWORD, U32(7)) + Nested(lxcpl::kMaxDumpDepth).substr(0));
    EXPECT_EQ(Read(HKEY_CURRENT_USER, u"Software\\Deep"), 1);
}

TEST_F(KeyDumpTest, AnExportThatCannotBeWholeFailsAndLeavesNoDump) {
    // A value larger than a dump may hold.
    SetString(HKEY_CURRENT_USER, u"Software\\Big", u"Small", u"s");
    OnDeviceVoid([] {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Big", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        // 9000 bytes are over the 8192 a dump may hold, while the other value fits. The export
        // must not leave a dump with just that one.
        std::vector<BYTE> data(9000, 7);
        RegSetValueExW(key, u"Huge", 0, REG_BINARY, data.data(), DWORD(data.size()));
        RegCloseKey(key);
    });
    EXPECT_EQ(Write(HKEY_CURRENT_USER, u"Software\\Big"), 0);
    EXPECT_FALSE(FileExists(kDump));
    // A key that cannot be opened.
    EXPECT_EQ(Write(reinterpret_cast<HKEY>(uintptr_t(0x7654)), u"Any"), 0);
    EXPECT_FALSE(FileExists(kDump));
    // A dump file that cannot be read.
    EXPECT_EQ(Call(u"CplReadKey", HKEY_CURRENT_USER, u"Software\\X", u"\\Temp\\missing.dmp"), 0);
}

}  // namespace
}  // namespace lxcpl::test
