// Scripted sessions: input reaches the windows it is meant for, queries print what the device holds,
// screenshots show the screen, and a bad line stops the script with its number.
#include <sstream>
#include <vector>

#include "device_fixture.h"
#include "display/session.h"
#include "factory_fixture.h"
#include "gdi/surface.h"
#include "lx/imaging.h"
#include "lx/kernel.h"
#include "lx/sound.h"
#include "lx/user.h"
#include "lx/controls.h"
#include "lx/menus.h"
#include "user/user.h"

namespace lx::test {
namespace {

// Each test boots a fresh device with the typer program installed, feeds it script text through
// Run, and then checks the printed output, the SessionResult or state read inside the device with
// OnDevice. The device outlives a single Run call, so a window or menu opened by one script is
// still there for the next one in the same test. Tests that need their own windows start a program
// with RunInProcess and let later scripts act on it.
class SessionTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Install("typer.exe", u"\\Windows\\typer.exe", true);
        ASSERT_NE(Dev().Boot().kind, RunStatus::Deadlock);
    }

    // Runs a script; its output, and the result through result.
    std::string Run(const std::string& script, display::SessionResult* result = nullptr) {
        std::ostringstream out;
        // The temporary directory is the base for a script's relative file names, so "shot.png" is
        // found below it afterwards.
        auto r = display::RunSession(Dev(), script, out, {temp_.Path()});
        // A caller that passes result takes over the checking, which is how the tests of failing
        // scripts avoid failing here. Without it a failed script is reported, but Run still
        // returns the output printed so far.
        if (result)
            *result = r;
        else
            EXPECT_TRUE(r.ok) << "line " << r.line << ": " << r.error;
        return out.str();
    }

    // Where the typer's client area starts on the screen (below the shell's bars, if any).
    POINT TyperOrigin() {
        // A failed ASSERT_NE leaves only the lambda, so without a typer window the caller carries
        // on with 0,0.
        POINT p{0, 0};
        OnDeviceVoid([&] {
            HWND w = FindWindowW(u"LxTyper", nullptr);
            ASSERT_NE(w, nullptr);
            ClientToScreen(w, &p);
        });
        return p;
    }
};

TEST_F(SessionTest, TypedTextAndKeysReachTheFocusWindow) {
    std::string out =
        Run("# a comment, then a blank line\n"
            "\n"
            "start \\Windows\\typer.exe\n"
            "type Hello, World! (x_y) ~7\n"
            "key BACK press\n"
            "key VK_SHIFT down\n"
            "key a press\n"
            "key 0x10 up\n"
            "key 66 press\n"
            "text LxTyper\n");
    // BACK removes the 7. The held shift turns the a into A, and 0x10, the number of VK_SHIFT,
    // releases it. Decimal 66 is the B key, now unshifted, hence the small b.
    EXPECT_EQ(out, "Hello, World! (x_y) ~Ab\n");
}

TEST_F(SessionTest, PenTapsAndStrokesArriveInClientCoordinates) {
    Run("start \\Windows\\typer.exe\n");
    POINT o = TyperOrigin();
    // Scripts take screen coordinates while the typer logs client ones, so the client origin is
    // added here and the expected text keeps the plain numbers.
    auto at = [&](int x, int y) { return std::to_string(x + o.x) + " " + std::to_string(y + o.y); };
    std::string out =
        Run("tap " + at(30, 40) + "\n" +                           //
            "stroke " + at(10, 10) + " " + at(100, 60) + " 4\n" +  //
            "down " + at(5, 6) + "\nmove " + at(7, 8) + "\nup " + at(9, 10) + "\n" + "text LxTyper\n");
    // The stroke's 4 steps appear as four m between its d and u; moves are logged without a
    // position.
    EXPECT_EQ(out, "d(30,40)u(30,40)d(10,10)mmmmu(100,60)d(5,6)mu(9,10)\n");
}

