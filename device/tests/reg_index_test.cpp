// A large hive opened through the index beside its text: the same tree as parsing the text, read key by
// key as it is looked up, changed and written back like any other; an index that does not belong to the
// text on disk is never used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kernel/registry.h"
#include "kernel/text.h"

namespace {

namespace fs = std::filesystem;
using lx::RegRoot;
using Bytes = std::vector<uint8_t>;

Bytes Dword(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Text(std::u16string_view s) {
    Bytes out;
    for (char16_t c : s) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8)});
    out.insert(out.end(), {0, 0});
    return out;
}

std::u16string U(const std::string& s) {
    return lx::FromUtf8(s);
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Enough keys for the hive to get an index, and the odd ones: classes, many values in one key, names
// in other scripts and cases, deep paths, every kind of data.
void FillLargeHive(lx::Registry& reg) {
    for (int k = 0; k < 3000; ++k) {
        std::u16string key = U("Bulk\\K" + std::to_string(10000 + k));
        ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, key, u"Index", REG_DWORD, Dword(uint32_t(k))), 0);
        ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, key, u"Name", REG_SZ,
                               Text(U("key number " + std::to_string(k)))),
                  0);
        ASSERT_EQ(
            reg.SetValue(RegRoot::LocalMachine, key, u"", REG_BINARY, Bytes(size_t(k % 40), uint8_t(k))), 0);
    }
    for (int v = 0; v < 30; ++v)
        reg.SetValue(RegRoot::LocalMachine, u"Many Values", U("v" + std::to_string(v)), REG_DWORD,
                     Dword(uint32_t(v)));
    reg.SetValue(RegRoot::LocalMachine, u"Ünïcödé\\日本\\Deeper\\Still", u"Grüße", REG_MULTI_SZ,
                 Text(std::u16string_view(u"one\0two\0", 8)));
    reg.SetValue(RegRoot::LocalMachine, u"Mixed\\CamelCase", u"Lone", REG_SZ,
                 Text(std::u16string(1, u'\xD800')));
    reg.SetValue(RegRoot::LocalMachine, u"Mixed\\lower", u"Q", REG_QWORD, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, u"Mixed\\With Class", u"A \"class\"").Ok());
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, u"Empty", u"").Ok());
    // A small hive beside it, which gets no index.
    reg.SetValue(RegRoot::CurrentUser, u"Software\\Small", u"v", REG_DWORD, Dword(1));
}

// A hive folder with a large HKLM written by the registry, and the same folder without its index.
struct Hives {
    lx::test::TempDir dir;
    fs::path indexed, textOnly;
    std::string machineText;
    Hives() {
        indexed = dir.Path() / "indexed";
        textOnly = dir.Path() / "text";
        {
            lx::Registry reg(indexed);
            FillLargeHive(reg);
            EXPECT_EQ(reg.FlushAll(), ERROR_SUCCESS);
            machineText = reg.HiveText(RegRoot::LocalMachine);
        }
        fs::create_directories(textOnly);
        for (const char* f : {"HKLM.reg", "HKCU.reg"}) fs::copy_file(indexed / f, textOnly / f);
    }
};

TEST(RegistryIndex, ALargeHiveGetsAnIndexAndOpensThroughItToTheSameTree) {
    Hives h;
    ASSERT_TRUE(fs::exists(h.indexed / "HKLM.index"));
    EXPECT_FALSE(fs::exists(h.indexed / "HKCU.index"));
    EXPECT_GE(h.machineText.size(), 256u * 1024);

    // Look-ups first, while most keys are still only in the index.
    lx::Registry reg(h.indexed);
    ASSERT_EQ(reg.Load(), std::nullopt);
    const struct {
        const char16_t* key;
        const char16_t* name;
        uint32_t type;
        Bytes data;
    } lookups[] = {
        {u"Bulk\\K10000", u"Index", REG_DWORD, Dword(0)},
        {u"bulk\\k12999", u"NAME", REG_SZ, Text(u"key number 2999")},
        {u"\\Bulk\\\\K11234\\", u"", REG_BINARY, Bytes(1234 % 40, uint8_t(1234))},
        {u"Many Values", u"V29", REG_DWORD, Dword(29)},
        {u"ünïcödé\\日本\\deeper\\STILL", u"grüße", REG_MULTI_SZ,
         Text(std::u16string_view(u"one\0two\0", 8))},
        {u"Mixed\\CamelCase", u"Lone", REG_SZ, Text(std::u16string(1, u'\xD800'))},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(lx::ToUtf8(l.key));
        auto v = reg.QueryValue(RegRoot::LocalMachine, l.key, l.name);
        ASSERT_TRUE(v.Ok());
        EXPECT_EQ(v->type, l.type);
        EXPECT_EQ(v->data, l.data);
    }
    EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, u"Bulk\\K13000"));
    EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, u"Bulk\\K1"));
    EXPECT_EQ(reg.QueryValue(RegRoot::LocalMachine, u"Bulk\\K10001", u"Missing").Error(),
              ERROR_FILE_NOT_FOUND);

    // Subkeys by index and the key's counts, from a key whose subkeys were partly looked up.
    auto bulk = reg.OpenKey(HKEY_LOCAL_MACHINE, u"Bulk");
    ASSERT_TRUE(bulk.Ok());
    auto info = reg.QueryInfo(*bulk);
    ASSERT_TRUE(info.Ok());
    EXPECT_EQ(info->subKeys, 3000u);
    EXPECT_EQ(info->maxSubKeyChars, 6u);
    for (uint32_t i : {0u, 1u, 1233u, 2999u}) {
        auto sub = reg.EnumKey(*bulk, i);
        ASSERT_TRUE(sub.Ok());
        EXPECT_EQ(sub->name, U("K" + std::to_string(10000 + i)));
    }
    EXPECT_EQ(reg.EnumKey(*bulk, 3000).Error(), ERROR_NO_MORE_ITEMS);
    auto withClass = reg.OpenKey(HKEY_LOCAL_MACHINE, u"Mixed");
    auto third = reg.EnumKey(*withClass, 2);
    ASSERT_TRUE(third.Ok());
    EXPECT_EQ(third->keyClass, u"A \"class\"");

    // And the whole tree, as text, is the one that was written and the one parsing gives.
    EXPECT_EQ(reg.HiveText(RegRoot::LocalMachine), h.machineText);
    lx::Registry parsed(h.textOnly);
    ASSERT_EQ(parsed.Load(), std::nullopt);
    for (RegRoot root : lx::kRegRoots) EXPECT_EQ(reg.HiveText(root), parsed.HiveText(root));
}

