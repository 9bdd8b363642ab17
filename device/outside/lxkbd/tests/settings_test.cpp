// The panel keyboard following the settings sheet's Options: suggested words from the layout's dictionary,
// the numeric keyboards with their calculator key, the calculator itself, the screenshot key with its delay,
// and key repeat on the simulated clock.
#include <map>

#include "calc_engine.h"
#include "lxkbd_fixture.h"
#include "suggest_dict.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr const char16_t* kOptions = u"SOFTWARE\\Talvero\\Lexora\\Options";

// Appends the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A dictionary file of ASCII words as the generator writes it: sorted by lower case, an index entry per
// first letter.
std::string MakeDict(std::vector<std::string> words) {
    // After the text line the body holds LXSW and four numbers (20 bytes), 8 bytes per index
    // entry, one offset more than there are words, then the words without separators. kWords gives
    // 3 index entries, so its offsets begin at byte 44 of the body and its 34 bytes of text at 76.
    auto key = [](std::string w) {
        for (char& c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
        return w;
    };
    // Words that differ in case alone compare equal by key, so the raw bytes decide and the order
    // does not depend on the input.
    std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        return key(a) != key(b) ? key(a) < key(b) : a < b;
    });
    std::string index, offsets, text;
    uint32_t entries = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const char first = key(words[i])[0];
        // A new entry starts where the first letter changes; the test for 0 comes first because
        // there is no word before it. The sorted kWords give a at word 0, h at 1 and z at 6.
        if (i == 0 || key(words[i - 1])[0] != first) {
            Le32(index, uint8_t(first));
            Le32(index, uint32_t(i));
            ++entries;
        }
        Le32(offsets, uint32_t(text.size()));
        text += words[i];
    }
    // One closing offset, so that the last word's end can be found like any other, from the offset
    // after it.
    Le32(offsets, uint32_t(text.size()));
    std::string file = "suggdict;1;1252;" + std::to_string(words.size()) + ";Test;\r\nLXSW";
    Le32(file, 1);
    Le32(file, uint32_t(words.size()));
    Le32(file, entries);
    Le32(file, uint32_t(text.size()));
    return file + index + offsets + text;
}

// Deliberately unsorted, with four words sharing the prefix hel, one of them with a capital, and
// hero just outside it.
const std::vector<std::string> kWords = {"hello", "help", "helmet", "hero", "apple", "Helen", "zebra"};

