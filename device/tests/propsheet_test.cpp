// Property sheets: the life cycle of pages as the program sees it (page and sheet callbacks, WM_INITDIALOG,
// the PSN_* notices, the release of every page at the close), lazy creation, tab taps, PSM_SETCURSEL, Done,
// the sheet's geometry and its tabs on both screen sizes.
#include <gtest/gtest.h>

#include <sstream>

#include <map>
#include <string>
#include <vector>

#include "display/session.h"
#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "tests/modules/sheets/sheets.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

// What the program's side saw, in order, as short words: "create 2" (PSPCB_CREATE of the page of kind 2),
// "init 2", "setactive 2", "killactive 2", "apply 2", "reset 2", "release 2", "destroy 2", and the sheet
// callback's "version", "precreate", "initialized".
std::vector<std::string>& Events() {
    static std::vector<std::string> e;
    return e;
}

struct Seen {
    std::map<LPARAM, HWND> pages;            // page dialog by kind
    std::map<LPARAM, LPARAM> initParamKind;  // the kind read from WM_INITDIALOG's PROPSHEETPAGE
    std::map<LPARAM, DWORD> initParamSize;   // its dwSize
    std::map<LPARAM, DWORD> initParamExtra;  // the program's word after the record
    std::map<LPARAM, HWND> parentAtInit;     // GetParent of the page as it starts
    std::map<LPARAM, bool> aliveAtRelease;   // the page's dialog still a window when released
    std::map<LPARAM, const void*> recordAtCreate, recordAtRelease, recordAtInit;
    std::vector<HWND> callbackWindows;  // the sheet callback's hwnd, per call
    std::vector<LPARAM> callbackParams;
    std::map<LPARAM, HWND> notifyFrom;  // hwndFrom of the last notice each page got
    HWND sheet = nullptr;
    INT_PTR result = -100;
    DWORD error = 0;
    // Pages that refuse: to be made, to be left, to apply.
    std::vector<LPARAM> refuseCreate, refuseLeave, invalidApply;
    bool menuBar = true;
    // A page added by a page of the sheet, and what PSM_ADDPAGE answered for it, for it again and for a
    // handle that is no page.
    HPROPSHEETPAGE added = nullptr;
    std::vector<BOOL> addAnswers;
};
Seen g;

bool In(const std::vector<LPARAM>& v, LPARAM k) {
    return std::find(v.begin(), v.end(), k) != v.end();
}

LPARAM KindOf(HWND page) {
    for (auto& [k, h] : g.pages)
        if (h == page) return k;
    return -1;
}

// The record a program hands over, with a word of its own after it.
struct PageRecord {
    PROPSHEETPAGEW psp;
    DWORD extra;
};

UINT PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW* psp);

BOOL PageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lp);
            LPARAM kind = psp->lParam;
            g.pages[kind] = dlg;
            g.initParamKind[kind] = kind;
            g.initParamSize[kind] = psp->dwSize;
            if (psp->dwSize >= sizeof(PageRecord))
                g.initParamExtra[kind] = reinterpret_cast<PageRecord*>(psp)->extra;
            g.parentAtInit[kind] = GetParent(dlg);
            g.recordAtInit[kind] = psp;
            Events().push_back("init " + std::to_string(kind));
            // As the settings pages do: a full-screen shell dialog with Done and a scroll bar when needed.
            SHINITDLGINFO info{SHIDIM_FLAGS, dlg, 0x4D};
            SHInitDialog(&info);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<PSHNOTIFY*>(lp);
            LPARAM kind = KindOf(dlg);
            g.notifyFrom[kind] = n->hdr.hwndFrom;
            std::string k = " " + std::to_string(kind);
            LRESULT answer = 0;
            switch (n->hdr.code) {
                case PSN_SETACTIVE:
                    Events().push_back("setactive" + k);
                    break;
                case PSN_KILLACTIVE:
                    Events().push_back("killactive" + k);
                    answer = In(g.refuseLeave, kind);
                    break;
                case PSN_APPLY:
                    Events().push_back("apply" + k + (n->lParam ? "" : " now"));
                    answer = In(g.invalidApply, kind) ? PSNRET_INVALID : PSNRET_NOERROR;
                    break;
                case PSN_RESET:
                    Events().push_back("reset" + k);
                    break;
                default:
                    return FALSE;
            }
            SetWindowLongW(dlg, DWL_MSGRESULT, answer);
            return TRUE;
        }
        case WM_DESTROY:
            Events().push_back("destroy " + std::to_string(KindOf(dlg)));
            return FALSE;
        case WM_APP: {
            // As a page that brings in another: a page of kind wParam with a title from the module.
            PageRecord rec{};
            rec.psp.dwSize = sizeof rec;
            rec.psp.dwFlags = PSP_USECALLBACK | PSP_USETITLE;
            rec.psp.hInstance = GetModuleHandleW(u"sheets.dll");
            rec.psp.pszTemplate = MAKEINTRESOURCE(IDD_PAGE_PLAIN);
            rec.psp.pszTitle = MAKEINTRESOURCE(IDS_OPTIONS);
            rec.psp.pfnDlgProc = PageProc;
            rec.psp.lParam = LPARAM(wp);
            rec.psp.pfnCallback = PageCallback;
            g.added = CreatePropertySheetPageW(&rec.psp);
            HWND sheet = GetParent(dlg);
            for (HPROPSHEETPAGE h : {g.added, g.added, reinterpret_cast<HPROPSHEETPAGE>(uintptr_t(0x7777))})
                g.addAnswers.push_back(PropSheet_AddPage(sheet, h));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

UINT PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW* psp) {
    LPARAM kind = psp->lParam;
    EXPECT_EQ(hwnd, nullptr);
    if (msg == PSPCB_CREATE) {
        Events().push_back("create " + std::to_string(kind));
        g.recordAtCreate[kind] = psp;
        return In(g.refuseCreate, kind) ? 0 : 1;
    }
    if (msg == PSPCB_RELEASE) {
        Events().push_back("release " + std::to_string(kind));
        g.recordAtRelease[kind] = psp;
        auto it = g.pages.find(kind);
        g.aliveAtRelease[kind] = it != g.pages.end() && IsWindow(it->second);
    }
    return 0;
}

