// The registry through its platform calls and its C++ interface: tree, handles, hives on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kernel/reg_file.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "lx/registry.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using lx::RegRoot;

// Writes each code unit low byte first, the order in which the registry holds strings, so u"abc"
// gives 8 bytes, or 6 when terminate is false. The length of the view decides where it ends, so
// zeros inside the text are kept if the caller passes an explicit length.
Bytes Utf16(std::u16string_view s, bool terminate = true) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

// Little-endian bytes, so 0x407 becomes 07 04 00 00. Some tests pass Dword(n).data() straight to a
// call; that holds because the temporary lives until the end of the full expression.
Bytes Dword(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Binary mode keeps line ends and every other byte as they are, which the comparisons of whole
// files rely on. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening for output truncates, so a longer file that was there before leaves no tail behind the
// new bytes. The folder must already exist.
void WriteFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A fresh folder per test, removed afterwards.
class TempDir {
  public:
    // Process id, suite and test name together keep tests and parallel runs apart; remove_all
    // clears what an earlier process with the same id may have left. It must be built while a test
    // is running, because current_test_info is null outside one, and two objects in the same test
    // would share one folder.
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("lxreg_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // The overload with an error code does not throw on a file that cannot be removed; an
    // exception leaving a destructor would end the whole test program.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Drives the Reg* calls against a registry of its own, with sentinels that show a forgotten out value.
class RegistryApiTest : public ::testing::Test {
  protected:
    // Uses EXPECT because the fatal ASSERT macros only work in functions returning void. After a
    // failure the test therefore goes on with whatever handle the call left, null if it wrote
    // none. The caller closes the handle.
    HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, disposition),
                  ERROR_SUCCESS)
            << lx::ToUtf8(path);
        return h;
    }
    // A failed ASSERT here returns from this helper only; the calling test records the failure but
    // carries on.
    void Set(HKEY key, const char16_t* name, DWORD type, const Bytes& data) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
    }
    // Counts the index up until ERROR_NO_MORE_ITEMS, so the names come back in the registry's own
    // order. The second break matters: an unexpected error repeated at each index would otherwise
    // keep the loop running without end.
    std::vector<std::u16string> ValueNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            WCHAR name[260];
            // In-out: the room in characters on the way in, the length without terminator on the
            // way out. It has to be set afresh for each value, or a short name would shrink the
            // room for the next one.
            DWORD cch = 260;
            LONG err = RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (err == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(err, ERROR_SUCCESS);
            if (err != ERROR_SUCCESS) break;
            names.emplace_back(name, cch);
        }
        return names;
    }
    // The same walk as ValueNames, over subkeys; here the order seen is the sorted one, not the
    // order of creation.
    std::vector<std::u16string> SubkeyNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            WCHAR name[260];
            DWORD cch = 260;
            LONG err = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (err == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(err, ERROR_SUCCESS);
            if (err != ERROR_SUCCESS) break;
            names.emplace_back(name, cch);
        }
        return names;
    }

    lx::Registry registry;
    // The Reg* calls take no registry argument, so this binding is what leads them to the member
    // above. It must stay declared after registry: it is built from a reference to it and is
    // destroyed first.
    lx::RegistryBinding binding{registry};
};

