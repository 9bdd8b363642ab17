// LXFullLoader.exe on the device: a foreground application in a process of its own, the loader started as
// a program, and a stand-in host that records the command line and the clipboard it was started with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host_standin.h"
#include "lx/edit.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";
constexpr const char16_t* kLoaderPath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullLoader.exe";
constexpr const char16_t* kHostPath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullKbd.exe";

// Messages the foreground application's own procedure answers.
constexpr UINT kPing = WM_APP + 1;         // answered 4242 by the application's procedure only
constexpr UINT kWhoHasFocus = WM_APP + 2;  // the focus window of the application's thread
constexpr LRESULT kPong = 4242;

// Set by a test: the window the application destroys when its top-level window is asked for its text.
HWND gDestroyOnGetText = nullptr;

LRESULT AppProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kPing:
            return kPong;
        // GetFocus answers for the calling thread only, so the question must be handled here, on
        // the thread that owns the windows.
        case kWhoHasFocus:
            return reinterpret_cast<LRESULT>(GetFocus());
        case WM_GETTEXT:
            // Only a text request to the victim's own parent fires this, which is the read
            // RefineTarget makes when it checks the parent for "HTMLWorker". The handle is cleared
            // before DestroyWindow so that a further request cannot destroy it twice, and the
            // break still lets the default procedure return the text.
            if (gDestroyOnGetText && GetParent(gDestroyOnGetText) == hwnd) {
                HWND victim = gDestroyOnGetText;
                gDestroyOnGetText = nullptr;
                DestroyWindow(victim);
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Registers the application's classes with the spelling given here, so that the loader sees exactly these
// names; "Edit" is the system's control.
void RegisterAppClasses(std::vector<std::u16string> names = {}) {
    names.push_back(u"LxFgApp");
    names.push_back(u"LxPlain");
    for (const auto& name : names) {
        // Folding the case catches "edit" and "EDIT" as well. Registering either with AppProc
        // would put a plain window in place of the system's control, and selecting and copying
        // text would no longer work.
        std::u16string lower = name;
        for (auto& ch : lower) ch = ch >= u'A' && ch <= u'Z' ? char16_t(ch - u'A' + u'a') : ch;
        if (lower == u"edit") continue;
        WNDCLASSW wc{};
        wc.lpfnWndProc = AppProc;
        wc.lpszClassName = name.c_str();
        RegisterClassW(&wc);  // a name already registered stays as it is
    }
}

// How the stand-in host was started.
struct HostRun {
    std::u16string program;
    std::u16string commandLine;
    std::u16string clipboard;
};

// The loader prints the handle as a signed "%i" and this prints it unsigned; the two agree because
// CommandLineFor refuses values above INT_MAX. A handle 0x1A2 is "418" in both.
std::u16string Decimal(HWND hwnd) {
    std::string s = std::to_string(reinterpret_cast<uintptr_t>(hwnd));
    return std::u16string(s.begin(), s.end());
}

class LoaderTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        // The variable outlives a test, so a handle armed earlier and never used up is dropped
        // here.
        gDestroyOnGetText = nullptr;
        Install(LXFULLLOADER_MODULE, kLoaderPath);
        SetInstallDir(kInstallDir);
    }

    void InstallHost(const std::u16string& path = kHostPath) { Install(LOADERHOST_MODULE, path); }

    // Without a directory only the key's default value is deleted and the key itself stays.
    // ReadInstallDir then opens the key and reaches its fallback through the failed value query,
    // not through a missing key.
    void SetInstallDir(std::optional<std::u16string> dir) {
        OnDevice([&]() -> DWORD {
            HKEY key;
            DWORD disp;
            EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Software\\Talvero\\Lexora", 0, nullptr, 0, 0,
                                      nullptr, &key, &disp),
                      ERROR_SUCCESS);
            if (dir)
                RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dir->c_str()),
                               DWORD((dir->size() + 1) * sizeof(WCHAR)));
            else
                RegDeleteValueW(key, nullptr);
            RegCloseKey(key);
            return 0;
        });
    }

    void SetClipboard(const std::u16string& text) {
        OnDevice([&]() -> DWORD {
            EXPECT_TRUE(OpenClipboard(nullptr));
            EmptyClipboard();
            // Once SetClipboardData succeeds the system owns this block, so it is not freed here.
            // The length includes the terminator, which readers of CF_UNICODETEXT rely on.
            auto* mem = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
            std::char_traits<char16_t>::copy(mem, text.c_str(), text.size() + 1);
            SetClipboardData(CF_UNICODETEXT, mem);
            CloseClipboard();
            return 0;
        });
    }

    std::u16string ClipboardText() {
        std::u16string out;
        OnDevice([&]() -> DWORD {
            if (!OpenClipboard(nullptr)) {
                out = u"<busy>";
                return 0;
            }
            auto* text = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT));
            out = text ? text : u"<none>";
            CloseClipboard();
            return 0;
        });
        return out;
    }

    // Starts the loader as the user's button would and lets the device run until everything is done.
    void RunLoader() {
        auto loader = Dev().Start(kLoaderPath, u"");
        ASSERT_NE(loader, nullptr);
        // RunLoader in the loader returns 0 even when it starts nothing, so this shows only that
        // the program ended in time. The loader does not wait for the host it starts, which is why
        // Idle has to follow before a record is read.
        EXPECT_EQ(Dev().Wait(loader, 60000), 0u);
        Idle();
    }

    // The stand-in host's record, or nothing when it never ran.
    std::optional<HostRun> HostRecord() {
        std::optional<std::u16string> raw;
        OnDevice([&]() -> DWORD {
            HANDLE file = CreateFileW(LOADERHOST_RECORD, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return 0;
            // The file size is in bytes and the record in two-byte units, hence the division.
            std::u16string text(GetFileSize(file, nullptr) / sizeof(WCHAR), u'\0');
            DWORD got = 0;
            ReadFile(file, text.data(), DWORD(text.size() * sizeof(WCHAR)), &got, nullptr);
            CloseHandle(file);
            raw = text;
            return 0;
        });
        if (!raw) return std::nullopt;
        std::vector<std::u16string> lines;
        size_t start = 0;
        for (size_t end; (end = raw->find(u'\n', start)) != std::u16string::npos; start = end + 1)
            lines.push_back(raw->substr(start, end - start));
        EXPECT_EQ(lines.size(), 3u);
        // A wrong count is reported above without ending the test, so the list is brought to three
        // for the indexing below.
        lines.resize(3);
        return HostRun{lines[0], lines[1], lines[2]};
    }

    // Asks the application's thread for its focus window.
    HWND AppFocus(HWND top) {
        HWND focus = nullptr;
        OnDevice([&]() -> DWORD {
            focus = reinterpret_cast<HWND>(SendMessageW(top, kWhoHasFocus, 0, 0));
            return 0;
        });
        return focus;
    }
};