// The English layout of slot 1 with a dictionary in the install folder's Suggest folder.
class LxKbdSettingsTest : public LxKbdTest {
  protected:
    // The key's default value is the install folder, under which PutDict creates the Suggest
    // folder.
    std::string FactoryReg() override {
        return LxKbdTest::FactoryReg() +
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora]\n@=\"\\\\Program Files\\\\Lexora\"\n\n";
    }
    // The base has already started the panel here. Tests call Select after setting options or the
    // dictionary, so that a fresh keyboard works with them.
    void SetUp() override {
        LxKbdTest::SetUp();
        PutDict(u"English.dict", MakeDict(kWords));
    }
    // Writes the file and, with use set, names it as the dictionary of the en-US layout, which is
    // slot 1's.
    void PutDict(const std::u16string& name, const std::string& bytes, bool use = true) {
        OnDeviceVoid([&] {
            // CreateDirectoryW makes one level at a time. The results are not checked because the
            // folders already exist from the second call on.
            CreateDirectoryW(u"\\Program Files", nullptr);
            CreateDirectoryW(u"\\Program Files\\Lexora", nullptr);
            CreateDirectoryW(u"\\Program Files\\Lexora\\Suggest", nullptr);
            const std::u16string path = u"\\Program Files\\Lexora\\Suggest\\" + name;
            HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr));
            CloseHandle(f);
            if (use)
                RegWriteString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Layouts\\en-US", u"Dict", name);
        });
    }
    void SetOption(const std::u16string& name, DWORD value) {
        OnDeviceVoid([&] { RegWriteDword(HKEY_CURRENT_USER, kOptions, name, value); });
    }
    void SetOptionText(const std::u16string& name, const std::u16string& value) {
        OnDeviceVoid([&] { RegWriteString(HKEY_CURRENT_USER, kOptions, name, value); });
    }
    // In screen coordinates and read from the window each time, so the helpers built on it fit
    // both screen sizes.
    RECT Panel() {
        RECT r{};
        HWND im = Im();
        OnDeviceVoid([&] { GetWindowRect(im, &r); });
        return r;
    }
    // The middle of a key of the letters, counted in half keys of a row, under the row of words when
    // there is one.
    POINT Key(int row, double halfKeys, bool words = true) {
        RECT p = Panel();
        // With the panel at 214 to 294, the row of words takes 80 / 6 = 13 pixels and leaves rows
        // of 67 / 5 = 13; Key(2, 5) is then (40, 259). Without words the rows are 16 and it is
        // (40, 254), so words must match what the keyboard shows.
        const LONG h = p.bottom - p.top, top = p.top + (words ? h / 6 : 0), rowH = (p.bottom - top) / 5;
        return POINT{LONG(p.left + halfKeys * (p.right - p.left) / 30), LONG(top + row * rowH + rowH / 2)};
    }
    // A point of the row of words, x as a share of the panel's width.
    POINT WordRow(double x) {
        RECT p = Panel();
        // Half of the sixth that the words take: y 214 + 6 = 220 on the small screen, where a
        // share of 0.98 is x 235.
        return POINT{LONG(p.left + x * (p.right - p.left)), p.top + (p.bottom - p.top) / 12};
    }
    // The middle of a cell of the numeric keyboard, under its grid of cols by four.
    POINT Pad(int cols, int col, int row) {
        RECT p = Panel();
        const LONG w = p.right - p.left, h = p.bottom - p.top;
        // Odd multiples of half a cell give the middles: on the small screen, Pad(7, 4, 3) is x 9
        // * 240 / 14 = 154, y 214 + 7 * 80 / 8 = 284.
        return POINT{LONG(p.left + (2 * col + 1) * w / (2 * cols)), LONG(p.top + (2 * row + 1) * h / 8)};
    }
    void TypeWord(const std::string& letters, bool words = true) {
        // Row and half key of the letters that the tests type. Any other letter makes at() throw,
        // so add it here before using it in a word.
        static const std::map<char, std::pair<int, double>> keys = {
            {'h', {2, 15}}, {'e', {1, 8}}, {'l', {2, 21}}, {'a', {2, 5}}, {'z', {3, 6}}, {'q', {1, 4}}};
        for (char c : letters) {
            auto [row, x] = keys.at(c);
            TapKey(Key(row, x, words));
        }
    }
    // A backspace, character 8, is written as '<', so a replaced word can be read in the expected
    // text: hel<<<Helen.
    std::string Typed(HWND target) {
        std::string s;
        for (WPARAM c : CharsOf(target)) s += c == 8 ? '<' : char(c);
        return s;
    }
    // Ink of the words' colour in the row of words, by thirds of its width.
    std::array<int, 3> WordInk() {
        RECT p = Panel();
        std::array<int, 3> thirds{};
        const LONG w = p.right - p.left;
        // Each third is computed from the full width, so rounding leaves no gap between them; the
        // blue test skips white and grey pixels.
        for (int t = 0; t < 3; ++t) {
            auto px = Pixels(RECT{p.left + t * w / 3, p.top, p.left + (t + 1) * w / 3, p.top + (p.bottom - p.top) / 6});
            thirds[size_t(t)] = int(std::count_if(px.begin(), px.end(), [](COLORREF c) {
                return GetBValue(c) > GetRValue(c) + 0x40;
            }));
        }
        return thirds;
    }
    HWND GetDlgItemOf(HWND calc) {
        HWND display = nullptr;
        OnDeviceVoid([&] { display = GetDlgItem(calc, 1); });
        return display;
    }
    // True for a folder as well as for a file, which the screenshot test uses to see that no
    // folder was made.
    bool Exists(const std::u16string& path) {
        bool there = false;
        OnDeviceVoid([&] { there = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; });
        return there;
    }
};

