// Layouts from the registry: loading one by number (the layout key's label, the file's path rule, what a
// failed load leaves), the layout key's next-layout rule, FULLKBD_SETLAYOUT with the "Active" value it
// writes and the input method it makes current.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kfull_fixture.h"
#include "lx/sip.h"
#include "module.h"
#include "shell/sip.h"

using namespace lxkfull;
using namespace lxkfull::test;

namespace {

constexpr KeyPos kKeyY{3, 5};  // the key labelled y, which the Czech layout turns into z

// ---- loading ----

struct LoadCase {
    const char* name;
    const char16_t* folder;
    // Owns its characters, because the PathTooLong row builds its 304-character name at run time
    // instead of pointing at a literal.
    std::u16string file;
    const char16_t* text;  // null: no "Text" value
    int result;
    const char16_t* label;
    char16_t keyY;  // the normal character of the key labelled y afterwards
};

// The label comes from "Text" even when the file can't be read: "Cs Czech" gives "Cs", the single
// "C" stays "C", and no value gives an empty label. The first three rows must reach the same file
// whichever side supplies the backslash between folder and name. In the two rows with result 0 the
// key yields its own y again.
const LoadCase kLoadCases[] = {
    {"FolderAndFile", u"\\Program Files\\Talvero\\Lexora", u"Czech.ppk", u"Cs Czech", 1, u"Cs", u'z'},
    {"FolderEndsWithBackslash", u"\\Program Files\\Talvero\\Lexora\\", u"Czech.ppk", u"Cs", 1, u"Cs", u'z'},
    {"FileBeginsWithBackslash", u"\\Program Files\\Talvero\\Lexora", u"\\Czech.ppk", u"C", 1, u"C", u'z'},
    {"NoText", u"\\Program Files\\Talvero\\Lexora", u"Czech.ppk", nullptr, 1, u"", u'z'},
    {"MissingFile", u"\\Program Files\\Talvero\\Lexora", u"Nope.ppk", u"Nn Nope", 0, u"Nn", u'y'},
    {"PathTooLong", u"\\Program Files\\Talvero\\Lexora", std::u16string(300, u'x') + u".ppk", u"Xx", 0, u"Xx",
     u'y'},
};

class LayoutLoadTest : public KfullTest, public ::testing::WithParamInterface<LoadCase> {
  protected:
    // The test fills the registry itself and calls LoadLayout on its own ModuleState, so no host
    // is needed.
    bool StartHostInSetUp() override { return false; }
};

// Follows the chain a layout number goes through: value "1" of the active key names the layout,
// that name picks a subkey of Layouts, and the subkey's FName is joined to the folder in the
// product key's default value.
TEST_P(LayoutLoadTest, NamedLayoutIsReadFromTheProductFolder) {
    const LoadCase& c = GetParam();
    WriteString(kLexoraKey, nullptr, c.folder);
    WriteString(kActiveKey, u"1", u"Probe");
    WriteString(u"SOFTWARE\\Talvero\\Lexora\\Layouts\\Probe", u"FName", c.file);
    if (c.text) WriteString(u"SOFTWARE\\Talvero\\Lexora\\Layouts\\Probe", u"Text", c.text);
    OnDeviceVoid([&] {
        auto state = std::make_unique<ModuleState>();
        // The extra bit 1 is no modifier. It must survive the load, so that clearing the whole
        // word would also fail the check below.
        state->modifiers = kModShift | kModCtrl | 1;
        // A layout in force before: a failed load must not keep its characters.
        ASSERT_EQ(ReadLayoutFileFromPath(state->layout, u"\\Program Files\\Talvero\\Lexora\\Czech.ppk").Ok(),
                  true);
        EXPECT_EQ(LoadLayout(*state, 1), c.result);
        EXPECT_EQ(state->activeLayout, 1);
        EXPECT_EQ(state->modifiers, 1u) << "the modifier bits are cleared";
        EXPECT_EQ(state->layout.grid.At(kLayoutKeyPos)->label, c.label);
        EXPECT_EQ(state->layout.grid.At(kKeyY)->slots[kSlotNormal], c.keyY);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KfullTest, LayoutZeroAndAnUnnamedNumberLeaveTheLabelsCharacters) {
    OnDeviceVoid([&] {
        auto state = std::make_unique<ModuleState>();
        // The Czech file is read again for each number, so the second pass can't succeed on what
        // the first one left behind. Number 0 counts as a successful load (1) and the unnamed 9 as
        // a failed one (0), yet both end with y and with no tables.
        for (int number : {0, 9}) {
            ASSERT_TRUE(
                ReadLayoutFileFromPath(state->layout, u"\\Program Files\\Talvero\\Lexora\\Czech.ppk").Ok());
            ASSERT_EQ(state->layout.grid.At(kKeyY)->slots[kSlotNormal], u'z');
            EXPECT_EQ(LoadLayout(*state, number), number == 0 ? 1 : 0);
            EXPECT_EQ(state->layout.grid.At(kKeyY)->slots[kSlotNormal], u'y') << number;
            EXPECT_TRUE(state->layout.tables.empty()) << number;
        }
    });
}

// ---- the layout key and FULLKBD_SETLAYOUT, in the host ----

class LayoutSwitchTest : public KfullTest {
  protected:
    std::optional<DWORD> Active() { return ReadDword(kActiveKey, u"Active"); }
    // The layout key's rule with "Active" = active, run with a window of its own as the host: the number
    // it posts, if any.
    std::optional<WPARAM> ReleaseLayoutKey(DWORD active) {
        WriteDword(kActiveKey, u"Active", active);
        std::optional<WPARAM> posted;
        OnDeviceVoid([&] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"LayoutKeyProbe";
            // The result is ignored because the tests call this helper repeatedly, and a class
            // that is already registered serves the new window just as well.
            RegisterClassW(&wc);
            auto state = std::make_unique<ModuleState>();
            state->host =
                CreateWindowExW(0, u"LayoutKeyProbe", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            LayoutKeyReleased(*state);
            MSG msg;
            // PeekMessageW returns at once when the queue is empty, where GetMessageW would wait
            // forever in the case that posts nothing. The window is destroyed only after this
            // loop, since its pending messages go with it.
            while (PeekMessageW(&msg, state->host, 0, 0, PM_REMOVE))
                if (msg.message == FULLKBD_SETLAYOUT) posted = msg.wParam;
            DestroyWindow(state->host);
        });
        return posted;
    }
};

TEST_F(LayoutSwitchTest, LayoutKeyAsksForTheNextNamedLayoutAndWrapsToTheFirst) {
    struct Case {
        DWORD active;
        std::optional<WPARAM> next;
    };
    // With layouts 1 to 3 named, 3 has no successor and wraps to 1. An "Active" of 0 or of 40,
    // which names no layout, leads to 1 as well.
    for (Case c : {Case{1, 2}, Case{2, 3}, Case{3, 1}, Case{0, 1}, Case{40, 1}})
        EXPECT_EQ(ReleaseLayoutKey(c.active), c.next) << "from " << c.active;
    // Numbering up to 18: after 17 the key starts over, although 18 is named.
    for (int n = 4; n <= 18; ++n)
        WriteString(kActiveKey, lx::FromUtf8(std::to_string(n)).c_str(), u"English");
    EXPECT_EQ(ReleaseLayoutKey(16), std::optional<WPARAM>(17));
    EXPECT_EQ(ReleaseLayoutKey(17), std::optional<WPARAM>(1));
}

// Starting from 1, number 2 has no name, so the rule falls back to the first layout. That one is
// gone too, and nothing may be posted. ReleaseLayoutKey writes only "Active", so the deleted names
// stay deleted.
TEST_F(LayoutSwitchTest, LayoutKeyAsksForNothingWithoutAFirstLayout) {
    OnDeviceVoid([] {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kActiveKey, 0, 0, &k), ERROR_SUCCESS);
        for (const WCHAR* name : {u"1", u"2", u"3"}) RegDeleteValueW(k, name);
        RegCloseKey(k);
    });
    EXPECT_EQ(ReleaseLayoutKey(1), std::nullopt);
}

// Takes the whole path: the tap releases the key, the request reaches the host, and the host loads
// layout 2 and stores it in "Active". The tap also ends its edit cycle, with no flag set.
TEST_F(LayoutSwitchTest, TappingTheLayoutKeyShowsTheNextLayoutsLabel) {
    TapKey(kLayoutKeyPos.row, kLayoutKeyPos.index);
    EXPECT_EQ(Active(), 2u);
    EXPECT_EQ(DoneFlags(), std::vector<WPARAM>{0});
    ASSERT_TRUE(Screenshot("/tmp/module_czech.png"));
}

TEST_F(LayoutSwitchTest, SetLayoutTakesNumbersUpTo15AndOtherwiseTheNextOne) {
    struct Case {
        WPARAM request;
        DWORD active;
    };
    // Loaded with layout 1; 0 and 16 mean "the next"; after the last named one, the next is the first.
    for (Case c : {Case{0, 2}, Case{16, 3}, Case{0, 1}, Case{3, 3}, Case{1, 1}}) {
        PostHost(FULLKBD_SETLAYOUT, c.request);
        EXPECT_EQ(Active(), c.active) << "request " << c.request;
    }
}

// ---- the input method made current ----

std::string SipFactoryReg() {
    // Going up three levels from this source file drops the file name, tests and lxkfull, which
    // leaves the directory that holds device.
    auto file = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "device" /
                "image" / "factory.d" / "30_sip.reg";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Without a line break find returns npos, and adding 1 wraps to 0, so the text is kept whole.
    // An unreadable file gives an empty string.
    return s.substr(std::min(s.size(), s.find('\n') + 1));  // without the header line
}

constexpr CLSID SlotClass(int slot) {
    // The last byte numbers the slots: slot 1 gives 0x20, slot 3 gives 0x22. The BYTE cast is
    // required, because braces don't allow narrowing from int.
    return CLSID{0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, BYTE(0x1F + slot)}};
}