// ---- Which window becomes the target ----

// A window of the foreground application: its class and text, the index of its parent (0 is the
// top-level window, which every tree has), and for an Edit the selection it starts with.
struct Node {
    const char16_t* cls;
    const char16_t* text;
    // Must be smaller than the node's own index, because the windows are created in list order and
    // the parent's handle has to exist already.
    int parent;
    int selStart = 0;
    // With 0 here no selection is set at all.
    int selEnd = 0;
};

struct TargetCase {
    const char* description;
    std::vector<Node> nodes;  // index i + 1 in the tree; 0 is the top-level window
    int focus;                // index of the focus window
    int target;               // index of the expected target
    std::u16string copied;    // the clipboard as the host finds it
    bool tapped = false;      // the target got the loader's tap (so the focus moved to it)
};

// GoogleTest prints the parameter with this when a case fails.
std::ostream& operator<<(std::ostream& os, const TargetCase& c) {
    return os << c.description;
}

class LoaderTargetTest : public LoaderTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LoaderTargetTest, ChoosesTheTargetCopiesItsSelectionAndStartsTheHostWithIt) {
    const TargetCase& c = GetParam();
    InstallHost();
    SetClipboard(u"stale text of an earlier copy");
    std::vector<HWND> windows;
    StartApp([&] {
        std::vector<std::u16string> classes;
        for (const Node& n : c.nodes) classes.push_back(n.cls);
        RegisterAppClasses(classes);
        windows.push_back(CreateWindowExW(0, u"LxFgApp", u"Application", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                          nullptr, nullptr, nullptr));
        for (const Node& n : c.nodes) {
            HWND w = CreateWindowExW(0, n.cls, n.text, WS_CHILD | WS_VISIBLE, 0, 0, 100, 20,
                                     windows[size_t(n.parent)], nullptr, nullptr, nullptr);
            if (n.selEnd) SendMessageW(w, EM_SETSEL, WPARAM(n.selStart), LPARAM(n.selEnd));
            windows.push_back(w);
        }
        SetFocus(windows[size_t(c.focus)]);
    });
    for (HWND w : windows) ASSERT_NE(w, nullptr);
    // Confirms the starting point, so that a wrong target further down is the loader's choice and
    // not a focus that was never set.
    ASSERT_EQ(AppFocus(windows[0]), windows[size_t(c.focus)]);