TEST_F(RegistryApiTest, ValuesKeepTheirPlaceOnOverwriteAndCloseUpOnDelete) {
    // Small keys search their values in order, larger ones through a name index: both must agree.
    for (int count : {4, 20}) {
        // The last digit of the count makes the name, so 4 gives "Order4" and 20 gives "Order0":
        // two separate keys in one registry. Counts that share a last digit would meet in the same
        // key.
        HKEY key =
            Create(HKEY_CURRENT_USER, (u"Order" + std::u16string(1, char16_t(u'0' + count % 10))).c_str());
        std::vector<std::u16string> expected;
        for (int i = 0; i < count; ++i) {
            // Letters run from 'a', so 20 values end at "vt"; more than 26 would leave the
            // alphabet.
            std::u16string name = u"v" + std::u16string(1, char16_t(u'a' + i));
            Set(key, name.c_str(), REG_DWORD, Dword(i));
            expected.push_back(name);
        }
        // Overwriting under another case and type keeps the first name and the place.
        Set(key, u"VB", REG_SZ, Utf16(u"now a string"));
        ASSERT_EQ(RegDeleteValueW(key, u"va"), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(key, u"VC"), ERROR_SUCCESS);
        Set(key, u"late", REG_DWORD, Dword(99));
        // These erases mirror the two deletions. With four values, va vb vc vd loses its first
        // entry, then vc at position 1, leaving vb vd, and late goes to the end. The name expected
        // first is still vb, although VB was the last spelling written.
        expected.erase(expected.begin(), expected.begin() + 1);
        expected.erase(expected.begin() + 1);
        expected.push_back(u"late");
        EXPECT_EQ(ValueNames(key), expected) << count;

        EXPECT_EQ(RegDeleteValueW(key, u"va"), ERROR_FILE_NOT_FOUND);
        // Every value is still found by name after the shifts.
        for (size_t i = 1; i < expected.size(); ++i) {
            // Starts at 1 because entry 0 is vb, which is now a string and is checked after the
            // loop.
            DWORD type = 0xdeadbeef, v = 0, size = sizeof v;
            ASSERT_EQ(RegQueryValueExW(key, expected[i].c_str(), nullptr, &type, (BYTE*)&v, &size),
                      ERROR_SUCCESS)
                << count << " " << i;
            EXPECT_EQ(type, DWORD(REG_DWORD));
            // The number is worked out from the letter, as it was stored: vd gives 'd' - 'a' = 3.
            // A name index left pointing at the old positions after the deletions would return a
            // neighbour's number here.
            EXPECT_EQ(v, expected[i] == u"late" ? 99u : DWORD(expected[i][1] - u'a'));
        }
        // Sizes are in bytes: 50 characters of two bytes each make 100. The text was stored with
        // its terminator, so it can be read back as a plain zero-ended string.
        DWORD type = 0, size = 100;
        WCHAR text[50];
        ASSERT_EQ(RegQueryValueExW(key, u"vb", nullptr, &type, (BYTE*)text, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(std::u16string(text), u"now a string");
        RegCloseKey(key);
    }
}

TEST_F(RegistryApiTest, SubkeysEnumerateSortedWithoutCase) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Sorted");
    for (const char16_t* name : {u"delta", u"Bravo", u"alpha", u"Charlie", u"_under", u"Zulu"})
        RegCloseKey(Create(key, name));
    // The place of _under shows how case is folded. The underscore lies between 'Z' and 'a' in
    // character order, so it comes first only if names are compared in lower case; folding to
    // upper case would put it last.
    EXPECT_EQ(SubkeyNames(key),
              (std::vector<std::u16string>{u"_under", u"alpha", u"Bravo", u"Charlie", u"delta", u"Zulu"}));
    // Changes after an enumeration show in the next one.
    ASSERT_EQ(RegDeleteKeyW(key, u"charlie"), ERROR_SUCCESS);
    RegCloseKey(Create(key, u"Beta"));
    RegCloseKey(Create(key, u"zz"));
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"_under", u"alpha", u"Beta", u"Bravo", u"delta",
                                                             u"Zulu", u"zz"}));

    WCHAR name[8];
    DWORD cch = 8;
    // Seven subkeys are left, at indexes 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExW(key, 7, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, QueryReportsSizesAndRefusesShortBuffers) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Sizes");
    Bytes stored = Utf16(u"abc", false);  // six bytes, no terminator: it must come back as stored
    Set(key, u"s", REG_SZ, stored);

    // A null data pointer asks only for type and size and succeeds. Both variables start with a
    // value the call could not plausibly return, so an out value that was never written shows up.
    DWORD type = 0xdeadbeef, size = 0xdeadbeef;
    ASSERT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 6u);

    BYTE buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xCC);
    // One byte less than the six stored. The call must report the size needed and leave the buffer
    // alone, not fill it with a part of the data; the 0xCC pattern shows the first byte untouched.
    size = 5;
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buffer[0], 0xCC);

    size = 6;
    ASSERT_EQ(RegQueryValueExW(key, u"s", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Bytes(buffer, buffer + 6), stored);
    EXPECT_EQ(buffer[6], 0xCC);  // no terminator added

    size = sizeof buffer;
    // A buffer without a size is refused, since the call could not know how much room there is.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    // A missing value must leave the caller's type as it was, so the sentinel is set again before
    // the query.
    type = 0xdeadbeef;
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, 0xdeadbeef);

    // The default value answers to both a null and an empty name.
    Set(key, nullptr, REG_DWORD, Dword(7));
    DWORD v = 0;
    size = sizeof v;
    ASSERT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, (BYTE*)&v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
    Set(key, u"empty", REG_BINARY, {});
    // Starts away from zero so that the 0 expected below has to come from the call. A value with
    // no data is a success, unlike a missing one.
    size = 1234;
    ASSERT_EQ(RegQueryValueExW(key, u"empty", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, EnumerationRefusesNameAndDataBuffersThatDoNotFit) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Fit");
    RegCloseKey(Create(key, u"four"));
    Set(key, u"name", REG_BINARY, Bytes(10, 1));

    WCHAR name[8];
    // Name lengths count the terminator going in but not coming out: 5 is the smallest room that
    // works, and 4 is what comes back.
    DWORD cch = 4;  // "four" needs five with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 5;
    ASSERT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(cch, 4u);
    EXPECT_EQ(std::u16string(name), u"four");

    cch = 4;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    BYTE data[16];
    // Now the name fits but the data does not: 10 bytes are stored and there is room for 9. The
    // refusal must still report 10, so that the caller can enlarge the buffer and ask again.
    DWORD type = 0, size = 9;
    cch = 5;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    // Both counts are in-out, so they are given again after the refused call instead of relying on
    // what it left in them.
    cch = 5, size = 16;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(std::u16string(name, cch), u"name");
    cch = 5;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, CreateReportsDispositionAndKeepsTheClass) {
    DWORD disposition = 0;
    // A writable array, because the class parameter of RegCreateKeyExW is not const and a string
    // literal would not convert to it.
    WCHAR cls[] = u"Input Method";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{x}", 0, cls, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // The same key in another case and without a class must be opened, not created. The
    // enumeration below still finds "Input Method", so opening with a null class does not clear
    // the one stored.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"clsid\\{X}", &disposition));
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

    HKEY parent = Create(HKEY_CLASSES_ROOT, u"CLSID");
    WCHAR name[16], got[16];
    DWORD cch = 16, gotCch = 16;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, got, &gotCch, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(got, gotCch), u"Input Method");
    gotCch = 5;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, got, &gotCch, nullptr), ERROR_MORE_DATA);

    Set(parent, u"longer name", REG_BINARY, Bytes(33));
    Set(parent, u"v", REG_DWORD, Dword(1));
    // The maxima count characters without terminators: 3 for {x}, 12 for "Input Method", 11 for
    // "longer name". Only maxData is in bytes, and it is the larger of 33 and 4.
    DWORD subKeys = 0, maxSub = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass, &values,
                               &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(maxSub, 3u);
    EXPECT_EQ(maxClass, 12u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 11u);
    EXPECT_EQ(maxData, 33u);
    RegCloseKey(parent);
}

