// The character map window: its groups, grid, preview box, font list, date and time, and the clipboard at OK.
#include "charmap.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "charmap_res.h"
#include "cpl_state.h"
#include "lx/aygshell.h"
#include "lx/controls.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/nls.h"
#include "lx/system.h"
#include "text_format.h"

namespace lxcpl {

namespace {

// Shows a grid of characters from a chosen group and font, gathers the picked ones in an edit box
// and puts that text on the clipboard at OK. RunCharmap registers the class, makes the window and
// runs its message loop until WM_DESTROY posts the quit message. A pen position becomes a cell
// through CellAt and a character through CellCode, which also needs the group and the scroll row;
// the character then feeds the preview, the title and, on lifting, the edit box. Fonts, grid and
// scroll state live in gWindow, while the current group and face are read from the two lists when
// needed.
constexpr std::array<CharGroup, kCharGroups> kGroups{{
    {u"Latin", 0x0020, 0x007E},
    {u"Latin-extA", 0x0100, 0x017F},
    {u"Latin1-extB", 0x0180, 0x024F},
    {u"Spacing Modifiers", 0x02C6, 0x02DD},
    {u"Combining Diacrit", 0x0300, 0x0323},
    {u"Greek", 0x037E, 0x03CE},
    {u"Cyrilic", 0x0401, 0x0491},
    {u"Armenian", 0x0530, 0x058F},
    {u"Hebrew1", 0x05B0, 0x05F4},
    {u"Hebrew2", 0xFB20, 0xFB4F},
    {u"Arabic1", 0x0621, 0x06F9},
    {u"Arabic2", 0xFB56, 0xFEFC},
    {u"Devanagari", 0x0900, 0x097F},
    {u"Bengali", 0x0980, 0x09FF},
    {u"Gurmukhi", 0x0A00, 0x0A7F},
    {u"Thai", 0x0E00, 0x0E7F},
    {u"Lao", 0x0E80, 0x0EFF},
    {u"Latin Extend", 0x1E00, 0x1EFF},
    {u"General Punctuation", 0x2000, 0x2044},
    {u"Currency", 0x20A3, 0x20AC},
    {u"Letterlike Symbol", 0x2105, 0x212E},
    {u"Number Forms", 0x2153, 0x215E},
    {u"Arrows", 0x2190, 0x21A8},
    {u"Mathematical Ops", 0x2200, 0x222B},
    {u"Box Drawing", 0x2500, 0x256C},
    {u"Block Elements", 0x2580, 0x2593},
    {u"Shapes", 0x25A0, 0x25E6},
    {u"Misc Dingbats", 0x2600, 0x26FF},
    {u"Hiragana", 0x3040, 0x309F},
    {u"Katakana", 0x30A0, 0x30FF},
    {u"Misc Technical", 0x2302, 0x2321},
}};

// Code page 1250 from 0x80 on; 0 where a byte is left without a character. 0x80 (the euro sign) is left
// out on purpose, as are the bytes the code page never assigned, so the euro keeps its own code.
constexpr char16_t kCp1250High[128] = {
    0,      0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Stands in for a resource format whose directives are not c, x, x in that order, the order in
// which CharTitle supplies its values.
constexpr const char16_t* kCharTitleFormat = u"%c Uni(%x),Ans(%x)";
constexpr int kEditUnits = 64;       // the edit box text read for the date, the time and the clipboard
constexpr int kStampRoom = 53;       // a date or time is appended only below this many units
// Cannot be mistaken for a packed cell, whose column and row are small numbers in the two halves
// of the word.
constexpr int kNoCell = -1;

// The window's state besides the pressed cell, which lives in the window's first extra word.
struct CharmapWindow {
    // Set at WM_CREATE before Create runs, since the helpers find their controls through it, and
    // cleared at WM_DESTROY.
    HWND window = nullptr;
    // In client coordinates. Painting, hit testing and the preview's place all work from this one
    // rectangle.
    RECT grid{};
    // The cell sizes serve only to size the preview control when it is made; Paint and PreviewRect
    // work out their own from the grid.
    int cellWidth = 0;
    int cellHeight = 0;
    // Counted in rows of the group, not pixels, and kept between 0 and scrollMax.
    int scroll = 0;
    int scrollMax = 0;
    HFONT gridFont = nullptr;     // 10 points: the grid and the edit box
    HFONT previewFont = nullptr;  // 24 points: the preview box

    ~CharmapWindow() { DropFonts(); }
    // Clearing the handles makes a repeated call harmless, which matters because window creation,
    // a font change, window destruction and the destructor all come through here.
    void DropFonts() {
        if (gridFont) DeleteObject(gridFont);
        if (previewFont) DeleteObject(previewFont);
        gridFont = previewFont = nullptr;
    }
};

lx::PerProcess<CharmapWindow> gWindow;

std::u16string Hex(unsigned value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    // Digits come out lowest first and go in at the front: 0x20AC yields c, a, 0, 2 and reads
    // "20ac". The loop body runs before the test, so 0 gives "0" and not an empty text.
    do {
        out.insert(out.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

// The directives of a title format: "cxx" for the English one; anything else marks a format not to use.
std::string TitleDirectives(std::u16string_view format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        // CharTitle reads the unit after each percent sign, so a format ending in a lone one is
        // refused here.
        if (i + 1 >= format.size()) return "?";
        char16_t c = format[++i];
        if (c == u'%') continue;
        // Widths and flags are refused too: "%04x" fails at the 0, because CharTitle can only put
        // in a whole value.
        if (c != u'c' && c != u'x') return "?";
        out += char(c);
    }
    return out;
}

HWND Item(HWND window, int id) { return GetDlgItem(window, id); }

int GroupIndex(HWND window) {
    LRESULT at = SendMessageW(Item(window, kCharmapGroupList), CB_GETCURSEL, 0, 0);
    // The selection serves as an index into kGroups because Create adds the names in that order.
    // With no selection the message gives a negative number, and the first group is used.
    return at >= 0 && at < kCharGroups ? int(at) : 0;
}

std::u16string FontFace(HWND window) {
    HWND list = Item(window, kCharmapFontList);
    LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (at < 0) return {};
    LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(at), 0);
    // A name of LF_FACESIZE units or more would not fit a LOGFONTW with its terminator, so it
    // counts as no face.
    if (length <= 0 || length >= LF_FACESIZE) return {};
    // CB_GETLBTEXT also writes a terminator, so the buffer has one unit more than the name; the
    // resize below drops it.
    std::u16string face(size_t(length) + 1, u'\0');
    SendMessageW(list, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(face.data()));
    face.resize(size_t(length));
    return face;
}

HFONT MakeFont(HWND window, const std::u16string& face, int points) {
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading. At 96 dpi, 10
    // points give -13 and 24 points give -32.
    lf.lfHeight = -(dpi * points / 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = face == u"Symbol" ? SYMBOL_CHARSET : DEFAULT_CHARSET;
    // The structure starts zeroed and at most LF_FACESIZE - 1 units are copied, so the name stays
    // terminated.
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

// The fonts of the font list's current face: the grid's and edit box's, and the preview box's.
void UpdateFonts(CharmapWindow& w) {
    const std::u16string face = FontFace(w.window);
    w.DropFonts();
    w.gridFont = MakeFont(w.window, face, 10);
    w.previewFont = MakeFont(w.window, face, 24);
    // WM_SETFONT does not hand the font over to the control, so the window keeps both handles and
    // deletes them itself.
    SendMessageW(Item(w.window, kCharmapPreview), WM_SETFONT, reinterpret_cast<WPARAM>(w.previewFont), TRUE);
    SendMessageW(Item(w.window, kCharmapEdit), WM_SETFONT, reinterpret_cast<WPARAM>(w.gridFont), TRUE);
}

void SetGroupScroll(CharmapWindow& w, int group) {
    // Only the range changes here; ListChanged puts the position back to 0 first, so it cannot lie
    // beyond a shorter group's end.
    w.scrollMax = GroupScrollMax(kGroups[size_t(group)]);
    SetScrollRange(w.window, SB_VERT, 0, w.scrollMax, TRUE);
}

int PressedValue(HWND window) { return int(GetWindowLongW(window, 0)); }
void SetPressed(HWND window, std::optional<GridCell> cell) {
    // The column goes in the low 16 bits and the row in the high 16: column 3, row 2 is stored as
    // 0x20003.
    SetWindowLongW(window, 0, cell ? LONG_PTR(DWORD(cell->column) | (DWORD(cell->row) << 16)) : LONG_PTR(kNoCell));
}
std::optional<GridCell> Pressed(HWND window) {
    const int v = PressedValue(window);
    if (v == kNoCell) return std::nullopt;
    return GridCell{v & 0xFFFF, (v >> 16) & 0xFFFF};
}

void ShowPreview(CharmapWindow& w, GridCell cell, char16_t ch) {
    HWND box = Item(w.window, kCharmapPreview);
    const RECT r = PreviewRect(w.grid, cell);
    const char16_t text[2] = {ch, 0};
    SetWindowTextW(box, text);
    // The box is placed on top of its sibling controls, because near the grid's edges it reaches
    // slightly beyond the grid.
    SetWindowPos(box, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
}

void HidePreview(CharmapWindow& w) {
    ShowWindow(Item(w.window, kCharmapPreview), SW_HIDE);
    // Puts the window's own title back over the character's description.
    SetWindowTextW(w.window, LoadText(IDS_CHARMAP_TITLE).c_str());
}

std::u16string EditText(HWND window, int units) {
    std::u16string text(size_t(units), u'\0');
    // The count includes the terminator, so at most units - 1 characters are read. An empty box or
    // a failed read gives an empty text.
    int n = GetWindowTextW(Item(window, kCharmapEdit), text.data(), units);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

// Appends the current local date or time, in the system default locale, while the box has room.
void Stamp(HWND window, bool date) {
    std::u16string text = EditText(window, kEditUnits);
    // At most 52 units pass this test, so with a date such as 31/12/2024, ten units long, the text
    // comes to 62 and still fits the 63 that kEditUnits leaves beside the terminator.
    if (text.size() >= size_t(kStampRoom)) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR stamp[32] = {};
    const int n = date ? GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &now, u"d/M/yyyy", stamp, 32)
                       : GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &now, u"H:mm:ss", stamp, 32);
    if (n <= 0) return;
    text += stamp;
    SetWindowTextW(Item(window, kCharmapEdit), text.c_str());
}

// The edit box's text to the clipboard when the clipboard can be had; the window closes either way.
void Finish(HWND window) {
    if (OpenClipboard(window)) {
        // Emptying the clipboard also makes this window its owner, which has to happen before data
        // is set.
        EmptyClipboard();
        // LPTR zeroes the block, so it holds a terminated text even when the edit box is empty.
        if (HLOCAL mem = LocalAlloc(LPTR, kEditUnits * sizeof(WCHAR))) {
            GetWindowTextW(Item(window, kCharmapEdit), static_cast<WCHAR*>(mem), kEditUnits);
            // Once SetClipboardData succeeds the memory belongs to the system and must not be
            // freed here; only a refused block is still ours.
            if (!SetClipboardData(CF_UNICODETEXT, mem)) LocalFree(mem);
        }
        CloseClipboard();
    }
    DestroyWindow(window);
}

int CALLBACK AddFontFamily(const ENUMLOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
    HWND list = reinterpret_cast<HWND>(param);
    const WCHAR* name = font->elfLogFont.lfFaceName;
    // The search covers the whole list and compares full names, so a family that is enumerated
    // more than once is listed once.
    if (name[0] && SendMessageW(list, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(name)) < 0)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // A nonzero result keeps the enumeration going.
    return 1;
}

// The face the device draws its own texts in: the system font as the screen realises it. The map opens on
// it rather than on the list's first name, which may be a specialist face whose tall glyphs lose their
// accents in the preview box.
std::u16string UiFace(HWND window) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    WCHAR face[LF_FACESIZE] = {};
    const int n = GetTextFaceW(dc, LF_FACESIZE, face);
    // The earlier font is selected back before the device context is released.
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return n > 0 ? std::u16string(face) : std::u16string();
}

HWND MakeControl(HWND parent, const char16_t* cls, const std::u16string& text, DWORD exStyle, DWORD style, int x,
                 int y, int width, int height, int id) {
    // For a child window the menu argument carries the control's id, which GetDlgItem and
    // WM_COMMAND use later.
    return CreateWindowExW(exStyle, cls, text.c_str(), style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(INT_PTR(id)), State().instance, nullptr);
}

bool Create(CharmapWindow& w) {
    HWND window = w.window;
    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = window;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&info);
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = window;
    bar.dwFlags = SHCMBF_EMPTYBAR;
    bar.hInstRes = State().instance;
    SHCreateMenuBar(&bar);
    // A new window's extra bytes are zero, which would read as column 0, row 0 being pressed, so
    // the empty mark has to be written before any pen message arrives.
    SetPressed(window, std::nullopt);

    w.scroll = 0;
    // The group list does not exist yet, so the first group is named directly instead of through
    // GroupIndex.
    SetGroupScroll(w, 0);
    SetScrollPos(window, SB_VERT, 0, TRUE);

    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int s = State().hiRes ? 2 : 1;
    const int m = 5 * s;
    const int rowHeight = 20 * s;
    // With a margin of 5 the gap is about one percent of the width: a client 240 wide gives 240 *
    // 5 / 500 = 2.
    const int gap = width * m / 500;
    // The tops of the three control rows: 5, 30 and 55 when the scale is 1.
    const int rows[3] = {m, m + rowHeight + 5, m + 2 * (rowHeight + 5)};
    const DWORD label = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    struct Spec {
        const char16_t* cls;
        UINT text;
        // The wanted share of the client width, before labels are widened and the other controls
        // shrunk to fit.
        int percent;
        DWORD exStyle;
        DWORD style;
        int id;
        int row;
        bool list;
    };
    // Controls of one row must stand together and in left to right order, because the placing loop
    // goes back to the left margin whenever the row number changes.
    const Spec specs[] = {
        {u"static", IDS_CHARMAP_FONT, 25, 0, label, kCharmapFontLabel, 0, false},
        {u"Combobox", 0, 70, 0, 0x50210943, kCharmapFontList, 0, true},
        {u"static", IDS_CHARMAP_GROUP, 25, 0, label, kCharmapGroupLabel, 1, false},
        {u"Combobox", 0, 70, 0, 0x50210843, kCharmapGroupList, 1, true},
        {u"Edit", 0, 58, WS_EX_CLIENTEDGE, 0x50010080, kCharmapEdit, 2, false},
        {u"Button", IDS_CHARMAP_DATE, 20, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kCharmapDate, 2,
         false},
        {u"Button", IDS_CHARMAP_TIME, 17, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kCharmapTime, 2,
         false},
    };
    // Each row's widths: the labels at least as wide as their text, and the row kept inside the right
    // margin. The percentages and gaps alone pass the client width in high-resolution mode, where the
    // margin doubles and the scroll bar narrows the client, and a label of the small screen may not fit.
    constexpr int kSpecs = int(std::size(specs));
    int widths[kSpecs] = {};
    std::u16string texts[kSpecs];
    HDC dc = GetDC(window);
    for (int r = 0; r < 3; ++r) {
        int labels = 0, others = 0, count = 0;
        for (int i = 0; i < kSpecs; ++i) {
            if (specs[i].row != r) continue;
            ++count;
            if (specs[i].text) texts[i] = LoadText(specs[i].text);
            widths[i] = width * specs[i].percent / 100;
            if (specs[i].cls == std::u16string_view(u"static")) {
                SIZE extent{};
                GetTextExtentPoint32W(dc, texts[i].c_str(), int(texts[i].size()), &extent);
                // The two extra pixels keep the label's text from filling its control to the very
                // edge.
                widths[i] = std::max<int>(widths[i], extent.cx + 2);
                labels += widths[i];
            } else {
                others += widths[i];
            }
        }
        const int room = width - 2 * m - count * gap - labels;
        // Only the controls that are not labels shrink, all in proportion. A client 240 wide
        // leaves the third row 240 - 10 - 6 = 224, but its shares 139, 48 and 40 make 227, so they
        // become 137, 47 and 39. The test for a positive sum also keeps the division away from
        // zero.
        if (others > room && others > 0) {
            for (int i = 0; i < kSpecs; ++i) {
                if (specs[i].row == r && specs[i].cls != std::u16string_view(u"static"))
                    widths[i] = std::max(0, widths[i] * room / others);
            }
        }
    }
    ReleaseDC(window, dc);
    int x = m;
    int row = 0;
    for (int i = 0; i < kSpecs; ++i) {
        const Spec& c = specs[i];
        if (c.row != row) {
            row = c.row;
            x = m;
        }
        x += gap;
        // For a drop-down box the height given includes its opened list, so the lists get nearly
        // the full client height although the closed box takes one row.
        const int ch = c.list ? height - 2 * m : rowHeight;
        if (!MakeControl(window, c.cls, texts[i], c.exStyle, c.style, x, rows[c.row], widths[i], ch, c.id))
            return false;
        x += widths[i];
    }
    // The grid takes the rest of the client below the controls: at scale 1 its top is 55 + 30 =
    // 85.
    w.grid = RECT{m, rows[2] + 6 * m, width - m, height - m};
    w.cellWidth = (w.grid.right - w.grid.left) / kGridCells;
    w.cellHeight = (w.grid.bottom - w.grid.top) / kGridCells;
    // Centred both ways: an accent above a capital may rise past the face's ascent, and the room the box has
    // over the line keeps it from being cut at the top.
    if (!MakeControl(window, u"Static", u"", WS_EX_CLIENTEDGE,
                     WS_CHILD | WS_BORDER | SS_CENTER | SS_CENTERIMAGE, 0, 0, 2 * w.cellWidth,
                     2 * w.cellHeight, kCharmapPreview))
        return false;

    HWND fonts = Item(window, kCharmapFontList);
    dc = GetDC(window);
    EnumFontFamiliesW(dc, nullptr, AddFontFamily, reinterpret_cast<LPARAM>(fonts));
    ReleaseDC(window, dc);
    const std::u16string ui = UiFace(window);
    // When the system face is unknown or not in the list, the result is negative and the first
    // entry is chosen below.
    const LRESULT start = ui.empty() ? -1
                                     : SendMessageW(fonts, CB_FINDSTRINGEXACT, WPARAM(-1),
                                                    reinterpret_cast<LPARAM>(ui.c_str()));
    SendMessageW(fonts, CB_SETCURSEL, WPARAM(start >= 0 ? start : 0), 0);
    HWND groups = Item(window, kCharmapGroupList);
    for (const CharGroup& g : kGroups) SendMessageW(groups, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g.name));
    SendMessageW(groups, CB_SETCURSEL, 0, 0);
    // Selecting an entry by message sends no change notice to the parent, so the fonts have to be
    // made explicitly here.
    UpdateFonts(w);
    return true;
}

void Paint(CharmapWindow& w) {
    HWND window = w.window;
    HWND edit = Item(window, kCharmapEdit);
    if (reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)) != w.gridFont)
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(w.gridFont), TRUE);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    const RECT& g = w.grid;
    const int gw = g.right - g.left, gh = g.bottom - g.top;
    for (int j = 0; j <= kGridCells; ++j) {
        // Multiplying before dividing spreads the rounding over the grid. With eight cells in a
        // width of 230, the first inner line falls at 28 and the last exactly at 230, where steps
        // of 28 would end at 224.
        const int y = g.top + gh * j / kGridCells;
        MoveToEx(dc, g.left, y, nullptr);
        LineTo(dc, g.right, y);
        const int x = g.left + gw * j / kGridCells;
        MoveToEx(dc, x, g.top, nullptr);
        LineTo(dc, x, g.bottom);
    }
    HGDIOBJ old = SelectObject(dc, w.gridFont);
    SetBkMode(dc, TRANSPARENT);
    const CharGroup& group = kGroups[size_t(GroupIndex(window))];
    for (int j = 0; j < kGridCells; ++j) {
        for (int k = 0; k < kGridCells; ++k) {
            const auto code = CellCode(group, w.scroll, GridCell{k, j});
            // Cells past the group's last character stay blank.
            if (!code) continue;
            RECT cell{g.left + gw * k / kGridCells + 2, g.top + gh * j / kGridCells + 2,
                      g.left + gw * k / kGridCells + gw / kGridCells, g.top + gh * j / kGridCells + gh / kGridCells};
            const WCHAR text[2] = {*code, 0};
            // Without DT_NOPREFIX an ampersand would be taken as the mark for an underlined letter
            // and not be drawn.
            DrawTextW(dc, text, 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, old);
    EndPaint(window, &ps);
}

void Scroll(CharmapWindow& w, int code, int thumb) {
    int pos = w.scroll;
    switch (code) {
        case SB_LINEUP: pos -= 1; break;
        case SB_LINEDOWN: pos += 1; break;
        // A page is eight rows, the same number of visible rows that GroupScrollMax reckons with.
        case SB_PAGEUP: pos -= 8; break;
        case SB_PAGEDOWN: pos += 8; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: pos = thumb; break;
        default: break;
    }
    // Steps past either end stop at the end. Codes not handled above leave the position as it was,
    // so the next test returns without a repaint.
    pos = std::clamp(pos, 0, w.scrollMax);
    if (pos == w.scroll) return;
    w.scroll = pos;
    SetScrollPos(w.window, SB_VERT, pos, TRUE);
    InvalidateRect(w.window, nullptr, TRUE);
}

void ListChanged(CharmapWindow& w) {
    if (w.scroll != 0) {
        w.scroll = 0;
        SetScrollPos(w.window, SB_VERT, 0, TRUE);
    }
    // Runs for a change in either list, so choosing another font also takes the grid back to its
    // first row.
    SetGroupScroll(w, GroupIndex(w.window));
    UpdateFonts(w);
    // The characters are drawn without a ground of their own, so the grid is erased under the new ones.
    InvalidateRect(w.window, nullptr, FALSE);
    RECT grid = w.grid;
    ++grid.right, ++grid.bottom;  // with its last lines
    InvalidateRect(w.window, &grid, TRUE);
}

// The coordinates are read as signed numbers: while the pen is captured it may be left of or above
// the client, and -1 must not turn into 65535.
POINT PenPoint(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

void PenDown(CharmapWindow& w, POINT pt) {
    const auto cell = CellAt(w.grid, pt);
    if (!cell) return;
    // Taken before the new cell is stored, since the store would make it true every time. If a
    // cell was still marked, the mark moves but no new preview opens.
    const bool wasPressed = Pressed(w.window).has_value();
    SetPressed(w.window, cell);
    // The preview box comes up under the pen: the window keeps the pen so the lift still reaches it.
    SetCapture(w.window);
    const auto code = CellCode(kGroups[size_t(GroupIndex(w.window))], w.scroll, *cell);
    if (wasPressed || !code) return;
    SetWindowTextW(w.window, CharTitle(*code).c_str());
    ShowPreview(w, *cell, *code);
}

void PenMove(CharmapWindow& w, POINT pt) {
    const auto cell = CellAt(w.grid, pt);
    if (!cell || cell == Pressed(w.window)) return;
    const auto code = CellCode(kGroups[size_t(GroupIndex(w.window))], w.scroll, *cell);
    if (!code) return;
    // Sliding to another cell gives up the press: PenUp then finds no pressed cell and types
    // nothing, so a slide only looks characters up.
    SetPressed(w.window, std::nullopt);
    ShowPreview(w, *cell, *code);
    SetWindowTextW(w.window, CharTitle(*code).c_str());
}

void PenUp(CharmapWindow& w, POINT pt) {
    if (GetCapture() == w.window) ReleaseCapture();
    const auto cell = CellAt(w.grid, pt);
    if (!cell) return;
    const auto code = CellCode(kGroups[size_t(GroupIndex(w.window))], w.scroll, *cell);
    // The character is typed only if the pen lifts on the cell where it went down. WM_CHAR makes
    // the edit box insert it at the caret, as from a keyboard, and leaves the other text in place.
    if (cell == Pressed(w.window) && code) SendMessageW(Item(w.window, kCharmapEdit), WM_CHAR, WPARAM(*code), 0);
    SetPressed(w.window, std::nullopt);
    HidePreview(w);
}

LRESULT CALLBACK CharmapProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    CharmapWindow& w = *gWindow;
    switch (msg) {
        case WM_CREATE:
            w.DropFonts();
            w.window = window;
            w.scroll = w.scrollMax = 0;
            // Answering WM_CREATE with -1 makes CreateWindowExW destroy the window and return
            // null.
            return Create(w) ? 0 : -1;
        case WM_PAINT:
            Paint(w);
            return 0;
        case WM_LBUTTONDOWN:
            PenDown(w, PenPoint(lp));
            return 0;
        case WM_MOUSEMOVE:
            PenMove(w, PenPoint(lp));
            return 0;
        case WM_LBUTTONUP:
            PenUp(w, PenPoint(lp));
            return 0;
        case WM_VSCROLL:
            Scroll(w, LOWORD(wp), short(HIWORD(wp)));
            return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wp), code = HIWORD(wp);
            // The OK button in the caption, asked for with WS_EX_CAPTIONOKBTN, arrives as this
            // command.
            if (id == IDOK) {
                Finish(window);
            } else if ((id == kCharmapFontList || id == kCharmapGroupList) &&
                       (code == CBN_SELCHANGE || code == CBN_SELENDOK)) {
                ListChanged(w);
            } else if (id == kCharmapDate || id == kCharmapTime) {
                Stamp(window, id == kCharmapDate);
            }
            return 0;
        }
        // Sent by RunCharmap when the map is started while its window is already open.
        case WM_USER:
            SetForegroundWindow(window);
            return 0;
        case WM_DESTROY:
            w.DropFonts();
            w.window = nullptr;
            // Ends the message loop in RunCharmap.
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, msg, wp, lp);
    }
}

}  // namespace