// Words come in the dictionary's order, which ignores case, so Helen stands before hello, and a
// limit cuts the end of that list. The prefix b falls between the index entries for a and h, and
// helps is longer than the nearest word.
TEST(SuggestDictTest, PrefixLookUpFindsTheWordsThatBeginWithItWhateverTheCase) {
    lxkbd::SuggestDict dict;
    ASSERT_TRUE(dict.Load(MakeDict(kWords)));
    struct Case {
        std::u16string prefix;
        size_t limit;
        std::vector<std::u16string> want;
    } cases[] = {
        {u"hel", 10, {u"Helen", u"hello", u"helmet", u"help"}},
        {u"HEL", 2, {u"Helen", u"hello"}},
        {u"help", 10, {u"help"}},
        {u"helps", 10, {}},
        {u"b", 10, {}},
        {u"z", 10, {u"zebra"}},
        {u"\u00E1", 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(dict.Suggest(c.prefix, c.limit), c.want) << ToUtf8(c.prefix);
}

TEST(SuggestDictTest, DamagedFilesGiveNoWords) {
    const std::string good = MakeDict(kWords);
    // Offsets for patched are counted from here, behind the text line, so they do not move with
    // the length of that line.
    const size_t body = good.find('\n') + 1;
    auto patched = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[body + at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // The large counts are chosen to wrap in 32 bits: 0xFFFFFFFF + 1 offsets is 0, and so is
    // 0x40000000 entries * 8 bytes. Byte 24 is the first index entry's word number. Byte 52 is the
    // third offset, 10 in the good file; as 0xFFFF it lies above the 15 that follows it.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"header alone", good.substr(0, body)},
        {"body without its header", good.substr(body)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"more words than the file holds", patched(8, 0xFFFFFFFF)},
        {"index larger than the words", patched(12, 0x40000000)},
        {"text larger than the file", patched(16, 0xFFFFFFF0)},
        {"first index entry not at word 0", patched(24, 1)},
        {"an offset falling back", patched(20 + 8 * 3 + 8, 0xFFFF)},
    };
    for (const auto& c : cases) {
        lxkbd::SuggestDict dict;
        EXPECT_FALSE(dict.Load(c.file)) << c.what;
        // A failed Load must leave the dictionary empty and still usable, with no words from the
        // part read before the fault.
        EXPECT_EQ(dict.Count(), 0u) << c.what;
        EXPECT_TRUE(dict.Suggest(u"h", 10).empty()) << c.what;
    }
}

// An option not named in the map is absent from the registry, so the keyboard's own default
// applies. The expected text uses '<' for a backspace, as Typed writes it.
struct SuggestCase {
    const char* what;
    std::map<std::u16string, DWORD> options;
    std::string letters;
    double tapAt;  // in the row of words, as a share of its width; below 0 for no tap
    std::string typed;
};

// When the word continues the typed letters, just the rest is sent: hel and then "p ". When its
// case differs they are first taken back, one backspace per letter. Words too few or too early
// leave the tapped spot empty, and nothing is added.
TEST_F(LxKbdSettingsTest, ASuggestionChosenByTapIsTyped) {
    const SuggestCase cases[] = {
        // The dictionary's own capital wins: the letters typed are taken back and the word typed whole.
        {"the first word, with a space", {{u"SuggPos", 3}}, "hel", 0.02, "hel<<<Helen "},
        {"no space after it", {{u"SuggPos", 3}, {u"AddSpace", 0}}, "hel", 0.02, "hel<<<Helen"},
        {"words only after enough letters", {{u"SuggPos", 3}, {u"SuggAfter", 4}}, "hel", 0.02, "hel"},
        {"after one letter, only what is missing", {{u"SuggPos", 3}, {u"SuggAfter", 1}}, "z", 0.02, "zebra "},
        {"the second word, right-aligned", {{u"SuggWords", 2}}, "hel", 0.98, "hello "},
        {"only as many words as asked", {{u"SuggPos", 3}, {u"SuggWords", 1}}, "hel", 0.28, "hel"},
        {"the last of all, right-aligned by default", {}, "hel", 0.98, "help "},
    };
    HWND target = StartTarget();
    for (const SuggestCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case set, since a case lists just the options that differ from
        // the defaults.
        OnDeviceVoid([] { RegDeleteKeyW(HKEY_CURRENT_USER, kOptions); });
        for (auto& [name, value] : c.options) SetOption(name, value);
        ASSERT_TRUE(Select(SlotClass(1)));
        Show();
        // Cleared after the panel is up, so the log holds this case's characters alone.
        MessageLog().clear();
        TypeWord(c.letters);
        if (c.tapAt >= 0) TapKey(WordRow(c.tapAt));
        EXPECT_EQ(Typed(target), c.typed);
    }
    // A suggestion whose case differs from the letters typed replaces them, keeping their capital; the word
    // being typed ends with it.
    OnDeviceVoid([] { RegDeleteKeyW(HKEY_CURRENT_USER, kOptions); });
    // Two words put hello at the right end, as in the case above. The last tap adds nothing: the
    // new word is the single a, too short for words under the default SuggAfter.
    SetOption(u"SuggWords", 2);
    ASSERT_TRUE(Select(SlotClass(1)));
    MessageLog().clear();
    TapKey(Key(3, 2.5));  // Shift
    TypeWord("hel");
    TapKey(WordRow(0.98));
    TypeWord("a");
    TapKey(WordRow(0.98));
    // Three backspaces take back Hel, the word comes whole with its capital and a space, and the
    // letter a follows.
    EXPECT_EQ(Typed(target), "Hel<<<Hello a");
}

// SuggPos 1 puts the words at the right, 2 in the middle and 3 at the left. Two words are asked
// for so that they fit in one third of the row, 80 pixels on this screen.
TEST_F(LxKbdSettingsTest, WordsSitWhereSuggPosPutsThem) {
    StartTarget();
    const struct {
        DWORD pos;
        int third;  // the only third with ink
    } cases[] = {{1, 2}, {2, 1}, {3, 0}};
    for (const auto& c : cases) {
        SetOption(u"SuggPos", c.pos);
        SetOption(u"SuggWords", 2);
        ASSERT_TRUE(Select(SlotClass(1)));
        Show();
        TypeWord("hel");
        auto ink = WordInk();
        for (int t = 0; t < 3; ++t) {
            if (t == c.third)
                EXPECT_GT(ink[size_t(t)], 10) << "SuggPos " << c.pos << " third " << t;
            else
                EXPECT_EQ(ink[size_t(t)], 0) << "SuggPos " << c.pos << " third " << t;
        }
    }
    // Asks for ten words from the left for the picture; nothing but the writing of the file is
    // checked here.
    SetOption(u"SuggPos", 3);
    SetOption(u"SuggWords", 10);
    ASSERT_TRUE(Select(SlotClass(1)));
    TypeWord("hel");
    ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), LX_KBD_SHOT_DIR "/lxkbd_suggest_qvga.png"));
}