class LayoutInputMethodTest : public LayoutSwitchTest {
  protected:
    std::string ExtraReg() override {
        std::string reg = SipFactoryReg();
        for (int slot = 1; slot <= 3; ++slot) {
            // The closing bracket is left off so that the same prefix can also open the
            // InprocServer32 and IsSIPInputMethod subkeys.
            std::string key =
                "[HKEY_CLASSES_ROOT\\CLSID\\" + lx::ToUtf8(lx::shell::FormatClsid(SlotClass(slot)));
            reg += key + "]\n@=\"Slot " + std::to_string(slot) + "\"\n\n" + key +
                   "\\InprocServer32]\n@=\"lxkbd.dll\"\n\n" + key + "\\IsSIPInputMethod]\n@=\"1\"\n\n";
        }
        return reg;
    }
    void SetUp() override {
        KfullTest::SetUp();
        // The input method's DLL has to be in place before StartSip runs, and Idle lets the start
        // finish before a test sends requests.
        Install("kbdim.dll", u"\\Windows\\kbdim.dll", true);
        lx::shell::StartSip(Dev());
        Idle();
    }
    CLSID Current() {
        CLSID c{};
        OnDeviceVoid([&] { EXPECT_TRUE(SipGetCurrentIM(&c)); });
        return c;
    }
};

TEST_F(LayoutInputMethodTest, EachSwitchMakesTheNewLayoutsSlotClassCurrent) {
    struct Case {
        WPARAM request;
        int slot;
    };
    // Request 0 means the next layout, so from layout 1 the switches reach 2, 3 and 1 again, with
    // class end bytes 0x21, 0x22 and 0x20.
    for (Case c : {Case{0, 2}, Case{0, 3}, Case{0, 1}}) {
        PostHost(FULLKBD_SETLAYOUT, c.request);
        CLSID got = Current(), want = SlotClass(c.slot);
        // A CLSID is 16 bytes without padding, so comparing the raw bytes compares exactly its
        // fields.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << "slot " << c.slot << " got " << lx::ToUtf8(lx::shell::FormatClsid(got));
    }
}

}  // namespace