const std::array<CharGroup, kCharGroups>& CharGroups() { return kGroups; }

// The index of the last row less the seven rows shown above it. Latin spans 0x20 to 0x7E: 94 / 8 =
// 11, less 7 gives 4, so its 12 rows show eight at a time. Number Forms has two rows, and its
// negative result becomes 0.
int GroupScrollMax(const CharGroup& group) { return std::max(0, (group.last - group.first) / 8 - 7); }

// Looks the character up by its place in the table: U+0160 stands at index 10 and gives 0x8A. A
// character the table lacks, such as U+20AC, comes back as its own code. The table's zero entries
// can never match, because codes below 0x80 have already returned.
unsigned AnsiCode(char16_t ch) {
    if (ch < 0x80) return ch;
    for (unsigned b = 0; b < 128; ++b) {
        if (kCp1250High[b] == ch) return 0x80 + b;
    }
    return ch;
}

std::optional<GridCell> CellAt(const RECT& grid, POINT pt) {
    // The right and bottom edges count as inside, since the last grid lines are drawn on them.
    if (pt.x < grid.left || pt.x > grid.right || pt.y < grid.top || pt.y > grid.bottom) return std::nullopt;
    const int width = grid.right - grid.left, height = grid.bottom - grid.top;
    if (width <= 0 || height <= 0) return std::nullopt;
    // On the right edge the quotient equals kGridCells, and the minimum folds it into the last
    // column; rows work the same way. With eight cells over 5 to 235, x = 100 gives 8 * 95 / 230 =
    // 3.
    return GridCell{std::min(kGridCells - 1, kGridCells * (pt.x - grid.left) / width),
                    std::min(kGridCells - 1, kGridCells * (pt.y - grid.top) / height)};
}