TEST_F(RegistryApiTest, PathsMayBeginWithABackslashAndIgnoreCase) {
    HKEY key = Create(HKEY_CURRENT_USER, u"\\Software\\Talvero\\Lexora");
    Set(key, nullptr, REG_SZ, Utf16(u"\\Program Files\\Lexora"));
    RegCloseKey(key);
    // A leading backslash, another case and a trailing backslash must all lead to the one key made
    // above; a path taken literally would fail to open.
    for (const char16_t* path : {u"Software\\Talvero\\Lexora", u"\\Software\\Talvero\\Lexora",
                                 u"SOFTWARE\\talvero\\LEXORA", u"Software\\Talvero\\Lexora\\"}) {
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &h), ERROR_SUCCESS) << lx::ToUtf8(path);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(h, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        // 21 characters and a terminator, two bytes each: 44 bytes. The backslash that begins the
        // data is kept, as only key paths have theirs dropped.
        EXPECT_EQ(size, Utf16(u"\\Program Files\\Lexora").size());
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    }
    // The case given first is the one kept.
    HKEY sw = Create(HKEY_CURRENT_USER, u"software");
    EXPECT_EQ(SubkeyNames(sw), std::vector<std::u16string>{u"Talvero"});
    RegCloseKey(sw);
    // Starts non-null so that the check below proves a failed open clears the handle, not merely
    // that it left it alone.
    HKEY h = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, 0, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
}

