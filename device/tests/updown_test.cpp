// The up-down control with its buddy edit in an application process: what the parent is told for taps,
// held arrows and keys, refused and changed steps, range and position edges (reversed, outside, wrapping),
// the position read back from the buddy with its error flag, a buddy in a dialog, and how it looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/commctrl.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr int kEditId = 40, kSpinId = 41;
constexpr int kEditX = 20, kEditY = 60, kEditW = 80, kEditH = 22, kSpinW = 16;

// A notice the parent got: UDN_DELTAPOS with its position and step, or a scroll message with its code and
// position.
struct Notice {
    UINT msg;
    int a = 0;  // iPos, or the scroll code
    int b = 0;  // iDelta, or the position
    bool operator==(const Notice&) const = default;
};

std::vector<Notice>& Notices() {
    static std::vector<Notice> list;
    return list;
}
// The parent's answer to UDN_DELTAPOS, and the step it puts in its place (0: leaves it).
LRESULT gRefuse = 0;
int gNewDelta = 0;

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lp);
        if (nm->hdr.code != UDN_DELTAPOS) return 0;
        EXPECT_EQ(nm->hdr.idFrom, UINT_PTR(kSpinId));
        Notices().push_back(Notice{UDN_DELTAPOS, nm->iPos, nm->iDelta});
        if (gNewDelta) nm->iDelta = gNewDelta;
        return gRefuse;
    }
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
        Notices().push_back(Notice{msg, LOWORD(wp), SHORT(HIWORD(wp))});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string Describe(const std::vector<Notice>& list) {
    std::string s;
    for (auto& n : list)
        s += std::string("  ") +
             (n.msg == UDN_DELTAPOS ? "UDN_DELTAPOS"
              : n.msg == WM_VSCROLL ? "WM_VSCROLL"
                                    : "WM_HSCROLL") +
             " " + std::to_string(n.a) + " " + std::to_string(n.b) + "\n";
    return s;
}

#define EXPECT_NOTICES(...)                                                                 \
    do {                                                                                    \
        std::vector<Notice> want_ = __VA_ARGS__;                                            \
        auto got_ = Notices();                                                              \
        EXPECT_EQ(got_, want_) << "got\n" << Describe(got_) << "want\n" << Describe(want_); \
    } while (0)

constexpr UINT kDelta = UDN_DELTAPOS;

class UpDownTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Notices().clear();
        gRefuse = 0;
        gNewDelta = 0;
    }

    // A parent with an edit and, created after it, an up-down of the given style that takes the edit as its
    // buddy (UDS_AUTOBUDDY); the range and position follow when given.
    void Make(DWORD style, int lower = 1, int upper = 10, int pos = 3, bool setRange = true) {
        spin = edit = nullptr;
        StartApp([=, this] {
            INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
            ASSERT_TRUE(InitCommonControlsEx(&icc));
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"LxSpinParent";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            parent = CreateWindowExW(0, u"LxSpinParent", u"parent", WS_VISIBLE, 0, 0, Screen().x, Screen().y,
                                     nullptr, nullptr, nullptr, nullptr);
            int s = Screen().x / 240;
            edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, kEditX * s, kEditY * s,
                                   kEditW * s, kEditH * s, parent, reinterpret_cast<HMENU>(UINT_PTR(kEditId)),
                                   nullptr, nullptr);
            spin = CreateWindowExW(0, UPDOWN_CLASS, u"", WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | style, 0, 0,
                                   kSpinW * s, kEditH * s, parent, reinterpret_cast<HMENU>(UINT_PTR(kSpinId)),
                                   nullptr, nullptr);
            ASSERT_NE(spin, nullptr);
            if (setRange) {
                SendMessageW(spin, UDM_SETRANGE, 0, MAKELONG(WORD(SHORT(upper)), WORD(SHORT(lower))));
                SendMessageW(spin, UDM_SETPOS, 0, MAKELONG(WORD(SHORT(pos)), 0));
            }
            if (extra) extra();
        });
        ASSERT_NE(spin, nullptr);
        Notices().clear();
    }
    virtual POINT Screen() { return POINT{240, 320}; }

    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(spin, msg, wp, lp); });
        Idle();
        return r;
    }
    std::u16string BuddyText() {
        WCHAR buffer[64] = {};
        OnDeviceVoid([&] { GetWindowTextW(edit, buffer, 64); });
        return buffer;
    }
    void SetBuddyText(const char16_t* text) {
        OnDeviceVoid([&] { SetWindowTextW(edit, text); });
        Idle();
    }
    RECT RectOf(HWND w) {
        RECT r{};
        OnDeviceVoid([&] { GetWindowRect(w, &r); });
        return r;
    }
    // The middle of the upper (or lower) arrow, on the screen.
    POINT ArrowPoint(bool up) {
        RECT r = RectOf(spin);
        return POINT{(r.left + r.right) / 2,
                     up ? r.top + (r.bottom - r.top) / 4 : r.bottom - (r.bottom - r.top) / 4};
    }
    void TapArrow(bool up) {
        POINT p = ArrowPoint(up);
        Tap(p.x, p.y);
        Advance(600);  // the next tap is a tap of its own
    }
    void Press(BYTE vk) {
        user::InjectKey(Dev(), vk, 0, true);
        Idle();
        user::InjectKey(Dev(), vk, 0, false);
        Idle();
    }

    // Sends without letting the device's clock run on, so that a held arrow does not repeat meanwhile.
    LRESULT SendNow(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        Dev().RunInProcess(
            u"test.exe",
            [&]() -> DWORD {
                r = SendMessageW(spin, msg, wp, lp);
                return 0;
            },
            0);
        return r;
    }
    void FocusBuddy() {
        RECT e = RectOf(edit);
        Tap((e.left + e.right) / 2, (e.top + e.bottom) / 2);
        Advance(600);
    }

    HWND parent = nullptr, edit = nullptr, spin = nullptr;
    std::function<void()> extra;  // runs in the program once the controls are made
};