std::optional<char16_t> CellCode(const CharGroup& group, int scroll, GridCell cell) {
    // Computed wider than 16 bits, so a code cannot wrap round before it is compared with the
    // group's end. In Latin with eight columns, scroll 1, row 0, column 3 is 0x20 + 8 + 3 = 0x2B,
    // the plus sign.
    const unsigned code = unsigned(group.first) + unsigned((scroll + cell.row) * kGridCells + cell.column);
    if (code > group.last) return std::nullopt;
    return char16_t(code);
}

RECT PreviewRect(const RECT& grid, GridCell cell) {
    const int cw = (grid.right - grid.left) / kGridCells, chh = (grid.bottom - grid.top) / kGridCells;
    // The box is two cells wide and centred on the cell. With the grid's left at 5 and cells of
    // 28, column 3 gives 5 + 56 + 14 = 75, and both the box's and the cell's middle fall at 103.
    int left = grid.left + cw * (cell.column - 1) + cw / 2;
    int top = grid.top + chh * (cell.row - 1) + chh / 2;
    // At an edge the box is pushed back but may stick out of the grid by four pixels: for column 0
    // the left would be -9 and becomes 1.
    if (left < grid.left) left = grid.left - 4;
    if (top < grid.top) top = grid.top - 4;
    if (left + 2 * cw > grid.right) left = grid.right - 2 * cw + 4;
    if (top + 2 * chh > grid.bottom) top = grid.bottom - 2 * chh + 4;
    return RECT{left, top, left + 2 * cw, top + 2 * chh};
}