// Each case must leave a keyboard that types normally with its keys over the full height of the
// panel, whatever is wrong with the dictionary.
TEST_F(LxKbdSettingsTest, WithoutAUsableDictionaryOrWithSuggestionsOffThereIsNoRowOfWords) {
    const std::string good = MakeDict(kWords);
    const struct {
        const char* what;
        std::u16string name;
        std::string bytes;
        DWORD enable;
    } cases[] = {
        {"suggestions off", u"English.dict", good, 0},
        {"empty file", u"Empty.dict", "", 1},
        {"no header", u"NoHeader.dict", good.substr(good.find('\n') + 1), 1},
        {"a body that lies about its words", u"Lies.dict", good.substr(0, good.size() - 3), 1},
        {"a name out of the Suggest folder", u"..\\Lexora\\Suggest\\English.dict", "", 1},
    };
    HWND target = StartTarget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A name with a backslash is written to the layout alone, with no file made for it; the
        // other names get a file with the case's bytes.
        if (c.name.find(u'\\') == std::u16string::npos)
            PutDict(c.name, c.bytes);
        else
            OnDeviceVoid([&] {
                RegWriteString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Layouts\\en-US", u"Dict", c.name);
            });
        SetOption(u"SuggEnable", c.enable);
        ASSERT_TRUE(Select(SlotClass(1)));
        Show();
        MessageLog().clear();
        // The keys fill the panel: its top is the digits' row.
        TypeWord("hel", false);
        // The digit proves the layout: this tap is at y 222, which is the digits' row without
        // words, but would fall into the row of words, 214 to 227, if there were one.
        TapKey(Key(0, 3, false));
        EXPECT_EQ(Typed(target), "hel1");
    }
}

// A delay step is 250 ms, so 3 means 750. A rate step is five repeats a second, so 5 means 25 a
// second, or one every 40 ms.
struct RepeatCase {
    DWORD delay, rate;  // as stored; 0 for missing
    UINT firstMs, everyMs;
};

