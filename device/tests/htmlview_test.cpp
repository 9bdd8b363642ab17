// The HTML view (DISPLAYCLASS): pages drawn by the device's GDI (headings, text, links, pictures), the link
// and title notices with the source's own bytes, taps on links, scrolling by pen and keys, anchors, and
// broken markup drawn as far as it goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lx/files.h"
#include "lx/htmlview.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr int kViewId = 7;
const std::filesystem::path kHelp = std::filesystem::path(__FILE__).parent_path() / "data" / "help";

// What the view's parent was told, copied out of the notice record while it was valid.
struct Notice {
    HWND from;
    UINT_PTR id;
    UINT code;
    WPARAM wParam;
    std::string target;
    std::string data;
};

std::vector<Notice>& Notices() {
    static std::vector<Notice> log;
    return log;
}
// What the parent answers to a link notice.
LRESULT& HotspotAnswer() {
    static LRESULT answer = TRUE;
    return answer;
}

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NOTIFY) {
        auto* nm = reinterpret_cast<const NM_HTMLVIEW*>(lp);
        Notices().push_back(Notice{nm->hdr.hwndFrom, nm->hdr.idFrom, nm->hdr.code, wp,
                                   nm->szTarget ? nm->szTarget : "<null>",
                                   nm->szData ? nm->szData : "<null>"});
        return nm->hdr.code == NM_HOTSPOT ? HotspotAnswer() : 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string ReadHost(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 24-bit bottom-up BMP of one colour.
std::string SolidBmp(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    int stride = (w * 3 + 3) & ~3;
    uint32_t size = 54 + uint32_t(stride * h);
    std::string f(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t at = 54 + size_t(y * stride + x * 3);
            f[at] = char(b);
            f[at + 1] = char(g);
            f[at + 2] = char(r);
        }
    return f;
}

bool IsInk(COLORREF c) {
    return GetRValue(c) < 110 && GetGValue(c) < 110 && GetBValue(c) < 110;
}

class HtmlViewTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        Notices().clear();
        HotspotAnswer() = TRUE;
    }
    void TearDown() override {
        Notices().clear();
        ShellTest::TearDown();
    }

    // A parent window over the work area with a view filling it, in an app process.
    void StartView(DWORD viewStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | 0x204) {
        RECT work = user::WorkArea(Dev());
        StartApp([&] {
            ASSERT_TRUE(InitHTMLControl(nullptr));
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"LxHtmlParent";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassW(&wc);
            parent = CreateWindowExW(0, u"LxHtmlParent", u"Page", WS_VISIBLE, work.left, work.top,
                                     work.right - work.left, work.bottom - work.top, nullptr, nullptr,
                                     nullptr, nullptr);
            RECT rc{};
            GetClientRect(parent, &rc);
            view = CreateWindowExW(0, DISPLAYCLASS, u"", viewStyle, 0, 0, rc.right, rc.bottom, parent,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kViewId)), nullptr, nullptr);
        });
        ASSERT_NE(view, nullptr);
        Do([&] {
            scale = GetSystemMetrics(SM_CXSCREEN) >= 480 ? 2 : 1;
            GetClientRect(view, &client);
            origin = POINT{0, 0};
            ClientToScreen(view, &origin);
        });
    }
    // Sends the source in pieces of `piece` bytes, as a program reading a file would, and ends it.
    void Load(const std::string& source, size_t piece = 1000) {
        Do([&] {
            SendMessageW(view, DTM_CLEAR, 0, 0);
            for (size_t at = 0; at < source.size(); at += piece) {
                std::string part = source.substr(at, piece);
                SendMessageW(view, DTM_ADDTEXT, FALSE, reinterpret_cast<LPARAM>(part.c_str()));
            }
            SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
            UpdateWindow(view);
        });
    }
    void PutDeviceFile(const std::u16string& path, const std::string& bytes) {
        Do([&] {
            CreateDirectoryW(path.substr(0, path.find_last_of(u'\\')).c_str(), nullptr);
            HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD put = 0;
            WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
            CloseHandle(f);
        });
    }
    int ScrollPos() {
        int pos = -1;
        Do([&] { pos = GetScrollPos(view, SB_VERT); });
        return pos;
    }
    // Pen strokes at points of the view's client area.
    void Pen(int x, int y, user::PenAction a) {
        user::InjectPen(Dev(), origin.x + x, origin.y + y, a);
        Idle();
    }
    void TapView(int x, int y) { Tap(origin.x + x, origin.y + y); }
    void Drag(int x, int y0, int y1) {
        Pen(x, y0, user::PenAction::Down);
        for (int step = 1; step <= 4; ++step) Pen(x, y0 + (y1 - y0) * step / 4, user::PenAction::Move);
        Pen(x, y1, user::PenAction::Up);
    }
    COLORREF ViewAt(int x, int y) { return At(origin.x + x, origin.y + y); }
    // The client rows, top to bottom, that hold a pixel for which `match` holds; the rows at the bottom
    // that the input panel's button covers are left out.
    std::vector<int> RowsWith(const std::function<bool(COLORREF)>& match) {
        user::ComposeScreen(Dev());
        std::vector<int> rows;
        for (int y = 0; y < client.bottom - 28 * scale; ++y)
            for (int x = 0; x < client.right; ++x)
                if (match(ViewAt(x, y))) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    // Consecutive runs of rows: each is [first, last].
    static std::vector<std::pair<int, int>> Runs(const std::vector<int>& rows) {
        std::vector<std::pair<int, int>> runs;
        for (int y : rows) {
            if (!runs.empty() && runs.back().second + 1 == y)
                runs.back().second = y;
            else
                runs.push_back({y, y});
        }
        return runs;
    }
    std::vector<Notice> NoticesOf(UINT code) {
        std::vector<Notice> out;
        for (auto& n : Notices())
            if (n.code == code) out.push_back(n);
        return out;
    }
    int Scale() const { return scale; }

    HWND parent = nullptr, view = nullptr;
    RECT client{};
    POINT origin{};
    int scale = 1;
};