TEST_F(SessionTest, WaitMovesTheDeviceClockByExactlyItsTime) {
    DWORD before = OnDevice([] { return GetTickCount(); });
    Run("wait 1500\nwait 0\n");
    DWORD after = OnDevice([] { return GetTickCount(); });
    // Equality holds only while nothing but the script moves the clock. The zero wait must be
    // accepted and add nothing.
    EXPECT_EQ(after - before, 1500u);
}

TEST_F(SessionTest, ScreenshotWritesThePngOfTheScreen) {
    Run("start \\Windows\\typer.exe 2040C0\nscreenshot shot.png\n");
    auto png = temp_.Path() / "shot.png";
    ASSERT_TRUE(std::filesystem::exists(png));
    // Read back through the device's own PNG reader.
    ASSERT_TRUE(Dev().Files().PutFile(png, u"\\shot.png", false).Ok());
    POINT o = TyperOrigin();
    OnDeviceVoid([&] {
        HBITMAP bmp = SHLoadImageFile(u"\\shot.png");
        ASSERT_NE(bmp, nullptr);
        auto surface = gdi::SurfaceOfBitmap(bmp);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->Width(), 240);
        EXPECT_EQ(surface->Height(), 320);
        // The screen is 16-bit: 20 40 C0 comes back with its low bits cut.
        COLORREF c = surface->GetPixel(o.x + 50, o.y + 50);
        // Red and blue keep 5 bits and green 6, so the masks drop the low 3, 3 and 2 bits. The
        // expected values have those bits clear, so the check does not depend on how the reader
        // fills them.
        EXPECT_EQ(GetRValue(c) & 0xF8, 0x20);
        EXPECT_EQ(GetGValue(c) & 0xFC, 0x40);
        EXPECT_EQ(GetBValue(c) & 0xF8, 0xC0);
        DeleteObject(bmp);
    });
}

TEST_F(SessionTest, QueriesPrintClipboardAndWindowTree) {
    EXPECT_EQ(Run("clipboard\n"), "(no text)\n");
    OnDeviceVoid([] {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // Six letters and the terminator make 7 characters. Once SetClipboardData succeeds the
        // clipboard owns the block, so it is not freed here.
        auto* mem = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 7 * sizeof(WCHAR)));
        std::char_traits<char16_t>::copy(mem, u"copied", 7);
        SetClipboardData(CF_UNICODETEXT, mem);
        CloseClipboard();
    });
    EXPECT_EQ(Run("clipboard\n"), "copied\n");
    std::string tree = Run("start \\Windows\\typer.exe\nwindows\n");
    EXPECT_NE(tree.find("LxTyper"), std::string::npos) << tree;
    std::string dump = user::DumpWindows(Dev());
    // The query adds a newline only if the dump lacks one. The dump is taken after the script has
    // ended, so the window tree must not change in between.
    EXPECT_EQ(tree, dump + (dump.ends_with("\n") ? "" : "\n"));
}

TEST_F(SessionTest, AnswerClosesTheNextMessageBox) {
    std::string out = Run("start \\Windows\\typer.exe 00A000 msgbox\nanswer No\nwait 100\ntext LxTyper\n");
    // 7 is IDNO, the value a message box returns for No.
    EXPECT_EQ(out, "answer=7\n");
}

struct BadLine {
    const char* script;
    // Counted from 1 with comments and blank lines included: in "# note", an empty line, "tap 10",
    // the failing line is 3.
    int line;
    const char* error;  // a part of the message
};