TEST_F(RegistryApiTest, DeletingAKeyTakesItsSubtreeAndInvalidatesItsHandles) {
    // This handle and mid stay open across the deletion, one on a key two levels below the deleted
    // one and one directly below it.
    HKEY deep = Create(HKEY_LOCAL_MACHINE, u"Top\\Mid\\Deep");
    Set(deep, u"x", REG_DWORD, Dword(1));
    HKEY mid = Create(HKEY_LOCAL_MACHINE, u"Top\\Mid");
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Top\\Other"));
    // Shares its first letters with Top, so a deletion that matched on text instead of whole path
    // parts would take it too.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Topper"));

    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"\\TOP"), ERROR_SUCCESS);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Top", 0, 0, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Top\\Mid\\Deep", 0, 0, &h), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Topper", 0, 0, &h), ERROR_SUCCESS);
    RegCloseKey(h);

    DWORD size = 4;
    // A handle to a deleted key is not the same as an unknown handle: it keeps answering
    // ERROR_KEY_DELETED until it is closed, and closing it still succeeds. The calls below check
    // this for reading, writing, creating, enumerating, flushing and deleting.
    EXPECT_EQ(RegQueryValueExW(deep, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(deep, u"y", 0, REG_DWORD, Dword(2).data(), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(mid, u"New", 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_KEY_DELETED);
    WCHAR name[10];
    DWORD cch = 10;
    EXPECT_EQ(RegEnumKeyExW(mid, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegFlushKey(mid), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(mid, u"Deep"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(mid), ERROR_SUCCESS);

    // Created again, the key starts empty.
    HKEY again = Create(HKEY_LOCAL_MACHINE, u"Top");
    EXPECT_TRUE(SubkeyNames(again).empty());
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Top\\Missing"), ERROR_FILE_NOT_FOUND);
    // An empty path names the key of the handle itself, here a root, and a root cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    RegCloseKey(again);
}

TEST_F(RegistryApiTest, RefusesHandlesItDidNotGive) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Handles");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    DWORD size = 0;
    // A handle already closed, a number that is no multiple of four as real handles are, a
    // predefined root this registry does not carry, and null.
    for (HKEY bad : {key, reinterpret_cast<HKEY>(0x1235), HKEY_USERS, static_cast<HKEY>(nullptr)}) {
        EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExW(bad, u"x", 0, REG_NONE, nullptr, 0), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // roots are never really closed
    // A root that went through a signed 32-bit integer still names the root.
    HKEY widened = reinterpret_cast<HKEY>(intptr_t(int32_t(0x80000001u)));
    EXPECT_EQ(RegQueryValueExW(widened, u"x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, RefusesNamesTheHiveCouldNotCarry) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Names");
    // The hive is text made of lines, so a line break inside a name would split its entry, and
    // half of a surrogate pair has no valid UTF-8 form. They are refused when set, before they can
    // spoil a file.
    for (const char16_t* name : {u"line\nbreak", u"carriage\r", u"\xD800lone"})
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, Dword(1).data(), 4), ERROR_INVALID_PARAMETER);
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"a\nb", 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_INVALID_PARAMETER);
    // One character more than the 255 a registry key name may have.
    std::u16string tooLong(256, u'k');
    EXPECT_EQ(RegCreateKeyExW(key, tooLong.c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr),
              ERROR_INVALID_PARAMETER);
    // A refused name must leave nothing behind, neither an empty key nor a value.
    EXPECT_TRUE(SubkeyNames(key).empty());
    EXPECT_TRUE(ValueNames(key).empty());
    RegCloseKey(key);
}

TEST(RegistryHandles, CloseHandlesOfEndsOnlyThatProcesssHandles) {
    lx::Registry reg;
    // The last argument is the process that owns the handle: 7 here and 8 for the next.
    auto a = reg.CreateKey(HKEY_LOCAL_MACHINE, u"A", u"", 7);
    auto b = reg.OpenKey(HKEY_LOCAL_MACHINE, u"A", 8);
    ASSERT_TRUE(a.Ok() && b.Ok());
    // Opening the same key twice gives two handles, so that closing one process's handle cannot
    // end another's.
    EXPECT_NE(a->key, *b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(*b) % 4, 0u);
    EXPECT_EQ(reg.OpenHandleCount(), 2u);
    reg.CloseHandlesOf(7);
    EXPECT_EQ(reg.OpenHandleCount(), 1u);
    // The two errors tell the handles apart: ERROR_INVALID_HANDLE means the handle is gone,
    // ERROR_FILE_NOT_FOUND that it still works and only the value x does not exist.
    EXPECT_EQ(reg.QueryValue(a->key, u"x").Error(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.QueryValue(*b, u"x").Error(), ERROR_FILE_NOT_FOUND);
}

// Values of every type and odd size, in keys whose names need care in the text form.
struct Typed {
    std::u16string key;
    std::u16string name;
    uint32_t type;
    Bytes data;
};

// The list has to keep names unique within a key, ignoring case; a repeated one would overwrite
// the earlier entry and fail the read-back. Values of a key are set in list order, which the
// enumeration check in EveryTypeSurvivesFlushAndLoad relies on. Three-byte strings and dwords are
// there because their data does not fill the type's natural form and still has to come back byte
// for byte.
std::vector<Typed> EveryKindOfValue() {
    Bytes big(200);
    // Runs from 255 down to 56 with no byte repeated, so a lost, doubled or swapped byte shows.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(255 - i);
    return {
        {u"Software\\Mixed Case", u"", REG_SZ, Utf16(u"default")},
        {u"Software\\Mixed Case", u"Plain", REG_SZ, Utf16(u"C:\\Path \"quoted\" ;not a comment")},
        {u"Software\\Mixed Case", u"Unicode", REG_SZ, Utf16(u"Grüße 日本 😀")},
        {u"Software\\Mixed Case", u"NoTerminator", REG_SZ, Utf16(u"abc", false)},
        {u"Software\\Mixed Case", u"OddSize", REG_SZ, {0x61, 0x00, 0x62}},
        {u"Software\\Mixed Case", u"Embedded", REG_SZ, Utf16(std::u16string_view(u"a\0b", 3))},
        {u"Software\\Mixed Case", u"Empty", REG_SZ, {}},
        {u"Software\\Mixed Case", u"JustTerminator", REG_SZ, {0, 0}},
        {u"Software\\Mixed Case", u"LineBreak", REG_SZ, Utf16(u"one\r\ntwo")},
        {u"Software\\Mixed Case", u"Lone", REG_SZ, Utf16(std::u16string(1, u'\xD800'))},
        {u"Software\\Mixed Case", u"Expand", REG_EXPAND_SZ, Utf16(u"%windir%\\x")},
        {u"Software\\Mixed Case", u"Multi", REG_MULTI_SZ, Utf16(std::u16string_view(u"one\0two\0", 8))},
        {u"Software\\[Brackets] and ] spaces ", u"Binary", REG_BINARY, big},
        {u"Software\\[Brackets] and ] spaces ", u"EmptyBinary", REG_BINARY, {}},
        {u"Software\\[Brackets] and ] spaces ", u"Dword", REG_DWORD, Dword(0xDEADBEEF)},
        {u"Software\\[Brackets] and ] spaces ", u"ShortDword", REG_DWORD, {1, 2, 3}},
        {u"Software\\Ünïcödé\\Deeper", u"None", REG_NONE, {}},
        {u"Software\\Ünïcödé\\Deeper", u"NoneBytes", REG_NONE, {9, 8}},
        {u"Software\\Ünïcödé\\Deeper", u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Software\\Ünïcödé\\Deeper", u"Other type", 0x12345678, {1, 2, 3, 4, 5}},
        {u"Software\\Ünïcödé\\Deeper", u"Name \"with\" \\ = and ]", REG_DWORD, Dword(1)},
        {u"Software\\Ünïcödé\\Deeper", u"@", REG_SZ, Utf16(u"not the default")},
    };
}

// Compares the text of every root, which carries key order, value order, case of names and classes
// in one go. Two trees that differ only in something the text does not hold would pass.
void ExpectSameTree(const lx::Registry& a, const lx::Registry& b) {
    for (RegRoot root : lx::kRegRoots) EXPECT_EQ(a.HiveText(root), b.HiveText(root));
}

TEST(RegistryHive, EveryTypeSurvivesFlushAndLoad) {
    TempDir dir;
    const auto values = EveryKindOfValue();
    {
        lx::Registry reg(dir.Path());
        for (RegRoot root : lx::kRegRoots)
            for (const auto& v : values)
                ASSERT_EQ(reg.SetValue(root, v.key, v.name, v.type, v.data), ERROR_SUCCESS);
        // A key with neither values nor subkeys, and only in this root: it survives only if the
        // hive writes keys for their own sake and keeps the class with its quotes.
        auto cls = reg.CreateKey(HKEY_CURRENT_USER, u"Software\\Empty With Class", u"A \"class\"");
        ASSERT_TRUE(cls.Ok());
        ASSERT_EQ(reg.FlushAll(), ERROR_SUCCESS);
    }
    for (std::string_view file : {"HKLM.reg", "HKCU.reg", "HKCR.reg"})
        EXPECT_TRUE(fs::exists(dir.Path() / file));

    lx::Registry loaded(dir.Path());
    ASSERT_EQ(loaded.Load(), std::nullopt);
    for (RegRoot root : lx::kRegRoots) {
        for (const auto& v : values) {
            auto got = loaded.QueryValue(root, v.key, v.name);
            ASSERT_TRUE(got.Ok()) << lx::ToUtf8(v.name);
            EXPECT_EQ(got->name, v.name);
            EXPECT_EQ(got->type, v.type) << lx::ToUtf8(v.name);
            EXPECT_EQ(got->data, v.data) << lx::ToUtf8(v.name);
        }
    }
    // Order, case of names, empty keys and classes come back too.
    auto key = loaded.OpenKey(HKEY_LOCAL_MACHINE, u"software\\mixed case");
    ASSERT_TRUE(key.Ok());
    // Counts only the values of this one key, so it matches their enumeration index even though
    // the list goes on with other keys.
    size_t i = 0;
    for (const auto& v : values) {
        if (v.key != u"Software\\Mixed Case") continue;
        auto got = loaded.EnumValue(*key, uint32_t(i++));
        ASSERT_TRUE(got.Ok());
        EXPECT_EQ(got->name, v.name);
    }
    auto soft = loaded.OpenKey(HKEY_CURRENT_USER, u"SOFTWARE");
    ASSERT_TRUE(soft.Ok());
    auto first = loaded.EnumKey(*soft, 0);
    ASSERT_TRUE(first.Ok());
    // '[' sorts before 'e', so the bracket key comes first and "Empty With Class" second.
    EXPECT_EQ(first->name, u"[Brackets] and ] spaces ");
    auto withClass = loaded.EnumKey(*soft, 1);
    ASSERT_TRUE(withClass.Ok());
    EXPECT_EQ(withClass->name, u"Empty With Class");
    EXPECT_EQ(withClass->keyClass, u"A \"class\"");

    // Built in memory and never written, so it stands for the tree as it was before the trip
    // through the files.
    lx::Registry original;
    for (RegRoot root : lx::kRegRoots)
        for (const auto& v : values) original.SetValue(root, v.key, v.name, v.type, v.data);
    original.CreateKey(HKEY_CURRENT_USER, u"Software\\Empty With Class", u"A \"class\"");
    ExpectSameTree(original, loaded);
}

TEST(RegistryHive, FlushKeyWritesOnlyThatKeysHive) {
    TempDir dir;
    {
        lx::Registry reg(dir.Path());
        lx::RegistryBinding bind(reg);
        HKEY user = nullptr, machine = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"U", 0, nullptr, 0, 0, nullptr, &user, nullptr), 0);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"M", 0, nullptr, 0, 0, nullptr, &machine, nullptr), 0);
        ASSERT_EQ(RegSetValueExW(user, u"a", 0, REG_DWORD, Dword(1).data(), 4), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(machine, u"b", 0, REG_DWORD, Dword(2).data(), 4), ERROR_SUCCESS);
        ASSERT_EQ(RegFlushKey(user), ERROR_SUCCESS);
        // Changed after its flush: a power loss now keeps the flushed state only.
        ASSERT_EQ(RegSetValueExW(user, u"a", 0, REG_DWORD, Dword(3).data(), 4), ERROR_SUCCESS);
        RegCloseKey(user);
        RegCloseKey(machine);
    }
    // Neither the flush of the other hive nor the end of the registry wrote this file. Destroying
    // a registry does not save it, which is also why the value below is 1 and not 3: changes last
    // only if they are flushed.
    EXPECT_FALSE(fs::exists(dir.Path() / "HKLM.reg"));
    lx::Registry after(dir.Path());
    ASSERT_EQ(after.Load(), std::nullopt);
    auto a = after.QueryValue(RegRoot::CurrentUser, u"U", u"a");
    ASSERT_TRUE(a.Ok());
    EXPECT_EQ(a->data, Dword(1));
    EXPECT_FALSE(after.KeyExists(RegRoot::LocalMachine, u"M"));
}