TEST_F(UpDownTest, ATapOnAnArrowAsksTheParentThenMovesAndTellsIt) {
    Make(UDS_SETBUDDYINT | UDS_ALIGNRIGHT);
    EXPECT_EQ(BuddyText(), u"3");
    TapArrow(true);
    EXPECT_NOTICES({{kDelta, 3, 1}, {WM_VSCROLL, SB_THUMBPOSITION, 4}, {WM_VSCROLL, SB_ENDSCROLL, 4}});
    EXPECT_EQ(BuddyText(), u"4");
    Notices().clear();
    TapArrow(false);
    TapArrow(false);
    EXPECT_NOTICES({{kDelta, 4, -1},
                    {WM_VSCROLL, SB_THUMBPOSITION, 3},
                    {WM_VSCROLL, SB_ENDSCROLL, 3},
                    {kDelta, 3, -1},
                    {WM_VSCROLL, SB_THUMBPOSITION, 2},
                    {WM_VSCROLL, SB_ENDSCROLL, 2}});
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(2, 0));
    // A horizontal up-down steps down on the left and tells through WM_HSCROLL.
    Make(UDS_SETBUDDYINT | UDS_HORZ);
    RECT r = RectOf(spin);
    Tap(r.left + 3, (r.top + r.bottom) / 2);
    EXPECT_NOTICES({{kDelta, 3, -1}, {WM_HSCROLL, SB_THUMBPOSITION, 2}, {WM_HSCROLL, SB_ENDSCROLL, 2}});
}

TEST_F(UpDownTest, TheParentCanRefuseOrChangeAStep) {
    Make(UDS_SETBUDDYINT);
    gRefuse = TRUE;
    TapArrow(true);
    // Refused, the position stays, and the parent still hears where it is.
    EXPECT_NOTICES({{kDelta, 3, 1}, {WM_VSCROLL, SB_THUMBPOSITION, 3}, {WM_VSCROLL, SB_ENDSCROLL, 3}});
    EXPECT_EQ(BuddyText(), u"3");
    Notices().clear();
    gRefuse = 0;
    gNewDelta = 4;
    TapArrow(true);
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(7, 0));
    EXPECT_EQ(BuddyText(), u"7");
}