TEST(RegistryIndex, AHiveParsedFromItsTextGetsItsIndexThen) {
    Hives h;
    {
        lx::Registry parsed(h.textOnly);
        ASSERT_EQ(parsed.Load(), std::nullopt);
    }
    // Nothing changed and nothing was flushed, yet the next registry opens through an index.
    ASSERT_TRUE(fs::exists(h.textOnly / "HKLM.index"));
    EXPECT_EQ(ReadFile(h.textOnly / "HKLM.index"), ReadFile(h.indexed / "HKLM.index"));
    EXPECT_FALSE(fs::exists(h.textOnly / "HKCU.index"));
    lx::Registry again(h.textOnly);
    ASSERT_EQ(again.Load(), std::nullopt);
    EXPECT_EQ(again.QueryValue(RegRoot::LocalMachine, u"Bulk\\K12999", u"Index")->data, Dword(2999));
    EXPECT_EQ(again.HiveText(RegRoot::LocalMachine), h.machineText);
}

TEST(RegistryIndex, ChangesToKeysReadFromTheIndexHoldAsOnAParsedTree) {
    Hives h;
    // The same changes on a tree opened through the index and one parsed from the text.
    auto change = [](lx::Registry& reg) {
        // A handle on a key whose subkeys are still in the index, then the key's parent goes.
        auto doomed = reg.OpenKey(HKEY_LOCAL_MACHINE, u"Ünïcödé\\日本\\Deeper");
        ASSERT_TRUE(doomed.Ok());
        ASSERT_EQ(reg.DeleteKey(RegRoot::LocalMachine, u"Ünïcödé\\日本"), ERROR_SUCCESS);
        EXPECT_EQ(reg.QueryInfo(*doomed).Error(), ERROR_KEY_DELETED);
        reg.CloseKey(*doomed);
        // A subkey looked up, its sibling deleted, another sibling added between them.
        EXPECT_TRUE(reg.KeyExists(RegRoot::LocalMachine, u"Bulk\\K10010"));
        ASSERT_EQ(reg.DeleteKey(RegRoot::LocalMachine, u"bulk\\k10011"), ERROR_SUCCESS);
        ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Bulk\\K10010a", u"new", REG_DWORD, Dword(7)), 0);
        ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"BULK\\K10010\\Sub", u"x", REG_SZ, Text(u"y")), 0);
        ASSERT_EQ(reg.DeleteValue(RegRoot::LocalMachine, u"Bulk\\K12000", u"Name"), ERROR_SUCCESS);
        ASSERT_EQ(reg.DeleteValue(RegRoot::LocalMachine, u"Many Values", u"v3"), ERROR_SUCCESS);
        ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Many Values", u"V4", REG_SZ, Text(u"four")), 0);
        EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, u"Bulk\\K10011"));
        EXPECT_EQ(reg.DeleteKey(RegRoot::LocalMachine, u"Bulk\\K10011"), ERROR_FILE_NOT_FOUND);
    };
    lx::Registry viaIndex(h.indexed), viaText(h.textOnly);
    ASSERT_EQ(viaIndex.Load(), std::nullopt);
    ASSERT_EQ(viaText.Load(), std::nullopt);
    change(viaIndex);
    change(viaText);
    const std::string want = viaText.HiveText(RegRoot::LocalMachine);
    EXPECT_EQ(viaIndex.HiveText(RegRoot::LocalMachine), want);

    // Written back with a new index, which opens to the changed tree.
    ASSERT_EQ(viaIndex.FlushAll(), ERROR_SUCCESS);
    lx::Registry again(h.indexed);
    ASSERT_EQ(again.Load(), std::nullopt);
    EXPECT_FALSE(again.KeyExists(RegRoot::LocalMachine, u"Bulk\\K10011"));
    EXPECT_TRUE(again.KeyExists(RegRoot::LocalMachine, u"Bulk\\K10010\\Sub"));
    EXPECT_FALSE(again.KeyExists(RegRoot::LocalMachine, u"Ünïcödé\\日本"));
    EXPECT_EQ(again.HiveText(RegRoot::LocalMachine), want);
}

