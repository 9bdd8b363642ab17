// The clipboard: who may open it, who owns it, and text that outlives the window and process that set it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lx/errors.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// Installs the helper program before each test, because two of the tests start it as a separate
// process by its device path.
class UserClipboardTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        Install("userprog.exe", u"\\Windows\\userprog.exe");
    }
};

// Reads the clipboard's text from the calling thread, or "<none>".
std::u16string ReadText() {
    // Returns without closing, since a failed open leaves nothing to close; the distinct text
    // keeps a refused open apart from an empty clipboard.
    if (!OpenClipboard(nullptr)) return u"<busy>";
    auto* text = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT));
    // The text is copied while the clipboard is still open, because the memory belongs to the
    // clipboard and not to this caller.
    std::u16string s = text ? std::u16string(text) : u"<none>";
    CloseClipboard();
    return s;
}

// Copies the terminator too, so "x" takes two units. LMEM_FIXED makes the handle the address
// itself, which is why it can be written to directly. A successful SetClipboardData takes the
// block over; after a refusal the caller must free it.
HANDLE Text(const char16_t* s) {
    size_t n = std::char_traits<char16_t>::length(s);
    auto* mem = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
    std::memcpy(mem, s, (n + 1) * sizeof(WCHAR));
    return mem;
}

TEST_F(UserClipboardTest, TextOutlivesTheWindowAndProcessThatSetIt) {
    auto prog = Dev().Start(u"\\Windows\\userprog.exe", u"clip hello from another process");
    ASSERT_EQ(Dev().Wait(prog), 0u);
    OnDevice([]() -> DWORD {
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
        // Narrow text is not derived from the wide text, so the count stays at one.
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
        EXPECT_EQ(CountClipboardFormats(), 1);
        EXPECT_EQ(EnumClipboardFormats(0), UINT(CF_UNICODETEXT));
        EXPECT_EQ(ReadText(), u"hello from another process");
        EXPECT_EQ(GetClipboardOwner(), nullptr);  // its window is gone
        return 0;
    });
}

TEST_F(UserClipboardTest, OnlyTheOpeningThreadMayUseIt) {
    OnDevice([]() -> DWORD {
        RegisterLogging(u"LxClip");
        HWND owner = CreateWindowExW(0, u"LxClip", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // Cleared so that the code checked below can only come from the refused call.
        SetLastError(0);
        HANDLE refused = Text(u"x");
        EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, refused), nullptr);  // not open: the caller keeps it
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
        LocalFree(refused);
        EXPECT_FALSE(CloseClipboard());
        EXPECT_FALSE(EmptyClipboard());

        EXPECT_TRUE(OpenClipboard(owner));
        EXPECT_TRUE(OpenClipboard(owner));  // the holder may open it again
        EXPECT_EQ(GetOpenClipboardWindow(), owner);
        // Opening alone does not change the owner; emptying gives it to the window named in the
        // open.
        EXPECT_TRUE(EmptyClipboard());
        EXPECT_EQ(GetClipboardOwner(), owner);
        HANDLE first = Text(u"first");
        EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
        SetClipboardData(CF_UNICODETEXT, Text(u"second"));  // replaces (and frees) the first
        EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT))), u"second");

        // While this thread holds it, another thread cannot open it.
        HANDLE t = CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                SetLastError(0);
                BOOL opened = OpenClipboard(nullptr);
                // Packs the result into the exit code: 1 for an open that worked, otherwise 100
                // plus the error, so access denied (5) arrives as 105.
                return opened ? 1 : 100 + GetLastError();
            },
            nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(t, &code);
        CloseHandle(t);
        EXPECT_EQ(code, DWORD(100 + ERROR_ACCESS_DENIED));
        // One close is enough after two opens by the same thread: opens are not counted.
        EXPECT_TRUE(CloseClipboard());
        EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
        EXPECT_EQ(ReadText(), u"second");
        EXPECT_EQ(GetClipboardOwner(), owner);  // reading does not take the ownership

        // Emptying makes the opener the owner and drops the data.
        EXPECT_TRUE(OpenClipboard(nullptr));
        // This open named no window, so the new owner is null.
        EXPECT_TRUE(EmptyClipboard());
        EXPECT_EQ(GetClipboardOwner(), nullptr);
        EXPECT_TRUE(CloseClipboard());
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
        return 0;
    });
}

TEST_F(UserClipboardTest, AProcessEndingWithTheClipboardOpenReleasesIt) {
    auto holder = Dev().Start(u"\\Windows\\userprog.exe", u"holdclip");
    // Lets the program run until it holds the clipboard.
    Idle();
    uint32_t pid = holder->pid;
    OnDevice([pid]() -> DWORD {
        EXPECT_FALSE(OpenClipboard(nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        HANDLE h = OpenProcess(0, FALSE, pid);
        TerminateProcess(h, 0);
        CloseHandle(h);
        // Nothing is pumped after the termination: the release is part of ending the process.
        EXPECT_TRUE(OpenClipboard(nullptr));
        EXPECT_TRUE(CloseClipboard());
        return 0;
    });
}

}  // namespace