TEST_F(SessionTest, BadLinesStopTheScriptWithTheirNumber) {
    // The range cases sit on the edge: the screen is 320 high, so Y 319 is the last valid row and
    // 320 the first refused. All cases share one device.
    const BadLine cases[] = {
        {"frobnicate 1 2\n", 1, "unknown command 'frobnicate'"},
        {"# note\n\n  tap 10\n", 3, "usage: tap X Y"},
        {"wait 10\ntap 10 320\n", 2, "Y 320 is out of range"},
        {"tap -1 5\n", 1, "X -1 is out of range"},
        {"tap ten 5\n", 1, "not a number"},
        {"key NOSUCHKEY press\n", 1, "unknown virtual key"},
        {"key A sideways\n", 1, "none of down, up, press"},
        {"type caf\xc3\xa9\n", 1, "plain ASCII"},
        {"stroke 1 1 2 2 0\n", 1, "STEPS 0 is out of range"},
        {"button 6\n", 1, "button 6 is out of range"},
        {"wait -5\n", 1, "out of range"},
        {"start \\Windows\\nothere.exe\n", 1, "cannot start"},
        {"text NoSuchClass\n", 1, "no window of class 'NoSuchClass'"},
        {"screenshot /nonexistent-dir/x.png\n", 1, "cannot write"},
        {"start \"\\Windows\\typer.exe\n", 1, "unterminated"},
    };
    for (const BadLine& c : cases) {
        display::SessionResult r;
        Run(c.script, &r);
        EXPECT_FALSE(r.ok) << c.script;
        EXPECT_EQ(r.line, c.line) << c.script;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.script << " gave: " << r.error;
    }
}

TEST_F(SessionTest, NothingAfterTheFailingLineRuns) {
    display::SessionResult r;
    Run("start \\Windows\\typer.exe\ntype ab\nbogus\ntype cd\n", &r);
    EXPECT_EQ(r.line, 3);
    // Lines before the failing one keep their effect, so the same typer still holds "ab", and "cd"
    // never reached it.
    EXPECT_EQ(Run("text LxTyper\n"), "ab\n");
}

// The platform's notes program, once the ROM has it: typed text lands in its edit control.
using NotesSessionTest = FactoryImageTest;

TEST_F(NotesSessionTest, TypesIntoTheNotesProgram) {
    if (!std::filesystem::exists(ImagePath() / "rom" / "Windows" / "notes.exe"))
        GTEST_SKIP() << "no notes.exe in ROM";
    std::ostringstream out;
    // Run belongs to the other fixture, so the session is started directly here, with default
    // options.
    auto r = display::RunSession(Dev(), "start \\Windows\\notes.exe\ntype Dear diary\ntext Edit\n", out);
    ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
    EXPECT_EQ(out.str(), "Dear diary\n");
}