TEST(RegistryIndex, AnIndexThatIsNotOfTheTextOnDiskIsNotUsed) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        bool changed;  // the text itself changed: a value was added by hand
    } cases[] = {
        {"text edited by hand",
         [](const fs::path& d) {
             std::ofstream(d / "HKLM.reg", std::ios::app)
                 << "[HKEY_LOCAL_MACHINE\\Bulk\\K10005]\r\n\"Hand\"=dword:00000009\r\n";
         },
         true},
        {"index cut short",
         [](const fs::path& d) { fs::resize_file(d / "HKLM.index", fs::file_size(d / "HKLM.index") / 2); },
         false},
        {"index longer", [](const fs::path& d) { std::ofstream(d / "HKLM.index", std::ios::app) << "more"; },
         false},
        {"index header overwritten",
         [](const fs::path& d) {
             std::string bytes = ReadFile(d / "HKLM.index");
             for (size_t i = 8; i < 48; ++i) bytes[i] = char(0xFF);
             WriteFile(d / "HKLM.index", bytes);
         },
         false},
        {"empty index", [](const fs::path& d) { WriteFile(d / "HKLM.index", ""); }, false},
        {"index is a folder",
         [](const fs::path& d) {
             fs::remove(d / "HKLM.index");
             fs::create_directory(d / "HKLM.index");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hives h;
        c.spoil(h.indexed);
        lx::Registry reg(h.indexed);
        ASSERT_EQ(reg.Load(), std::nullopt);
        auto hand = reg.QueryValue(RegRoot::LocalMachine, u"Bulk\\K10005", u"Hand");
        EXPECT_EQ(hand.Ok(), c.changed);
        auto kept = reg.QueryValue(RegRoot::LocalMachine, u"Bulk\\K12345", u"Index");
        ASSERT_TRUE(kept.Ok());
        EXPECT_EQ(kept->data, Dword(2345));
        if (!c.changed) {
            EXPECT_EQ(reg.HiveText(RegRoot::LocalMachine), h.machineText);
        }
    }
}

ino_t InodeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(RegistryIndex, OnlyRealChangesRewriteTheHive) {
    Hives h;
    lx::Registry reg(h.indexed);
    ASSERT_EQ(reg.Load(), std::nullopt);
    const ino_t before = InodeOf(h.indexed / "HKLM.reg");
    // Values set to what they hold, and a key that exists, change nothing.
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Bulk\\K10002", u"index", REG_DWORD, Dword(2)), 0);
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Many Values", u"v7", REG_DWORD, Dword(7)), 0);
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, u"Bulk\\K10003", u"").Ok());
    ASSERT_EQ(reg.FlushAll(), ERROR_SUCCESS);
    EXPECT_EQ(InodeOf(h.indexed / "HKLM.reg"), before);
    // The same data under another type is a change.
    ASSERT_EQ(reg.SetValue(RegRoot::LocalMachine, u"Bulk\\K10002", u"Index", REG_BINARY, Dword(2)), 0);
    ASSERT_EQ(reg.FlushAll(), ERROR_SUCCESS);
    EXPECT_NE(InodeOf(h.indexed / "HKLM.reg"), before);
    auto v = lx::Registry(h.indexed);
    ASSERT_EQ(v.Load(), std::nullopt);
    EXPECT_EQ(v.QueryValue(RegRoot::LocalMachine, u"Bulk\\K10002", u"Index")->type, uint32_t(REG_BINARY));
}

TEST(RegistryIndex, AHiveThatBecomesSmallLeavesNoIndex) {
    Hives h;
    lx::Registry reg(h.indexed);
    ASSERT_EQ(reg.Load(), std::nullopt);
    ASSERT_EQ(reg.DeleteKey(RegRoot::LocalMachine, u"Bulk"), ERROR_SUCCESS);
    ASSERT_EQ(reg.FlushAll(), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(h.indexed / "HKLM.index"));
    lx::Registry after(h.indexed);
    ASSERT_EQ(after.Load(), std::nullopt);
    EXPECT_FALSE(after.KeyExists(RegRoot::LocalMachine, u"Bulk"));
    EXPECT_TRUE(after.KeyExists(RegRoot::LocalMachine, u"Many Values"));
}

}  // namespace