std::u16string CharTitle(char16_t ch) {
    std::u16string format = LoadText(IDS_CHARMAP_CHAR, 260);
    // This check is what keeps the loop below in bounds: a format that passes has exactly three
    // values to fill in and a unit after every percent sign.
    if (TitleDirectives(format) != "cxx") format = kCharTitleFormat;
    // With the built-in format, U+0160 is described as "Uni(160),Ans(8a)" after the character
    // itself.
    const std::u16string fills[3] = {std::u16string(1, ch), Hex(ch), Hex(AnsiCode(ch))};
    std::u16string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
        } else if (format[++i] == u'%') {
            out += u'%';
        } else {
            out += fills[next++];
        }
    }
    return out;
}

int RunCharmap() {
    // One window at a time: an open map is asked to come forward, and the call returns without
    // making another.
    if (HWND open = FindWindowW(kCharmapClass, nullptr)) {
        PostMessageW(open, WM_USER, 0, 0);
        return 0;
    }
    HINSTANCE instance = State().instance;
    WNDCLASSW wc{};
    wc.lpfnWndProc = CharmapProc;
    // Room for the pressed cell, which SetPressed keeps at offset 0.
    wc.cbWndExtra = 8;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kCharmapClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_CAPTIONOKBTN | WS_EX_NODRAG | WS_EX_WINDOWEDGE, kCharmapClass,
                                  LoadText(IDS_CHARMAP_TITLE).c_str(), WS_VISIBLE | WS_CAPTION | WS_VSCROLL | WS_SYSMENU,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        MSG msg{};
        // The loop ends on the quit message, which gives 0, and also on an error, which gives -1.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // A class can be unregistered only after its windows are gone, so this has to follow the loop.
    return UnregisterClassW(kCharmapClass, instance);
}

}  // namespace lxcpl