TEST_F(LxKbdSettingsTest, HeldKeyRepeatsAfterTheDelayAtTheRateOnTheSimulatedClock) {
    // Missing values act like step 2 of both, 500 and 100 ms, and so does the delay of 9, which is
    // out of range.
    const RepeatCase cases[] = {
        {0, 0, 500, 100}, {1, 5, 250, 40}, {5, 1, 1250, 200}, {3, 2, 750, 100}, {9, 0, 500, 100},
    };
    SetOption(u"SuggEnable", 0);
    HWND target = StartTarget();
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " rate " << c.rate);
        OnDeviceVoid([] { RegDeleteKeyW(HKEY_CURRENT_USER, kOptions); });
        // Deleting the key also removed this option, and the key positions below count on there
        // being no row of words.
        SetOption(u"SuggEnable", 0);
        if (c.delay) SetOption(u"KbdDelay", c.delay);
        if (c.rate) SetOption(u"KbdRate", c.rate);
        ASSERT_TRUE(Select(SlotClass(1)));
        Show();
        MessageLog().clear();
        const POINT a = Key(2, 5, false);
        // No Idle() while the pen is down: driving the device to idle would run the repeat on and on.
        user::InjectPen(Dev(), a.x, a.y, user::PenAction::Down);
        // With 500 and 100 ms: at 495 there is the press alone, at 505 the first repeat, and at
        // 805 those of 600, 700 and 800 as well, which makes five. The 5 ms on either side keep
        // the checks off the exact moments.
        Advance(c.firstMs - 5);
        EXPECT_EQ(CharsOf(target).size(), 1u) << "only the press before the delay";
        Advance(10);
        EXPECT_EQ(CharsOf(target).size(), 2u) << "the first repeat at the delay";
        Advance(3 * c.everyMs);
        EXPECT_EQ(CharsOf(target).size(), 5u) << "then one per interval";
        user::InjectPen(Dev(), a.x, a.y, user::PenAction::Up);
        Idle();
        // Far longer than any delay or interval of the cases, so a timer left running after the
        // release would show.
        Advance(2000);
        EXPECT_EQ(CharsOf(target), std::vector<WPARAM>(5, u'a')) << "nothing after the pen is up";
    }
    // Modifiers do not repeat.
    MessageLog().clear();
    // Shift toggles on each tap, so a repeat during the 3 seconds would switch it off and on; the
    // query must find it latched once.
    const POINT shift = Key(3, 2.5, false);
    user::InjectPen(Dev(), shift.x, shift.y, user::PenAction::Down);
    Advance(3000);
    user::InjectPen(Dev(), shift.x, shift.y, user::PenAction::Up);
    Idle();
    EXPECT_EQ(Send(kQueryShift), 0x80000);
}

// Operators have no precedence: 2+3*4 is worked as (2+3)*4 = 20. A second operator replaces the
// first, as in 9+-2 = 7, and after = a digit starts anew while an operator goes on with the
// result. Error stays until C, and a thirteenth digit is dropped.
TEST(CalculatorTest, KeysWorkOutFromLeftToRight) {
    const struct {
        std::u16string keys, shown;
    } cases[] = {
        {u"", u"0"},          {u"12+7=", u"19"},      {u"1/4=", u"0.25"},    {u"2*3-4=", u"2"},
        {u"2+3*4=", u"20"},   {u"1.5+1.5=", u"3"},    {u"0.1+0.2=", u"0.3"}, {u"5/0=", u"Error"},
        {u"5/0=7", u"Error"}, {u"5/0=C7", u"7"},      {u"9-=", u"9"},        {u"9+-2=", u"7"},
        {u"1..5", u"1.5"},    {u".5", u"0.5"},        {u"007", u"7"},        {u"3=4", u"4"},
        {u"3=+4=", u"7"},     {u"12+3", u"3"},        {u"1234567890123", u"123456789012"},
        {u"8C", u"0"},        {u"2-5=", u"-3"},       {u"x2", u"2"},
    };
    for (const auto& c : cases) {
        // A new calculator for each case, as the result, the pending operator and the error state
        // carry over between presses.
        calc::Calculator calc;
        for (char16_t k : c.keys) calc.Press(k);
        EXPECT_EQ(calc.Display(), c.shown) << ToUtf8(c.keys);
    }
}