TEST_F(UpDownTest, RangeAndPositionEdges) {
    struct Case {
        const char* what;
        DWORD style;
        int lower, upper, pos;
        bool up;
        int deltaWanted;
        int after;
    };
    const std::vector<Case> cases = {
        {"up at the upper end stays", 0, 1, 10, 10, true, 1, 10},
        {"down at the lower end stays", 0, 1, 10, 1, false, -1, 1},
        {"wrapping past the upper end goes to the lower", UDS_WRAP, 1, 10, 10, true, 1, 1},
        {"wrapping past the lower end goes to the upper", UDS_WRAP, 1, 10, 1, false, -1, 10},
        {"a reversed range: up goes toward the smaller upper end", 0, 10, 1, 5, true, -1, 4},
        {"a reversed range: down goes toward the larger lower end", 0, 10, 1, 5, false, 1, 6},
        {"negative numbers", 0, -5, 5, -5, true, 1, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(UDS_SETBUDDYINT | c.style, c.lower, c.upper, c.pos);
        TapArrow(c.up);
        ASSERT_FALSE(Notices().empty());
        EXPECT_EQ(Notices()[0], (Notice{kDelta, c.pos, c.deltaWanted}));
        EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(WORD(SHORT(c.after)), 0));
    }
    // The platform's default range runs from 100 down to 0, so that up lowers the number.
    Make(UDS_SETBUDDYINT, 0, 0, 0, false);
    EXPECT_EQ(Send(UDM_GETRANGE), MAKELONG(0, 100));
    Send(UDM_SETPOS, 0, MAKELONG(50, 0));
    TapArrow(true);
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(49, 0));
    // A position outside the range is pulled in, and the old one comes back.
    Make(UDS_SETBUDDYINT);
    EXPECT_EQ(Send(UDM_SETPOS, 0, MAKELONG(99, 0)), 3);
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(10, 0));
    EXPECT_EQ(Send(UDM_SETPOS, 0, MAKELONG(WORD(-4), 0)), 10);
    EXPECT_EQ(BuddyText(), u"1");
    // A new range that leaves the buddy's number outside reports the nearer end, with the error flag.
    Send(UDM_SETRANGE, 0, MAKELONG(30, 20));
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(20, 1));
    int lo = 0, hi = 0;
    Send(UDM_SETRANGE32, WPARAM(-100000), 100000);
    Send(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, -100000);
    EXPECT_EQ(hi, 100000);
    Send(UDM_SETPOS32, 0, 54321);
    BOOL error = TRUE;
    EXPECT_EQ(Send(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 54321);
    EXPECT_FALSE(error);
    EXPECT_EQ(BuddyText(), u"54,321");
}

TEST_F(UpDownTest, ThePositionIsReadBackFromTheBuddyWithAnErrorFlag) {
    struct Case {
        const char16_t* text;
        LRESULT want;
    };
    // The last good position is 3; a text that is no number of the range 1..10 keeps it and sets the flag.
    const Case cases[] = {
        {u"7", MAKELONG(7, 0)},    {u"12a", MAKELONG(3, 1)}, {u"a12", MAKELONG(3, 1)},
        {u"11", MAKELONG(3, 1)},   {u"0", MAKELONG(3, 1)},   {u"", MAKELONG(3, 1)},
        {u"-2", MAKELONG(3, 1)},   {u"10", MAKELONG(10, 0)}, {u"99999999999999", MAKELONG(3, 1)},
        {u"1,0", MAKELONG(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        Make(UDS_SETBUDDYINT);
        SetBuddyText(c.text);
        EXPECT_EQ(Send(UDM_GETPOS), c.want);
    }
    // The step after a bad text starts from the last good position.
    Make(UDS_SETBUDDYINT);
    SetBuddyText(u"12a");
    TapArrow(true);
    EXPECT_EQ(Notices().at(0), (Notice{kDelta, 3, 1}));
    EXPECT_EQ(BuddyText(), u"4");
    // Without UDS_SETBUDDYINT the control reads no number, and says so.
    Make(0);
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(3, 1));
    EXPECT_EQ(BuddyText(), u"") << "the buddy is not written either";
}

TEST_F(UpDownTest, BuddyTextsAndThousands) {
    Make(UDS_SETBUDDYINT, 0, 30000, 1234);
    EXPECT_EQ(BuddyText(), u"1,234");
    SetBuddyText(u"12,345");
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(12345, 0));
    Make(UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0, 30000, 1234);
    EXPECT_EQ(BuddyText(), u"1234");
    EXPECT_EQ(Send(UDM_SETBASE, 16), 10);
    EXPECT_EQ(BuddyText(), u"0x04D2");
    EXPECT_EQ(Send(UDM_SETBASE, 8), 0) << "only bases 10 and 16";
    EXPECT_EQ(Send(UDM_GETBASE), 16);
}

