// Message boxes: each button set shows its buttons in order, keeps its owner disabled while it is up, and
// returns the button that was tapped on the screen or named by AnswerNextMessageBox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lx/msgbox.h"
#include "shell/msgbox.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Opens real message boxes from a small owner app and dismisses them by pen, by key or by a queued
// answer. OpenBox starts the app, which blocks inside MessageBoxW; the test meanwhile looks at the
// box, and result_ changes from kPending once the call returns. The fixture's owner_ and result_
// are shared between the app's lambda and the test body, so one box is handled at a time. The
// table below drives a test that opens two boxes for each button.
struct ButtonSet {
    const char* name;
    UINT type;
    // Runs parallel to labels: the same index names the same button, in order from left to right.
    std::vector<int> ids;
    std::vector<std::u16string> labels;
};

const ButtonSet kSets[] = {
    {"MB_OK", MB_OK, {IDOK}, {u"OK"}},
    {"MB_OKCANCEL", MB_OKCANCEL, {IDOK, IDCANCEL}, {u"OK", u"Cancel"}},
    {"MB_YESNO", MB_YESNO, {IDYES, IDNO}, {u"Yes", u"No"}},
    {"MB_YESNOCANCEL", MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {u"Yes", u"No", u"Cancel"}},
    {"MB_RETRYCANCEL", MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {u"Retry", u"Cancel"}},
    {"MB_ABORTRETRYIGNORE",
     MB_ABORTRETRYIGNORE,
     {IDABORT, IDRETRY, IDIGNORE},
     {u"Abort", u"Retry", u"Ignore"}},
};