// The cell of the Calc key depends on the number of columns, which NumType decides; PhoneLay
// changes the digits' order, seen in the top left key: 1 instead of 7.
struct PadCase {
    DWORD numType, phone;
    int cols;
    char16_t topLeft;
    int calcCol, calcRow;
};

// Each case goes to the numbers and back to the letters, then to the numbers again for the picture
// and the Calc key.
TEST_F(LxKbdSettingsTest, NumericKeyboardFollowsNumTypeAndPhoneLayAndItsCalcKeyStartsTheCalculator) {
    Install("calc.exe", u"\\Windows\\calc.exe", true);
    const PadCase cases[] = {
        {0, 0, 7, u'7', 4, 3},
        {0, 1, 7, u'1', 4, 3},
        {1, 0, 4, u'7', 3, 2},
        {1, 1, 4, u'1', 3, 2},
    };
    SetOption(u"SuggEnable", 0);
    HWND target = StartTarget();
    for (const PadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "NumType " << c.numType << " PhoneLay " << c.phone);
        SetOption(u"NumType", c.numType);
        SetOption(u"PhoneLay", c.phone);
        ASSERT_TRUE(Select(SlotClass(1)));
        Show();
        // The calculator started by the previous case was in front of the target, so the target is
        // brought back before typing.
        OnDeviceVoid([&] { SetForegroundWindow(target); });
        MessageLog().clear();
        TapKey(Key(4, 7.5, false));  // 123
        TapKey(Pad(c.cols, 0, 0));
        TapKey(Pad(c.cols, 1, 3));  // 0
        TapKey(Pad(c.cols, 0, 3));  // abc
        TapKey(Key(2, 5, false));   // a
        // The final a shows that the letters are really back: the same tap on the numeric keyboard
        // would not give it. The keys that switch keyboards send no character.
        EXPECT_EQ(CharsOf(target), (std::vector<WPARAM>{c.topLeft, u'0', u'a'}));
        if (c.numType == 0 && c.phone == 0) {
            ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), LX_KBD_SHOT_DIR "/lxkbd_letters_qvga.png"));
        }

        TapKey(Key(4, 7.5, false));
        ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()),
                                  std::string(LX_KBD_SHOT_DIR "/lxkbd_numbers_") + (c.numType ? "large" : "standard") +
                                      (c.phone ? "_phone" : "") + "_qvga.png"));
        TapKey(Pad(c.cols, c.calcCol, c.calcRow));
        HWND calc = nullptr;
        OnDeviceVoid([&] { calc = FindWindowW(u"LxCalc", nullptr); });
        ASSERT_NE(calc, nullptr) << "Calc starts the calculator";
        // Closed before the next case, or FindWindowW would find this window even if the next Calc
        // key started nothing.
        OnDeviceVoid([&] { PostMessageW(calc, WM_CLOSE, 0, 0); });
        Idle();
        TapKey(Pad(c.cols, 0, 3));  // back to the letters for the next case
    }
    // The calculator the settings name is the one started.
    SetOptionText(u"calc", u"\\Windows\\missing.exe");
    ASSERT_TRUE(Select(SlotClass(1)));
    TapKey(Key(4, 7.5, false));
    TapKey(Pad(4, 3, 2));
    HWND calc = nullptr;
    OnDeviceVoid([&] { calc = FindWindowW(u"LxCalc", nullptr); });
    EXPECT_EQ(calc, nullptr);
}