TEST_F(UpDownTest, HoldingAnArrowRepeatsFasterOverTime) {
    Make(UDS_SETBUDDYINT, 0, 1000, 0);
    POINT p = ArrowPoint(true);
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Down);
    Dev().RunUntilIdle(0);
    EXPECT_EQ(SendNow(UDM_GETPOS), MAKELONG(1, 0)) << "one step at once";
    Advance(450);
    EXPECT_EQ(SendNow(UDM_GETPOS), MAKELONG(1, 0)) << "no repeat before the first delay";
    Advance(1000);
    LRESULT afterOne = LOWORD(SendNow(UDM_GETPOS));
    EXPECT_GT(afterOne, 3);
    EXPECT_LE(afterOne, 12);
    Advance(2000);  // past two seconds held the steps are five
    ASSERT_GE(Notices().size(), 4u);
    EXPECT_EQ(Notices()[Notices().size() - 2], (Notice{kDelta, Notices()[Notices().size() - 2].a, 5}));
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Up);
    Idle();
    EXPECT_EQ(Notices().back(), (Notice{WM_VSCROLL, SB_ENDSCROLL, LOWORD(Send(UDM_GETPOS))}));
    LRESULT released = Send(UDM_GETPOS);
    Advance(1000);
    EXPECT_EQ(Send(UDM_GETPOS), released) << "nothing repeats after the pen is up";
    // Custom acceleration: the table comes back as it was set.
    UDACCEL accel[2] = {{0, 2}, {1, 50}};
    EXPECT_TRUE(Send(UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(accel)));
    UDACCEL back[4] = {};
    EXPECT_EQ(Send(UDM_GETACCEL, 4, reinterpret_cast<LPARAM>(back)), 2);
    EXPECT_EQ(back[1].nInc, 50u);
}

TEST_F(UpDownTest, ArrowKeysInTheBuddyStepWithUdsArrowKeys) {
    for (bool arrowKeys : {true, false}) {
        SCOPED_TRACE(arrowKeys ? "with UDS_ARROWKEYS" : "without");
        Make(UDS_SETBUDDYINT | (arrowKeys ? UDS_ARROWKEYS : 0));
        FocusBuddy();
        Notices().clear();
        Press(VK_UP);
        Press(VK_UP);
        Press(VK_DOWN);
        if (arrowKeys) {
            EXPECT_NOTICES({{kDelta, 3, 1},
                            {WM_VSCROLL, SB_THUMBPOSITION, 4},
                            {kDelta, 4, 1},
                            {WM_VSCROLL, SB_THUMBPOSITION, 5},
                            {kDelta, 5, -1},
                            {WM_VSCROLL, SB_THUMBPOSITION, 4}});
            EXPECT_EQ(BuddyText(), u"4");
        } else {
            EXPECT_TRUE(Notices().empty());
            EXPECT_EQ(BuddyText(), u"3");
        }
        // Other keys still reach the edit.
        Press('7');
        EXPECT_NE(BuddyText().find(u'7'), std::u16string::npos);
    }
}

TEST_F(UpDownTest, AlignmentTakesRoomFromTheBuddy) {
    Make(UDS_ALIGNRIGHT);
    RECT e = RectOf(edit), u = RectOf(spin);
    EXPECT_EQ(u.right, kEditX + kEditW);
    EXPECT_EQ(e.right, u.left);
    EXPECT_EQ(e.left, kEditX);
    EXPECT_EQ(u.top, e.top);
    EXPECT_EQ(u.bottom - u.top, kEditH);
    Make(UDS_ALIGNLEFT);
    e = RectOf(edit), u = RectOf(spin);
    EXPECT_EQ(u.left, kEditX);
    EXPECT_EQ(e.left, u.right);
    EXPECT_EQ(e.right, kEditX + kEditW);
    // UDM_SETBUDDY hands back the buddy it replaces; without alignment nothing moves.
    HWND other = nullptr;
    extra = [&] {
        other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 200, 50, 20, parent, nullptr,
                                nullptr, nullptr);
    };
    Make(0);
    EXPECT_EQ(Send(UDM_GETBUDDY), reinterpret_cast<LRESULT>(edit));
    EXPECT_EQ(Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(other)), reinterpret_cast<LRESULT>(edit));
    EXPECT_EQ(Send(UDM_GETBUDDY), reinterpret_cast<LRESULT>(other));
    EXPECT_EQ(RectOf(other).right, 60);
}

// A dialog template in memory holding a number edit and an up-down that takes it as its buddy, as a settings
// page lays them out.
std::vector<uint8_t> SpinDialog() {
    std::vector<uint8_t> b;
    auto word = [&](WORD w) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    };
    auto dword = [&](DWORD d) {
        word(WORD(d));
        word(WORD(d >> 16));
    };
    auto str = [&](const std::u16string& s) {
        for (char16_t c : s) word(c);
        word(0);
    };
    dword(WS_POPUP | WS_VISIBLE | DS_SETFONT);
    dword(0);
    word(2);
    word(0), word(0), word(120), word(60);
    word(0);
    word(0);
    str(u"Timeout");
    word(8);
    str(u"Tahoma");
    while (b.size() % 4) b.push_back(0);
    dword(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER);
    dword(0);
    word(10), word(10), word(40), word(12);
    word(WORD(kEditId));
    word(0xFFFF), word(0x81);
    str(u"");
    word(0);
    while (b.size() % 4) b.push_back(0);
    dword(WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
    dword(0);
    word(50), word(10), word(11), word(12);
    word(WORD(kSpinId));
    str(UPDOWN_CLASS);
    str(u"");
    word(0);
    return b;
}