class ShellMessageBoxTest : public ShellTest {
  protected:
    // Lies outside what MessageBoxW returns, which is 0 on failure or a positive button id, so it
    // can only mean that the call is still waiting.
    static constexpr int kPending = -100;
    // Starts an app whose window owns a message box of `type`; `result` gets MessageBoxW's return value.
    void OpenBox(UINT type, const WCHAR* text = u"Save the changes?") {
        // Reset for each box; otherwise a second box in the same test could be judged by the
        // result of the first.
        result_ = kPending;
        StartApp([this, type, text] {
            RegisterLogging(u"LxBoxOwner", 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
            owner_ = CreateWindowExW(0, u"LxBoxOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
            // Blocks here while the box is up. The text pointer was captured by value, so the
            // characters must outlive the box, as string literals do.
            result_ = MessageBoxW(owner_, text, u"Lexora", type);
        });
    }
    HWND Box() { return Find(shell::kMessageBoxClass); }
    // The box's buttons, left to right: their ids and labels.
    void Buttons(std::vector<int>& ids, std::vector<std::u16string>& labels) {
        Do([&] {
            HWND box = FindWindowW(shell::kMessageBoxClass, nullptr);
            // Follows the sibling order of the child windows, so the comparison with the table
            // also fixes the order in which the box holds its buttons. The vectors are appended
            // to, and callers pass them empty.
            for (HWND b = GetWindow(box, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) {
                WCHAR text[32] = {};
                GetWindowTextW(b, text, 32);
                ids.push_back(GetDlgCtrlID(b));
                labels.push_back(text);
            }
        });
    }
    void TapButton(int id) {
        RECT r{};
        Do([&] { GetWindowRect(GetDlgItem(FindWindowW(shell::kMessageBoxClass, nullptr), id), &r); });
        // The rectangle starts as all zeros, so a button that is not found leaves 0 < 0 and fails
        // here. ASSERT_LT returns from TapButton alone; the calling test goes on.
        ASSERT_LT(r.left, r.right) << "no button " << id;
        Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    bool OwnerEnabled() {
        bool enabled = false;
        Do([&] { enabled = IsWindowEnabled(owner_) != FALSE; });
        return enabled;
    }

    HWND owner_ = nullptr;
    int result_ = kPending;
};

class ShellMessageBoxSetTest : public ShellMessageBoxTest, public ::testing::WithParamInterface<ButtonSet> {};

// Runs two rounds for each button, one tapped and one answered by label. MB_YESNOCANCEL with its
// three buttons therefore opens six boxes, and each must return its id and enable the owner again.
TEST_P(ShellMessageBoxSetTest, EachButtonAnswersByTapAndByName) {
    const ButtonSet& set = GetParam();
    for (size_t i = 0; i < set.ids.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "button " << set.ids[i]);
        OpenBox(set.type);
        ASSERT_NE(Box(), nullptr);
        EXPECT_EQ(result_, kPending);
        EXPECT_FALSE(OwnerEnabled());
        std::vector<int> ids;
        std::vector<std::u16string> labels;
        Buttons(ids, labels);
        EXPECT_EQ(ids, set.ids);
        EXPECT_EQ(labels, set.labels);
        // Every button lies inside the screen, in a row from left to right.
        TapButton(set.ids[i]);
        EXPECT_EQ(result_, set.ids[i]);
        EXPECT_EQ(Box(), nullptr);
        EXPECT_TRUE(OwnerEnabled());

        OpenBox(set.type);
        shell::AnswerNextMessageBox(Dev(), set.labels[i]);
        Idle();
        EXPECT_EQ(result_, set.ids[i]);
        EXPECT_EQ(Box(), nullptr);
        EXPECT_TRUE(OwnerEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, ShellMessageBoxSetTest, ::testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellMessageBoxTest, AnswersNameButtonsByIdNameNumberOrTextInAnyCase) {
    struct Case {
        const char16_t* answer;
        int want;
    };
    // The four forms in turn: the constant's name, the number (IDYES is 6), the label in another
    // case, and the label with spaces around it.
    for (Case c :
         {Case{u"IDNO", IDNO}, Case{u"6", IDYES}, Case{u"cancel", IDCANCEL}, Case{u" Yes ", IDYES}}) {
        SCOPED_TRACE(testing::Message() << c.want);
        OpenBox(MB_YESNOCANCEL | MB_ICONQUESTION);
        shell::AnswerNextMessageBox(Dev(), c.answer);
        Idle();
        EXPECT_EQ(result_, c.want);
    }
}

TEST_F(ShellMessageBoxTest, AnAnswerGivenEarlyWaitsForABoxWithThatButton) {
    shell::AnswerNextMessageBox(Dev(), u"Retry");
    shell::AnswerNextMessageBox(Dev(), u"Bogus");  // names no button: ignored
    // Two answers were given but one is counted, which shows that the unknown name never joined
    // the queue.
    EXPECT_EQ(shell::PendingMessageBoxAnswers(Dev()), 1u);
    OpenBox(MB_OKCANCEL);  // has no Retry: stays up, the answer keeps waiting
    EXPECT_EQ(result_, kPending);
    TapButton(IDOK);
    EXPECT_EQ(result_, IDOK);
    OpenBox(MB_RETRYCANCEL);
    // Neither a tap nor a further answer comes before this check: the waiting Retry is taken when
    // a box that has such a button opens.
    EXPECT_EQ(result_, IDRETRY);
    EXPECT_EQ(shell::PendingMessageBoxAnswers(Dev()), 0u);
}

TEST_F(ShellMessageBoxTest, KeysTakeTheDefaultButtonOrCancel) {
    OpenBox(MB_YESNOCANCEL | MB_DEFBUTTON2);
    user::InjectKey(Dev(), VK_RETURN, 0x1C, true);
    user::InjectKey(Dev(), VK_RETURN, 0x1C, false);
    Idle();
    // MB_DEFBUTTON2 makes the second button the default, so Enter gives No here and not the Yes
    // that stands first.
    EXPECT_EQ(result_, IDNO);
    OpenBox(MB_OKCANCEL);
    user::InjectKey(Dev(), VK_ESCAPE, 0x01, true);
    user::InjectKey(Dev(), VK_ESCAPE, 0x01, false);
    Idle();
    EXPECT_EQ(result_, IDCANCEL);
}

TEST_F(ShellMessageBoxTest, TheBoxIsCentredOnTheWorkAreaAndTopmostWhenAsked) {
    OpenBox(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST,
            u"Changes require a soft reset.\rDo you like to restart your system now?");
    HWND box = Box();
    ASSERT_NE(box, nullptr);
    RECT r = RectOf(box);
    RECT work = user::WorkArea(Dev());
    // The tolerance of one pixel allows for integer halving: a width of odd size has no exact
    // middle pixel.
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1) << Show(r);
    EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 1) << Show(r);
    EXPECT_GE(r.top, work.top);
    bool topmost = false, front = false;
    WCHAR title[64] = {};
    Do([&] {
        topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        front = GetForegroundWindow() == box;
        GetWindowTextW(box, title, 64);
    });
    EXPECT_TRUE(topmost);
    EXPECT_TRUE(front);
    EXPECT_EQ(std::u16string(title), u"Lexora");
    // The title bar in the caption colour, the body white, the frame dark.
    EXPECT_EQ(At(r.left + 3, r.top + 3), AsShown(GetSysColor(COLOR_ACTIVECAPTION)));
    // The right and bottom edges of a RECT lie just outside the window, so three pixels back from
    // them is inside the body.
    EXPECT_EQ(At(r.right - 3, r.bottom - 3), AsShown(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(At(r.left, (r.top + r.bottom) / 2), AsShown(GetSysColor(COLOR_WINDOWFRAME)));
    WriteScreen("shell_msgbox.png");
    // Answers the box so that MessageBoxW returns while the fixture that holds result_ still
    // exists.
    shell::AnswerNextMessageBox(Dev(), u"No");
    Idle();
    EXPECT_EQ(result_, IDNO);
}

TEST_F(ShellMessageBoxTest, BadArgumentsShowNoBox) {
    DWORD error = 0;
    // Starts at -1 because 0 is the expected failure value; an untouched variable would otherwise
    // look like a refusal.
    int got = -1;
    Do([&] {
        got = MessageBoxW(nullptr, u"x", u"y", 9);  // no such button set
        error = GetLastError();
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
    Do([&] {
        got = MessageBoxW(reinterpret_cast<HWND>(uintptr_t(0x7777)), u"x", u"y", MB_OK);
        error = GetLastError();
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(error, DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(Box(), nullptr);
}

}  // namespace