    RunLoader();

    auto run = HostRecord();
    ASSERT_TRUE(run.has_value()) << "the host was not started";
    EXPECT_EQ(run->program, std::u16string(kHostPath));
    EXPECT_EQ(run->commandLine, Decimal(windows[size_t(c.target)]));
    EXPECT_EQ(run->clipboard, c.copied);
    // Merely choosing another window must not move the application's focus; only the tap on the
    // Edit in a BOOKWIN does.
    EXPECT_EQ(AppFocus(windows[0]), windows[size_t(c.tapped ? c.target : c.focus)]);
}

// Indices count from 1 below the top-level window. With HTMLWorkerOuter (1) around HTMLWorkerInner
// (2) and the focus on 1, the child step moves to 2 and the parent step back to 1. Under a parent
// titled HTMLWORKER the target is that plain window, which ignores WM_COPY, so the Edit's
// selection is not copied. In the long BOOKWIN case the first FBAR is 3 and its Edits are 4, 6 and
// 7, so the second is 6. BOOKWINDOW is read as "BOOKWINDO", which does not match.
const TargetCase kTargetCases[] = {
    {"focused edit with a selection", {{u"Edit", u"hello world", 0, 6, 11}}, 1, 1, u"world"},
    {"focused edit without a selection copies nothing", {{u"Edit", u"hello", 0}}, 1, 1, u"<none>"},
    {"focus on the top level window itself", {}, 0, 0, u"<none>"},
    {"first child titled HTMLWorker",
     {{u"LxPlain", u"view", 0}, {u"LxPlain", u"htmlworker page", 1}},
     1,
     2,
     u"<none>"},
    {"HTMLWorker only as the second child is not taken",
     {{u"LxPlain", u"view", 0}, {u"LxPlain", u"other", 1}, {u"LxPlain", u"HTMLWorker", 1}},
     1,
     1,
     u"<none>"},
    {"HTMLWorker focus window with an HTMLWorker child stays the target",
     {{u"LxPlain", u"HTMLWorkerOuter", 0}, {u"LxPlain", u"HTMLWorkerInner", 1}},
     1,
     1,
     u"<none>"},
    {"parent titled HTMLWorker",
     {{u"LxPlain", u"HTMLWORKER", 0}, {u"Edit", u"inside", 1, 0, 6}},
     2,
     1,
     u"<none>"},
    {"parent text shorter than HTMLWorker is not taken",
     {{u"LxPlain", u"HTMLWork", 0}, {u"Edit", u"inside", 1, 0, 6}},
     2,
     2,
     u"inside"},
    {"BOOKWIN: the second Edit of the first FBAR gets the tap and is copied whole",
     {{u"BOOKWIN", u"book", 0},
      {u"LxPlain", u"page", 1},
      {u"FBAR", u"", 1},
      {u"Edit", u"first", 3},
      {u"LxPlain", u"between", 3},
      {u"Edit", u"second field", 3},
      {u"Edit", u"third", 3},
      {u"FBAR", u"", 1},
      {u"Edit", u"other bar", 8},
      {u"Edit", u"other bar 2", 8}},
     1,
     6,
     u"second field",
     true},
    {"class names compare without case",
     {{u"bookwin", u"book", 0}, {u"fbar", u"", 1}, {u"edit", u"one", 2}, {u"EDIT", u"two", 2}},
     1,
     4,
     u"two",
     true},
    {"BOOKWIN whose first FBAR has one Edit stays the target",
     {{u"BOOKWIN", u"book", 0},
      {u"FBAR", u"", 1},
      {u"Edit", u"only", 2},
      {u"FBAR", u"", 1},
      {u"Edit", u"a", 4},
      {u"Edit", u"b", 4}},
     1,
     1,
     u"<none>"},
    {"BOOKWIN without FBAR stays the target",
     {{u"BOOKWIN", u"book", 0}, {u"Edit", u"a", 1}, {u"Edit", u"b", 1}},
     1,
     1,
     u"<none>"},
    {"a class name cut to 9 units is not BOOKWIN",
     {{u"BOOKWINDOW", u"book", 0}, {u"FBAR", u"", 1}, {u"Edit", u"a", 2}, {u"Edit", u"b", 2}},
     1,
     1,
     u"<none>"},
};

