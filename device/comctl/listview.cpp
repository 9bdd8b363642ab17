// The list view common control: rows of items with sub-item columns (report view), one item a row (list and
// small icon views) or a grid of large icons, with check boxes, image lists, selection and focus, sorting,
// scrolling by keys, scroll bar and pen, and the LVN_* / NM_* notices of the platform.
#include <algorithm>
#include <vector>

#include "comctl/control_base.h"
#include "comctl/control_classes.h"
#include "lx/strings.h"

namespace lx::comctl {

namespace {

// The state bits a caller can change; Insert and ChangeState drop the others.
constexpr UINT kStateMask =
    LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED | LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;
// The state image number sits in bits 12 to 15 of the state, so unchecked is 0x1000 and checked is
// 0x2000. Zero there means that the row has no state image.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);
// Texts handed back through LVN_GETDISPINFO are read into a buffer of this many characters.
constexpr int kCallbackTextMax = 260;
// Sub-items past the columns are kept only up to this index, so a wild index cannot grow a row without end.
constexpr int kMaxSubItem = 255;
// Column widths are kept within what the drawing coordinates can hold for many columns.
constexpr int kMaxColumnWidth = 32767;
// How far the pen moves before a tap becomes a drag that scrolls the list.
constexpr int kDragDistance = 5;

// One row. texts holds at least the label entry, which SortedPosition relies on when it reads
// texts[0] without a check; entries for sub-items are added by SetItem when they are first set.
struct Item {
    std::vector<std::u16string> texts{std::u16string()};  // the label, then the sub-items
    // The label is not stored: Text asks the parent for it whenever it is needed.
    bool textCallback = false;
    int image = I_IMAGENONE;
    LPARAM param = 0;
    UINT state = 0;
    int indent = 0;
};

struct Column {
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    std::u16string text;
    // The index into Item::texts that this column shows. It need not equal the column's position,
    // because inserting or deleting a column leaves the texts of the rows where they are.
    int subItem = 0;
    int image = -1;
};

// Rows are known by their index in items_, and a notice runs the parent's code, which may delete
// rows or destroy the window before it returns. That is why indexes are checked with Valid, and
// the window with IsWindow, again after notices. Selection, focus and check marks live in each
// row's state and so move with it when rows are sorted or inserted.
class ListView : public Control {
  public:
    explicit ListView(HWND hwnd) : Control(hwnd) {}
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

  protected:
    void Paint(HDC dc, const RECT& area) override;
    void PenDown(POINT pt, WPARAM keys) override;
    void PenMove(POINT pt) override;
    void PenUp(POINT pt, bool cancelled) override;
    // UpdateBars does nothing while painting is off, so the scroll bars have to catch up here with
    // the rows added or deleted meanwhile.
    void RedrawOn() override {
        UpdateBars();
        Invalidate();
    }

  private:
    std::vector<Item> items_;
    std::vector<Column> columns_;
    DWORD exStyle_ = 0;
    ImageRef normal_, small_, stateImages_;
    int top_ = 0;      // the first line shown (a row, or a row of icons)
    int xOffset_ = 0;  // report view: pixels scrolled to the left
    int mark_ = -1;    // the selection mark
    // CLR_INVALID means that no colour was set, and the system colour is looked up at the time of
    // use.
    COLORREF bk_ = CLR_INVALID, text_ = CLR_INVALID, textBk_ = CLR_INVALID;
    bool focused_ = false;
    // Set by WM_LBUTTONDBLCLK and used up by the PenUp that follows, which then reports a double
    // click.
    bool doubleTap_ = false;
    bool dragging_ = false;
    // The value of top_ when the pen went down. A drag is measured from here and not from the last
    // move, so rounding to whole lines does not add up.
    int dragTop_ = 0;
    // The row under the pen when it went down, -1 for none, -2 for the column header.
    int penItem_ = -1;
    bool barsDirty_ = false;
    bool destroying_ = false;
    // Editing a label in place: the box, the item, and a tap on a selected label waiting to become an edit.
    LabelEdit edit_;
    // The row whose label is being edited, or -1. Delete compares it with the row it removes so as
    // to end the edit first.
    int editItem_ = -1;
    int pendingEdit_ = -1;
    // Whether the list had the focus before the current tap, noted before the base class gives it
    // the focus. Together with selectedAtTap_ it tells a tap that edits a label from one that
    // chooses the row.
    bool focusedAtTap_ = false;
    bool selectedAtTap_ = false;

