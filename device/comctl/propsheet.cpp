// Property sheets: pages described by the program (CreatePropertySheetPageW) shown one at a time in a
// "Dialog" window, with the handheld's strip of tabs along the bottom of the sheet. A page's dialog is made
// the first time its tab is chosen; every page handed to the sheet is released when it closes.
//
// The sheet is a dialog made from a template of its own and run by the dialog manager's modal loop; its
// pages are child dialogs made from copies of their templates (forced to be children of the sheet).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/modules.h"
#include "lx/resources.h"

namespace {

// A program may append its own data to a page record, within reason.
constexpr DWORD kMaxPageRecord = 4096;
// A template in memory has no size of its own; a page's is read no further than this.
constexpr size_t kIndirectTemplateLimit = 64 * 1024;
constexpr int kTitleMax = 260;

template <class R, class F>
R Guard(R fail, F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return fail;
}

// ---- pages ----

struct Page {
    // The program's record as given, dwSize bytes, kept 8-byte aligned for the pointers inside it.
    std::vector<uint64_t> record;
    std::u16string templateName;  // copies of the strings the record points at
    std::u16string title;
    PROPSHEETPAGEW* Record() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

struct PageTable {
    std::map<uintptr_t, std::unique_ptr<Page>> pages;
    uintptr_t next = 1;
};

lx::PerProcess<PageTable> g_pages;

Page* PageOf(HPROPSHEETPAGE h) {
    auto& pages = g_pages.Get().pages;
    auto it = pages.find(reinterpret_cast<uintptr_t>(h));
    return it == pages.end() ? nullptr : it->second.get();
}

std::u16string BoundedCopy(LPCWSTR s, size_t max) {
    std::u16string out;
    if (!s) return out;
    for (size_t i = 0; i < max && s[i]; ++i) out.push_back(s[i]);
    return out;
}

HPROPSHEETPAGE MakePage(LPCPROPSHEETPAGEW psp) {
    if (!psp || psp->dwSize < sizeof(PROPSHEETPAGEW) || psp->dwSize > kMaxPageRecord) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto page = std::make_unique<Page>();
    page->record.assign((psp->dwSize + 7) / 8, 0);
    std::memcpy(page->record.data(), psp, psp->dwSize);
    PROPSHEETPAGEW* r = page->Record();
    // The program's strings may go once the page is made: the record points at the page's own copies.
    if (!(r->dwFlags & PSP_DLGINDIRECT) && !IS_INTRESOURCE(r->pszTemplate)) {
        page->templateName = BoundedCopy(r->pszTemplate, kTitleMax);
        r->pszTemplate = page->templateName.c_str();
    }
    if (r->dwFlags & PSP_USETITLE) {
        if (IS_INTRESOURCE(r->pszTitle)) {
            WCHAR buf[kTitleMax] = {};
            int n = LoadStringW(r->hInstance, UINT(reinterpret_cast<uintptr_t>(r->pszTitle)), buf, kTitleMax);
            page->title.assign(buf, size_t(std::max(0, n)));
        } else {
            page->title = BoundedCopy(r->pszTitle, kTitleMax);
            r->pszTitle = page->title.c_str();
        }
    }
    PageTable& table = g_pages.Get();
    uintptr_t id = table.next++;
    table.pages.emplace(id, std::move(page));
    return reinterpret_cast<HPROPSHEETPAGE>(id);
}

BOOL ReleasePage(HPROPSHEETPAGE h) {
    auto& pages = g_pages.Get().pages;
    auto it = pages.find(reinterpret_cast<uintptr_t>(h));
    if (it == pages.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The page leaves the table before its callback runs, so that the callback cannot release it twice.
    std::unique_ptr<Page> page = std::move(it->second);
    pages.erase(it);
    PROPSHEETPAGEW* r = page->Record();
    if ((r->dwFlags & PSP_USECALLBACK) && r->pfnCallback) r->pfnCallback(nullptr, PSPCB_RELEASE, r);
    return TRUE;
}

// ---- page templates ----

// What the sheet needs of a page's template, found by walking it within its bytes.
struct TemplateInfo {
    size_t size = 0;
    bool extended = false;
    short cx = 0, cy = 0;
    std::u16string title;
};

class Walker {
  public:
    Walker(const uint8_t* b, size_t n) : b_(b), n_(n) {}
    bool bad = false;
    size_t pos = 0;
    WORD Word() {
        if (bad || pos + 2 > n_) {
            bad = true;
            return 0;
        }
        WORD v = WORD(b_[pos] | (b_[pos + 1] << 8));
        pos += 2;
        return v;
    }
    DWORD Dword() {
        DWORD lo = Word();
        return lo | (DWORD(Word()) << 16);
    }
    void Skip(size_t k) {
        if (bad || k > n_ - std::min(pos, n_)) {
            bad = true;
            return;
        }
        pos += k;
    }
    std::u16string String() {
        std::u16string s;
        for (WORD c = Word(); !bad && c; c = Word()) s.push_back(char16_t(c));
        return s;
    }
    // A name or a number; false for an empty name.
    bool NameOrOrd() {
        if (bad || pos + 2 > n_) {
            bad = true;
            return false;
        }
        if (Word() == 0xFFFF) {
            Word();
            return true;
        }
        pos -= 2;
        return !String().empty();
    }
    void Align() { pos = (pos + 3) & ~size_t(3); }

  private:
    const uint8_t* b_;
    size_t n_;
};

// Walks a template of either form; nullopt when it runs past its bytes or names a control of no class.
std::optional<TemplateInfo> WalkTemplate(const uint8_t* bytes, size_t n) {
    Walker w(bytes, n);
    TemplateInfo t;
    WORD first = w.Word(), second = w.Word();
    DWORD style;
    if (first == 1 && second == 0xFFFF) {
        t.extended = true;
        w.Skip(8);  // help id, extended style
        style = w.Dword();
    } else {
        style = DWORD(first) | (DWORD(second) << 16);
        w.Skip(4);
    }
    WORD count = w.Word();
    w.Skip(4);  // x, y
    t.cx = short(w.Word());
    t.cy = short(w.Word());
    w.NameOrOrd();  // menu
    w.NameOrOrd();  // class
    t.title = w.String();
    if (style & DS_SETFONT) {
        w.Skip(t.extended ? 6 : 2);
        w.String();
    }
    for (WORD i = 0; i < count && !w.bad; ++i) {
        w.Align();
        w.Skip(t.extended ? 24 : 18);
        if (!w.NameOrOrd()) return std::nullopt;
        w.NameOrOrd();
        WORD extra = w.Word();
        w.Skip(extra);
    }
    if (w.bad) return std::nullopt;
    t.size = w.pos;
    return t;
}

// The bytes of a page's template and its size, or nullopt with the last error set.
std::optional<std::pair<const uint8_t*, size_t>> TemplateBytes(const PROPSHEETPAGEW& psp) {
    if (psp.dwFlags & PSP_DLGINDIRECT) {
        if (!psp.pResource) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        return std::pair{reinterpret_cast<const uint8_t*>(psp.pResource), kIndirectTemplateLimit};
    }
    HRSRC res = FindResourceW(psp.hInstance, psp.pszTemplate, RT_DIALOG);
    if (!res) return std::nullopt;
    auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(psp.hInstance, res)));
    if (!bytes) return std::nullopt;
    return std::pair{bytes, size_t(SizeofResource(psp.hInstance, res))};
}

std::optional<TemplateInfo> InfoOf(const PROPSHEETPAGEW& psp) {
    auto bytes = TemplateBytes(psp);
    if (!bytes) return std::nullopt;
    auto info = WalkTemplate(bytes->first, bytes->second);
    if (!info) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return info;
}

// A copy of the page's template made into a child of the sheet: no frame, hidden until shown, its keyboard
// handed on to the sheet. Zeros follow the copy so that nothing past it is ever read.
std::optional<std::vector<uint64_t>> PageTemplate(const PROPSHEETPAGEW& psp) {
    auto bytes = TemplateBytes(psp);
    if (!bytes) return std::nullopt;
    auto info = WalkTemplate(bytes->first, bytes->second);
    if (!info) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return std::nullopt;
    }
    std::vector<uint64_t> copy((info->size + 7) / 8 + 16, 0);
    auto* b = reinterpret_cast<uint8_t*>(copy.data());
    std::memcpy(b, bytes->first, info->size);
    size_t at = info->extended ? 12 : 0;
    DWORD style;
    std::memcpy(&style, b + at, 4);
    style &= ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME |
                    DS_CENTER | DS_ABSALIGN);
    style |= WS_CHILD | DS_CONTROL;
    std::memcpy(b + at, &style, 4);
    return copy;
}