// GoogleTest needs distinct names within a suite, so two cases must not share a description.
INSTANTIATE_TEST_SUITE_P(Trees, LoaderTargetTest, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return CaseName(info.param.description); });

// ---- No target ----

TEST_F(LoaderTest, WithoutAForegroundWindowTheHostGetsZeroAndAnEmptyClipboard) {
    InstallHost();
    SetClipboard(u"stale");
    RunLoader();
    auto run = HostRecord();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->commandLine, std::u16string(u"0"));
    EXPECT_EQ(run->clipboard, std::u16string(u"<none>"));
}

TEST_F(LoaderTest, AForegroundApplicationWithoutFocusGivesZero) {
    InstallHost();
    SetClipboard(u"stale");
    HWND top = nullptr;
    StartApp([&] {
        RegisterAppClasses();
        top = CreateWindowExW(0, u"LxFgApp", u"Application", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
        // Creating a visible top-level window can give it the focus, so it is taken away
        // explicitly. Here the loader does send its query, and the answer is null.
        SetFocus(nullptr);
    });
    ASSERT_EQ(AppFocus(top), nullptr);
    RunLoader();
    auto run = HostRecord();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->commandLine, std::u16string(u"0"));
    EXPECT_EQ(run->clipboard, std::u16string(u"<none>"));
}

TEST_F(LoaderTest, WithTheKeyboardUpItComesToTheFrontWithItsTextKept) {
    // The host is installed so that a missing record means it was not started, not that it could
    // not be found.
    InstallHost();
    SetClipboard(u"the user's clipboard");
    HWND keyboard = nullptr, box = nullptr;
    StartApp([&] {
        // The first name must equal kKeyboardHostClass, by which the loader recognises the
        // keyboard. It then returns before the focus query and before it touches the clipboard.
        RegisterAppClasses({u"TALVERO_FULLKBD", u"HVEditBox"});
        keyboard = CreateWindowExW(0, u"TALVERO_FULLKBD", u"LXFullKbd", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                   nullptr, nullptr, nullptr);
        box = CreateWindowExW(0, u"HVEditBox", u"typed so far", WS_CHILD | WS_VISIBLE, 0, 0, 240, 60, keyboard,
                              nullptr, nullptr, nullptr);
        SetFocus(box);
    });
    ASSERT_EQ(AppFocus(keyboard), box);
    RunLoader();
    EXPECT_FALSE(HostRecord().has_value()) << "a second keyboard was started for the keyboard's own box";
    EXPECT_EQ(ClipboardText(), u"the user's clipboard");
    OnDevice([&]() -> DWORD {
        WCHAR text[64] = {};
        GetWindowTextW(box, text, 64);
        EXPECT_EQ(std::u16string(text), u"typed so far");
        EXPECT_EQ(GetForegroundWindow(), keyboard);
        return 0;
    });
}