int SheetCallback(HWND hwnd, UINT msg, LPARAM lp) {
    g.callbackWindows.push_back(hwnd);
    g.callbackParams.push_back(lp);
    switch (msg) {
        case PSCB_GETVERSION:
            Events().push_back("version");
            return COMCTL32_VERSION;
        case PSCB_PRECREATE:
            Events().push_back("precreate");
            return 0;
        case PSCB_INITIALIZED: {
            Events().push_back("initialized");
            if (g.menuBar) {
                SHMENUBARINFO mb{};
                mb.cbSize = sizeof mb;
                mb.hwndParent = hwnd;
                mb.dwFlags = SHCMBF_EMPTYBAR;
                SHCreateMenuBar(&mb);
            }
            return 0x20E;
        }
        default:
            return 0;
    }
}

constexpr const char16_t* kCaption = u"Lexora Pro 9.5";

struct PageSpec {
    int dialog;
    int title;  // a string number of sheets.dll, 0 for the template's caption
};

// The eight pages of the settings sheet, in its order, over the test module's few templates.
const std::vector<PageSpec> kEight = {
    {IDD_PAGE_PLAIN, IDS_GENERAL},  {IDD_PAGE_POPUP, IDS_KEYBOARD},  {IDD_PAGE_TALL, IDS_FULLSCREEN},
    {IDD_PAGE_PLAIN, IDS_NUMERIC},  {IDD_PAGE_PLAIN, IDS_SUGGEST},   {IDD_PAGE_PLAIN, IDS_OPTIONS},
    {IDD_PAGE_PLAIN, IDS_GESTURES}, {IDD_PAGE_PLAIN, IDS_FUNCTIONS},
};
const std::vector<PageSpec> kFour = {
    {IDD_PAGE_PLAIN, IDS_GENERAL},
    {IDD_PAGE_POPUP, IDS_KEYBOARD},
    {IDD_PAGE_TALL, 0},
    {IDD_PAGE_PLAIN, IDS_GESTURES},
};

class PropSheetTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        Install("sheets.dll", u"\\Windows\\sheets.dll");
        Events().clear();
        g = Seen{};
    }
    void TearDown() override {
        Events().clear();
        ShellTest::TearDown();
    }
    // Opens the sheet modally on a program thread, as the applet does: one page per spec (use-title and
    // use-callback, the kind as lParam), caption, use-callback and maximize, the given start page.
    HWND Open(const std::vector<PageSpec>& specs, UINT start = 0,
              DWORD flags = PSH_USECALLBACK | PSH_MAXIMIZE, LPCWSTR startTitle = nullptr) {
        StartApp([specs, start, flags, startTitle] {
            HMODULE mod = LoadLibraryW(u"sheets.dll");
            std::vector<HPROPSHEETPAGE> pages;
            for (size_t i = 0; i < specs.size(); ++i) {
                PageRecord rec{};
                rec.psp.dwSize = sizeof rec;
                rec.psp.dwFlags = PSP_USECALLBACK | (specs[i].title ? PSP_USETITLE : 0);
                rec.psp.hInstance = mod;
                rec.psp.pszTemplate = MAKEINTRESOURCE(specs[i].dialog);
                rec.psp.pszTitle = MAKEINTRESOURCE(specs[i].title);
                rec.psp.pfnDlgProc = PageProc;
                rec.psp.lParam = LPARAM(i);
                rec.psp.pfnCallback = PageCallback;
                rec.extra = 0xC0FFEE00u + DWORD(i);
                pages.push_back(CreatePropertySheetPageW(&rec.psp));
            }
            PROPSHEETHEADERW h{};
            h.dwSize = sizeof h;
            h.dwFlags = flags | (startTitle ? PSH_USEPSTARTPAGE : 0);
            h.hInstance = mod;
            h.pszCaption = kCaption;
            h.nPages = UINT(pages.size());
            if (startTitle)
                h.pStartPage = startTitle;
            else
                h.nStartPage = start;
            h.phpage = pages.data();
            h.pfnCallback = SheetCallback;
            SetLastError(0xdeadbeef);
            g.result = PropertySheetW(&h);
            g.error = GetLastError();
        });
        Do([] { g.sheet = FindWindowW(u"Dialog", kCaption); });
        return g.sheet;
    }
    HWND Current() {
        HWND h = nullptr;
        Do([&] { h = PropSheet_GetCurrentPageHwnd(g.sheet); });
        return h;
    }
    BOOL SetCurSel(int index, HPROPSHEETPAGE page = nullptr) {
        BOOL ok = FALSE;
        Do([&] { ok = PropSheet_SetCurSel(g.sheet, page, index); });
        return ok;
    }
    RECT Client(HWND h) {
        RECT r{};
        Do([&] {
            GetClientRect(h, &r);
            POINT p{0, 0};
            ClientToScreen(h, &p);
            r.left += p.x, r.right += p.x, r.top += p.y, r.bottom += p.y;
        });
        return r;
    }
    // The tab strip: the part of the sheet below its page area.
    RECT Strip() {
        RECT sheet = Client(g.sheet);
        RECT page = RectOf(Current());
        return RECT{sheet.left, page.bottom, sheet.right, sheet.bottom};
    }
    // The tabs on the screen, left to right, found as the spans between their edges on a line of the strip
    // above the text: every colour there other than the strip's grey and the chosen tab's white is an edge.
    std::vector<std::pair<int, int>> Tabs() {
        RECT s = Strip();
        int y = s.top + 3 * ((s.bottom - s.top) / 20 > 1 ? 2 : 1);
        COLORREF face = AsShown(RGB(222, 222, 222)), white = AsShown(RGB(255, 255, 255));
        std::vector<std::pair<int, int>> out;
        int from = s.left;
        for (int x = s.left; x < s.right; ++x) {
            COLORREF c = At(x, y);
            if (c == face || c == white) continue;
            if (x - from > 4) out.push_back({from, x});
            from = x + 1;
        }
        return out;
    }
    void TapTab(size_t i) {
        auto tabs = Tabs();
        ASSERT_LT(i, tabs.size());
        RECT s = Strip();
        Tap((tabs[i].first + tabs[i].second) / 2, (s.top + s.bottom) / 2);
    }
    void TapDone() {
        int w = 0;
        Do([&] { w = GetSystemMetrics(SM_CXSCREEN); });
        Tap(w - 13 * w / 240, 13 * w / 240);
    }
};

using Seq = std::vector<std::string>;

std::string ShowSeq(const Seq& s) {
    std::string out;
    for (auto& e : s) out += "  " + e + "\n";
    return out;
}

// Takes the events so far and starts a new list.
Seq Take() {
    Seq s = Events();
    Events().clear();
    return s;
}