// ---- the sheet ----

struct SheetPage {
    HPROPSHEETPAGE handle = nullptr;
    HWND hwnd = nullptr;
    bool failed = false;  // its creation was refused or failed: it shows nothing
    std::u16string title;
    int tabWidth = 0;
};

struct Sheet {
    DWORD flags = 0;
    PFNPROPSHEETCALLBACK callback = nullptr;
    HINSTANCE instance = nullptr;
    std::vector<SheetPage> pages;
    int start = 0;
    int current = -1;
    int firstTab = 0;  // the first tab shown when they do not all fit
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    int scale = 1;
    int tabHeight = 20;
    bool released = false;
    int version = 0;  // the callback's answer to PSCB_GETVERSION
};

lx::PerProcess<std::map<HWND, Sheet*>> g_sheets;

Sheet* SheetOf(HWND hwnd) {
    auto& m = g_sheets.Get();
    auto it = m.find(hwnd);
    return it == m.end() ? nullptr : it->second;
}

PROPSHEETPAGEW* RecordOf(const SheetPage& p) {
    Page* page = PageOf(p.handle);
    return page ? page->Record() : nullptr;
}

RECT PageArea(const Sheet& s) {
    RECT c{};
    GetClientRect(s.hwnd, &c);
    c.bottom = std::max<LONG>(c.top, c.bottom - s.tabHeight);
    return c;
}