TEST_F(SessionTest, SoundsPrintsWhatPlayedSinceItWasLastAsked) {
    EXPECT_EQ(Run("sounds\n"), "no sound\n");
    // A 10 ms click: 8 kHz, 8 bits, mono, 80 samples.
    std::vector<uint8_t> wav;
    // Appends the low bytes of v, lowest first, as WAV files store numbers: 8000 is 0x1F40 and
    // becomes 40 1F 00 00.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(uint8_t(v >> (8 * i)));
    };
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after itself: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header and 80 samples, 116 in all.
    put(36 + 80, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // In order: chunk length 16, PCM, one channel, 8000 samples and 8000 bytes a second, 1 byte
    // per sample frame, 8 bits.
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(8000, 4), put(1, 2), put(8, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put(80, 4);
    // 8-bit samples are unsigned, so 0x80 is the middle level, silence.
    wav.insert(wav.end(), 80, 0x80);
    OnDeviceVoid([&] {
        // SND_MEMORY passes the WAV bytes themselves in place of a name. With SND_ASYNC the call
        // does not wait for the sound, so wav must outlive it; it lives until the test ends.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(sndPlaySoundW(reinterpret_cast<LPCWSTR>(wav.data()), SND_MEMORY | SND_ASYNC));
    });
    std::string out = Run("sounds\nsounds\n");
    EXPECT_EQ(out,
              "sound at 0 ms: memory (10 ms, 1x8 bit at 8000 Hz)\n"
              "sound at 0 ms: memory (10 ms, 1x8 bit at 8000 Hz)\n"
              "no sound\n")
        << "each play once, and the second query has nothing new";
}

TEST_F(SessionTest, MenuPrintsTheOpenPopupAndChooseTapsItsItem) {
    // A value no menu item uses, so a choice that never arrives cannot pass for 103. The program
    // writes it through the reference during a later script, not before RunInProcess returns.
    UINT chosen = 12345;
    Dev().RunInProcess(
        u"menuowner.exe",
        [&]() -> DWORD {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"LxMenuOwner";
            RegisterClassW(&wc);
            HWND owner = CreateWindowExW(0, u"LxMenuOwner", u"Owner", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                         nullptr, nullptr, nullptr);
            HMENU m = CreatePopupMenu();
            AppendMenuW(m, MF_STRING, 101, u"&Open");
            AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(m, MF_STRING | MF_GRAYED, 102, u"Print");
            AppendMenuW(m, MF_STRING | MF_CHECKED, 103, u"Word wrap");
            // The program stays inside this call while the menu is open, which is what the scripts
            // below work on. TPM_RETURNCMD makes it return the chosen item's id rather than post a
            // command to the owner.
            chosen = UINT(TrackPopupMenuEx(m, TPM_RETURNCMD, 20, 40, owner, nullptr));
            DestroyMenu(m);
            return 0;
        },
        1000);
    // The & that marks the access key is left out of the printed text.
    EXPECT_EQ(Run("menu\n"),
              "menu 1\n  101 \"Open\"\n  ----\n  102 \"Print\" grayed\n  103 \"Word wrap\" checked\n");
    display::SessionResult refused;
    Run("choose Print\n", &refused);
    EXPECT_FALSE(refused.ok) << "a grayed item cannot be chosen";
    // The refused choice must have left the menu open, or this one would find nothing. The item
    // text runs to the end of the line, spaces included.
    Run("choose Word wrap\n");
    EXPECT_EQ(chosen, 103u);
    display::SessionResult closed;
    // With no popup open the query is an error, not empty output.
    Run("menu\n", &closed);
    EXPECT_FALSE(closed.ok);
}

// A button click stores the control's id in the window's user data and ends the message loop, so
// the program can read the id back after the loop.
LRESULT ChoiceWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        SetWindowLongW(hwnd, GWL_USERDATA, LOWORD(wp));
        PostQuitMessage(0);
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(SessionTest, ChooseTapsTheButtonOrListItemShowingATextAndRefusesOthers) {
    UINT clicked = 0;
    int selected = -1;
    Dev().RunInProcess(
        u"chooser.exe",
        [&]() -> DWORD {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ChoiceWindowProc;
            wc.lpszClassName = u"LxChooser";
            RegisterClassW(&wc);
            HWND top = CreateWindowExW(0, u"LxChooser", u"Chooser", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                       nullptr, nullptr, nullptr);
            HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE, 10, 10, 120, 100, top,
                                        reinterpret_cast<HMENU>(intptr_t(7)), nullptr, nullptr);
            // The list has no LBS_SORT, so items keep the order they were added and Czech is index
            // 1; sorted, it would be 0.
            for (const WCHAR* item : {u"English", u"Czech", u"German"})
                SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            // For a child window the menu argument carries the control id, here the 42 the test
            // expects in clicked.
            CreateWindowExW(0, u"BUTTON", u"&Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 150, 80, 24,
                            top, reinterpret_cast<HMENU>(intptr_t(42)), nullptr, nullptr);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            // Quitting the loop does not destroy the windows, so both the stored id and the list's
            // selection can still be read.
            clicked = UINT(GetWindowLongW(top, GWL_USERDATA));
            selected = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
            return 0;
        },
        1000);
    display::SessionResult missing;
    Run("choose Klingon\n", &missing);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("Klingon"), std::string::npos) << missing.error;
    // Czech has to come first, because the click on Apply ends the program's loop. The button is
    // matched without the & of its caption.
    Run("choose Czech\nchoose Apply\n");
    EXPECT_EQ(clicked, 42u);
    EXPECT_EQ(selected, 1);
}

}  // namespace
}  // namespace lx::test