// calc.exe worked by pen, and by the numeric keyboard's characters.
TEST_F(LxKbdSettingsTest, CalculatorCalculatesByPenAndByTheNumericKeyboard) {
    Install("calc.exe", u"\\Windows\\calc.exe", true);
    OnDeviceVoid([] {
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(u"\\Windows\\calc.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   nullptr, &pi));
        // Closing the handles does not end the process; the calculator keeps running and is found
        // by its window.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    });
    Idle();
    HWND calc = nullptr, display = nullptr;
    RECT client{};
    POINT origin{};
    OnDeviceVoid([&] {
        calc = FindWindowW(u"LxCalc", nullptr);
        // The child with id 1 shows the number, and its window text is what the test reads.
        display = GetDlgItem(calc, 1);
        GetClientRect(calc, &client);
        ClientToScreen(calc, &origin);
    });
    ASSERT_NE(display, nullptr);
    auto shown = [&] { return TitleOf(display); };
    // The display takes the top sixth of the client area; below it the buttons form four columns
    // and five rows, and the odd multiples hit their middles. The origin turns client into screen
    // coordinates for Tap.
    auto button = [&](int col, int row) {
        const LONG top = client.bottom / 6, w = client.right, h = client.bottom - top;
        Tap(origin.x + (2 * col + 1) * w / 8, origin.y + top + (2 * row + 1) * h / 10);
    };
    EXPECT_EQ(shown(), u"0");
    // 1 2 . 5 * 4 = gives 50; C clears; 7 / 2 = gives 3.5.
    for (auto [col, row] : std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 4}, {1, 2}, {2, 0}, {0, 2}, {3, 3}})
        button(col, row);
    EXPECT_EQ(shown(), u"50");
    ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), LX_KBD_SHOT_DIR "/calc_qvga.png"));
    button(0, 0);
    EXPECT_EQ(shown(), u"0");
    // This = is tapped at row 4, the one before at row 3, so both cells of the last column must
    // work as the same key.
    for (auto [col, row] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1, 3}, {3, 4}}) button(col, row);
    EXPECT_EQ(shown(), u"3.5");

    // The panel's numeric keyboard types into it: 9 - 4 Enter.
    SetOption(u"SuggEnable", 0);
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    // The pad types into the foreground window, so the calculator has to be in front before the
    // taps.
    OnDeviceVoid([&] { SetForegroundWindow(calc); });
    TapKey(Key(4, 7.5, false));
    // The 3.5 still shown needs no clearing: a digit after = starts a new number, so 9 - 4 gives
    // 5.
    for (POINT p : {Pad(7, 2, 0), Pad(7, 3, 2), Pad(7, 0, 1), Pad(7, 6, 2)}) TapKey(p);
    EXPECT_EQ(shown(), u"5");
}

// An empty timeout means that the value is deleted from the registry, which is not the same as a
// stored 0, though both end at 3 seconds.
struct ShotCase {
    const char* what;
    std::optional<DWORD> timeout;  // as stored
    UINT seconds;                  // as taken
};

