// The panel keyboard types and draws the current slot's layout: the product's Czech layout file on the
// panel's keys, its dead keys, and the US keys where a slot has no layout file.
#include "lxkbd_fixture.h"

using namespace lx;
using namespace lx::test;

namespace {

// Slot 1 is English with no layout file, slot 2 the product's compiled Czech layout, slot 3 a layout whose
// file is missing.
class LxKbdLayoutTest : public LxKbdTest {
  protected:
    std::string FactoryReg() override {
        return LxKbdTest::FactoryReg() + SlotRegistration(3, "Xx Missing") +
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora]\n@=\"\\\\Program Files\\\\Lexora\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"3\"=\"xx\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\cs-CZ]\n\"FName\"=\"Czech.ppk\"\n"
               "\"Text\"=\"Cs Czech (QWERTZ)\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\xx]\n\"FName\"=\"Nope.ppk\"\n"
               "\"Text\"=\"Xx Missing\"\n\n";
    }
    void SetUp() override {
        LxKbdTest::SetUp();
        Install(LX_KBD_LAYOUTS_DIR "/Czech.ppk", u"\\Program Files\\Lexora\\Czech.ppk");
    }
    RECT Panel() {
        RECT r{};
        HWND im = Im();
        OnDeviceVoid([&] { GetWindowRect(im, &r); });
        return r;
    }
    // The middle of a key, counted in half keys of its row (no row of words: no dictionary here).
    POINT Key(int row, double halfKeys) {
        RECT p = Panel();
        const LONG rowH = (p.bottom - p.top) / 5;
        return POINT{LONG(p.left + halfKeys * (p.right - p.left) / 30), LONG(p.top + row * rowH + rowH / 2)};
    }
    RECT KeyRect(int row, int firstHalfKey, int halfKeys) {
        RECT p = Panel();
        const LONG w = p.right - p.left, rowH = (p.bottom - p.top) / 5;
        return RECT{p.left + firstHalfKey * w / 30 + 1, p.top + row * rowH + 1,
                    p.left + (firstHalfKey + halfKeys) * w / 30, p.top + (row + 1) * rowH};
    }
    // Taps the named keys of the panel in turn.
    void Taps(const std::u16string& keys) {
        for (char16_t k : keys) TapKey(Where(k));
    }
    // The keys by what they show on the US panel; S is Shift, C is Caps, ' ' the space bar, '<' Backspace.
    POINT Where(char16_t k) {
        switch (k) {
            case u'S': return Key(3, 2.5);
            case u'C': return Key(2, 2);
            case u' ': return Key(4, 13);
            case u'<': return Key(0, 28);
            case u'1': return Key(0, 3);
            case u'2': return Key(0, 5);
            case u'=': return Key(0, 25);
            case u'\\': return Key(1, 28.5);
            case u'e': return Key(1, 8);
            case u'y': return Key(1, 14);
            case u'u': return Key(1, 16);
            case u'z': return Key(3, 6);
            case u'x': return Key(3, 8);
            case u'c': return Key(3, 10);
        }
        ADD_FAILURE() << "no key " << char(k);
        return {};
    }
    std::u16string Typed(HWND target) {
        std::u16string s;
        for (WPARAM c : CharsOf(target)) s += c == 8 ? u'<' : char16_t(c);
        return s;
    }
    void Shot(const std::string& name) {
        ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), std::string(LX_KBD_SHOT_DIR "/") + name + ".png"));
    }
};

struct TypingCase {
    const char* what;
    int slot;
    std::u16string taps, typed;
};

TEST_F(LxKbdLayoutTest, TapsTypeTheSlotsLayout) {
    const TypingCase cases[] = {
        {"Czech keys", 2, u"y12z", u"z+ěy"},
        {"Czech Shift", 2, u"SyS2S=", u"Z2"},  // Shift on "=" is the dead Caron: nothing typed yet
        {"Czech Caps", 2, u"Cy2", u"ZĚ"},
        {"Shift takes back what Caps capitalises, and only that", 2, u"CSyS2S1", u"zě1"},
        {"dead Acute composes, a capital with Shift after it", 2, u"=e=Se", u"éÉ"},
        {"dead Caron and Diaeresis", 2, u"S=c\\u", u"čü"},
        {"a dead key on a letter without its mark types the letter", 2, u"=x", u"x"},
        {"space after a dead key types its mark", 2, u"= ", u"\u00B4"},
        {"Backspace drops a waiting dead key", 2, u"=<e", u"<e"},
        {"no layout file: US", 1, u"y12S2", u"y12@"},
        {"a missing layout file: US", 3, u"y12", u"y12"},
    };
    HWND target = StartTarget();
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Select(SlotClass(c.slot)));  // a fresh keyboard for each case
        Show();
        MessageLog().clear();
        Taps(c.taps);
        EXPECT_EQ(Typed(target), c.typed);
    }
}

TEST_F(LxKbdLayoutTest, LayoutChangedSwitchesTheKeysAndDropsAWaitingDeadKey) {
    HWND target = StartTarget();
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    Post(kLayoutChanged, 2);
    EXPECT_EQ(TitleOf(Im()), u"Cs Czech (QWERTZ)");
    Taps(u"y=");
    Post(kLayoutChanged, 1);
    Taps(u"ey");
    Post(kLayoutChanged, 2);
    Taps(u"e");
    EXPECT_EQ(Typed(target), u"zeye");
}

TEST_F(LxKbdLayoutTest, KeysShowTheLayoutsCharacters) {
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    const RECT y = KeyRect(1, 13, 2), two = KeyRect(0, 4, 2), z = KeyRect(3, 5, 2);
    const auto usY = Pixels(y), usZ = Pixels(z), usTwo = Pixels(two);
    Post(kLayoutChanged, 2);
    Shot("lxkbd_czech_qvga");
    // The Czech y key shows the US z key's letter, and the other way round.
    EXPECT_EQ(Pixels(y), usZ);
    EXPECT_EQ(Pixels(z), usY);
    EXPECT_NE(Pixels(two), usTwo);

    TapKey(Where(u'S'));
    Shot("lxkbd_czech_shift_qvga");
    EXPECT_EQ(Pixels(two), usTwo) << "Shift shows the digit";
    TapKey(Where(u'S'));
    TapKey(Where(u'='));
    Shot("lxkbd_czech_acute_qvga");
    EXPECT_LT(WhitePixels(KeyRect(0, 24, 2)), WhitePixels(KeyRect(0, 22, 2)) / 2) << "the waiting dead key is dark";
}

class LxKbdLayoutVgaTest : public LxKbdLayoutTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(LxKbdLayoutVgaTest, CzechKeysOnTheLargeScreen) {
    HWND target = StartTarget();
    ASSERT_TRUE(Select(SlotClass(2)));
    Show();
    ASSERT_EQ(Panel().right - Panel().left, 480);
    Shot("lxkbd_czech_vga");
    MessageLog().clear();
    Taps(u"y12=e");
    EXPECT_EQ(Typed(target), u"z+ěé");
}

}  // namespace