    DWORD View() const { return Style() & LVS_TYPEMASK; }
    bool Report() const { return View() == LVS_REPORT; }
    bool IconView() const { return View() == LVS_ICON; }
    bool Checks() const { return exStyle_ & LVS_EX_CHECKBOXES; }
    bool HeaderShown() const { return Report() && !(Style() & LVS_NOCOLUMNHEADER); }
    int Count() const { return int(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // The image list rows draw from: the icon view uses the normal list, the others the small one; a view
    // whose own list is missing draws from the other one, at that list's own size.
    const ImageRef& Images() const {
        if (IconView()) return normal_ ? normal_ : small_;
        return small_ ? small_ : normal_;
    }
    SIZE ImageSize() const {
        SIZE s = Images().Size();
        if (Images()) return s;
        return SIZE{0, 0};
    }
    // The box is 13 pixels times the scale, but no taller than the text beside it.
    int CheckSize() const { return std::min(TextHeight(), 13 * Scale()); }
    int Margin() const { return 2 * Scale(); }
    int HeaderHeight() const { return HeaderShown() ? TextHeight() + 4 * Scale() : 0; }
    // The tallest of text, image and check box decides. At scale 1 with 16-pixel text and 32-pixel
    // images, it is max(18, 33) = 33, and a 13-pixel check box needs 15, so the height stays 33.
    int RowHeight() const {
        int h = std::max(TextHeight() + 2 * Scale(), int(ImageSize().cy) + Scale());
        if (Checks()) h = std::max(h, CheckSize() + 2 * Scale());
        return h;
    }
    // Icon view: the size of a cell and how many there are across.
    SIZE Cell() const {
        // At scale 1 with 32 x 32 images and 16-pixel text a cell is max(40, 64) = 64 wide and 32
        // + 16 + 6 = 54 high. The minimum sizes keep cells usable when there is no image list.
        SIZE img = ImageSize();
        int w = std::max<int>(int(img.cx) + 8 * Scale(), 64 * Scale());
        int h = std::max<int>(int(img.cy), 16 * Scale()) + TextHeight() + 6 * Scale();
        return SIZE{w, h};
    }
    // At least 1, since it is used as a divisor. A client 200 wide with cells of 64 holds 3;
    // outside the icon view a line is one row, so lines and row indexes are the same there.
    int PerLine() const { return IconView() ? std::max(1, int(Client().right / Cell().cx)) : 1; }
    int LineHeight() const { return IconView() ? int(Cell().cy) : RowHeight(); }
    // Rounds up so that a part-filled line counts: 7 items at 3 a line make (7 + 2) / 3 = 3 lines.
    int Lines() const { return (Count() + PerLine() - 1) / PerLine(); }
    int ViewHeight() const { return std::max(0, int(Client().bottom) - HeaderHeight()); }
    // Whole lines that fit the view (at least one).
    int LinesPerPage() const { return std::max(1, ViewHeight() / std::max(1, LineHeight())); }
    // The largest top_ that still fills the page: 20 lines with 8 to a page give 12. It is 0 when
    // everything fits.
    int MaxTop() const { return std::max(0, Lines() - LinesPerPage()); }
    int TotalWidth() const {
        int w = 0;
        for (auto& c : columns_) w += c.cx;
        return w;
    }

    RECT ItemRect(int i) const;
    // Report and list views: the parts of column 0 of a row.
    RECT CheckRect(int i) const;
    RECT IconRect(int i) const;
    RECT LabelRect(int i) const;
    int HitTest(POINT pt, UINT* flags, int* subItem = nullptr) const;
    int FirstVisible() const { return top_ * PerLine(); }

    std::u16string Text(int i, int sub) const;
    int Insert(const LVITEMW& in);
    bool SetItem(const LVITEMW& in);
    bool GetItem(LVITEMW& out) const;
    bool ChangeState(int i, UINT state, UINT mask);
    void SetStateAll(UINT state, UINT mask);
    void Select(int i, bool additive);
    void Delete(int i);
    void DeleteAll(bool destroying);
    int NextItem(int start, UINT flags) const;
    void Sort(PFNLVCOMPARE compare, LPARAM lp);
    void SortedPosition(Item& item, int& at) const;
    int ColumnWidthFor(int col, bool useHeader) const;
    void ScrollTo(int top);
    bool EnsureVisible(int i, bool partialOk);
    void UpdateBars();
    void Key(WPARAM vk);
    void NotifyClick(UINT code, int item, POINT pt);
    void InvalidateItem(int i);
    void FixIndexesAfterDelete(int i);
    HWND BeginEdit(int i);
    void EndEdit(bool dropped);
};

constexpr UINT_PTR kEditTimer = 0x4C45;

// Copies up to max characters, or up to the terminator when max is negative; null gives an empty
// text. LPSTR_TEXTCALLBACKW is no readable address, so callers have to sort it out before they
// call.
std::u16string FromBuffer(const WCHAR* s, int max) {
    if (!s) return {};
    size_t n = 0;
    while ((max < 0 || int(n) < max) && s[n]) ++n;
    return std::u16string(s, n);
}

// Cuts the text so that the terminator fits: with max 4, "Report" becomes "Rep". A null buffer or
// a max of 0 or less writes nothing.
void CopyOut(const std::u16string& text, LPWSTR buffer, int max) {
    if (!buffer || max <= 0) return;
    size_t n = std::min(text.size(), size_t(max - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

std::u16string ListView::Text(int i, int sub) const {
    const Item& it = items_[size_t(i)];
    if (it.textCallback && sub == 0) {
        WCHAR buffer[kCallbackTextMax] = {};
        NMLVDISPINFOW info{};
        info.item.mask = LVIF_TEXT;
        info.item.iItem = i;
        info.item.iSubItem = sub;
        info.item.pszText = buffer;
        info.item.cchTextMax = kCallbackTextMax;
        info.item.lParam = it.param;
        Notify(LVN_GETDISPINFOW, &info.hdr);
        // The parent may have filled the whole buffer without a terminator, so one is forced at
        // the end.
        if (info.item.pszText == buffer) buffer[kCallbackTextMax - 1] = 0;
        // Reads through pszText because the parent may either fill the buffer or point pszText at
        // a string of its own; both are cut at 259 characters.
        return FromBuffer(info.item.pszText, kCallbackTextMax - 1);
    }
    // A sub-item that was not set, or a negative index, which turns into a huge size_t, gives an
    // empty text.
    return size_t(sub) < it.texts.size() ? it.texts[size_t(sub)] : std::u16string();
}

// ---- geometry ----

RECT ListView::ItemRect(int i) const {
    RECT c = Client();
    if (IconView()) {
        SIZE cell = Cell();
        int line = i / PerLine() - top_, col = i % PerLine();
        int x = col * int(cell.cx), y = line * int(cell.cy);
        return RECT{x, y, x + int(cell.cx), y + int(cell.cy)};
    }
    int y = HeaderHeight() + (i - top_) * RowHeight();
    // A report row ends with its last column, moved left by the scrolling; a row of the list view
    // reaches the client's right edge.
    int right = Report() ? std::max(TotalWidth() - xOffset_, 0) : c.right;
    return RECT{Report() ? -xOffset_ : 0, y, right, y + RowHeight()};
}

RECT ListView::CheckRect(int i) const {
    RECT r = ItemRect(i);
    // Without check boxes the rectangle has no width but keeps the row's left edge, which IconRect
    // builds on.
    if (!Checks() || IconView()) return RECT{r.left, r.top, r.left, r.bottom};
    int s = CheckSize();
    // Indent counts image widths, or single pixels without images. At scale 1 with 16-pixel
    // images, an indent of 2 puts the box at 2 + 2 * 16 = 34 from the row's left edge.
    int x = r.left + Margin() + items_[size_t(i)].indent * std::max<int>(int(ImageSize().cx), 1);
    int y = r.top + (RowHeight() - s) / 2;
    return RECT{x, y, x + s, y + s};
}

RECT ListView::IconRect(int i) const {
    SIZE img = ImageSize();
    if (IconView()) {
        RECT r = ItemRect(i);
        // Room for at least a 16-pixel icon is kept, as in Cell, so the label stays in place when
        // there are no images.
        int w = int(img.cx), h = std::max<int>(int(img.cy), 16 * Scale());
        int x = r.left + (r.right - r.left - w) / 2;
        return RECT{x, r.top + 2 * Scale(), x + w, r.top + 2 * Scale() + h};
    }
    RECT check = CheckRect(i);
    // CheckRect has already added the indent when there are boxes, so it is added here just for
    // the case without them.
    int x = Checks() ? check.right + Margin()
                     : check.left + Margin() + items_[size_t(i)].indent * std::max<int>(int(img.cx), 1);
    RECT r = ItemRect(i);
    int y = r.top + (RowHeight() - int(img.cy)) / 2;
    return RECT{x, y, x + int(img.cx), y + int(img.cy)};
}

RECT ListView::LabelRect(int i) const {
    RECT icon = IconRect(i);
    RECT r = ItemRect(i);
    if (IconView())
        return RECT{r.left + Scale(), icon.bottom + Scale(), r.right - Scale(), r.bottom - Scale()};
    // The gap after the icon is left out when there is no icon. At scale 1 a 16-pixel icon at 2
    // puts the label at 2 + 16 + 2 = 20.
    int left = icon.right + (icon.right > icon.left ? Margin() : 0);
    int right = Report() ? (columns_.empty() ? r.right : r.left + columns_[0].cx) : r.right;
    if (!Report() || !(exStyle_ & LVS_EX_FULLROWSELECT)) {
        // Without full-row selection the label is as wide as its text, so that taps beside it miss the row.
        int textRight = left + TextWidth(Text(i, 0)) + 2 * Margin();
        right = std::min(right, textRight);
    }
    // A first column narrower than its icon would put the right edge before the left; the label
    // then has zero width instead.
    return RECT{left, r.top, std::max(left, right), r.bottom};
}

int ListView::HitTest(POINT pt, UINT* flags, int* subItem) const {
    UINT f = LVHT_NOWHERE;
    int hit = -1, sub = 0;
    RECT c = Client();
    // The points outside the rows are sorted out first. The pen can be reported outside the client
    // area while it is captured, and the divisions below would round negative positions towards 0
    // and hit the first row or column.
    if (pt.y < HeaderHeight()) {
        f = LVHT_ABOVE;
    } else if (pt.x < 0) {
        f = LVHT_TOLEFT;
    } else if (pt.x >= c.right) {
        f = LVHT_TORIGHT;
    } else if (pt.y >= c.bottom) {
        f = LVHT_BELOW;
    } else {
        int i;
        if (IconView()) {
            SIZE cell = Cell();
            int col = pt.x / int(cell.cx);
            // The strip to the right of the last whole cell belongs to no item: with a client of
            // 200 and cells of 64, x = 195 gives column 3, while valid columns are 0 to 2.
            i = col < PerLine() ? (pt.y / int(cell.cy) + top_) * PerLine() + col : -1;
        } else {
            // With a 20-pixel header, rows of 18 and top_ at 5, y = 60 gives 40 / 18 + 5 = row 7.
            i = (pt.y - HeaderHeight()) / RowHeight() + top_;
        }
        if (Valid(i)) {
            auto in = [&](const RECT& r) {
                return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
            };
            RECT check = CheckRect(i), icon = IconRect(i), label = LabelRect(i);
            if (Report()) {
                int x = -xOffset_;
                for (size_t k = 0; k < columns_.size(); ++k) {
                    // This is the column's position, not its subItem. It stays 0 when the point is
                    // past the last column.
                    if (pt.x >= x && pt.x < x + columns_[k].cx) sub = int(k);
                    x += columns_[k].cx;
                }
            }
            if (in(check) && Checks())
                f = LVHT_ONITEMSTATEICON;
            else if (in(icon))
                f = LVHT_ONITEMICON;
            else if (in(label) || (Report() && (exStyle_ & LVS_EX_FULLROWSELECT) && in(ItemRect(i))))
                f = LVHT_ONITEMLABEL;
            // Lying within a row's height is not enough: a point beside the box, icon and label
            // hits nothing unless full-row selection is on.
            if (f != LVHT_NOWHERE) hit = i;
        }
    }
    if (flags) *flags = f;
    if (subItem) *subItem = hit >= 0 ? sub : -1;
    return hit;
}

// ---- items ----

void ListView::SortedPosition(Item& item, int& at) const {
    DWORD sort = Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING);
    // at is left as the caller set it when the list is not sorted, or when the label is held by
    // the parent and there is no text to compare.
    if (!sort || item.textCallback) return;
    const std::u16string& key = item.texts[0];
    bool ascending = sort & LVS_SORTASCENDING;
    // Equal texts keep the order they came in.
    auto it =
        std::upper_bound(items_.begin(), items_.end(), key, [&](const std::u16string& k, const Item& x) {
            int c = lstrcmpiW(k.c_str(), x.texts[0].c_str());
            return ascending ? c < 0 : c > 0;
        });
    // upper_bound gives the place after equal texts and needs the rows to be in order already.
    // Putting "b" into a, b, b, c in ascending order gives 3.
    at = int(it - items_.begin());
}

int ListView::Insert(const LVITEMW& in) {
    // A row is inserted by its label; sub-item texts are set afterwards through SetItem.
    if (in.iSubItem != 0 || in.iItem < 0) return -1;
    Item item;
    if (in.mask & LVIF_TEXT) {
        if (in.pszText == LPSTR_TEXTCALLBACKW)
            item.textCallback = true;
        else
            item.texts[0] = FromBuffer(in.pszText, -1);
    }
    if (in.mask & LVIF_IMAGE) item.image = in.iImage;
    if (in.mask & LVIF_PARAM) item.param = in.lParam;
    if (in.mask & LVIF_INDENT) item.indent = std::max(0, in.iIndent);
    UINT wanted = (in.mask & LVIF_STATE) ? (in.state & in.stateMask & kStateMask) : 0;
    // A row in a list with check boxes starts unchecked unless the caller named a state image.
    if (Checks() && !(wanted & LVIS_STATEIMAGEMASK)) wanted |= kUnchecked;
    // Selection and focus are held back here: stored straight away, they could leave two focused
    // rows, or two selected ones in a single-selection list.
    item.state = wanted & ~(LVIS_SELECTED | LVIS_FOCUSED);
    // An index past the end appends. SortedPosition may then replace the place, so the index
    // returned can differ from the one asked for.
    int at = std::min(in.iItem, Count());
    SortedPosition(item, at);
    items_.insert(items_.begin() + at, std::move(item));
    // The mark follows its row, which has just moved down by one.
    if (mark_ >= at) ++mark_;
    NMLISTVIEW nm{};
    nm.iItem = at;
    nm.lParam = items_[size_t(at)].param;
    Notify(LVN_INSERTITEM, &nm.hdr);
    // Selection and focus asked for at insertion go through the usual rules (single selection, one focus).
    if (IsWindow(Hwnd()) && Valid(at) && (wanted & (LVIS_SELECTED | LVIS_FOCUSED)))
        ChangeState(at, wanted & (LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    UpdateBars();
    if (Redraw()) {
        RECT c = Client();
        RECT from = ItemRect(at);
        // Rows above the new one did not move, so painting starts at its top edge. In the icon
        // view the items after it shift across lines, and the whole client is repainted.
        c.top = std::max<LONG>(from.top, 0);
        if (IconView()) c.top = 0;
        Invalidate(&c);
    }
    return at;
}

bool ListView::SetItem(const LVITEMW& in) {
    if (!Valid(in.iItem) || in.iSubItem < 0) return false;
    // An index above kMaxSubItem is taken just when a column of that position exists, so the
    // resize below is bounded by the columns or by 256 entries.
    if (in.iSubItem > kMaxSubItem && size_t(in.iSubItem) >= columns_.size()) return false;
    Item& item = items_[size_t(in.iItem)];
    if (in.mask & LVIF_TEXT) {
        if (in.iSubItem == 0 && in.pszText == LPSTR_TEXTCALLBACKW) {
            item.textCallback = true;
        } else {
            if (in.iSubItem == 0) item.textCallback = false;
            if (item.texts.size() <= size_t(in.iSubItem)) item.texts.resize(size_t(in.iSubItem) + 1);
            // The callback marker is kept for labels alone; for a sub-item it stores an empty
            // text.
            item.texts[size_t(in.iSubItem)] =
                in.pszText == LPSTR_TEXTCALLBACKW ? u"" : FromBuffer(in.pszText, -1);
        }
    }
    // Image, param and indent belong to the whole row, so they are ignored when a sub-item is
    // named.
    if (in.iSubItem == 0) {
        if (in.mask & LVIF_IMAGE) item.image = in.iImage;
        if (in.mask & LVIF_PARAM) item.param = in.lParam;
        if (in.mask & LVIF_INDENT) item.indent = std::max(0, in.iIndent);
    }
    InvalidateItem(in.iItem);
    // The state comes last because ChangeState sends notices, and a parent that inserts or deletes
    // rows in one would leave item referring to moved memory.
    if ((in.mask & LVIF_STATE) && in.iSubItem == 0) return ChangeState(in.iItem, in.state, in.stateMask);
    return true;
}

bool ListView::GetItem(LVITEMW& out) const {
    if (!Valid(out.iItem) || out.iSubItem < 0) return false;
    const Item& item = items_[size_t(out.iItem)];
    if (out.mask & LVIF_TEXT) {
        // Hands back the callback marker instead of asking the parent for the text;
        // LVM_GETITEMTEXTW is the message that does ask.
        if (out.iSubItem == 0 && item.textCallback)
            out.pszText = LPSTR_TEXTCALLBACKW;
        else
            CopyOut(size_t(out.iSubItem) < item.texts.size() ? item.texts[size_t(out.iSubItem)] : u"",
                    out.pszText, out.cchTextMax);
    }
    if (out.mask & LVIF_IMAGE) out.iImage = item.image;
    if (out.mask & LVIF_PARAM) out.lParam = item.param;
    if (out.mask & LVIF_INDENT) out.iIndent = item.indent;
    if (out.mask & LVIF_STATE) out.state = item.state & out.stateMask;
    return true;
}

void ListView::InvalidateItem(int i) {
    if (!Valid(i) || !Redraw()) return;
    RECT r = ItemRect(i);
    RECT c = Client();
    // Covers the full width, because the highlight of a full-row selection reaches past the
    // columns to the client's edge.
    r.left = 0;
    r.right = c.right;
    Invalidate(&r);
}

// Changes the masked bits of row i's state, asking the parent first (LVN_ITEMCHANGING may refuse) and telling
// it after (LVN_ITEMCHANGED). Selecting keeps a single selection when the style asks; focusing moves the
// focus.
bool ListView::ChangeState(int i, UINT state, UINT mask) {
    if (!Valid(i)) return false;
    mask &= kStateMask;
    UINT old = items_[size_t(i)].state;
    // Bits outside the mask keep their old value: old 0x1002 with state 0x2000 and mask 0xF000
    // gives 0x2002, so a check mark changes without touching the selection.
    UINT wanted = (old & ~mask) | (state & mask);
    if (wanted == old) return true;
    // The other rows give up the selection first, so the parent hears of the loss before the gain.
    // The inner calls just clear bits, so they do not come back into these loops.
    if ((wanted & LVIS_SELECTED) && !(old & LVIS_SELECTED) && (Style() & LVS_SINGLESEL))
        for (int k = 0; k < Count(); ++k)
            if (k != i && (items_[size_t(k)].state & LVIS_SELECTED)) ChangeState(k, 0, LVIS_SELECTED);
    if ((wanted & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
        for (int k = 0; k < Count(); ++k)
            if (k != i && (items_[size_t(k)].state & LVIS_FOCUSED)) ChangeState(k, 0, LVIS_FOCUSED);
    // The notices sent for the other rows may have removed or changed row i, so the index and both
    // state values are worked out again.
    if (!Valid(i)) return false;
    old = items_[size_t(i)].state;
    wanted = (old & ~mask) | (state & mask);
    if (wanted == old) return true;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uChanged = LVIF_STATE;
    nm.uOldState = old;
    nm.uNewState = wanted;
    nm.lParam = items_[size_t(i)].param;
    // A nonzero answer refuses the change and row i keeps its state.
    if (Notify(LVN_ITEMCHANGING, &nm.hdr)) return false;
    if (!Valid(i)) return false;
    items_[size_t(i)].state = wanted;
    // Filled in anew, since the parent could have written into the first record.
    nm = NMLISTVIEW{};
    nm.iItem = i;
    nm.uChanged = LVIF_STATE;
    nm.uOldState = old;
    nm.uNewState = wanted;
    nm.lParam = items_[size_t(i)].param;
    Notify(LVN_ITEMCHANGED, &nm.hdr);
    InvalidateItem(i);
    return true;
}

// The count is read on each pass because the notices may delete rows. Selecting every row of a
// single-selection list leaves the last one that accepted it.
void ListView::SetStateAll(UINT state, UINT mask) {
    for (int k = 0; k < Count(); ++k) ChangeState(k, state, mask);
}

// A user's choice of row i: it becomes the selected, focused row and the selection mark; other rows lose
// their selection unless additive.
void ListView::Select(int i, bool additive) {
    if (!additive)
        for (int k = 0; k < Count(); ++k)
            if (k != i && (items_[size_t(k)].state & LVIS_SELECTED)) ChangeState(k, 0, LVIS_SELECTED);
    // With i at -1 a call that is not additive just clears the selection.
    if (!Valid(i)) return;
    // An additive choice turns the row's selection over: selected becomes 0 and unselected becomes
    // LVIS_SELECTED. The row takes the focus in both cases.
    UINT sel = additive ? (items_[size_t(i)].state & LVIS_SELECTED) ^ LVIS_SELECTED : LVIS_SELECTED;
    ChangeState(i, sel | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    mark_ = i;
}

// Runs after the row is gone. With the mark at 5, deleting row 2 makes it 4 and deleting row 5
// makes it -1; top_ is pulled back when fewer lines are left than it needs.
void ListView::FixIndexesAfterDelete(int i) {
    if (mark_ == i)
        mark_ = -1;
    else if (mark_ > i)
        --mark_;
    top_ = std::min(top_, MaxTop());
}

void ListView::Delete(int i) {
    // An edit of this row is dropped first, or its text would go to the row that moves into index
    // i. EndEdit sends a notice, so the index is checked after it.
    if (i == editItem_) EndEdit(true);
    if (!Valid(i)) return;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.lParam = items_[size_t(i)].param;
    // The notice goes out while the row still exists, so the parent can read it and free what
    // lParam refers to.
    Notify(LVN_DELETEITEM, &nm.hdr);
    if (!Valid(i)) return;
    items_.erase(items_.begin() + i);
    FixIndexesAfterDelete(i);
    UpdateBars();
    Invalidate();
}

void ListView::DeleteAll(bool destroying) {
    if (items_.empty()) return;
    // While the window is being destroyed LVN_DELETEALLITEMS is not sent, and the rows are told
    // about one by one.
    bool each = true;
    if (!destroying) {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        // A parent that answers TRUE does not want one LVN_DELETEITEM per row.
        each = !Notify(LVN_DELETEALLITEMS, &nm.hdr);
    }
    if (each) {
        // Rows are told about from the first; the list is emptied after, so a parent may still read them.
        for (int i = 0; i < Count(); ++i) {
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.lParam = items_[size_t(i)].param;
            Notify(LVN_DELETEITEM, &nm.hdr);
        }
    }
    items_.clear();
    mark_ = -1;
    top_ = 0;
    // The window is on its way out, so there are no bars to set and nothing to paint.
    if (destroying) return;
    UpdateBars();
    Invalidate();
}

int ListView::NextItem(int start, UINT flags) const {
    UINT want = 0;
    if (flags & LVNI_FOCUSED) want |= LVIS_FOCUSED;
    if (flags & LVNI_SELECTED) want |= LVIS_SELECTED;
    if (flags & LVNI_CUT) want |= LVIS_CUT;
    if (flags & LVNI_DROPHILITED) want |= LVIS_DROPHILITED;
    // A row has to have all the wanted bits; with no state flags want is 0 and each row matches.
    auto matches = [&](int i) { return (items_[size_t(i)].state & want) == want; };
    int step = 1;
    // In an icon view with 3 items a line, LVNI_ABOVE from item 7 looks at 4 and then 1. In the
    // other views a line is one row, so the step is 1 either way.
    if (flags & LVNI_ABOVE)
        step = -PerLine();
    else if (flags & LVNI_BELOW)
        step = PerLine();
    else if (flags & LVNI_TOLEFT)
        step = -1;
    if (step < 0 && start < 0) return -1;
    // The search leaves out start itself; a negative start begins at row 0.
    for (int i = start < 0 ? 0 : start + step; i >= 0 && i < Count(); i += step)
        if (matches(i)) return i;
    return -1;
}

void ListView::Sort(PFNLVCOMPARE compare, LPARAM lp) {
    if (!compare) return;
    // compare gets the lParam values of two rows, not their indexes. Rows it calls equal keep
    // their order, so sorting by one column and then by another works as expected.
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const Item& a, const Item& b) { return compare(a.param, b.param, lp) < 0; });
    // The selection mark stays with the row that had the focus, as the platform's lists do.
    mark_ = NextItem(-1, LVNI_FOCUSED);
    Invalidate();
}

int ListView::ColumnWidthFor(int col, bool useHeader) const {
    int w = 0;
    for (int i = 0; i < Count(); ++i) {
        int textW = TextWidth(Text(i, columns_[size_t(col)].subItem)) + 3 * Margin();
        // The first column also has the check box, indent and icon in front of its text. At scale
        // 1 with a 16-pixel icon and text 50 wide, the width is 50 + 6 + 2 + 18 = 76.
        if (col == 0) {
            RECT label = LabelRect(i);
            RECT item = ItemRect(i);
            textW += std::max<int>(0, int(IconRect(i).left - item.left)) +
                     std::max<int>(0, int(label.left - IconRect(i).left));
        }
        w = std::max(w, textW);
    }
    if (useHeader) {
        w = std::max(w, TextWidth(columns_[size_t(col)].text) + 4 * Margin());
        // The last column takes the rest of the width, as the platform's lists do.
        if (size_t(col) + 1 == columns_.size()) {
            int others = TotalWidth() - columns_[size_t(col)].cx;
            w = std::max<int>(w, Client().right - others);
        }
    }
    return w;
}

// ---- scrolling ----

void ListView::ScrollTo(int top) {
    // Callers may pass a line out of range, such as a drag past the end; it is clamped here. When
    // the top does not change there is no repaint.
    top = std::clamp(top, 0, MaxTop());
    if (top == top_) return;
    top_ = top;
    UpdateBars();
    Invalidate();
}

bool ListView::EnsureVisible(int i, bool partialOk) {
    if (!Valid(i)) return false;
    int line = i / PerLine();
    int page = LinesPerPage();
    // Line top_ + page is the one that may show in part below the last whole line, and it counts
    // as visible here.
    if (partialOk && line >= top_ && line <= top_ + page) return true;
    if (line < top_)
        ScrollTo(line);
    else if (line >= top_ + page)
        ScrollTo(line - page + 1);
    return true;
}

void ListView::UpdateBars() {
    // Does nothing while painting is off or the window is going away. RedrawOn calls this again
    // for the first case.
    if (!Redraw() || destroying_) {
        barsDirty_ = true;
        return;
    }
    barsDirty_ = false;
    if (Style() & LVS_NOSCROLL) return;
    bool needV = Lines() > LinesPerPage();
    bool hasV = Style() & WS_VSCROLL;
    // The client's width already leaves out a vertical bar that is showing, so its width is added
    // back; otherwise the vertical bar alone could bring in a horizontal one. With a 17-pixel bar,
    // a client of 183 is judged as 200.
    bool needH = Report() && TotalWidth() > Client().right + (hasV ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    bool hasH = Style() & WS_HSCROLL;
    if (needV != hasV || needH != hasH) {
        DWORD style =
            (Style() & ~(WS_VSCROLL | WS_HSCROLL)) | (needV ? WS_VSCROLL : 0) | (needH ? WS_HSCROLL : 0);
        SetWindowLongW(Hwnd(), GWL_STYLE, LONG_PTR(style));
        // SWP_FRAMECHANGED makes the window work out its client area again; changing the style
        // bits alone would not make room for the bars.
        SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // The client's size may just have changed, so both scroll positions are brought back into
    // range before the bars are told of them.
    top_ = std::min(top_, MaxTop());
    xOffset_ = std::clamp(xOffset_, 0, std::max(0, TotalWidth() - int(Client().right)));
    if (needV) {
        // The range includes its last value, and a scroll bar stops at maximum - page + 1. With 20
        // lines and 8 a page that is 19 - 8 + 1 = 12, the same as MaxTop.
        SCROLLINFO si{sizeof(SCROLLINFO),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      Lines() - 1,
                      UINT(LinesPerPage()),
                      top_,
                      0};
        SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
    }
    if (needH) {
        SCROLLINFO si{sizeof(SCROLLINFO),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      TotalWidth() - 1,
                      UINT(Client().right),
                      xOffset_,
                      0};
        SetScrollInfo(Hwnd(), SB_HORZ, &si, TRUE);
    }
}

// ---- input ----

void ListView::NotifyClick(UINT code, int item, POINT pt) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.ptAction = pt;
    // A tap beside the rows is reported too, with item -1 and the state and lParam left at 0.
    if (Valid(item)) {
        nm.uNewState = items_[size_t(item)].state;
        nm.lParam = items_[size_t(item)].param;
    }
    Notify(code, &nm.hdr);
}

void ListView::PenDown(POINT pt, WPARAM keys) {
    dragging_ = false;
    // A new tap calls off an edit that was waiting for its timer.
    if (pendingEdit_ >= 0) KillTimer(Hwnd(), kEditTimer);
    pendingEdit_ = -1;
    // An open edit box is closed with its text kept before the tap is worked out. The parent hears
    // of it and may destroy the window, hence the check that follows.
    if (edit_.Active()) EndEdit(false);
    if (!IsWindow(Hwnd())) return;
    dragTop_ = top_;
    if (HeaderShown() && pt.y < HeaderHeight()) {
        penItem_ = -2;
        return;
    }
    UINT flags = 0;
    int i = HitTest(pt, &flags);
    penItem_ = i;
    if (i < 0) {
        // A tap on empty space clears the selection, unless Ctrl or Shift is held to keep it.
        if (!(keys & (MK_CONTROL | MK_SHIFT))) SetStateAll(0, LVIS_SELECTED);
        return;
    }
    if (flags == LVHT_ONITEMSTATEICON) {
        // A tap on the check box turns it over and leaves the selection alone.
        UINT s = items_[size_t(i)].state & LVIS_STATEIMAGEMASK;
        ChangeState(i, s == kChecked ? kUnchecked : kChecked, LVIS_STATEIMAGEMASK);
        return;
    }
    // Has to be read before Select, which would make the row selected and turn each tap into a
    // request to edit.
    selectedAtTap_ = flags == LVHT_ONITEMLABEL && (items_[size_t(i)].state & LVIS_SELECTED) &&
                     !(keys & (MK_CONTROL | MK_SHIFT));
    // Ctrl adds the row to the selection or takes it out, which a single-selection list does not
    // allow.
    Select(i, (keys & MK_CONTROL) && !(Style() & LVS_SINGLESEL));
}

void ListView::PenMove(POINT pt) {
    if (penItem_ == -2) return;
    // Positive when the pen has moved up, which scrolls towards later rows.
    int dy = PenStart().y - pt.y;
    if (!dragging_ && std::abs(dy) < kDragDistance * Scale()) return;
    // Dragging the rows moves the view under the pen.
    dragging_ = true;
    // With lines of 20 pixels, a pen moved up by 50 scrolls 50 / 20 = 2 lines from where the drag
    // began; moving back down undoes it.
    ScrollTo(dragTop_ + dy / std::max(1, LineHeight()));
}

void ListView::PenUp(POINT pt, bool cancelled) {
    // The flag is taken and cleared before the early returns, so a cancelled or dragged double tap
    // does not mark the next tap as double.
    bool dbl = doubleTap_;
    doubleTap_ = false;
    if (cancelled || dragging_) return;
    if (penItem_ == -2) {
        if (Style() & LVS_NOSORTHEADER) return;
        int x = -xOffset_;
        for (size_t k = 0; k < columns_.size(); ++k) {
            if (pt.x >= x && pt.x < x + columns_[k].cx) {
                NMLISTVIEW nm{};
                nm.iItem = -1;
                // Reports the column's position and not its subItem.
                nm.iSubItem = int(k);
                Notify(LVN_COLUMNCLICK, &nm.hdr);
                return;
            }
            x += columns_[k].cx;
        }
        return;
    }
    UINT flags = 0;
    // The row is looked up again where the pen came up, which may differ from penItem_; an edit
    // needs both to be the same row.
    int item = HitTest(pt, &flags);
    NotifyClick(dbl ? NM_DBLCLK : NM_CLICK, item, pt);
    if (dbl && Valid(item) && IsWindow(Hwnd())) NotifyClick(LVN_ITEMACTIVATE, item, pt);
    // A single tap on the label of the item that was already chosen edits it, once a double tap can no
    // longer come.
    if (!dbl && (Style() & LVS_EDITLABELS) && focusedAtTap_ && selectedAtTap_ && item == penItem_ &&
        flags == LVHT_ONITEMLABEL && IsWindow(Hwnd())) {
        pendingEdit_ = item;
        // WM_TIMER starts the edit when the time is up. A further tap stops the timer, and so does
        // destroying the window.
        SetTimer(Hwnd(), kEditTimer, GetDoubleClickTime(), nullptr);
    }
}

HWND ListView::BeginEdit(int i) {
    if (edit_.Active()) EndEdit(false);
    if (!(Style() & LVS_EDITLABELS) || !Valid(i) || !IsWindow(Hwnd())) return nullptr;
    // Scrolling and selecting come before the label's rectangle is taken, since they decide where
    // the row ends up. Select sends notices, so the index is checked again.
    EnsureVisible(i, false);
    Select(i, false);
    if (!Valid(i)) return nullptr;
    std::u16string text = Text(i, 0);
    std::u16string buffer = text;
    // Gives the parent a writable buffer of at least 260 characters, larger when the label with
    // its terminator needs more.
    buffer.resize(std::max<size_t>(buffer.size() + 1, kCallbackTextMax));
    NMLVDISPINFOW info{};
    info.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    info.item.iItem = i;
    info.item.pszText = buffer.data();
    info.item.cchTextMax = int(buffer.size());
    info.item.lParam = items_[size_t(i)].param;
    info.item.state = items_[size_t(i)].state;
    // The parent may refuse the edit.
    if (Notify(LVN_BEGINLABELEDITW, &info.hdr) || !IsWindow(Hwnd()) || !Valid(i)) return nullptr;
    RECT r = LabelRect(i);
    // The box is at least the text plus 8 pixels and at least 40 pixels wide, both times the
    // scale, but ends at the client's edge. At scale 1, text 100 wide starting at 20 puts the
    // right edge at 128 or beyond.
    r.right = std::max<LONG>(r.right, r.left + TextWidth(text) + 8 * Scale());
    r.right = std::min<LONG>(std::max<LONG>(r.right, r.left + 40 * Scale()), Client().right);
    editItem_ = i;
    HWND edit = edit_.Begin(Hwnd(), r, text, Font());
    if (!edit) editItem_ = -1;
    return edit;
}

void ListView::EndEdit(bool dropped) {
    if (!edit_.Active()) return;
    int i = editItem_;
    // Cleared before the notice, so that a parent that deletes this row while handling it does not
    // start a second end of the edit through Delete.
    editItem_ = -1;
    std::optional<std::u16string> text = edit_.End(dropped);
    if (!Valid(i) || !IsWindow(Hwnd())) return;
    NMLVDISPINFOW info{};
    info.item.mask = LVIF_TEXT | LVIF_PARAM;
    info.item.iItem = i;
    info.item.pszText = text ? text->data() : nullptr;  // null: the edit was dropped
    info.item.cchTextMax = text ? int(text->size()) + 1 : 0;
    info.item.lParam = items_[size_t(i)].param;
    LRESULT keep = Notify(LVN_ENDLABELEDITW, &info.hdr);
    // The parent takes the new text by answering TRUE.
    if (text && keep && Valid(i) && IsWindow(Hwnd()) && !items_[size_t(i)].textCallback) {
        LVITEMW set{};
        set.mask = LVIF_TEXT;
        set.iItem = i;
        set.pszText = text->data();
        SetItem(set);
    }
    InvalidateItem(i);
}

void ListView::Key(WPARAM vk) {
    NMLVKEYDOWN kd{};
    kd.wVKey = WORD(vk);
    // The parent hears of the key first and may empty the list or destroy the window, so both are
    // checked before the key is acted on.
    Notify(LVN_KEYDOWN, &kd.hdr);
    if (!IsWindow(Hwnd()) || items_.empty()) {
        if (vk == VK_RETURN) Notify(NM_RETURN);
        return;
    }
    int focus = NextItem(-1, LVNI_FOCUSED);
    int target = focus;
    int page = LinesPerPage() * PerLine();
    switch (vk) {
        case VK_UP:
            // Without a focused row, this key and the others like it start at row 0.
            target = focus < 0 ? 0 : focus - PerLine();
            break;
        case VK_DOWN:
            target = focus < 0 ? 0 : focus + PerLine();
            break;
        case VK_LEFT:
            target = IconView() ? focus - 1 : focus;
            break;
        case VK_RIGHT:
            target = IconView() ? focus + 1 : focus;
            break;
        case VK_PRIOR:
            // Moves one line less than a page so that a line of the old page stays in view: with
            // 10 rows a page, row 25 goes to 16, and Page Down takes row 5 to 14.
            target = focus < 0 ? 0 : focus - page + PerLine();
            break;
        case VK_NEXT:
            target = focus < 0 ? 0 : focus + page - PerLine();
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = Count() - 1;
            break;
        case VK_SPACE:
            if (Checks() && Valid(focus)) {
                UINT s = items_[size_t(focus)].state & LVIS_STATEIMAGEMASK;
                ChangeState(focus, s == kChecked ? kUnchecked : kChecked, LVIS_STATEIMAGEMASK);
            }
            return;
        case VK_RETURN:
            Notify(NM_RETURN);
            if (IsWindow(Hwnd()) && Valid(focus)) NotifyClick(LVN_ITEMACTIVATE, focus, POINT{0, 0});
            return;
        default:
            return;
    }
    // Moves past either end stop at the first or last row. With 7 items, 3 a line, Down from item
    // 5 asks for 8 and lands on 6.
    target = std::clamp(target, 0, Count() - 1);
    // Nothing changes when the focused row is already selected. When it has lost its selection,
    // for example through a Ctrl tap, the key selects it again.
    if (target == focus && focus >= 0 && (items_[size_t(focus)].state & LVIS_SELECTED)) return;
    Select(target, false);
    EnsureVisible(target, false);
}

// ---- painting ----

void ListView::Paint(HDC dc, const RECT& area) {
    RECT c = Client();
    COLORREF back = bk_ == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : bk_;
    COLORREF fore = text_ == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : text_;
    FillSolid(dc, area, back);
    // Without the focus the selection is hidden, or drawn in the button colour when
    // LVS_SHOWSELALWAYS is set.
    bool showSel = focused_ || (Style() & LVS_SHOWSELALWAYS);
    COLORREF selBack = focused_ ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    COLORREF selText = focused_ ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fore;
    const ImageRef& images = Images();
    int first = FirstVisible();
    // One line more than a page is drawn, for the part of a line at the bottom. With top_ at 4 and
    // 10 lines a page, rows 4 to 14 are looked at.
    int last = std::min(Count(), (top_ + LinesPerPage() + 1) * PerLine());
    for (int i = first; i < last; ++i) {
        RECT r = ItemRect(i);
        if (r.top >= area.bottom || r.bottom <= area.top) continue;
        const Item& item = items_[size_t(i)];
        bool selected = showSel && (item.state & LVIS_SELECTED);
        RECT label = LabelRect(i);
        RECT hl = label;
        // A full-row highlight goes on to the client's edge, past the last column.
        if (Report() && (exStyle_ & LVS_EX_FULLROWSELECT))
            hl = RECT{r.left, r.top, std::max(r.right, c.right), r.bottom};
        if (selected) FillSolid(dc, hl, selBack);
        if (Checks() && !IconView()) {
            RECT box = CheckRect(i);
            DrawCheckBox(dc, box.left, box.top, box.right - box.left,
                         (item.state & LVIS_STATEIMAGEMASK) == kChecked, Scale());
        } else if (stateImages_ && (item.state & LVIS_STATEIMAGEMASK)) {
            RECT box = CheckRect(i);
            stateImages_.Draw(int((item.state & LVIS_STATEIMAGEMASK) >> 12), dc, box.left, box.top, false);
        }
        // Negative indexes such as I_IMAGENONE draw nothing.
        if (images && item.image >= 0) {
            RECT icon = IconRect(i);
            images.Draw(item.image, dc, icon.left, icon.top, selected);
        }
        COLORREF color = selected ? selText : fore;
        RECT textRect = label;
        textRect.left += Margin();
        if (IconView()) {
            DrawLabel(dc, Text(i, 0), textRect, color, DT_CENTER);
        } else {
            if (Report() && !columns_.empty())
                textRect.right = std::min<LONG>(textRect.right, r.left + columns_[0].cx);
            DrawLabel(dc, Text(i, 0), textRect, color);
        }
        if (Report()) {
            int x = r.left;
            for (size_t k = 0; k < columns_.size(); ++k) {
                // The first column was drawn above as the label; it is passed over here, but its
                // width still moves x on.
                if (k > 0) {
                    RECT cell{x + Margin(), r.top, x + columns_[k].cx - Margin(), r.bottom};
                    UINT align = (columns_[k].fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                                 : (columns_[k].fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                                           : DT_LEFT;
                    bool rowSel = selected && (exStyle_ & LVS_EX_FULLROWSELECT);
                    DrawLabel(dc, Text(i, columns_[k].subItem), cell, rowSel ? selText : fore, align);
                }
                x += columns_[k].cx;
            }
            if (exStyle_ & LVS_EX_GRIDLINES)
                FillSolid(dc, RECT{0, r.bottom - 1, c.right, r.bottom}, GetSysColor(COLOR_BTNFACE));
        }
        // Drawn after the highlight and the text, so that neither covers the focus frame.
        if (focused_ && (item.state & LVIS_FOCUSED)) DrawFocusRect(dc, &hl);
    }
    if (HeaderShown()) {
        int h = HeaderHeight();
        FillSolid(dc, RECT{0, 0, c.right, h}, GetSysColor(COLOR_BTNFACE));
        FillSolid(dc, RECT{0, h - 1, c.right, h}, GetSysColor(COLOR_BTNSHADOW));
        // The header scrolls sideways with the columns but stays at the top when the rows scroll.
        int x = -xOffset_;
        for (auto& col : columns_) {
            RECT cell{x + 2 * Margin(), 0, x + col.cx - Margin(), h - 1};
            DrawLabel(dc, col.text, cell, GetSysColor(COLOR_BTNTEXT));
            x += col.cx;
            FillSolid(dc, RECT{x - 1, Scale(), x, h - Scale()}, GetSysColor(COLOR_BTNSHADOW));
        }
    }
}

// ---- messages ----

LRESULT ListView::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            UpdateBars();
            return 0;
        case WM_DESTROY:
            // Set first, so that a message the parent sends back while the rows are deleted does
            // not work on the scroll bars.
            destroying_ = true;
            if (pendingEdit_ >= 0) KillTimer(Hwnd(), kEditTimer);
            // Ends the edit box directly and not through EndEdit, so the parent gets no
            // LVN_ENDLABELEDITW during destruction.
            edit_.End(true);
            DeleteAll(true);
            // The list owns its image lists unless told they are shared, as on the platform.
            if (!(Style() & LVS_SHAREIMAGELISTS))
                for (ImageRef* ref : {&normal_, &small_, &stateImages_})
                    if (HIMAGELIST list = ref->Set(nullptr)) ImageList_Destroy(list);
            return 0;
        case WM_SETFONT: {
            // Rows follow the font: the page and the scroll bar change with it.
            LRESULT r = Control::Handle(msg, wp, lp);
            UpdateBars();
            Invalidate();
            return r;
        }
        case WM_SETFOCUS:
            focused_ = true;
            // Repaints everything, because the colours of the selection and the focus frame depend
            // on the focus.
            Invalidate();
            Notify(NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            Invalidate();
            Notify(NM_KILLFOCUS);
            return 0;
        case WM_SIZE:
            UpdateBars();
            Invalidate();
            return 0;
        case WM_STYLECHANGED:
            Invalidate();
            return 0;
        case WM_LBUTTONDBLCLK:
            // This message comes in place of the second WM_LBUTTONDOWN of a double tap, so it goes
            // through the same base handling, and PenUp finds the flag.
            doubleTap_ = true;
            if (pendingEdit_ >= 0) KillTimer(Hwnd(), kEditTimer);
            pendingEdit_ = -1;
            return Control::Handle(msg, wp, lp);
        case WM_LBUTTONDOWN:
            // Noted before the base class sets the focus. An open edit box counts as the list
            // having it, since the box took the focus from the list.
            focusedAtTap_ = focused_ || edit_.Active();
            return Control::Handle(msg, wp, lp);
        case WM_TIMER:
            if (wp != kEditTimer) return Default(msg, wp, lp);
            // A timer repeats until it is killed, and one edit is wanted.
            KillTimer(Hwnd(), kEditTimer);
            if (pendingEdit_ >= 0) {
                int i = pendingEdit_;
                pendingEdit_ = -1;
                BeginEdit(i);
            }
            return 0;
        case LVM_EDITLABELW:
            if (int(wp) < 0) {
                EndEdit(false);
                return 0;
            }
            return reinterpret_cast<LRESULT>(BeginEdit(int(wp)));
        case LVM_GETEDITCONTROL:
            return reinterpret_cast<LRESULT>(edit_.Window());
        case LVM_CANCELEDITLABEL:
            EndEdit(true);
            return 0;
        case kLabelEditEnded:
            // The message can arrive after that edit box has been replaced or ended, so it counts
            // just when it names the current one.
            if (reinterpret_cast<HWND>(lp) == edit_.Window()) EndEdit(wp != 0);
            return 0;
        case WM_KEYDOWN:
            Key(wp);
            return 0;
        case WM_VSCROLL:
            if (auto top = ScrollRequest(wp, top_, 1, LinesPerPage(), MaxTop())) ScrollTo(*top);
            return 0;
        case WM_HSCROLL: {
            const int line = 8 * Scale(), last = std::max(0, TotalWidth() - int(Client().right));
            // The arrows move 8 pixels times the scale, and a page is the client's width. An empty
            // answer, as for SB_ENDSCROLL, changes nothing.
            auto x = ScrollRequest(wp, xOffset_, line, std::max<int>(line, Client().right), last);
            if (!x) return 0;
            xOffset_ = std::clamp(*x, 0, last);
            UpdateBars();
            Invalidate();
            return 0;
        }

        case LVM_GETITEMCOUNT:
            return Count();
        case LVM_SETITEMCOUNT:
            // Reserves room without adding rows, and for no more than 100000, so a wild count does
            // not claim huge memory.
            items_.reserve(std::min<size_t>(wp, 100000));
            return TRUE;
        case LVM_INSERTITEMW:
            return lp ? Insert(*reinterpret_cast<const LVITEMW*>(lp)) : -1;
        case LVM_SETITEMW:
            return lp && SetItem(*reinterpret_cast<const LVITEMW*>(lp));
        case LVM_GETITEMW:
            return lp && GetItem(*reinterpret_cast<LVITEMW*>(lp));
        case LVM_DELETEITEM:
            if (!Valid(int(wp))) return FALSE;
            Delete(int(wp));
            return TRUE;
        case LVM_DELETEALLITEMS:
            DeleteAll(false);
            return TRUE;
        case LVM_GETNEXTITEM:
            return NextItem(int(wp), LOWORD(lp));
        case LVM_SETITEMSTATE: {
            if (!lp) return FALSE;
            auto* in = reinterpret_cast<const LVITEMW*>(lp);
            // A row index of -1 applies the change to all rows.
            if (int(wp) == -1) {
                SetStateAll(in->state, in->stateMask);
                return TRUE;
            }
            return ChangeState(int(wp), in->state, in->stateMask);
        }
        case LVM_GETITEMSTATE:
            return Valid(int(wp)) ? items_[wp].state & UINT(lp) : 0;
        case LVM_SETITEMTEXTW: {
            if (!lp) return FALSE;
            // The message names the row in wParam, so a copy of the caller's record gets that
            // index and a mask for text alone, and the caller's record stays unchanged.
            LVITEMW in = *reinterpret_cast<const LVITEMW*>(lp);
            in.iItem = int(wp);
            in.mask = LVIF_TEXT;
            return SetItem(in);
        }
        case LVM_GETITEMTEXTW: {
            if (!lp || !Valid(int(wp))) return 0;
            auto* out = reinterpret_cast<LVITEMW*>(lp);
            std::u16string t = Text(int(wp), out->iSubItem);
            CopyOut(t, out->pszText, out->cchTextMax);
            // Answers the number of characters copied without the terminator: "Report" into room
            // for 4 gives 3.
            return out->pszText && out->cchTextMax > 0
                       ? LRESULT(std::min<size_t>(t.size(), size_t(out->cchTextMax - 1)))
                       : 0;
        }
        case LVM_INSERTCOLUMNW: {
            if (!lp) return -1;
            auto* in = reinterpret_cast<const LVCOLUMNW*>(lp);
            Column col;
            if (in->mask & LVCF_FMT) col.fmt = in->fmt;
            if (in->mask & LVCF_WIDTH) col.cx = std::clamp(in->cx, 0, kMaxColumnWidth);
            if (in->mask & LVCF_TEXT) col.text = FromBuffer(in->pszText, -1);
            if (in->mask & LVCF_IMAGE) col.image = in->iImage;
            // An index past the end puts the column last.
            int at = std::clamp(int(wp), 0, int(columns_.size()));
            // Without LVCF_SUBITEM the column shows the sub-item that matches its position at this
            // moment.
            col.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : at;
            columns_.insert(columns_.begin() + at, std::move(col));
            UpdateBars();
            Invalidate();
            return at;
        }
        case LVM_SETCOLUMNW: {
            if (!lp || wp >= columns_.size()) return FALSE;
            auto* in = reinterpret_cast<const LVCOLUMNW*>(lp);
            Column& col = columns_[wp];
            if (in->mask & LVCF_FMT) col.fmt = in->fmt;
            if (in->mask & LVCF_WIDTH) col.cx = std::clamp(in->cx, 0, kMaxColumnWidth);
            if (in->mask & LVCF_TEXT) col.text = FromBuffer(in->pszText, -1);
            if (in->mask & LVCF_SUBITEM) col.subItem = in->iSubItem;
            UpdateBars();
            Invalidate();
            return TRUE;
        }
        case LVM_GETCOLUMNW: {
            if (!lp || wp >= columns_.size()) return FALSE;
            auto* out = reinterpret_cast<LVCOLUMNW*>(lp);
            const Column& col = columns_[wp];
            if (out->mask & LVCF_FMT) out->fmt = col.fmt;
            if (out->mask & LVCF_WIDTH) out->cx = col.cx;
            if (out->mask & LVCF_TEXT) CopyOut(col.text, out->pszText, out->cchTextMax);
            if (out->mask & LVCF_SUBITEM) out->iSubItem = col.subItem;
            if (out->mask & LVCF_IMAGE) out->iImage = col.image;
            return TRUE;
        }
        case LVM_DELETECOLUMN:
            if (wp >= columns_.size()) return FALSE;
            columns_.erase(columns_.begin() + int(wp));
            UpdateBars();
            Invalidate();
            return TRUE;
        case LVM_SETCOLUMNWIDTH: {
            // The width is the low word read as signed, so that 0xFFFF comes out as -1,
            // LVSCW_AUTOSIZE.
            int width = short(LOWORD(lp));
            if (!Report()) return FALSE;  // the list views' one column width is not kept here
            if (wp >= columns_.size()) return FALSE;
            if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
                width = ColumnWidthFor(int(wp), width == LVSCW_AUTOSIZE_USEHEADER);
            columns_[wp].cx = std::clamp(width, 0, kMaxColumnWidth);
            UpdateBars();
            Invalidate();
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH:
            if (Report()) return wp < columns_.size() ? columns_[wp].cx : 0;
            return Client().right;
        case LVM_SETIMAGELIST: {
            auto list = reinterpret_cast<HIMAGELIST>(lp);
            // The list that was replaced goes back to the caller and is not destroyed here.
            HIMAGELIST old = wp == LVSIL_NORMAL  ? normal_.Set(list)
                             : wp == LVSIL_SMALL ? small_.Set(list)
                             : wp == LVSIL_STATE ? stateImages_.Set(list)
                                                 : nullptr;
            UpdateBars();
            Invalidate();
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wp == LVSIL_NORMAL  ? normal_.Get()
                                             : wp == LVSIL_SMALL ? small_.Get()
                                             : wp == LVSIL_STATE ? stateImages_.Get()
                                                                 : nullptr);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = exStyle_;
            // A mask of 0 means that all bits are set from lParam. With a mask, the bits outside
            // it keep their value.
            DWORD mask = wp ? DWORD(wp) : 0xFFFFFFFF;
            exStyle_ = (exStyle_ & ~mask) | (DWORD(lp) & mask);
            // Rows that were there before the boxes were turned on get the unchecked state, as
            // Insert gives to new ones.
            if ((exStyle_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
                for (auto& item : items_)
                    if (!(item.state & LVIS_STATEIMAGEMASK)) item.state |= kUnchecked;
            UpdateBars();
            Invalidate();
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return exStyle_;
        case LVM_SORTITEMS:
            Sort(reinterpret_cast<PFNLVCOMPARE>(lp), LPARAM(wp));
            return TRUE;
        case LVM_ENSUREVISIBLE:
            return EnsureVisible(int(wp), LOWORD(lp) != 0);
        case LVM_SCROLL: {
            int dy = int(lp);
            // The distance is in pixels but the list moves by whole lines: with lines of 18, 40
            // gives 2, while 5 would give 0 and is raised to one line in its direction.
            int lines = dy / std::max(1, LineHeight());
            if (dy != 0 && lines == 0) lines = dy > 0 ? 1 : -1;
            if (Report() && wp) {
                xOffset_ = std::clamp(xOffset_ + int(wp), 0, std::max(0, TotalWidth() - int(Client().right)));
                Invalidate();
            }
            ScrollTo(top_ + lines);
            // ScrollTo returns early when the top line stays the same, so the bars are updated
            // here for a purely sideways scroll.
            UpdateBars();
            return TRUE;
        }
        case LVM_GETTOPINDEX:
            return IconView() ? 0 : top_;
        case LVM_GETCOUNTPERPAGE:
            return IconView() ? Count() : LinesPerPage();
        case LVM_GETSELECTIONMARK:
            return mark_;
        case LVM_SETSELECTIONMARK: {
            int old = mark_;
            mark_ = Valid(int(lp)) ? int(lp) : -1;
            return old;
        }
        case LVM_GETSELECTEDCOUNT: {
            int n = 0;
            for (auto& item : items_) n += (item.state & LVIS_SELECTED) ? 1 : 0;
            return n;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            if (!lp) return -1;
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
            info->iItem = HitTest(info->pt, &info->flags, &info->iSubItem);
            return info->iItem;
        }
        case LVM_GETITEMRECT: {
            if (!lp || !Valid(int(wp))) return FALSE;
            auto* r = reinterpret_cast<RECT*>(lp);
            int i = int(wp);
            // On the way in, left says which part of the row is wanted; the same record then takes
            // the answer.
            switch (r->left) {
                case LVIR_ICON:
                    *r = IconRect(i);
                    break;
                case LVIR_LABEL:
                    *r = LabelRect(i);
                    break;
                case LVIR_SELECTBOUNDS: {
                    RECT b = ItemRect(i), label = LabelRect(i);
                    *r = (exStyle_ & LVS_EX_FULLROWSELECT)
                             ? b
                             : RECT{IconRect(i).left, b.top, label.right, b.bottom};
                    break;
                }
                default:
                    *r = ItemRect(i);
                    break;
            }
            return TRUE;
        }
        case LVM_FINDITEMW: {
            if (!lp) return -1;
            auto* find = reinterpret_cast<const LVFINDINFOW*>(lp);
            // The search starts after the given row, so -1 starts at row 0. With LVFI_WRAP, 5 rows
            // and a start after row 3, the order is 4, 0, 1, 2, 3.
            int start = int(wp) + 1;
            std::u16string key =
                (find->flags & (LVFI_STRING | LVFI_PARTIAL)) ? FromBuffer(find->psz, -1) : u"";
            for (int n = 0; n < Count(); ++n) {
                int i = start + n;
                if (i >= Count()) {
                    if (!(find->flags & LVFI_WRAP)) break;
                    i -= Count();
                }
                // A search by lParam leaves the texts out of it, so a callback label is not asked
                // for.
                if (find->flags & LVFI_PARAM) {
                    if (items_[size_t(i)].param == find->lParam) return i;
                    continue;
                }
                std::u16string t = Text(i, 0);
                // Cut to the key's length, so the comparison, which ignores case, tests whether
                // the label begins with the key.
                if (find->flags & LVFI_PARTIAL) t = t.substr(0, key.size());
                if (lstrcmpiW(t.c_str(), key.c_str()) == 0) return i;
            }
            return -1;
        }
        case LVM_GETSTRINGWIDTHW:
            return lp ? TextWidth(FromBuffer(reinterpret_cast<LPCWSTR>(lp), -1)) : 0;
        case LVM_SETBKCOLOR:
            bk_ = COLORREF(lp);
            Invalidate();
            return TRUE;
        case LVM_GETBKCOLOR:
            return bk_ == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : bk_;
        case LVM_SETTEXTCOLOR:
            text_ = COLORREF(lp);
            Invalidate();
            return TRUE;
        case LVM_GETTEXTCOLOR:
            return text_ == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : text_;
        case LVM_SETTEXTBKCOLOR:
            textBk_ = COLORREF(lp);
            Invalidate();
            return TRUE;
        case LVM_GETTEXTBKCOLOR:
            return textBk_ == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : textBk_;
        case LVM_REDRAWITEMS:
        case LVM_UPDATE:
        case LVM_ARRANGE:
            Invalidate();
            return TRUE;
        default:
            return Control::Handle(msg, wp, lp);
    }
}

// Constructed at program start, which declares the class for InitCommonControlsEx. CS_DBLCLKS is
// needed for WM_LBUTTONDBLCLK to arrive; without it a double tap would be two single ones.
const ClassRegistration kListView{{WC_LISTVIEW, ControlProc<ListView>, CS_DBLCLKS, 4, ICC_LISTVIEW_CLASSES}};

}  // namespace

}  // namespace lx::comctl