TEST(RegistryHive, RefusesAMalformedHiveAndKeepsTheTree) {
    TempDir dir;
    lx::Registry reg(dir.Path());
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Keep", u"v", REG_DWORD, Dword(5)), ERROR_SUCCESS);
    ASSERT_EQ(reg.FlushAll(), ERROR_SUCCESS);
    // The file now holds 5 and memory 6. A refused load that had already replaced this hive's tree
    // would show 5 below.
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Keep", u"v", REG_DWORD, Dword(6)), ERROR_SUCCESS);

    // Each text is paired with the line at fault, counted from 1 with the blank line included:
    // header, blank, key, then the offending fourth line.
    const std::pair<std::string, size_t> bad[] = {
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:zz\r\n", 4},
        // A hive holds its own root only.
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n[HKEY_LOCAL_MACHINE\\B]\r\n",
         4},
    };
    for (const auto& [text, line] : bad) {
        WriteFile(dir.Path() / "HKCU.reg", text);
        auto err = reg.Load();
        ASSERT_TRUE(err);
        EXPECT_EQ(err->file, dir.Path() / "HKCU.reg");
        EXPECT_EQ(err->line, line) << err->message;
        auto v = reg.QueryValue(RegRoot::LocalMachine, u"Keep", u"v");
        ASSERT_TRUE(v.Ok());
        EXPECT_EQ(v->data, Dword(6));
        EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, u"A"));
    }
}

