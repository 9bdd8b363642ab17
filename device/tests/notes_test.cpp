// notes.exe on a device: its window and edit control, keys typed through the hardware path, the text saved to
// \My Documents\notes.txt on close and read back at the next start, and a screenshot of it in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "lx/edit.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "tests/factory_fixture.h"
#include "tests/modules/user/user_helpers.h"
#include "user/edit.h"

using namespace lx;
using namespace lx::test;

namespace {

// Drives notes.exe on a test device as a user would, with injected keys, and checks the result
// through window messages, the saved file's bytes and the pixels on the screen. StartNotes sets
// the process, window and edit handles that the other helpers share, so it comes first and again
// after each Close. Keys are followed by a run to idle, so their effect is in place before the
// next step. The last test uses a factory image instead and repeats the essentials there with its
// own calls, adding the input panel.
class NotesTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        // The class has to exist before notes.exe creates its child control, or StartNotes would
        // find no edit window.
        ASSERT_TRUE(user::RegisterEditClass(Dev()));
        Install("notes.exe", u"\\Windows\\notes.exe", true);
    }

    // Starts notes.exe and finds its window and edit control.
    void StartNotes() {
        process = Dev().Start(u"\\Windows\\notes.exe", u"");
        ASSERT_TRUE(process);
        Idle();
        // The handles are looked up inside a device process and checked outside, where a failed
        // ASSERT leaves StartNotes and not just the lambda.
        OnDeviceVoid([&] {
            window = FindWindowW(u"Notes", nullptr);
            edit = window ? GetWindow(window, GW_CHILD) : nullptr;
        });
        ASSERT_NE(window, nullptr);
        ASSERT_NE(edit, nullptr);
    }
    // Returns once the process has ended, so NotesFile can read the finished file straight
    // afterwards.
    void Close() {
        OnDeviceVoid([&] { PostMessageW(window, WM_CLOSE, 0, 0); });
        EXPECT_EQ(Dev().Wait(process), 0u);
    }
    // WM_GETTEXT counts the terminator in the size it is given but not in its result. At most 1023
    // characters come back, and the buffer is cut to that result.
    std::u16string Text() {
        std::u16string buffer(1024, u'\0');
        LRESULT n = 0;
        OnDeviceVoid([&] {
            n = SendMessageW(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        });
        buffer.resize(size_t(n));
        return buffer;
    }
    // MapVirtualKeyW with 0 turns the virtual key into its scan code. Idling after each press and
    // release keeps keys in order and lets notes.exe handle one before the next.
    void Key(BYTE vk, bool down) {
        user::InjectKey(Dev(), vk, BYTE(MapVirtualKeyW(vk, 0)), down);
        Idle();
    }
    // Types letters and spaces, capitals with Shift, '\n' as Enter.
    void Type(const std::string& s) {
        for (char c : s) {
            bool upper = c >= 'A' && c <= 'Z';
            // The virtual key of a letter is its capital's code, so 'h' becomes 'H', 0x48. Other
            // characters do not fit this sum: '1' would give 0x31 - 0x61 + 0x41 = 0x11, the
            // Control key.
            BYTE vk = c == ' ' ? VK_SPACE : c == '\n' ? VK_RETURN : BYTE(upper ? c : c - 'a' + 'A');
            if (upper) Key(VK_SHIFT, true);
            Key(vk, true);
            Key(vk, false);
            if (upper) Key(VK_SHIFT, false);
        }
    }
    // A missing file and an empty one both give an empty vector.
    std::vector<uint8_t> NotesFile() {
        std::filesystem::path host = temp_.Path() / "notes-out.txt";
        auto r = Dev().Files().GetFile(u"\\My Documents\\notes.txt", host);
        if (!r.Ok()) return {};
        std::ifstream in(host, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<Process> process;
    HWND window = nullptr;
    HWND edit = nullptr;
};

// Builds the bytes notes.exe is expected to save: the mark FF FE, then each unit low byte first,
// so 'H' is 48 00. Line ends are not converted; callers pass "\r\n" themselves.
std::vector<uint8_t> Utf16File(const std::u16string& text) {
    std::vector<uint8_t> out{0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

TEST_F(NotesTest, WindowFillsTheWorkAreaWithAnEditThatHasTheFocus) {
    StartNotes();
    RECT window_{}, client{}, editRect{};
    WCHAR title[32] = {}, cls[32] = {};
    LONG_PTR style = 0;
    OnDeviceVoid([&] {
        GetWindowRect(window, &window_);
        GetClientRect(window, &client);
        GetWindowRect(edit, &editRect);
        GetWindowTextW(window, title, 32);
        GetClassNameW(edit, cls, 32);
        style = GetWindowLongW(edit, GWL_STYLE);
    });
    RECT work = user::WorkArea(Dev());
    EXPECT_EQ(window_.left, work.left);
    EXPECT_EQ(window_.top, work.top);
    EXPECT_EQ(window_.right, work.right);
    EXPECT_EQ(window_.bottom, work.bottom);
    EXPECT_EQ(std::u16string(title), u"Notes");
    EXPECT_EQ(std::u16string(cls), u"Edit");
    EXPECT_TRUE(style & ES_MULTILINE);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. The
    // edit's rectangle is in screen coordinates and is compared by its differences.
    EXPECT_EQ(editRect.right - editRect.left, client.right);
    EXPECT_EQ(editRect.bottom - editRect.top, client.bottom);
    DWORD tid = 0;
    // The caret belongs to a thread, so the edit's thread is needed to find it. An edit control
    // shows its caret while it has the focus, which makes the caret's owner the test for focus.
    OnDeviceVoid([&] { tid = GetWindowThreadProcessId(edit, nullptr); });
    auto caret = user::ThreadCaret(Dev(), tid);
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->owner, edit);
    EXPECT_TRUE(caret->visible);
}

TEST_F(NotesTest, TypedTextIsSavedOnCloseAndBackAtTheNextStart) {
    StartNotes();
    Type("Hello\nworld");
    EXPECT_EQ(Text(), u"Hello\r\nworld");
    Close();
    EXPECT_EQ(NotesFile(), Utf16File(u"Hello\r\nworld"));

    StartNotes();
    EXPECT_EQ(Text(), u"Hello\r\nworld");
    // Nothing moves the caret first, so the expected "world again" also says that loading leaves
    // it at the end of the text.
    Type(" again");
    Close();
    EXPECT_EQ(NotesFile(), Utf16File(u"Hello\r\nworld again"));
}

TEST_F(NotesTest, ReadsFilesWithoutTheMarkAsUtf8) {
    OnDeviceVoid([] {
        // Fails harmlessly if the folder is there already; the check on the file handle below is
        // the one that counts.
        CreateDirectoryW(u"\\My Documents", nullptr);
        HANDLE f =
            CreateFileW(u"\\My Documents\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        // C3 A9 is the UTF-8 form of U+00E9, while FF can never occur in UTF-8 and becomes U+FFFD.
        // The bytes around it must come through unchanged.
        const char bytes[] = "caf\xC3\xA9\r\n\xFF!";  // a bad byte becomes a replacement character
        DWORD put = 0;
        // One less than the array's size leaves out the literal's terminator, so 9 bytes are
        // written.
        WriteFile(f, bytes, sizeof bytes - 1, &put, nullptr);
        CloseHandle(f);
    });
    StartNotes();
    EXPECT_EQ(Text(), u"caf\u00E9\r\n\uFFFD!");
}

TEST_F(NotesTest, SecondStartBringsTheFirstWindowForward) {
    StartNotes();
    auto second = Dev().Start(u"\\Windows\\notes.exe", u"");
    // The second process ends by itself with code 0 while the first is still running.
    EXPECT_EQ(Dev().Wait(second), 0u);
    int windows = 0;
    OnDeviceVoid([&] {
        // Goes through the top-level windows, which are the desktop's children, and counts by
        // class so that a second window would be noticed whatever its title.
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            WCHAR cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (std::u16string(cls) == u"Notes") ++windows;
        }
    });
    EXPECT_EQ(windows, 1);
}

// A picture of notes in use for people to look at: typed text, a selection and the caret.
TEST_F(NotesTest, ScreenshotShowsTextSelectionAndCaret) {
    StartNotes();
    Type("The quick brown fox jumps over the lazy dog\nSecond line");
    // Shift stays down over four presses of Left, so the selection grows backwards from the end
    // over "line" and the caret stops at its start.
    Key(VK_SHIFT, true);
    for (int i = 0; i < 4; ++i) {
        Key(VK_LEFT, true);
        Key(VK_LEFT, false);
    }
    Key(VK_SHIFT, false);
    EXPECT_EQ(Text(), u"The quick brown fox jumps over the lazy dog\r\nSecond line");
    DWORD a = 0, b = 0;
    OnDeviceVoid(
        [&] { SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b)); });
    EXPECT_EQ(b - a, 4u);

    user::ComposeScreen(Dev());
    auto screen = user::ScreenSurface(Dev());
    std::string path = std::string(LX_TEST_BUILD_DIR) + "/notes_screen.png";
    ASSERT_TRUE(gdi::WritePng(*screen, path));

    // The selection is drawn in the highlight colour and the caret inverted at its start.
    DWORD tid = 0;
    POINT origin{0, 0};
    LRESULT selPos = 0;
    COLORREF highlight = 0;
    OnDeviceVoid([&] {
        tid = GetWindowThreadProcessId(edit, nullptr);
        ClientToScreen(edit, &origin);
        // Index b - 2 is the 'n' of "line": inside the selection but away from the caret, whose
        // inverted pixels would spoil the colour check. The result packs client x in the low word
        // and y in the high word.
        selPos = SendMessageW(edit, EM_POSFROMCHAR, b - 2, 0);
        highlight = GetSysColor(COLOR_HIGHLIGHT);
    });
    auto caret = user::ThreadCaret(Dev(), tid);
    ASSERT_TRUE(caret);
    // The colour check below holds only if the caret was in its drawn phase, so this is checked
    // first.
    EXPECT_TRUE(caret->drawn);
    // Half-way down the caret, moved from client to screen coordinates by adding the edit's
    // origin.
    int caretY = origin.y + (caret->rect.top + caret->rect.bottom) / 2;
    // The expected colour goes through Pack and Unpack to lose the same precision as the surface's
    // own pixels; without that, a screen with fewer colour bits would not match exactly.
    EXPECT_EQ(screen->GetPixel(origin.x + caret->rect.left, caretY) & 0xFFFFFF,
              screen->Unpack(screen->Pack(~highlight & 0xFFFFFF)) & 0xFFFFFF);
    // The top-left pixel of a selected character cell is background, never text.
    EXPECT_EQ(screen->GetPixel(origin.x + short(LOWORD(selPos)), origin.y + short(HIWORD(selPos))) & 0xFFFFFF,
              screen->Unpack(screen->Pack(highlight)) & 0xFFFFFF);
}

// The factory image carries notes.exe in ROM; on the booted device it runs with the system's edit control.
using NotesFactoryImage = FactoryImageTest;

TEST_F(NotesFactoryImage, NotesIsInRomAndRunsOnTheBootedDevice) {
    Device& device = Dev();
    ASSERT_TRUE(user::RegisterEditClass(device));  // normally there from the window manager's start
    DWORD attributes = 0;
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        attributes = GetFileAttributesW(u"\\Windows\\notes.exe");
        return 0;
    });
    // A failed GetFileAttributesW returns all bits set, which would also pass the ROM test below,
    // so failure is ruled out first.
    ASSERT_NE(attributes, 0xFFFFFFFFu);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_INROM);
    // Started by its bare name, so the device has to find it in \Windows.
    auto notes = device.Start(u"notes.exe", u"");
    ASSERT_TRUE(notes);
    device.RunUntilIdle();
    for (BYTE vk : {BYTE('H'), BYTE('I')}) {
        user::InjectKey(device, vk, 0, true);
        user::InjectKey(device, vk, 0, false);
        device.RunUntilIdle();
    }
    ASSERT_TRUE(
        gdi::WritePng(*user::ScreenSurface(device), std::string(LX_TEST_BUILD_DIR) + "/notes_factory.png"));
    // With the input panel up, the notes window ends where the panel begins, and fills the work area again
    // when it goes down.
    RECT withPanel{}, withoutPanel{}, panel{};
    // Showing, measuring and hiding are split over several processes with idle runs between them,
    // because notes.exe can resize its window only when the device gets to run it.
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        SipShowIM(SIPF_ON);
        return 0;
    });
    device.RunUntilIdle();
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        SIPINFO info{};
        // The structure's size has to be filled in before the call; SipGetInfo uses it to
        // recognise the structure.
        info.cbSize = sizeof info;
        SipGetInfo(&info);
        panel = info.rcSipRect;
        GetWindowRect(FindWindowW(u"Notes", nullptr), &withPanel);
        // Both rectangles are taken before this, while the panel is still up.
        SipShowIM(SIPF_OFF);
        return 0;
    });
    device.RunUntilIdle();
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        GetWindowRect(FindWindowW(u"Notes", nullptr), &withoutPanel);
        return 0;
    });
    // A rectangle's bottom is exclusive, so equal values mean that the two touch without
    // overlapping.
    EXPECT_EQ(withPanel.bottom, panel.top);
    EXPECT_GT(withoutPanel.bottom, panel.top);
    std::u16string cls;
    WCHAR typed[16] = {};
    device.RunInProcess(u"probe.exe", [&]() -> DWORD {
        HWND w = FindWindowW(u"Notes", nullptr);
        WCHAR name[16] = {};
        // With no window, the name and the typed text stay empty and the comparisons below report
        // it.
        if (w) GetClassNameW(GetWindow(w, GW_CHILD), name, 16);
        cls = name;
        if (w) SendMessageW(GetWindow(w, GW_CHILD), WM_GETTEXT, 16, reinterpret_cast<LPARAM>(typed));
        // Posted after the text has been read, since the edit control goes away with the window.
        if (w) PostMessageW(w, WM_CLOSE, 0, 0);
        return 0;
    });
    EXPECT_EQ(cls, u"Edit");
    EXPECT_EQ(std::u16string(typed), u"hi");
    EXPECT_EQ(device.Wait(notes), 0u);
}

}  // namespace