RECT TabStrip(const Sheet& s) {
    RECT c{};
    GetClientRect(s.hwnd, &c);
    c.top = std::max<LONG>(c.top, c.bottom - s.tabHeight);
    return c;
}

int ArrowWidth(const Sheet& s) {
    return s.tabHeight * 3 / 4;
}

bool TabsFit(const Sheet& s) {
    int total = 0;
    for (const SheetPage& p : s.pages) total += p.tabWidth;
    RECT strip = TabStrip(s);
    return total <= strip.right - strip.left;
}

// Where each tab lies now (an empty rectangle for a tab scrolled out of sight).
std::vector<RECT> TabRects(const Sheet& s) {
    RECT strip = TabStrip(s);
    bool fit = TabsFit(s);
    int right = fit ? strip.right : strip.right - 2 * ArrowWidth(s);
    std::vector<RECT> out(s.pages.size(), RECT{0, 0, 0, 0});
    int x = strip.left;
    // A tab that reaches past the arrows shows cut off at them, so that there visibly is more.
    for (size_t i = size_t(fit ? 0 : s.firstTab); i < s.pages.size() && x < right; ++i) {
        out[i] = RECT{x, strip.top, std::min(x + s.pages[i].tabWidth, right), strip.bottom};
        x += s.pages[i].tabWidth;
    }
    return out;
}

void InvalidateTabs(const Sheet& s) {
    RECT strip = TabStrip(s);
    InvalidateRect(s.hwnd, &strip, TRUE);
}

// Moves the first tab shown so that tab i is in sight.
void ScrollTabIntoView(Sheet& s, int i) {
    if (TabsFit(s)) {
        s.firstTab = 0;
        return;
    }
    if (i < s.firstTab) s.firstTab = i;
    for (int guard = 0; guard < int(s.pages.size()); ++guard) {
        RECT r = TabRects(s)[size_t(i)];
        if (r.right > r.left && r.right - r.left == s.pages[size_t(i)].tabWidth) break;
        if (s.firstTab >= i) break;
        ++s.firstTab;
    }
}