TEST(RegistryImport, RefusedFileAppliesNothing) {
    TempDir dir;
    lx::Registry reg;
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, u"Old", u"v", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    fs::path file = dir.Path() / "factory.reg";
    WriteFile(file,
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[-HKEY_CURRENT_USER\\Old]\r\n"
              "[HKEY_LOCAL_MACHINE\\New]\r\n"
              "\"a\"=dword:00000001\r\n"
              "\"b\"=hex:01,02,\\\r\n"
              "  03\r\n"
              "\"c\"=\"unterminated\r\n");
    auto err = reg.ApplyRegFile(file);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->file, file);
    // Lines are counted as they stand in the file, so the hex value continued on a second line
    // takes up 6 and 7 and the unterminated string is on 8.
    EXPECT_EQ(err->line, 8u);
    EXPECT_TRUE(reg.KeyExists(RegRoot::CurrentUser, u"Old"));
    EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, u"New"));

    auto missing = reg.ApplyRegFile(dir.Path() / "nothing.reg");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->line, 0u);
}

TEST(RegistryImport, MergesUtf16FilesAsThePlatformToolsWriteThem) {
    TempDir dir;
    lx::Registry reg;
    // Kept is not mentioned in the file and must survive the merge; Dropped is removed by the "=-"
    // entry, and the key above Below goes with everything under it.
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, u"Software\\Talvero\\Lexora", u"Kept", REG_DWORD, Dword(1)),
              0);
    ASSERT_EQ(
        reg.SetValue(RegRoot::CurrentUser, u"Software\\Talvero\\Lexora", u"Dropped", REG_DWORD, Dword(1)), 0);
    ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, u"Software\\Gone\\Below", u"x", REG_DWORD, Dword(1)), 0);
    // Backslashes are escaped twice, once for C++ and once for the .reg form: four here are two in
    // the file and one in the stored value. The hex(7) entry is type 7, REG_MULTI_SZ, given as raw
    // bytes over two lines.
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Talvero\\Lexora]\r\n"
        u"@=\"\\\\Programme\\\\Lexora ü\"\r\n"
        u"\"Dropped\"=-\r\n"
        u"\"CurLang\"=dword:00000407\r\n"
        u"\"List\"=hex(7):61,00,00,00,\\\r\n"
        u"  00,00\r\n"
        u"\r\n"
        u"[-HKEY_CURRENT_USER\\Software\\Gone]\r\n";
    // FF FE is the byte order mark of little-endian UTF-16, so the loop below puts the low byte of
    // each unit first.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
    WriteFile(dir.Path() / "import.reg", bytes);
    ASSERT_EQ(reg.ApplyRegFile(dir.Path() / "import.reg"), std::nullopt);

    const std::u16string path = u"Software\\Talvero\\Lexora";
    EXPECT_EQ(reg.QueryValue(RegRoot::CurrentUser, path, u"")->data, Utf16(u"\\Programme\\Lexora ü"));
    EXPECT_EQ(reg.QueryValue(RegRoot::CurrentUser, path, u"CurLang")->data, Dword(0x407));
    EXPECT_EQ(reg.QueryValue(RegRoot::CurrentUser, path, u"List")->type, uint32_t(REG_MULTI_SZ));
    EXPECT_EQ(reg.QueryValue(RegRoot::CurrentUser, path, u"Kept")->data, Dword(1));
    EXPECT_EQ(reg.QueryValue(RegRoot::CurrentUser, path, u"Dropped").Error(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, u"Software\\Gone"));
}