TEST_F(PropSheetTest, PagesAreMadeWhenFirstShownAndAllAreReleasedInPageOrderAtDone) {
    HWND sheet = Open(kFour, 1);
    ASSERT_NE(sheet, nullptr) << "the sheet is found by its caption";
    EXPECT_EQ(Take(), (Seq{"version", "precreate", "initialized", "create 1", "init 1", "setactive 1"}));
    EXPECT_EQ(g.pages.count(0), 0u) << "a page not shown has no dialog";

    struct Step {
        size_t tab;
        Seq events;
    };
    const Step steps[] = {
        {2, {"killactive 1", "create 2", "init 2", "setactive 2"}},
        {1, {"killactive 2", "setactive 1"}},
        {1, {}},  // the tab shown already
        {2, {"killactive 1", "setactive 2"}},
    };
    for (const Step& s : steps) {
        TapTab(s.tab);
        Seq got = Take();
        EXPECT_EQ(got, s.events) << "tab " << s.tab << ":\n" << ShowSeq(got);
        EXPECT_EQ(Current(), g.pages[LPARAM(s.tab)]);
    }
    EXPECT_EQ(g.result, -100) << "the sheet is still up";

    TapDone();
    Seq got = Take();
    // Only pages that were made apply; every page is released, shown or not, while the dialogs still exist;
    // the dialogs go after.
    Seq head(got.begin(), got.begin() + std::min<size_t>(got.size(), 7));
    EXPECT_EQ(head,
              (Seq{"killactive 2", "apply 1", "apply 2", "release 0", "release 1", "release 2", "release 3"}))
        << ShowSeq(got);
    Seq tail(got.begin() + std::min<size_t>(got.size(), 7), got.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, (Seq{"destroy 1", "destroy 2"}));
    EXPECT_TRUE(g.aliveAtRelease[1] && g.aliveAtRelease[2])
        << "a page can read its controls as it is released";
    EXPECT_EQ(g.result, 1);
    HWND found = reinterpret_cast<HWND>(1);
    Do([&] { found = FindWindowW(u"Dialog", kCaption); });
    EXPECT_EQ(found, nullptr);
}

// A page added while the sheet is up gets a tab and is made when first shown; a page removed is released
// there and then (its dialog goes, when it had one), the page shown giving way to its neighbour; the sheet
// releases the rest at Done, the added one among them.
TEST_F(PropSheetTest, PagesAreAddedAndRemovedWhileTheSheetIsUp) {
    HWND sheet = Open(kFour, 1);
    ASSERT_NE(sheet, nullptr);
    Take();
    HWND shown = Current();
    Do([&] { SendMessageW(shown, WM_APP, 7, 0); });
    EXPECT_EQ(g.addAnswers, (std::vector<BOOL>{TRUE, FALSE, FALSE})) << "a page is in a sheet once";
    HPROPSHEETPAGE added = g.added;
    auto titles = [&] {
        std::vector<std::u16string> out;
        Do([&] {
            UINT tabMessage = RegisterWindowMessageW(LXPSHEETTAB_MESSAGE);
            for (WPARAM i = 0; i < 20; ++i) {
                LXPSHEETTAB tab{};
                SendMessageW(sheet, tabMessage, i, reinterpret_cast<LPARAM>(&tab));
                if (!tab.valid) break;
                out.push_back(tab.title);
            }
        });
        return out;
    };
    EXPECT_EQ(titles().size(), 5u);
    EXPECT_EQ(titles().back(), u"Keyboard options");
    EXPECT_EQ(Take(), Seq{}) << "made when first shown";

    struct Step {
        const char* what;
        int index;  // the page to remove, or -1 to show the added page
        bool byHandle;
        Seq events;
    };
    const Step steps[] = {
        {"show the added page", -1, false, {"killactive 1", "create 7", "init 7", "setactive 7"}},
        // The last tab goes: the one before it is shown.
        {"remove the page shown", 4, true, {"create 3", "init 3", "setactive 3", "release 7", "destroy 7"}},
        {"remove a page never shown", 0, false, {"release 0"}},
    };
    for (const Step& step : steps) {
        if (step.index < 0) {
            EXPECT_TRUE(SetCurSel(4));
        } else {
            Do([&] { PropSheet_RemovePage(sheet, step.index, step.byHandle ? added : nullptr); });
        }
        Seq got = Take();
        EXPECT_EQ(got, step.events) << step.what << ":\n" << ShowSeq(got);
    }
    EXPECT_EQ(Current(), g.pages[3]);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"Keyboard", u"Tall", u"Gestures"}));

    TapDone();
    Seq got = Take();
    Seq head(got.begin(), got.begin() + std::min<size_t>(got.size(), 6));
    EXPECT_EQ(head, (Seq{"killactive 3", "apply 1", "apply 3", "release 1", "release 2", "release 3"}))
        << ShowSeq(got);
    EXPECT_EQ(g.result, 1);
}