// A page long enough to scroll: numbered paragraphs, a red picture near the top.
std::string LongPage(int paragraphs) {
    std::string s =
        "<html><body style=\"margin:0\"><div><a href=\"#end\">To the end</a></div>"
        "<img src=\"\\Temp\\red.bmp\"><p>Start</p>";
    for (int i = 0; i < paragraphs; ++i) s += "<p>Paragraph " + std::to_string(i) + " of the long page.</p>";
    s += "<p><a name=\"end\">The end</a></p></body></html>";
    return s;
}

TEST_F(HtmlViewTest, DrawsAHeadingTextALinkAndAPicture) {
    StartView();
    PutDeviceFile(u"\\Temp\\red.bmp", SolidBmp(10, 6, 255, 0, 0));
    Load(
        "<html><body style=\"margin:0\"><h1>Heading</h1><p>Plain words here</p>"
        "<p><a href=\"page.htm\">A link</a></p><p><img src=\"\\Temp\\red.bmp\"></p></body></html>");
    const COLORREF red = AsShown(RGB(255, 0, 0)), blue = AsShown(RGB(0, 0, 255));

    // The picture: exactly its pixels in red, as one rectangle.
    user::ComposeScreen(Dev());
    int count = 0, left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            if (ViewAt(x, y) == red) {
                ++count;
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(count, 60);
    EXPECT_EQ(right - left + 1, 10);
    EXPECT_EQ(bottom - top + 1, 6);

    // Black ink: the heading, then the paragraph, the heading's letters taller than the paragraph's.
    auto ink = Runs(RowsWith(IsInk));
    ASSERT_GE(ink.size(), 2u);
    int headingHeight = ink[0].second - ink[0].first + 1, textHeight = ink[1].second - ink[1].first + 1;
    EXPECT_GT(headingHeight * 10, textHeight * 13) << headingHeight << " against " << textHeight;

    // The link in blue (its underline is solid blue), below the text and above the picture.
    auto linkRows = RowsWith([&](COLORREF c) { return c == blue; });
    ASSERT_FALSE(linkRows.empty());
    EXPECT_GT(linkRows.front(), ink[1].second);
    EXPECT_LT(linkRows.back(), top);
    WriteScreen("htmlview_page.png");
}

struct NoticeCase {
    const char* name;
    std::string source;
    std::string href;                  // the link at the top left of the page
    std::optional<std::string> title;  // the title notice's bytes, if the page has one
};

class HtmlViewNoticeTest : public HtmlViewTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(HtmlViewNoticeTest, NoticesCarryTheSourceBytes) {
    const NoticeCase& c = GetParam();
    StartView();
    Load(c.source, 7);  // pieces that split names and entities
    auto titles = NoticesOf(NM_TITLE);
    if (c.title) {
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0].target, *c.title);
        EXPECT_EQ(titles[0].from, view);
        EXPECT_EQ(titles[0].id, UINT_PTR(kViewId));
        EXPECT_EQ(titles[0].wParam, WPARAM(kViewId));
    } else {
        EXPECT_TRUE(titles.empty());
    }
    Notices().clear();
    TapView(4 * Scale(), 6 * Scale());
    auto links = NoticesOf(NM_HOTSPOT);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, c.href);
    EXPECT_EQ(links[0].data, "");
    EXPECT_EQ(links[0].from, view);
    EXPECT_EQ(links[0].id, UINT_PTR(kViewId));
}