TEST(RegistryImport, ExportsAKeyInEitherEncodingAndReadsItBack) {
    TempDir dir;
    lx::Registry reg;
    for (const auto& v : EveryKindOfValue())
        ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Export\\" + v.key, v.name, v.type, v.data), 0);
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Outside", u"x", REG_DWORD, Dword(1)), 0);

    for (bool utf16 : {false, true}) {
        fs::path file = dir.Path() / (utf16 ? "w.reg" : "a.reg");
        // The path is given in another case than the stored one; the header looked for below still
        // has "Export", the spelling first given.
        ASSERT_EQ(reg.ExportKey(RegRoot::LocalMachine, u"EXPORT", file, utf16), ERROR_SUCCESS);
        std::string bytes = ReadFile(file);
        ASSERT_GE(bytes.size(), 2u);
        // The mark must be present exactly when UTF-16 was asked for, so the UTF-8 form has to
        // start without it.
        EXPECT_EQ(bytes.substr(0, 2) == "\xFF\xFE", utf16);
        if (!utf16) {
            EXPECT_TRUE(bytes.starts_with("Windows Registry Editor Version 5.00\r\n"));
        }

        // A new registry for each encoding, so the second round cannot pass on what the first one
        // read.
        lx::Registry fresh;
        ASSERT_EQ(fresh.ApplyRegFile(file), std::nullopt);
        EXPECT_FALSE(fresh.KeyExists(RegRoot::LocalMachine, u"Outside"));
        auto exported = reg.ExportText(RegRoot::LocalMachine, u"Export");
        auto reread = fresh.ExportText(RegRoot::LocalMachine, u"Export");
        ASSERT_TRUE(exported.Ok() && reread.Ok());
        EXPECT_EQ(*exported, *reread);
        EXPECT_NE(exported->find("[HKEY_LOCAL_MACHINE\\Export\\Software\\Mixed Case]"), std::string::npos);
    }
    EXPECT_EQ(reg.ExportKey(RegRoot::LocalMachine, u"Nothing", dir.Path() / "n.reg", false),
              ERROR_FILE_NOT_FOUND);
}