TEST_F(PropSheetTest, TheCallbacksGetThePlatformsArguments) {
    HWND sheet = Open(kFour, 0);
    ASSERT_NE(sheet, nullptr);
    // Version query and pre-creation before the window exists; the pre-creation hands over the template.
    ASSERT_EQ(g.callbackWindows.size(), 3u);
    EXPECT_EQ(g.callbackWindows[0], nullptr);
    EXPECT_EQ(g.callbackParams[0], 0);
    EXPECT_EQ(g.callbackWindows[1], nullptr);
    ASSERT_NE(g.callbackParams[1], 0);
    EXPECT_EQ(g.callbackWindows[2], sheet);
    EXPECT_EQ(g.callbackParams[2], 0);

    // WM_INITDIALOG gets the sheet's copy of the record: the same one the callbacks see, with the
    // program's own data after it.
    EXPECT_EQ(g.initParamKind[0], 0);
    EXPECT_EQ(g.initParamSize[0], DWORD(sizeof(PageRecord)));
    EXPECT_EQ(g.initParamExtra[0], 0xC0FFEE00u);
    EXPECT_EQ(g.recordAtInit[0], g.recordAtCreate[0]);
    EXPECT_EQ(g.parentAtInit[0], sheet);
    EXPECT_EQ(g.notifyFrom[0], sheet);

    TapTab(1);
    HWND page = g.pages[1];
    ASSERT_NE(page, nullptr);
    HWND parent = nullptr;
    LONG_PTR style = 0;
    WCHAR cls[16] = {}, text[32] = {};
    Do([&] {
        parent = GetParent(page);
        style = GetWindowLongW(page, GWL_STYLE);
        GetClassNameW(sheet, cls, 16);
        GetWindowTextW(sheet, text, 32);
    });
    EXPECT_EQ(parent, sheet) << "a page drawn as a popup is the sheet's child";
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_EQ(std::u16string(cls), u"Dialog");
    EXPECT_EQ(std::u16string(text), kCaption) << "the sheet keeps its caption whatever page shows";
    EXPECT_EQ(g.initParamExtra[1], 0xC0FFEE01u);

    TapDone();
    EXPECT_EQ(g.recordAtRelease[1], g.recordAtCreate[1]);
    EXPECT_EQ(g.recordAtRelease.count(3), 1u) << "a page never shown is released too";
}

struct RefusalCase {
    const char* name;
    int dialog;
    bool refuseCreate;
    Seq events;  // after tapping the page's tab from the first page
};