void MeasureTabs(Sheet& s) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    s.tabHeight = int(tm.tmHeight) + 8 * s.scale;
    for (SheetPage& p : s.pages) {
        SIZE size{};
        if (!p.title.empty()) GetTextExtentPoint32W(dc, p.title.data(), int(p.title.size()), &size);
        p.tabWidth = std::max<int>(int(size.cx) + 12 * s.scale, 24 * s.scale);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

LRESULT Notify(const Sheet& s, const SheetPage& p, UINT code, LPARAM lp = 0) {
    if (!p.hwnd || !IsWindow(p.hwnd)) return 0;
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s.hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lp;
    return SendMessageW(p.hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

void PlacePage(const Sheet& s, const SheetPage& p, UINT extra = 0) {
    RECT a = PageArea(s);
    SetWindowPos(p.hwnd, HWND_TOP, a.left, a.top, a.right - a.left, a.bottom - a.top, SWP_NOACTIVATE | extra);
}

// Makes the page's dialog the first time it is needed; false when the page refuses or cannot be made.
bool EnsureCreated(Sheet& s, SheetPage& p) {
    if (p.hwnd && IsWindow(p.hwnd)) return true;
    if (p.failed) return false;
    PROPSHEETPAGEW* r = RecordOf(p);
    if (!r) {
        p.failed = true;
        return false;
    }
    if ((r->dwFlags & PSP_USECALLBACK) && r->pfnCallback && !r->pfnCallback(nullptr, PSPCB_CREATE, r)) {
        p.failed = true;
        return false;
    }
    auto tmpl = PageTemplate(*r);
    if (!tmpl) {
        p.failed = true;
        return false;
    }
    HWND page = CreateDialogIndirectParamW(r->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl->data()),
                                           s.hwnd, r->pfnDlgProc, reinterpret_cast<LPARAM>(r));
    if (!page || !IsWindow(s.hwnd)) {
        p.failed = true;
        return false;
    }
    p.hwnd = page;
    // The page may have sized itself for the whole screen as it started; it takes the page area.
    PlacePage(s, p);
    return true;
}

void FocusPage(Sheet& s, SheetPage& p) {
    HWND first = GetNextDlgTabItem(s.hwnd, nullptr, FALSE);
    if (first && IsChild(p.hwnd, first))
        SendMessageW(s.hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    else
        SetFocus(s.hwnd);
}

// Shows page i: the page shown so far may refuse to be left (PSN_KILLACTIVE answers TRUE).
bool Select(Sheet& s, int i, bool askCurrent = true) {
    if (i < 0 || size_t(i) >= s.pages.size()) return false;
    if (i == s.current) return true;
    SheetPage* old = s.current >= 0 ? &s.pages[size_t(s.current)] : nullptr;
    if (old && askCurrent && Notify(s, *old, PSN_KILLACTIVE)) return false;
    SheetPage& next = s.pages[size_t(i)];
    if (!EnsureCreated(s, next)) {
        // The page shown so far stays.
        if (old) Notify(s, *old, PSN_SETACTIVE);
        return false;
    }
    Notify(s, next, PSN_SETACTIVE);
    if (!IsWindow(s.hwnd) || !IsWindow(next.hwnd)) return false;
    PlacePage(s, next, SWP_SHOWWINDOW);
    if (old && old->hwnd && IsWindow(old->hwnd)) ShowWindow(old->hwnd, SW_HIDE);
    s.current = i;
    ScrollTabIntoView(s, i);
    InvalidateTabs(s);
    FocusPage(s, next);
    return true;
}

void ReleaseAll(Sheet& s);

// Done: the page shown is asked to let go, then every page made is told to apply; a page that is not valid
// keeps the sheet open (PSNRET_INVALID also brings it to the front).
void Done(Sheet& s) {
    if (s.current >= 0 && Notify(s, s.pages[size_t(s.current)], PSN_KILLACTIVE)) return;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (!s.pages[i].hwnd) continue;
        LRESULT r = Notify(s, s.pages[i], PSN_APPLY, TRUE);
        if (r == PSNRET_INVALID) {
            Select(s, int(i), false);
            return;
        }
        if (r == PSNRET_INVALID_NOCHANGEPAGE) return;
    }
    // Released before the sheet goes: its owned pop-ups (combo boxes' lists) go before its WM_DESTROY.
    ReleaseAll(s);
    EndDialog(s.hwnd, 1);
}

void Cancel(Sheet& s) {
    for (SheetPage& p : s.pages)
        if (p.hwnd) Notify(s, p, PSN_RESET);
    ReleaseAll(s);
    EndDialog(s.hwnd, 0);
}

// Every page handed to the sheet is released in page-table order, before the pages' dialogs go (they go
// with the sheet, after it), so that a page can still read its controls as it is released.
void ReleaseAll(Sheet& s) {
    if (s.released) return;
    s.released = true;
    for (SheetPage& p : s.pages) ReleasePage(p.handle);
}

void Triangle(HDC dc, RECT r, bool left, COLORREF color) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int half = std::max<int>(2, int(r.bottom - r.top) / 5);
    HBRUSH b = CreateSolidBrush(color);
    for (int dx = 0; dx <= half; ++dx) {
        int x = left ? cx - half / 2 + dx : cx + half / 2 - dx;
        RECT line{x, cy - dx, x + 1, cy + dx + 1};
        FillRect(dc, &line, b);
    }
    DeleteObject(b);
}

void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// The handheld's tabs: a grey strip under the page, the chosen tab white and open towards the page above it.
void PaintTabs(Sheet& s, HDC dc) {
    RECT strip = TabStrip(s);
    const COLORREF face = RGB(222, 222, 222), line = RGB(96, 96, 96), white = RGB(255, 255, 255);
    Fill(dc, strip, face);
    Fill(dc, RECT{strip.left, strip.top, strip.right, strip.top + 1}, line);
    HGDIOBJ oldFont = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    std::vector<RECT> rects = TabRects(s);
    for (size_t i = 0; i < s.pages.size(); ++i) {
        RECT r = rects[i];
        if (r.right <= r.left) continue;
        bool chosen = int(i) == s.current;
        RECT text = r;
        if (chosen) {
            RECT body{r.left, r.top, r.right, r.bottom - s.scale};
            Fill(dc, body, white);
            Fill(dc, RECT{r.left, r.top + 1, r.left + 1, r.bottom - s.scale}, line);
            Fill(dc, RECT{r.right - 1, r.top + 1, r.right, r.bottom - s.scale}, line);
            Fill(dc, RECT{r.left, r.bottom - s.scale - 1, r.right, r.bottom - s.scale}, line);
        } else {
            Fill(dc, RECT{r.right - 1, r.top + 3 * s.scale, r.right, r.bottom - 3 * s.scale},
                 RGB(160, 160, 160));
            text.top += 1;
        }
        SetTextColor(dc, chosen ? RGB(0, 0, 0) : RGB(64, 64, 64));
        const std::u16string& t = s.pages[i].title;
        // A tab cut off by the arrows shows the start of its title.
        bool cut = r.right - r.left < s.pages[i].tabWidth;
        if (cut) text.left += 6 * s.scale;
        DrawTextW(dc, t.c_str(), int(t.size()), &text,
                  (cut ? DT_LEFT : DT_CENTER) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (!TabsFit(s)) {
        int w = ArrowWidth(s);
        RECT back{strip.right - 2 * w, strip.top + 1, strip.right - w, strip.bottom};
        RECT fwd{strip.right - w, strip.top + 1, strip.right, strip.bottom};
        Fill(dc, RECT{back.left, back.top, strip.right, strip.bottom}, face);
        Fill(dc, RECT{back.left, back.top + 2 * s.scale, back.left + 1, back.bottom - 2 * s.scale}, line);
        bool canBack = s.firstTab > 0;
        bool canFwd = rects.back().right <= rects.back().left ||
                      rects.back().right - rects.back().left < s.pages.back().tabWidth;
        Triangle(dc, back, true, canBack ? RGB(0, 0, 0) : RGB(170, 170, 170));
        Triangle(dc, fwd, false, canFwd ? RGB(0, 0, 0) : RGB(170, 170, 170));
    }
    SelectObject(dc, oldFont);
}

void TapTabs(Sheet& s, POINT pt) {
    RECT strip = TabStrip(s);
    if (pt.y < strip.top || pt.y >= strip.bottom) return;
    if (!TabsFit(s) && pt.x >= strip.right - 2 * ArrowWidth(s)) {
        std::vector<RECT> rects = TabRects(s);
        bool lastCut = rects.back().right - rects.back().left < s.pages.back().tabWidth;
        if (pt.x < strip.right - ArrowWidth(s)) {
            if (s.firstTab > 0) --s.firstTab;
        } else if (lastCut && s.firstTab + 1 < int(s.pages.size())) {
            ++s.firstTab;
        }
        InvalidateTabs(s);
        return;
    }
    std::vector<RECT> rects = TabRects(s);
    for (size_t i = 0; i < rects.size(); ++i)
        if (pt.x >= rects[i].left && pt.x < rects[i].right) {
            Select(s, int(i));
            return;
        }
}

// A page handed to the sheet, with the title its tab shows.
SheetPage EntryFor(HPROPSHEETPAGE handle, std::optional<TemplateInfo>* infoOut = nullptr) {
    SheetPage p;
    p.handle = handle;
    Page* page = PageOf(handle);
    PROPSHEETPAGEW* r = page->Record();
    std::optional<TemplateInfo> info = InfoOf(*r);
    p.title = (r->dwFlags & PSP_USETITLE) ? page->title : info ? info->title : std::u16string();
    if (infoOut) *infoOut = std::move(info);
    return p;
}

// PSM_ADDPAGE: a page joins the end of the tabs; the sheet releases it with the others.
bool AddPage(Sheet& s, HPROPSHEETPAGE handle) {
    if (!PageOf(handle) || s.released || s.pages.size() >= MAXPROPPAGES) return false;
    for (const SheetPage& p : s.pages)
        if (p.handle == handle) return false;
    s.pages.push_back(EntryFor(handle));
    MeasureTabs(s);
    InvalidateTabs(s);
    return true;
}

// PSM_REMOVEPAGE: the page goes from the sheet, released and its dialog destroyed; when it was the page
// shown, its neighbour is shown instead.
void RemovePage(Sheet& s, int i) {
    if (i < 0 || size_t(i) >= s.pages.size() || s.released) return;
    HWND sheet = s.hwnd;
    if (i == s.current) {
        int next = size_t(i) + 1 < s.pages.size() ? i + 1 : i - 1;
        if (next >= 0 && !Select(s, next, false)) {
            // The neighbour cannot be shown: the page stays rather than leave the sheet with none.
            return;
        }
        if (!IsWindow(sheet)) return;
    }
    SheetPage gone = s.pages[size_t(i)];
    s.pages.erase(s.pages.begin() + i);
    if (s.current > i) --s.current;
    if (s.current == i) s.current = -1;  // it was the only page
    s.firstTab = std::clamp(s.firstTab, 0, std::max(0, int(s.pages.size()) - 1));
    ReleasePage(gone.handle);
    if (gone.hwnd && IsWindow(gone.hwnd)) DestroyWindow(gone.hwnd);
    if (!IsWindow(sheet)) return;
    if (s.current >= 0) ScrollTabIntoView(s, s.current);
    InvalidateTabs(s);
}

int IndexOf(const Sheet& s, HPROPSHEETPAGE h) {
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i].handle == h) return int(i);
    return -1;
}

BOOL Answer(HWND hwnd, LRESULT r) {
    SetWindowLongW(hwnd, DWL_MSGRESULT, LONG_PTR(r));
    return TRUE;
}

void Start(Sheet& s, HWND hwnd) {
    s.hwnd = hwnd;
    g_sheets.Get()[hwnd] = &s;
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    s.scale = std::max(1, dpi / 96);
    LOGFONTW lf{};
    lf.lfHeight = -((8 * dpi + 36) / 72);
    lf.lfWeight = FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"Tahoma", 7 * sizeof(WCHAR));
    s.font = CreateFontIndirectW(&lf);
    MeasureTabs(s);
    bool maximize = (s.flags & PSH_MAXIMIZE) != 0;
    // The taskbar's Done closes the sheet, whatever its pages ask for.
    SHINITDLGINFO info{SHIDIM_FLAGS, hwnd,
                       DWORD(SHIDIF_DONEBUTTON | (maximize ? SHIDIF_SIZEDLGFULLSCREEN : 0))};
    SHInitDialog(&info);
    if (!maximize) {
        RECT w{};
        GetWindowRect(hwnd, &w);
        SetWindowPos(hwnd, nullptr, 0, 0, w.right - w.left, w.bottom - w.top + s.tabHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if ((s.flags & PSH_USECALLBACK) && s.callback) s.callback(hwnd, PSCB_INITIALIZED, 0);
    if (!IsWindow(hwnd)) return;
    // Without a menu bar under it the sheet reaches down to the bottom of the screen.
    if (maximize && !SHFindMenuBar(hwnd)) {
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_FULLSCREENNOMENUBAR;
        SHInitDialog(&info);
    }
    Select(s, s.start, false);
}

BOOL SheetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Guard<BOOL>(FALSE, [&]() -> BOOL {
        if (msg == WM_INITDIALOG) {
            Start(*reinterpret_cast<Sheet*>(lp), hwnd);
            return FALSE;  // the page shown has set the focus
        }
        Sheet* s = SheetOf(hwnd);
        if (!s) return FALSE;
        if (msg == RegisterWindowMessageW(LXPSHEETTAB_MESSAGE)) {
            auto* tab = reinterpret_cast<LXPSHEETTAB*>(lp);
            if (!tab || wp >= s->pages.size()) return TRUE;
            tab->valid = 1;
            tab->rect = TabRects(*s)[wp];
            const std::u16string& title = s->pages[wp].title;
            size_t n = std::min<size_t>(title.size(), std::size(tab->title) - 1);
            std::copy_n(title.data(), n, tab->title);
            tab->title[n] = 0;
            return TRUE;
        }
        switch (msg) {
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                if (dc) PaintTabs(*s, dc);
                EndPaint(hwnd, &ps);
                return TRUE;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:  // taps in quick succession each count
                TapTabs(*s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                return TRUE;
            case WM_SIZE:
                for (SheetPage& p : s->pages)
                    if (p.hwnd && IsWindow(p.hwnd)) PlacePage(*s, p, SWP_NOZORDER);
                ScrollTabIntoView(*s, std::max(0, s->current));
                InvalidateRect(hwnd, nullptr, TRUE);
                return FALSE;
            case WM_COMMAND:
                if (LOWORD(wp) == IDOK) {
                    Done(*s);
                    return TRUE;
                }
                if (LOWORD(wp) == IDCANCEL) {
                    Cancel(*s);
                    return TRUE;
                }
                return FALSE;
            case WM_DESTROY:
                ReleaseAll(*s);
                if (s->font) DeleteObject(s->font);
                s->font = nullptr;
                g_sheets.Get().erase(hwnd);
                return FALSE;
            case PSM_SETCURSEL: {
                int i = lp ? IndexOf(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : int(wp);
                return Answer(hwnd, Select(*s, i) ? TRUE : FALSE);
            }
            case PSM_ADDPAGE:
                return Answer(hwnd, AddPage(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) ? TRUE : FALSE);
            case PSM_REMOVEPAGE:
                RemovePage(*s, lp ? IndexOf(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : int(wp));
                return Answer(hwnd, 0);
            case PSM_SETCURSELID: {
                for (size_t i = 0; i < s->pages.size(); ++i) {
                    PROPSHEETPAGEW* r = RecordOf(s->pages[i]);
                    if (r && !(r->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(r->pszTemplate) &&
                        reinterpret_cast<uintptr_t>(r->pszTemplate) == uintptr_t(lp))
                        return Answer(hwnd, Select(*s, int(i)) ? TRUE : FALSE);
                }
                return Answer(hwnd, FALSE);
            }
            case PSM_GETCURRENTPAGEHWND:
                return Answer(
                    hwnd, s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[size_t(s->current)].hwnd) : 0);
            case PSM_PRESSBUTTON:
                if (wp == PSBTN_OK || wp == PSBTN_FINISH) Done(*s);
                if (wp == PSBTN_CANCEL) Cancel(*s);
                return Answer(hwnd, TRUE);
            case PSM_APPLY: {
                for (SheetPage& p : s->pages)
                    if (p.hwnd && Notify(*s, p, PSN_APPLY, FALSE) != PSNRET_NOERROR)
                        return Answer(hwnd, FALSE);
                return Answer(hwnd, TRUE);
            }
            case PSM_QUERYSIBLINGS:
                for (SheetPage& p : s->pages) {
                    if (!p.hwnd || !IsWindow(p.hwnd)) continue;
                    if (LRESULT r = SendMessageW(p.hwnd, PSM_QUERYSIBLINGS, wp, lp)) return Answer(hwnd, r);
                }
                return Answer(hwnd, 0);
            case PSM_CHANGED:
            case PSM_UNCHANGED:
            case PSM_CANCELTOCLOSE:
                return Answer(hwnd, TRUE);
            case PSM_ISDIALOGMESSAGE:
                return Answer(hwnd, lp ? IsDialogMessageW(hwnd, reinterpret_cast<LPMSG>(lp)) : FALSE);
            case PSM_GETTABCONTROL:
                return Answer(hwnd, 0);  // the tabs are the sheet's own drawing, not a control
            default:
                return FALSE;
        }
    });
}

// The sheet's own template: a dialog as large as its largest page, or a full-screen one without a frame.
std::vector<uint64_t> SheetTemplate(const Sheet& s, LPCWSTR caption, short cx, short cy) {
    std::vector<uint8_t> b;
    auto word = [&](WORD w) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    };
    // In the font pages are usually laid out in, so that the largest page's size fits it.
    DWORD style = WS_POPUP | WS_CLIPCHILDREN | DS_SETFONT;
    if (!(s.flags & PSH_MAXIMIZE)) style |= WS_CAPTION | WS_SYSMENU;
    word(WORD(style)), word(WORD(style >> 16));
    word(0), word(0);  // extended style
    word(0);           // no controls
    word(0), word(0), word(WORD(cx)), word(WORD(cy));
    word(0);  // no menu
    word(0);  // the dialog class
    std::u16string title = BoundedCopy(caption, kTitleMax);
    for (char16_t c : title) word(c);
    word(0);
    word(8);
    for (char16_t c : std::u16string(u"Tahoma")) word(c);
    word(0);
    std::vector<uint64_t> out((b.size() + 7) / 8 + 2, 0);
    std::memcpy(out.data(), b.data(), b.size());
    return out;
}

INT_PTR RunSheet(LPCPROPSHEETHEADERW h) {
    if (!h || h->dwSize < sizeof(PROPSHEETHEADERW) || h->nPages == 0 || h->nPages > MAXPROPPAGES ||
        (h->dwFlags & PSH_MODELESS) || (!(h->dwFlags & PSH_PROPSHEETPAGE) ? !h->phpage : !h->ppsp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Sheet s;
    s.flags = h->dwFlags;
    s.callback = h->pfnCallback;
    s.instance = h->hInstance;
    // Pages described in the header itself are made here and are the sheet's to release.
    std::vector<HPROPSHEETPAGE> own;
    auto dropOwn = [&] {
        for (HPROPSHEETPAGE p : own) ReleasePage(p);
    };
    if (h->dwFlags & PSH_PROPSHEETPAGE) {
        auto* at = reinterpret_cast<const uint8_t*>(h->ppsp);
        for (UINT i = 0; i < h->nPages; ++i) {
            auto* psp = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
            HPROPSHEETPAGE page = MakePage(psp);
            if (!page) {
                dropOwn();
                return -1;
            }
            own.push_back(page);
            at += psp->dwSize;
        }
    } else {
        for (UINT i = 0; i < h->nPages; ++i)
            if (!PageOf(h->phpage[i])) {
                SetLastError(ERROR_INVALID_HANDLE);
                return -1;
            }
    }
    short cx = 0, cy = 0;
    for (UINT i = 0; i < h->nPages; ++i) {
        HPROPSHEETPAGE handle = (h->dwFlags & PSH_PROPSHEETPAGE) ? own[i] : h->phpage[i];
        std::optional<TemplateInfo> info;
        s.pages.push_back(EntryFor(handle, &info));
        if (info) cx = std::max(cx, info->cx), cy = std::max(cy, info->cy);
    }
    if (h->dwFlags & PSH_USEPSTARTPAGE) {
        for (size_t i = 0; i < s.pages.size() && h->pStartPage; ++i)
            if (s.pages[i].title == BoundedCopy(h->pStartPage, kTitleMax)) s.start = int(i);
    } else if (h->nStartPage < h->nPages) {
        s.start = int(h->nStartPage);
    }
    std::vector<uint64_t> tmpl = SheetTemplate(s, h->pszCaption, cx ? cx : 140, cy ? cy : 120);
    if ((s.flags & PSH_USECALLBACK) && s.callback) {
        s.version = s.callback(nullptr, PSCB_GETVERSION, 0);
        s.callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl.data()));
    }
    INT_PTR result = DialogBoxIndirectParamW(h->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                             h->hwndParent, SheetProc, reinterpret_cast<LPARAM>(&s));
    g_sheets.Get().erase(s.hwnd);
    if (!s.released && !own.empty()) dropOwn();
    return result;
}

}  // namespace

LX_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW lppsp) {
    return Guard<HPROPSHEETPAGE>(nullptr, [&] { return MakePage(lppsp); });
}

LX_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage) {
    return Guard<BOOL>(FALSE, [&] { return ReleasePage(hPSPage); });
}

LX_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW lppsph) {
    return Guard<INT_PTR>(-1, [&] { return RunSheet(lppsph); });
}
