// Whole edit cycles with the real programs: the loader picks a notes-like program's edit field, the host
// shows the keyboard, pen taps type into its edit box, and Send or Esc end the cycle; a second loader start
// hands its target and text over to the resident host.
#include <gtest/gtest.h>

#include "kfull_fixture.h"
#include "lx/edit.h"
#include "user/edit.h"

namespace lxkfull::test {
namespace {

constexpr const char16_t* kRealHostPath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullKbd.exe";
constexpr const char16_t* kLoaderPath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullLoader.exe";

// A note window gives the focus back to its text field whenever it becomes active, as programs do.
LRESULT NoteProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE) {
        if (HWND field = GetWindow(hwnd, GW_CHILD)) SetFocus(field);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class HostCycleTest : public KfullTest {
  protected:
    bool StartHostInSetUp() override { return false; }

    void SetUp() override {
        KfullTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lx::user::RegisterEditClass(Dev()));
        Install(LXFULLKBD_MODULE, kRealHostPath);
        Install(LXFULLLOADER_MODULE, kLoaderPath);
        StartApp([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = NoteProc;
            wc.lpszClassName = u"LxNote";
            RegisterClassW(&wc);
            HWND top = CreateWindowExW(0, u"LxNote", u"Note", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                       nullptr, nullptr);
            note_ = CreateWindowExW(0, u"Edit", u"Dear ", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 240,
                                    300, top, nullptr, nullptr, nullptr);
            SendMessageW(note_, EM_SETSEL, 5, 5);
            SetForegroundWindow(top);
            SetFocus(note_);
        });
        Idle();
    }

    std::u16string NoteText() {
        WCHAR text[256] = {};
        OnDeviceVoid([&] { GetWindowTextW(note_, text, 256); });
        return text;
    }
    void SelectInNote(int from, int to) {
        OnDeviceVoid([&] { SendMessageW(note_, EM_SETSEL, WPARAM(from), LPARAM(to)); });
    }
    bool HostVisible() {
        HWND host = Host();
        bool visible = false;
        OnDeviceVoid([&] { visible = host && IsWindowVisible(host); });
        return visible;
    }
    std::shared_ptr<lx::Process> StartLoader() {
        auto loader = Dev().Start(kLoaderPath, u"");
        EXPECT_NE(loader, nullptr);
        Idle();
        return loader;
    }
    // Taps the keys of plain lower-case text and spaces; a capital is Shift then the letter.
    void TypeOnKeyboard(std::u16string_view text) {
        KeyGrid grid = ScaledGrid();
        for (char16_t c : text) {
            if (c == u' ') {
                TapKey(6, 2);
                continue;
            }
            const bool capital = c >= u'A' && c <= u'Z';
            auto pos = FindKeyByLabel(grid, std::u16string(1, capital ? char16_t(c - u'A' + u'a') : c));
            ASSERT_TRUE(pos) << char(c);
            if (capital) TapKey(kShiftKeyPos.row, kShiftKeyPos.index);
            TapKey(pos->row, pos->index);
        }
    }

    HWND note_ = nullptr;
};

TEST_F(HostCycleTest, TheLoaderOpensTheKeyboardAndSendPutsTheTypedTextIntoTheNote) {
    StartLoader();
    ASSERT_TRUE(HostVisible()) << lx::user::DumpWindows(Dev());
    EXPECT_EQ(EditText(), u"");
    TypeOnKeyboard(u"Hi there");
    EXPECT_EQ(EditText(), u"Hi there");
    TapKey(6, 3);  // Send
    EXPECT_EQ(NoteText(), u"Dear Hi there");
    EXPECT_FALSE(HostVisible()) << "the host stays resident, hidden";
}

TEST_F(HostCycleTest, ASecondStartHandsItsTargetAndTextToTheResidentHost) {
    StartLoader();
    TypeOnKeyboard(u"Hi");
    TapKey(6, 3);
    ASSERT_EQ(NoteText(), u"Dear Hi");
    const HWND resident = Host();

    // The second cycle edits the selected word; the second host hands over and ends at once.
    SelectInNote(0, 4);
    StartLoader();
    ASSERT_TRUE(HostVisible());
    EXPECT_EQ(Host(), resident) << "one host window, the resident one";
    EXPECT_EQ(EditText(), u"Dear");
    TypeOnKeyboard(u"Yo");  // replaces the selected text in the edit box
    EXPECT_EQ(EditText(), u"Yo");
    TapKey(6, 3);
    EXPECT_EQ(NoteText(), u"Yo Hi");

    // A third cycle ended with Esc gives the target its own text back.
    SelectInNote(3, 5);
    StartLoader();
    EXPECT_EQ(EditText(), u"Hi");
    TypeOnKeyboard(u"zzz");
    TapKey(0, 0);  // Esc
    EXPECT_EQ(NoteText(), u"Yo Hi");
    EXPECT_FALSE(HostVisible());
}

}  // namespace
}  // namespace lxkfull::test