class PropSheetRefusalTest : public PropSheetTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PropSheetRefusalTest, APageThatIsNotMadeLeavesTheShownPageInFront) {
    const RefusalCase& c = GetParam();
    if (c.refuseCreate) g.refuseCreate = {1};
    HWND sheet =
        Open({{IDD_PAGE_PLAIN, IDS_GENERAL}, {c.dialog, IDS_KEYBOARD}, {IDD_PAGE_PLAIN, IDS_GESTURES}});
    ASSERT_NE(sheet, nullptr);
    HWND first = Current();
    Take();
    TapTab(1);
    EXPECT_EQ(Take(), c.events);
    EXPECT_EQ(Current(), first);
    EXPECT_EQ(g.pages.count(1), 0u);
    TapDone();
    EXPECT_EQ(Take(), (Seq{"killactive 0", "apply 0", "release 0", "release 1", "release 2", "destroy 0"}));
    EXPECT_EQ(g.result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PropSheetRefusalTest,
    ::testing::Values(
        RefusalCase{
            "RefusedByItsCallback", IDD_PAGE_PLAIN, true, {"killactive 0", "create 1", "setactive 0"}},
        RefusalCase{"DamagedTemplate", IDD_PAGE_DAMAGED, false, {"killactive 0", "create 1", "setactive 0"}},
        RefusalCase{"MissingTemplate", 4242, false, {"killactive 0", "create 1", "setactive 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PropSheetTest, SetCurSelMakesThePageAndAPageMayRefuseToBeLeft) {
    HWND sheet = Open(kFour, 0);
    ASSERT_NE(sheet, nullptr);
    Take();
    EXPECT_TRUE(SetCurSel(2));
    EXPECT_EQ(Take(), (Seq{"killactive 0", "create 2", "init 2", "setactive 2"}));
    EXPECT_EQ(Current(), g.pages[2]);
    EXPECT_FALSE(Visible(g.pages[0])) << "the page left is hidden";

    // By handle rather than index: the handle wins.
    HPROPSHEETPAGE none = nullptr;
    EXPECT_FALSE(SetCurSel(0, reinterpret_cast<HPROPSHEETPAGE>(uintptr_t(0x7777))));
    EXPECT_EQ(Take(), Seq{});
    EXPECT_FALSE(SetCurSel(9, none)) << "no page 9";
    EXPECT_EQ(Take(), Seq{});

    g.refuseLeave = {2};
    EXPECT_FALSE(SetCurSel(3));
    EXPECT_EQ(Take(), (Seq{"killactive 2"}));
    EXPECT_EQ(Current(), g.pages[2]);
    TapDone();
    EXPECT_EQ(Take(), (Seq{"killactive 2"})) << "Done is refused as well";
    EXPECT_EQ(g.result, -100);
    g.refuseLeave.clear();

    // A page that does not apply keeps the sheet open and comes to the front.
    g.invalidApply = {0};
    TapDone();
    EXPECT_EQ(Take(), (Seq{"killactive 2", "apply 0", "setactive 0"}));
    EXPECT_EQ(Current(), g.pages[0]);
    EXPECT_EQ(g.result, -100);
    g.invalidApply.clear();

    // The page can move the sheet itself, from its own thread (the mirror step of a settings page).
    HWND page0 = g.pages[0];
    BOOL ok = FALSE;
    Do([&] { ok = PropSheet_SetCurSel(GetParent(page0), nullptr, 1); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(Take(), (Seq{"killactive 0", "create 1", "init 1", "setactive 1"}));
}

TEST_F(PropSheetTest, EscapeCancelsAndPagesHearOfIt) {
    HWND sheet = Open(kFour, 0);
    ASSERT_NE(sheet, nullptr);
    TapTab(3);
    Take();
    Do([&] { PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
    Seq got = Take();
    Seq head(got.begin(), got.begin() + std::min<size_t>(got.size(), 6));
    EXPECT_EQ(head, (Seq{"reset 0", "reset 3", "release 0", "release 1", "release 2", "release 3"}))
        << ShowSeq(got);
    EXPECT_EQ(g.result, 0);
}

TEST_F(PropSheetTest, TheStartPageCanBeNamedByItsTitleLoadedFromThePagesModule) {
    HWND sheet = Open(kEight, 0, PSH_USECALLBACK | PSH_MAXIMIZE, u"Keyboard options");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Take(), (Seq{"version", "precreate", "initialized", "create 5", "init 5", "setactive 5"}));
}

TEST_F(PropSheetTest, AMaximizedSheetFillsTheScreenAndThePageStaysAboveTheTabs) {
    HWND sheet = Open(kFour, 2);
    ASSERT_NE(sheet, nullptr);
    RECT s = RectOf(sheet);
    HWND bar = nullptr;
    Do([&] { bar = SHFindMenuBar(sheet); });
    ASSERT_NE(bar, nullptr);
    EXPECT_RECT(s, 0, 26, 240, RectOf(bar).top) << "from the taskbar down to the menu bar";
    HWND tall = g.pages[2];
    RECT page = RectOf(tall);
    EXPECT_EQ(page.left, 0);
    EXPECT_EQ(page.top, 26);
    EXPECT_EQ(page.right, 240);
    int strip = s.bottom - page.bottom;
    EXPECT_GE(strip, 16) << "room for the tabs below the page";
    EXPECT_LE(strip, 30);
    // The tall page scrolls within the page area: its bar ends above the tabs, and its last control can be
    // brought into view there.
    LONG_PTR style = 0;
    Do([&] { style = GetWindowLongW(tall, GWL_STYLE); });
    EXPECT_TRUE(style & WS_VSCROLL);
    HWND last = nullptr;
    Do([&] {
        last = GetDlgItem(tall, IDC_PAGE_LAST);
        SendMessageW(tall, WM_VSCROLL, SB_BOTTOM, 0);
    });
    RECT r = RectOf(last);
    EXPECT_LE(r.bottom, page.bottom);
    EXPECT_GT(r.top, page.top);

    // Without a menu bar the sheet reaches the bottom of the screen.
    TapDone();
    g = Seen{};
    g.menuBar = false;
    sheet = Open(kFour, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_RECT(RectOf(sheet), 0, 26, 240, 320);
    EXPECT_EQ(RectOf(Current()).bottom, 320 - strip);
}

TEST_F(PropSheetTest, ASheetThatIsNotMaximizedHasItsCaptionAndTheSizeOfItsPages) {
    HWND sheet = Open(kFour, 0, PSH_USECALLBACK);
    ASSERT_NE(sheet, nullptr);
    LONG_PTR style = 0;
    Do([&] { style = GetWindowLongW(sheet, GWL_STYLE); });
    EXPECT_EQ(style & WS_CAPTION, LONG_PTR(WS_CAPTION));
    RECT page = RectOf(Current());
    RECT client = Client(sheet);
    EXPECT_EQ(page.top, client.top);
    EXPECT_LT(page.bottom, client.bottom);
    EXPECT_EQ(page.right - page.left, client.right - client.left);
    // The largest page (the tall one) decides the height, and the tabs come on top of it.
    RECT tallAsTemplate{0, 0, 140, 400};
    HWND shown = Current();
    Do([&] { MapDialogRect(shown, &tallAsTemplate); });
    EXPECT_GE(client.bottom - client.top, tallAsTemplate.bottom);
}

TEST_F(PropSheetTest, TabsThatDoNotFitScrollAndTheChosenOneIsBroughtIntoView) {
    HWND sheet = Open(kEight, 0);
    ASSERT_NE(sheet, nullptr);
    RECT strip = Strip();
    auto tabs = Tabs();
    ASSERT_GE(tabs.size(), 3u);
    EXPECT_LT(tabs.size(), 8u + 2u) << "not all eight tabs fit on this screen";
    // The forward arrow at the right end moves the strip on by a tab.
    int y = (strip.top + strip.bottom) / 2;
    auto before = Tabs();
    Tap(strip.right - 3, y);
    Take();
    EXPECT_EQ(Current(), g.pages[0]) << "the arrows choose no page";
    auto after = Tabs();
    EXPECT_NE(before, after);

    // Choosing the last page brings its tab into view, white.
    EXPECT_TRUE(SetCurSel(7));
    bool whiteSeen = false;
    int lastTabRight = 0;
    for (int x = strip.left; x < strip.right; ++x)
        if (At(x, strip.top + (strip.bottom - strip.top) / 2 - 1) == AsShown(RGB(255, 255, 255))) {
            whiteSeen = true;
            lastTabRight = x;
        }
    EXPECT_TRUE(whiteSeen);
    EXPECT_LT(lastTabRight, strip.right - (strip.bottom - strip.top)) << "left of the arrows";
    // The back arrow returns to the start, where the first tab can be tapped again.
    for (int i = 0; i < 8; ++i) Tap(strip.right - (strip.bottom - strip.top), y);
    Take();
    TapTab(0);
    EXPECT_EQ(Take(), (Seq{"killactive 7", "setactive 0"}));
}

TEST_F(PropSheetTest, ASessionChoosesATabByItsText) {
    HWND sheet = Open(kFour, 0);
    ASSERT_NE(sheet, nullptr);
    Take();
    std::ostringstream out;
    display::SessionResult r = display::RunSession(Dev(), "choose Keyboard\n", out);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Take(), (Seq{"killactive 0", "create 1", "init 1", "setactive 1"}));  // the Keyboard page, kind 1
    display::SessionResult missing = display::RunSession(Dev(), "choose Nowhere\n", out);
    EXPECT_FALSE(missing.ok);
}

TEST_F(PropSheetTest, BadCallsAreRefusedAndLeaveThePagesToTheCaller) {
    struct Result {
        INT_PTR sheet;
        DWORD error;
    };
    std::vector<Result> got;
    BOOL destroyedBogus = TRUE, destroyedTwice = TRUE, destroyed = FALSE;
    DWORD bogusError = 0;
    HPROPSHEETPAGE tooShort = reinterpret_cast<HPROPSHEETPAGE>(1);
    OnDeviceVoid([&] {
        HMODULE mod = LoadLibraryW(u"sheets.dll");
        PageRecord rec{};
        rec.psp.dwSize = sizeof rec;
        rec.psp.dwFlags = PSP_USECALLBACK;
        rec.psp.hInstance = mod;
        rec.psp.pszTemplate = MAKEINTRESOURCE(IDD_PAGE_PLAIN);
        rec.psp.pfnDlgProc = PageProc;
        rec.psp.pfnCallback = PageCallback;
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&rec.psp);
        HPROPSHEETPAGE pages[2] = {page, reinterpret_cast<HPROPSHEETPAGE>(uintptr_t(0x7777))};
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.pszCaption = kCaption;
        h.phpage = pages;
        auto run = [&](UINT n, DWORD size) {
            h.nPages = n;
            h.dwSize = size;
            SetLastError(0xdeadbeef);
            INT_PTR r = PropertySheetW(&h);
            got.push_back({r, GetLastError()});
        };
        run(0, sizeof h);                 // no pages
        run(2, sizeof h);                 // a handle that is no page
        run(1, sizeof h - 4);             // a header too short
        run(MAXPROPPAGES + 1, sizeof h);  // too many
        SetLastError(0xdeadbeef);
        destroyedBogus = DestroyPropertySheetPage(pages[1]);
        bogusError = GetLastError();
        PROPSHEETPAGEW small = rec.psp;
        small.dwSize = 12;
        tooShort = CreatePropertySheetPageW(&small);
        destroyed = DestroyPropertySheetPage(page);
        destroyedTwice = DestroyPropertySheetPage(page);
    });
    ASSERT_EQ(got.size(), 4u);
    const DWORD errors[] = {ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
                            ERROR_INVALID_PARAMETER};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sheet, -1) << "case " << i;
        EXPECT_EQ(got[i].error, errors[i]) << "case " << i;
    }
    EXPECT_FALSE(destroyedBogus);
    EXPECT_EQ(bogusError, DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(tooShort, nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(destroyedTwice);
    EXPECT_EQ(Events(), (Seq{"release 0"}))
        << "the refused sheets released nothing; the caller's one release";
}

TEST_F(PropSheetTest, PagesGivenInTheHeaderAreTheSheetsOwn) {
    StartApp([] {
        HMODULE mod = LoadLibraryW(u"sheets.dll");
        PROPSHEETPAGEW psp[2] = {};
        for (int i = 0; i < 2; ++i) {
            psp[i].dwSize = sizeof(PROPSHEETPAGEW);
            psp[i].dwFlags = PSP_USECALLBACK | PSP_USETITLE;
            psp[i].hInstance = mod;
            psp[i].pszTemplate = MAKEINTRESOURCE(IDD_PAGE_PLAIN);
            psp[i].pszTitle = i ? u"Second" : u"First";
            psp[i].pfnDlgProc = PageProc;
            psp[i].lParam = i;
            psp[i].pfnCallback = PageCallback;
        }
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = PSH_PROPSHEETPAGE | PSH_MAXIMIZE;
        h.pszCaption = kCaption;
        h.nPages = 2;
        h.ppsp = psp;
        g.result = PropertySheetW(&h);
    });
    Do([] { g.sheet = FindWindowW(u"Dialog", kCaption); });
    ASSERT_NE(g.sheet, nullptr);
    TapTab(1);
    TapDone();
    Seq got = Take();
    Seq head(got.begin(), got.begin() + std::min<size_t>(got.size(), 10));
    EXPECT_EQ(head, (Seq{"create 0", "init 0", "setactive 0", "killactive 0", "create 1", "init 1",
                         "setactive 1", "killactive 1", "apply 0", "apply 1"}));
    EXPECT_NE(std::find(got.begin(), got.end(), "release 1"), got.end());
    EXPECT_EQ(g.result, 1);
}

class PropSheetScreenTest : public PropSheetTest, public ::testing::WithParamInterface<int> {
  protected:
    std::string ProfileExtra() override {
        return GetParam() == 480 ? "width=480\nheight=640\ndpi=192\n" : "";
    }
};

TEST_P(PropSheetScreenTest, TheSheetAsAPersonSeesIt) {
    int scale = GetParam() / 240;
    HWND sheet = Open(kEight, 1);
    ASSERT_NE(sheet, nullptr);
    RECT strip = Strip();
    EXPECT_EQ(strip.right - strip.left, GetParam());
    EXPECT_GE(strip.bottom - strip.top, 16 * scale) << "tall enough for legible text";
    // Text is drawn inside the strip: dark pixels on the grey or the white.
    int dark = 0;
    for (int y = strip.top + 1; y < strip.bottom; ++y)
        for (int x = strip.left; x < strip.right; ++x) {
            COLORREF c = At(x, y);
            if (GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90) ++dark;
        }
    EXPECT_GT(dark, 40 * scale * scale);
    // The chosen tab (the second) is white, open towards its page.
    auto tabs = Tabs();
    ASSERT_GE(tabs.size(), 2u);
    int mid = (tabs[1].first + tabs[1].second) / 2;
    EXPECT_EQ(At(mid, strip.top + 2), AsShown(RGB(255, 255, 255)));
    WriteScreen("propsheet_" + std::to_string(GetParam()) + ".png");
    TapTab(2);
    WriteScreen("propsheet_tall_" + std::to_string(GetParam()) + ".png");
    HWND tall = Current();
    Do([&] { SendMessageW(tall, WM_VSCROLL, SB_BOTTOM, 0); });
    WriteScreen("propsheet_tall_bottom_" + std::to_string(GetParam()) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Screens, PropSheetScreenTest, ::testing::Values(240, 480),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

}  // namespace