TEST_F(LxKbdSettingsTest, ScreenshotKeyWritesAPngIntoTheFolderAfterTheTimeout) {
    // A stored value counts as a whole: 0x10005 has 5 in its low half and still gives the 3
    // seconds of an unusable value, as do 0 and 11.
    const ShotCase cases[] = {
        {"missing", std::nullopt, 3},
        {"five seconds", 5, 5},
        {"one second", 1, 1},
        {"the number box held no number", 0x10000, 3},
        {"an error flag over a number", 0x10005, 3},
        {"zero", 0, 3},
        {"beyond the range", 11, 3},
    };
    SetOption(u"SuggEnable", 0);
    StartTarget();
    int n = 0;
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case, so Screenshot1.png cannot be left over from an earlier one. The test
        // does not create it; the keyboard has to.
        const std::u16string folder = u"\\Shots" + FromUtf8(std::to_string(++n));
        SetOptionText(u"Screenshot_path", folder);
        if (c.timeout)
            SetOption(u"Screenshot_timeout", *c.timeout);
        else
            OnDeviceVoid([] {
                HKEY key = nullptr;
                // The value is deleted by itself, as removing the whole key would also lose the
                // folder just set and the suggestions switch.
                if (RegOpenKeyExW(HKEY_CURRENT_USER, kOptions, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                    RegDeleteValueW(key, u"Screenshot_timeout");
                    RegCloseKey(key);
                }
            });
        ASSERT_TRUE(Select(SlotClass(1)));
        Show();
        // Pressed without driving the device to idle, which would run the clock to the picture.
        const POINT prt = Key(4, 19, false);
        user::InjectPen(Dev(), prt.x, prt.y, user::PenAction::Down);
        user::InjectPen(Dev(), prt.x, prt.y, user::PenAction::Up);
        // Checked 50 ms before the time and 50 ms after it, so both an early and a late picture
        // fail.
        Advance(c.seconds * 1000 - 50);
        EXPECT_FALSE(Exists(folder + u"\\Screenshot1.png")) << "not before the timeout";
        Advance(100);
        ASSERT_TRUE(Exists(folder + u"\\Screenshot1.png"));
    }
    // The picture is the screen, and a second one does not overwrite the first.
    TapKey(Key(4, 19, false));
    // The last case's 11 still counts as 3 seconds, which 3100 ms covers; the folder is still that
    // case's too, so the second picture lands beside the first.
    Advance(3100);
    const std::u16string folder = u"\\Shots" + FromUtf8(std::to_string(n));
    EXPECT_TRUE(Exists(folder + u"\\Screenshot2.png"));
    OnDeviceVoid([&] {
        HBITMAP bmp = SHLoadImageFile((folder + u"\\Screenshot1.png").c_str());
        ASSERT_NE(bmp, nullptr);
        BITMAP info{};
        GetObjectW(bmp, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, 240);
        EXPECT_EQ(info.bmHeight, 320);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bmp);
        EXPECT_EQ(GetPixel(dc, 5, 300), GetPixel(GetDC(nullptr), 5, 300)) << "a key of the panel";
        // The old object goes back first, because GDI does not delete a bitmap that is still
        // selected into a device context.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    });

    // A folder path longer than a layout's name is still the folder used.
    const std::u16string deep = u"\\" + std::u16string(150, u'd');
    SetOptionText(u"Screenshot_path", deep);
    SetOption(u"Screenshot_timeout", 1);
    ASSERT_TRUE(Select(SlotClass(1)));
    TapKey(Key(4, 19, false));
    Advance(1100);
    EXPECT_TRUE(Exists(deep + u"\\Screenshot1.png"));

    // Turned off: the key takes nothing (and is not on the panel: the space bar is wider).
    SetOption(u"Screenshot", 0);
    SetOptionText(u"Screenshot_path", u"\\Off");
    ASSERT_TRUE(Select(SlotClass(1)));
    TapKey(Key(4, 19, false));
    // Longer than any delay in the cases. Since taking a picture creates its folder, a missing
    // \Off shows that none was taken.
    Advance(11000);
    EXPECT_FALSE(Exists(u"\\Off"));
}

// The large screen: the panel, its words and the numeric keyboard scale with it, and the calculator too.
class LxKbdVgaTest : public LxKbdSettingsTest {
  protected:
    // Twice the small screen in both directions and in dpi. The tests' helpers work from the
    // panel's real size, so they need no change.
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
    void Shot(const char* name) {
        ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()), std::string(LX_KBD_SHOT_DIR "/") + name + "_vga.png"));
    }
};

TEST_F(LxKbdVgaTest, WordsNumbersAndTheCalculatorOnTheLargeScreen) {
    Install("calc.exe", u"\\Windows\\calc.exe", true);
    SetOption(u"SuggPos", 3);
    HWND target = StartTarget();
    ASSERT_TRUE(Select(SlotClass(1)));
    Show();
    // Checked first, because every position below is derived from this width; at 240 the test
    // would say nothing about the large screen.
    ASSERT_EQ(Panel().right - Panel().left, 480);
    MessageLog().clear();
    TypeWord("hel");
    Shot("lxkbd_suggest");
    TapKey(WordRow(0.02));
    EXPECT_EQ(Typed(target), "hel<<<Helen ");

    TapKey(Key(4, 7.5));  // 123
    Shot("lxkbd_numbers_standard");
    MessageLog().clear();
    // Pad divides the full height of the panel by four: the numeric keyboard takes the space of
    // the row of words as well, though suggestions are on here.
    TapKey(Pad(7, 0, 0));
    EXPECT_EQ(CharsOf(target), std::vector<WPARAM>{u'7'});
    TapKey(Pad(7, 4, 3));  // Calc
    HWND calc = nullptr;
    OnDeviceVoid([&] { calc = FindWindowW(u"LxCalc", nullptr); });
    ASSERT_NE(calc, nullptr);
    OnDeviceVoid([&] { SetForegroundWindow(calc); });
    // Here column 3 gives * in row 1, where the small-screen test took - from row 2; column 6 in
    // row 2 is Enter in both.
    for (POINT p : {Pad(7, 2, 0), Pad(7, 3, 1), Pad(7, 2, 2), Pad(7, 6, 2)}) TapKey(p);  // 9 * 3 Enter
    EXPECT_EQ(TitleOf(GetDlgItemOf(calc)), u"27");
    Shot("calc");
}

}  // namespace