const std::string kLinkTail = "\">link text that is long</a><p>more</p></body></html>";
INSTANTIATE_TEST_SUITE_P(
    Pages, HtmlViewNoticeTest,
    ::testing::Values(
        NoticeCase{"EightBitBytesAsTheyStand",
                   "<html><head><title>Caf\xE9 \x8A men\xFC</title></head><body style=\"margin:0\">"
                   "<a href=\"d\xE9j\xE0 vu.htm#Version info" +
                       kLinkTail,
                   "d\xE9j\xE0 vu.htm#Version info", "Caf\xE9 \x8A men\xFC"},
        // 0x81 and 0x8D have no character in the western code page; they still come back.
        NoticeCase{
            "BytesWithoutACharacter",
            "<html><head><title>x\x81y</title></head><body style=\"margin:0\"><a href=\"a\x8D\x81.htm" +
                kLinkTail,
            "a\x8D\x81.htm", "x\x81y"},
        NoticeCase{"Utf8Source",
                   "<html><head><title>Caf\xC3\xA9</title></head><body style=\"margin:0\">"
                   "<a href=\"caf\xC3\xA9.htm#Suggest words" +
                       kLinkTail,
                   "caf\xC3\xA9.htm#Suggest words", "Caf\xC3\xA9"},
        NoticeCase{"EntitiesAreRead",
                   "<title>A &amp; B</title><body style=\"margin:0\"><a href=\"x.htm?a=1&amp;b=2" + kLinkTail,
                   "x.htm?a=1&b=2", "A & B"},
        NoticeCase{"NoTitle", "<body style=\"margin:0\"><a href=\"file:lxcpl.htm#Suggest words" + kLinkTail,
                   "file:lxcpl.htm#Suggest words", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HtmlViewTest, OnlyATapOnALinkTellsTheParent) {
    StartView();
    PutDeviceFile(u"\\Temp\\red.bmp", SolidBmp(10, 6, 255, 0, 0));
    Load(LongPage(60));
    TapView(client.right - 10, 6);  // beside the link, on the empty rest of its line
    TapView(4, client.bottom / 2);  // on plain text
    EXPECT_TRUE(NoticesOf(NM_HOTSPOT).empty());
    // A stroke that starts on the link and moves on is a drag that scrolls, not a tap.
    Drag(4, 6, 40);
    EXPECT_TRUE(NoticesOf(NM_HOTSPOT).empty());
    TapView(4, 6);
    ASSERT_EQ(NoticesOf(NM_HOTSPOT).size(), 1u);
    EXPECT_EQ(NoticesOf(NM_HOTSPOT)[0].target, "#end");
}

struct AnswerCase {
    const char* name;
    LRESULT answer;
    bool scrolls;
};
class HtmlViewAnswerTest : public HtmlViewTest, public ::testing::WithParamInterface<AnswerCase> {};

// A parent that leaves a link within the page to the view (answers 0) sees the view scroll there.
TEST_P(HtmlViewAnswerTest, ALinkWithinThePageScrollsUnlessTheParentTookIt) {
    StartView();
    PutDeviceFile(u"\\Temp\\red.bmp", SolidBmp(10, 6, 255, 0, 0));
    Load(LongPage(60));
    HotspotAnswer() = GetParam().answer;
    TapView(4, 6);
    ASSERT_EQ(NoticesOf(NM_HOTSPOT).size(), 1u);
    if (GetParam().scrolls)
        EXPECT_GT(ScrollPos(), client.bottom);
    else
        EXPECT_EQ(ScrollPos(), 0);
}
INSTANTIATE_TEST_SUITE_P(Answers, HtmlViewAnswerTest,
                         ::testing::Values(AnswerCase{"LeftToTheView", 0, true},
                                           AnswerCase{"TakenByTheParent", TRUE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HtmlViewTest, ThePageFollowsThePenAndStopsAtItsEnds) {
    StartView();
    PutDeviceFile(u"\\Temp\\red.bmp", SolidBmp(10, 6, 255, 0, 0));
    Load(LongPage(60));
    const COLORREF red = AsShown(RGB(255, 0, 0));
    auto redRows = RowsWith([&](COLORREF c) { return c == red; });
    ASSERT_FALSE(redRows.empty());
    int pictureTop = redRows.front();
    ASSERT_EQ(ScrollPos(), 0);

    Drag(client.right / 2, 100, 140);  // pulling down at the top moves nothing
    EXPECT_EQ(ScrollPos(), 0);
    Drag(client.right / 2, 200, 197);  // within the slop: a tap on plain text
    EXPECT_EQ(ScrollPos(), 0);
    Drag(client.right / 2, 120, 100);
    EXPECT_EQ(ScrollPos(), 20);
    redRows = RowsWith([&](COLORREF c) { return c == red; });
    ASSERT_FALSE(redRows.empty());
    EXPECT_EQ(redRows.front(), pictureTop - 20);

    // Far past the end: the last screenful shows, no further.
    for (int i = 0; i < 40; ++i) Drag(20, client.bottom - 5, 5);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    Do([&] { GetScrollInfo(view, SB_VERT, &si); });
    EXPECT_EQ(si.nPage, UINT(client.bottom));
    EXPECT_GT(si.nMax, client.bottom * 3);
    EXPECT_EQ(si.nPos, si.nMax + 1 - int(si.nPage));
    EXPECT_FALSE(Runs(RowsWith(IsInk)).empty());  // the last paragraphs, not an empty screen

    // Keys: Home to the top, a page down moves by most of a screen.
    Do([&] {
        SendMessageW(view, WM_KEYDOWN, VK_HOME, 0);
        SendMessageW(view, WM_KEYDOWN, VK_NEXT, 0);
    });
    EXPECT_GT(ScrollPos(), client.bottom / 2);
    EXPECT_LT(ScrollPos(), client.bottom);
}

TEST_F(HtmlViewTest, AnAnchorScrollsItsTopicToTheTop) {
    StartView();
    Load(ReadHost(kHelp / "lxtest.htm"));
    auto isTopic = [](COLORREF c) { return GetRValue(c) > 120 && GetGValue(c) < 90 && GetBValue(c) < 90; };
    EXPECT_TRUE(RowsWith(isTopic).empty());  // below the first screen
    LRESULT found = 0;
    Do([&] { found = SendMessageW(view, DTM_ANCHOR, 0, reinterpret_cast<LPARAM>("Version info")); });
    EXPECT_EQ(found, TRUE);
    int pos = ScrollPos();
    EXPECT_GT(pos, 0);
    auto topic = RowsWith(isTopic);
    ASSERT_FALSE(topic.empty());
    auto ink = RowsWith([](COLORREF c) { return c != RGB(255, 255, 255); });
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(ink.front(), topic.front());  // nothing above the topic's heading
    EXPECT_LT(topic.front(), 30);

    // Names match ignoring case when nothing matches exactly; a missing name leaves the page where it is.
    Do([&] {
        SendMessageW(view, WM_KEYDOWN, VK_HOME, 0);
        found = SendMessageW(view, DTM_ANCHORW, 0, reinterpret_cast<LPARAM>(u"VERSION INFO"));
    });
    EXPECT_EQ(found, TRUE);
    EXPECT_EQ(ScrollPos(), pos);
    Do([&] { found = SendMessageW(view, DTM_ANCHOR, 0, reinterpret_cast<LPARAM>("No such topic")); });
    EXPECT_EQ(found, FALSE);
    EXPECT_EQ(ScrollPos(), pos);
}

struct BrokenCase {
    const char* name;
    std::string source;
    bool showsText;  // some of its text survives to be drawn
};
class HtmlViewBrokenTest : public HtmlViewTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(HtmlViewBrokenTest, BrokenMarkupDrawsWhatItCan) {
    StartView();
    Load(GetParam().source, 13);
    EXPECT_EQ(!RowsWith(IsInk).empty(), GetParam().showsText);
    // The view still works: another page replaces it.
    Load("<p>After</p>");
    EXPECT_FALSE(RowsWith(IsInk).empty());
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HtmlViewBrokenTest,
    ::testing::Values(
        BrokenCase{"UnclosedTags", "<html><body><p><b>Bold <i>both <u>all", true},
        BrokenCase{"StrayClosingTags", "</div></p></table></html>Left over</body>", true},
        BrokenCase{"TableWithoutEnds", "<table><tr><td>One<td>Two<tr><td>Three", true},
        BrokenCase{"TruncatedTag", "Text before <a href=\"x.htm", true},
        BrokenCase{"BareBracketsAndAmpersands", "a < b && c > d &unknown; &#xFFFFFF; &#0; &#", true},
        BrokenCase{"UnquotedAttributes", "<font color=red size=+9>Red</font><p align=>x</p>", true},
        BrokenCase{"DeepNesting", Repeat("<div>", 3000) + "Deep", true},
        BrokenCase{"DeepInlineNesting", Repeat("<b><i>", 1500) + "Deep", true},
        BrokenCase{
            "BadStyles",
            "<style>p { color: ; font-size: -5px; width: 1e999px; margin: -99999999px } }}} {</style>"
            "<div style=\"width:-1px\">Div</div><p style=\"font-size:1e9px;line-height:-3\">Styled</p>",
            true},
        BrokenCase{"PicturesThatAreNot",
                   "Pictures<img src=\"\\Temp\\nothing.png\" width=100000 height=100000>"
                   "<img src=\"\\Windows\"><img src=\"\"><img>",
                   true},
        BrokenCase{"OnlyMarkup", "<html><head><title>t</title></head><body></body></html>", false},
        BrokenCase{"ControlBytes", std::string("\x01\x02<p>\x7F\x1B[31mText\x08\x0C</p>"), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HtmlViewTest, PlainTextShowsItsMarkupAsText) {
    StartView();
    Do([&] {
        SendMessageW(view, DTM_ADDTEXT, TRUE, reinterpret_cast<LPARAM>("<title>not a title</title>"));
        SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
    });
    EXPECT_TRUE(NoticesOf(NM_TITLE).empty());
    EXPECT_FALSE(RowsWith(IsInk).empty());
}

class HtmlViewVgaTest : public HtmlViewTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

// On the 192 dpi screen text and pictures are twice the size: the same page stays legible.
TEST_F(HtmlViewVgaTest, PicturesAndTextGrowWithTheScreen) {
    StartView();
    PutDeviceFile(u"\\Temp\\red.bmp", SolidBmp(10, 6, 255, 0, 0));
    Load(
        "<html><body style=\"margin:0\"><p>Plain words here</p><p><img "
        "src=\"\\Temp\\red.bmp\"></p></body></html>");
    const COLORREF red = AsShown(RGB(255, 0, 0));
    auto redRows = RowsWith([&](COLORREF c) { return c == red; });
    EXPECT_EQ(redRows.size(), 12u);
    auto ink = Runs(RowsWith(IsInk));
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink[0].second - ink[0].first + 1, 14);
    TapView(4, 6);  // not a link: nothing
    EXPECT_TRUE(NoticesOf(NM_HOTSPOT).empty());
    WriteScreen("htmlview_page_480x640.png");
}

}  // namespace