TEST_F(LoaderTest, ATargetThatVanishesWhileRefinedIsNotHandedOn) {
    // The focus window goes when the loader reads its parent's text; the loader must neither hand the dead
    // handle to the host nor leave the earlier clipboard text for it.
    InstallHost();
    SetClipboard(u"stale");
    HWND top = nullptr, victim = nullptr;
    StartApp([&] {
        RegisterAppClasses();
        top = CreateWindowExW(0, u"LxFgApp", u"Application", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
        victim = CreateWindowExW(0, u"LxPlain", u"field", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr,
                                 nullptr, nullptr);
        SetFocus(victim);
        // Armed last, so that text requests while the windows are being built and focused cannot
        // set it off early.
        gDestroyOnGetText = victim;
    });
    RunLoader();
    OnDevice([&]() -> DWORD {
        EXPECT_FALSE(IsWindow(victim));  // the application did destroy it during the run
        return 0;
    });
    auto run = HostRecord();
    ASSERT_TRUE(run.has_value());
    // The parent's text "Application" does not match, so the destroyed window is still the target
    // after refining; the loader's IsWindow check then turns it into null, hence "0".
    EXPECT_EQ(run->commandLine, std::u16string(u"0"));
    EXPECT_EQ(run->clipboard, std::u16string(u"<none>"));
}

// ---- The foreground window's procedure ----

TEST_F(LoaderTest, TheForegroundWindowKeepsItsOwnProcedure) {
    InstallHost();
    HWND top = nullptr, edit = nullptr;
    StartApp([&] {
        RegisterAppClasses();
        top = CreateWindowExW(0, u"LxFgApp", u"Application", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
        edit = CreateWindowExW(0, u"Edit", u"text", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, top, nullptr,
                               nullptr, nullptr);
        SetFocus(edit);
    });
    RunLoader();
    ASSERT_TRUE(HostRecord().has_value());
    OnDevice([&]() -> DWORD {
        EXPECT_EQ(GetWindowLongW(top, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&AppProc));
        // The ping goes through the procedure actually in use, which only AppProc answers with
        // 4242.
        EXPECT_EQ(SendMessageW(top, kPing, 0, 0), kPong);
        // The query message is no longer answered with the focus window.
        UINT query = RegisterWindowMessageW(u"SpecialGetFocusMessage");
        // The same name registers to the same message number in every process. The edit has the
        // focus, so a query procedure left in place would return its handle, while the default
        // procedure returns 0.
        EXPECT_EQ(SendMessageW(top, query, 0, 0), 0);
        return 0;
    });
}

// ---- Where the host is ----

struct InstallCase {
    const char* description;
    std::optional<std::u16string> installDir;  // nothing: no value
    std::u16string hostPath;                   // empty: no host starts
};

std::ostream& operator<<(std::ostream& os, const InstallCase& c) {
    return os << c.description;
}

class LoaderInstallDirTest : public LoaderTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(LoaderInstallDirTest, StartsTheHostBelowTheInstallDirectory) {
    const InstallCase& c = GetParam();
    SetInstallDir(c.installDir);
    // A host at the default place too, so that a wrong fallback would show.
    InstallHost(kHostPath);
    // The default host is already in place, so only a different path needs a second one. The
    // recorded program path then tells which of the two ran.
    if (!c.hostPath.empty() && c.hostPath != kHostPath) InstallHost(c.hostPath);
    SetClipboard(u"kept");
    RunLoader();
    auto run = HostRecord();
    if (c.hostPath.empty()) {
        EXPECT_FALSE(run.has_value());
        // Without a usable host path the loader returns before it opens the clipboard, so the
        // user's text survives.
        EXPECT_EQ(ClipboardText(), std::u16string(u"kept"));
        return;
    }
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->program, c.hostPath);
    EXPECT_EQ(run->commandLine, std::u16string(u"0"));
}

// The long directory has 251 units; a backslash and the 20 units of LXFull\LXFullKbd.exe make 272,
// over the 259 that fit with a terminator. Its 504 bytes in the registry still fit the 520 that
// ReadInstallDir allows, so it is HostPathFor that refuses. The empty directory is a value that
// exists, so it leads to the root and not to the default.
const InstallCase kInstallCases[] = {
    {"directory without a trailing backslash", u"\\Apps\\Lexora", u"\\Apps\\Lexora\\LXFull\\LXFullKbd.exe"},
    {"directory with a trailing backslash", u"\\Apps\\Lexora\\", u"\\Apps\\Lexora\\LXFull\\LXFullKbd.exe"},
    {"empty directory", u"", u"\\LXFull\\LXFullKbd.exe"},
    {"no value falls back to the default directory", std::nullopt, kHostPath},
    {"a directory too long for the path starts nothing", u"\\" + std::u16string(250, u'x'), u""},
};

INSTANTIATE_TEST_SUITE_P(Values, LoaderInstallDirTest, ::testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return CaseName(info.param.description); });

}  // namespace