BOOL CALLBACK SpinDialogProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SendDlgItemMessageW(dlg, kSpinId, UDM_SETRANGE, 0, MAKELONG(10, 1));
        SendDlgItemMessageW(dlg, kSpinId, UDM_SETPOS, 0, MAKELONG(3, 0));
        return TRUE;
    }
    return FALSE;
}

TEST_F(UpDownTest, ABuddyInADialog) {
    std::vector<uint8_t> bytes = SpinDialog();
    HWND dlg = nullptr;
    StartApp([&] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
        InitCommonControlsEx(&icc);
        dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                         SpinDialogProc, 0);
    });
    ASSERT_NE(dlg, nullptr);
    OnDeviceVoid([&] {
        spin = GetDlgItem(dlg, kSpinId);
        edit = GetDlgItem(dlg, kEditId);
    });
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(Send(UDM_GETBUDDY), reinterpret_cast<LRESULT>(edit));
    EXPECT_EQ(BuddyText(), u"3");
    RECT e = RectOf(edit), u = RectOf(spin);
    EXPECT_EQ(e.right, u.left) << "the arrows sit at the edit's right";
    SetBuddyText(u"12a");
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(3, 1));
    SetBuddyText(u"8");
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(8, 0));
    POINT p{(u.left + u.right) / 2, u.top + 2};
    Tap(p.x, p.y);
    EXPECT_EQ(BuddyText(), u"9");
}

TEST_F(UpDownTest, CreateUpDownControlSetsBuddyRangeAndPosition) {
    HWND made = nullptr;
    extra = [&] {
        made = CreateUpDownControl(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 22,
                                   parent, 77, nullptr, edit, 20, 5, 12);
    };
    Make(0);
    ASSERT_NE(made, nullptr);
    spin = made;
    EXPECT_EQ(Send(UDM_GETRANGE), MAKELONG(20, 5));
    EXPECT_EQ(Send(UDM_GETPOS), MAKELONG(12, 0));
    EXPECT_EQ(BuddyText(), u"12");
}

// ---- how it looks ----

class UpDownLookTest : public UpDownTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::string ProfileExtra() override { return GetParam() ? "width=480\nheight=640\ndpi=192\n" : ""; }
    POINT Screen() override { return GetParam() ? POINT{480, 640} : POINT{240, 320}; }
};

TEST_P(UpDownLookTest, TwoArrowsBesideTheNumberAndTheHeldOneDark) {
    bool large = GetParam();
    Make(UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 1, 10, 3);
    POINT p = ArrowPoint(false);
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Down);
    Idle();
    auto screen = user::ScreenSurface(Dev());
    std::string path = std::string(LX_TEST_BUILD_DIR) + (large ? "/updown_480.png" : "/updown_240.png");
    ASSERT_TRUE(gdi::WritePng(*screen, path));
    user::InjectPen(Dev(), p.x, p.y, user::PenAction::Up);
    Idle();
    auto dark = [](COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; };
    RECT u = RectOf(spin);
    int s = large ? 2 : 1;
    // The free arrow is a grey button with a dark triangle in its middle; the held one is dark.
    COLORREF upFace = screen->GetPixel(u.left + 2 * s, u.top + 3 * s);
    EXPECT_NEAR(GetRValue(upFace), 192, 8);
    EXPECT_TRUE(dark(screen->GetPixel((u.left + u.right) / 2, u.top + (u.bottom - u.top) / 4)));
    EXPECT_TRUE(dark(screen->GetPixel(u.left + 2 * s, u.bottom - 3 * s)));
    // The number in the buddy is drawn in dark text.
    RECT e = RectOf(edit);
    bool text = false;
    for (int x = e.left + 2; x < e.right - 2; ++x)
        for (int y = e.top + 2; y < e.bottom - 2; ++y) text = text || dark(screen->GetPixel(x, y));
    EXPECT_TRUE(text);
}

INSTANTIATE_TEST_SUITE_P(Screens, UpDownLookTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

}  // namespace