// A child flushes two versions of a hive in turn as fast as it can and is killed at random moments; the hive
// on disk must always be one whole version.
TEST(RegistryHive, KilledWriterLeavesAWholeHive) {
    TempDir dir;
    // Spreads 4000 values over 40 keys, 100 in each. The versions differ by one digit per value
    // and so give texts of equal length; a mix of the two would have the right size, and only
    // comparing the contents can reveal it.
    auto fill = [](lx::Registry& reg, int version) {
        for (int i = 0; i < 4000; ++i) {
            std::u16string key = u"Kill\\Key" + lx::FromUtf8(std::to_string(i % 40));
            std::u16string name = u"v" + lx::FromUtf8(std::to_string(i));
            std::u16string data = u"version " + lx::FromUtf8(std::to_string(version)) + u" of " + name;
            reg.SetValue(RegRoot::LocalMachine, key, name, REG_SZ, Utf16(data));
        }
    };
    // Both are filled before the fork and share one folder, so the child inherits finished trees
    // and has only to write them, while the parent keeps the expected texts.
    lx::Registry versions[2] = {lx::Registry(dir.Path()), lx::Registry(dir.Path())};
    std::string texts[2];
    for (int v = 0; v < 2; ++v) {
        fill(versions[v], v);
        texts[v] = versions[v].HiveText(RegRoot::LocalMachine);
    }
    ASSERT_NE(texts[0], texts[1]);

    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 random(20240531);
    fs::path hive = dir.Path() / "HKLM.reg";
    for (int round = 0; round < 30; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the two registries built before the fork are used here; the child never returns.
            ::close(ready[0]);
            ::alarm(30);  // never outlives a parent that failed to kill it
            for (int i = 0;; ++i) {
                // Leaves through _exit, as a normal exit or return would run the parent's test
                // clean-up in the child and could remove the folder. The codes 3 and 4 tell a
                // failed flush from a failed write to the pipe.
                if (versions[i % 2].Flush(RegRoot::LocalMachine, true) != ERROR_SUCCESS) ::_exit(3);
                if (i == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(4);
            }
        }
        ::close(ready[1]);
        char c = 0;
        // Blocks until the child's first flush is done, so a hive exists before the reading
        // starts. Because the parent has closed its own writing end, a child that dies early makes
        // read return 0 here instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the writer ended before its first flush";
        ::close(ready[0]);
        // Until the kill, whoever reads the hive meanwhile must also see one whole version.
        auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
        std::string seen;
        bool wholeWhileWriting = true;
        while (wholeWhileWriting && std::chrono::steady_clock::now() < killAt) {
            // Takes no lock, so this passes only if a new hive replaces the old one in a single
            // step; a file rewritten in place would at some moment be read empty or half done.
            seen = ReadFile(hive);
            wholeWhileWriting = seen == texts[0] || seen == texts[1];
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting also makes sure the child is gone before the file is read again, so nothing can
        // change it during the last checks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An exit code or the alarm's own signal would mean the child ended by itself, and the
        // round would not have tested a kill during writing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
        ASSERT_TRUE(wholeWhileWriting) << "round " << round << ": read " << seen.size() << " bytes";

        std::string onDisk = ReadFile(hive);
        ASSERT_TRUE(lx::ParseRegText(onDisk).Ok()) << "round " << round;
        // Either version is right, since the kill may come just before or just after a
        // replacement. Parsing alone would not be enough, because a hive cut off at the end of a
        // line could still parse.
        bool whole = onDisk == texts[0] || onDisk == texts[1];
        ASSERT_TRUE(whole) << "round " << round << ": " << onDisk.size() << " bytes";
    }
}

}  // namespace
