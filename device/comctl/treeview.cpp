// The tree view common control: items under items, with lines and expand buttons, children filled on demand
// (TVN_ITEMEXPANDING), sorted insertion, selection by pen and keys, images from an image list, scrolling, and
// the TVN_* / NM_* notices of the platform.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "comctl/control_base.h"
#include "comctl/control_classes.h"
#include "lx/strings.h"

namespace lx::comctl {

namespace {

// State bits a program may set on an item. Insert and TVM_SETITEMW mask with this and take
// TVIS_SELECTED out again, since the selection is also held in selected_ and has to change through
// Select.
constexpr UINT kStateMask = TVIS_SELECTED | TVIS_CUT | TVIS_DROPHILITED | TVIS_BOLD | TVIS_EXPANDED |
                            TVIS_EXPANDEDONCE | TVIS_EXPANDPARTIAL | TVIS_OVERLAYMASK | TVIS_STATEIMAGEMASK;
// Size in characters, terminator included, of the buffer lent to the parent when it supplies a
// callback text.
constexpr int kCallbackTextMax = 260;
// How far the pen must move up or down before a tap becomes a scroll; PenMove multiplies it by
// Scale().
constexpr int kDragDistance = 5;
// Indents and item heights a program sets are kept within what the drawing coordinates can hold.
constexpr int kMaxMetric = 1024;

// One item. The pointers between nodes do not own anything: nodes_ holds the owning pointer, so a
// node has to leave its sibling list and nodes_ together, as Delete does.
struct Node {
    // Value handed out as the HTREEITEM. It is a counter and not an address, so a handle kept
    // after the item was deleted finds nothing in nodes_ instead of reaching freed memory.
    uintptr_t id = 0;
    Node* parent = nullptr;  // null for items at the top level
    std::vector<Node*> children;
    std::u16string text;
    // The text is asked of the parent each time it is needed; text is then not used.
    bool textCallback = false;
    int image = 0, selectedImage = 0;
    LPARAM param = 0;
    UINT state = 0;
    int cChildren = 0;         // what TVIF_CHILDREN said: 0, 1 or I_CHILDRENCALLBACK
    bool childrenSet = false;  // TVIF_CHILDREN was given, so the button does not wait for a child
    // Depth below the top level, fixed at insertion: 0 for a root, the parent's level plus 1
    // otherwise. The geometry relies on it for the left edge.
    int level = 0;
};

// Keeps the items as a tree of nodes and derives from it a flat list of the rows that are not
// hidden by a collapsed ancestor; painting, hit testing, scrolling and keys work on row numbers in
// that list. Code that changes the tree must mark the list dirty, then refresh the bar and the
// picture, for which Changed exists. Most notices let the parent program call back into the
// control, so an item needed after Notify is looked up again by its id.
class TreeView : public Control {
  public:
    explicit TreeView(HWND hwnd) : Control(hwnd) {}
    // Frees what is left without telling the parent; the TVN_DELETEITEM notices belong to
    // WM_DESTROY, which normally has emptied the map by now.
    ~TreeView() override {
        for (auto& [id, node] : nodes_) delete node;
    }
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

  protected:
    void Paint(HDC dc, const RECT& area) override;
    void PenDown(POINT pt, WPARAM keys) override;
    void PenMove(POINT pt) override;
    void PenUp(POINT pt, bool cancelled) override;
    // UpdateBars does nothing while redrawing is off, so the scroll bar catches up here with the
    // items changed in the meantime.
    void RedrawOn() override {
        UpdateBars();
        Invalidate();
    }

  private:
    std::unordered_map<uintptr_t, Node*> nodes_;
    std::vector<Node*> roots_;
    // Starts at 1 because a null handle means no item. Ids are not given out twice.
    uintptr_t nextId_ = 1;
    // The one selected item or null. Its node carries TVIS_SELECTED as well, and Delete clears
    // this pointer when the item goes.
    Node* selected_ = nullptr;
    ImageRef images_, stateImages_;
    int indent_ = 0;      // 0: the default for the screen
    int itemHeight_ = 0;  // 0: from the font and the images
    int top_ = 0;         // the first visible row shown
    // Cache of the shown rows in order, rebuilt by Visible() when visibleDirty_ is set. It may
    // hold pointers to deleted nodes while dirty, so read it through Visible() and not directly.
    mutable std::vector<Node*> visible_;
    mutable bool visibleDirty_ = true;
    // CLR_INVALID stands for the system colour, which Paint looks up each time, so a change of
    // system colours is followed.
    COLORREF bk_ = CLR_INVALID, text_ = CLR_INVALID;
    bool focused_ = false;
    // Set by WM_LBUTTONDBLCLK and consumed by the next PenUp, which tells a double tap from a
    // single one by it.
    bool doubleTap_ = false;
    bool dragging_ = false;
    // Value of top_ when the pen went down. Drags are measured from it, so moving the pen back
    // also brings the rows back.
    int dragTop_ = 0;
    // The item the pen went down on, kept for PenUp. It is null when the tap hit the button or a
    // place that does not select, and Delete clears it if the item goes in between.
    Node* penNode_ = nullptr;
    // Set once WM_DESTROY has begun, so that UpdateBars no longer touches the window's style or
    // scroll bar while the items are being deleted.
    bool destroying_ = false;
    // Editing a label in place: the box, the item, and a tap on the selected label waiting to become an edit.
    LabelEdit edit_;
    // Id of the item whose label is being edited, 0 for none. An id rather than a pointer, because
    // the item may be deleted while the box is open.
    uintptr_t editId_ = 0;
    uintptr_t pendingEdit_ = 0;
    // Both flags describe the moment before the tap took effect. Without them the tap that gives
    // the control its focus, or the one that selects the item, would also start an edit.
    bool focusedAtTap_ = false;
    bool selectedAtTap_ = false;

    // Turns a handle from outside into a node, or null for a null, unknown or deleted handle and
    // for special values such as TVI_ROOT, which callers must handle themselves.
    Node* Find(HTREEITEM h) const {
        auto it = nodes_.find(reinterpret_cast<uintptr_t>(h));
        return it == nodes_.end() ? nullptr : it->second;
    }
    static HTREEITEM HandleOf(const Node* n) { return n ? reinterpret_cast<HTREEITEM>(n->id) : nullptr; }
    std::vector<Node*>& Siblings(Node* n) { return n->parent ? n->parent->children : roots_; }
    const std::vector<Node*>& Siblings(const Node* n) const {
        return n->parent ? n->parent->children : roots_;
    }
    bool Expanded(const Node* n) const { return n->state & TVIS_EXPANDED; }
    // Decides whether the item can be expanded and gets a button. I_CHILDRENCALLBACK is not 0, so
    // it counts as having children without the parent being asked.
    bool HasChildren(const Node* n) const {
        if (!n->children.empty()) return true;
        return n->childrenSet && n->cChildren != 0;
    }

    // The default indent follows the rows (and the images), so that the tree keeps its proportions whatever
    // the font and the screen.
    int Indent() const {
        return indent_ ? indent_ : std::max(ItemHeight() + Scale(), int(images_.Size().cx) + 3 * Scale());
    }
    int ItemHeight() const {
        if (itemHeight_) return itemHeight_;
        return std::max(TextHeight() + 2 * Scale(), int(images_.Size().cy) + Scale());
    }
    // Whether top-level items get a column of their own for lines and buttons. TVS_LINESATROOT has
    // no effect here without one of the other two styles.
    bool RootLines() const {
        return (Style() & TVS_LINESATROOT) && (Style() & (TVS_HASLINES | TVS_HASBUTTONS));
    }
    // The left edge of an item's image (or label) at its level.
    int ItemX(const Node* n) const { return (n->level + (RootLines() ? 1 : 0)) * Indent() + Scale(); }
    const std::vector<Node*>& Visible() const;
    int RowOf(const Node* n) const;
    // Counts whole rows only, and at least 1, so that scrolling and the page keys have a page even
    // in a window lower than one row.
    int PerPage() const { return std::max(1, int(Client().bottom) / std::max(1, ItemHeight())); }
    // The highest allowed top_, which puts the last row at the bottom of the page: 25 rows with 10
    // to a page give 15. It is 0 when all rows fit.
    int MaxTop() const { return std::max(0, int(Visible().size()) - PerPage()); }

    std::u16string Text(const Node* n) const;
    int Image(const Node* n, bool selected) const;
    RECT RowRect(int row) const;
    RECT ButtonRect(const Node* n, int row) const;
    RECT LabelRect(const Node* n, int row) const;
    Node* HitTest(POINT pt, UINT* flags) const;

    Node* Insert(const TVINSERTSTRUCTW& in);
    void Delete(Node* n);
    void DeleteAll();
    bool Expand(Node* n, UINT code, bool byUser);
    bool Select(Node* n, UINT action);
    void EnsureVisible(Node* n);
    void ScrollTo(int top);
    void UpdateBars();
    // To be called after a change to the items or the metrics. Delete and SortChildren leave this
    // to their callers, so a whole branch costs one refresh.
    void Changed() {
        visibleDirty_ = true;
        UpdateBars();
        Invalidate();
    }
    void FillItem(const Node* n, TVITEMW& out) const;
    void SortChildren(Node* parent, bool recurse, PFNTVCOMPARE compare, LPARAM lp);
    void Key(WPARAM vk);
    HWND BeginEdit(Node* n);
    void EndEdit(bool dropped);
};

// Identifies the timer that waits out the double-tap time before an edit; WM_TIMER passes other
// ids on to Default.
constexpr UINT_PTR kEditTimer = 0x4C45;

// Copies up to the terminator, or at most max characters when max is not negative. The limit is
// tested before the character is read, so a full buffer without a terminator is not overrun. Null
// gives an empty string.
std::u16string FromBuffer(const WCHAR* s, int max) {
    if (!s) return {};
    size_t n = 0;
    while ((max < 0 || int(n) < max) && s[n]) ++n;
    return std::u16string(s, n);
}

// Cuts the text to fit and always terminates it when there is room for anything: "label" into a
// buffer of 4 becomes "lab" and the terminator. A null buffer or a size of 0 or less is left
// alone.
void CopyOut(const std::u16string& text, LPWSTR buffer, int max) {
    if (!buffer || max <= 0) return;
    size_t n = std::min(text.size(), size_t(max - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

// Returns the shown rows, rebuilding them only when dirty. With A expanded over B and C, and D
// after A, the result is A, B, C, D; collapsing A leaves A, D. The reference is to the cache
// itself, so its contents change at the next rebuild.
const std::vector<Node*>& TreeView::Visible() const {
    if (!visibleDirty_) return visible_;
    visible_.clear();
    // Depth first through the expanded items, without recursion so that deep trees cannot exhaust the stack.
    std::vector<std::pair<const std::vector<Node*>*, size_t>> stack{{&roots_, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave the
        // references list and index dangling.
        Node* n = (*list)[index++];
        visible_.push_back(n);
        if (Expanded(n) && !n->children.empty()) stack.push_back({&n->children, 0});
    }
    visibleDirty_ = false;
    return visible_;
}

// Linear search for the row number, counted from the first row of the tree and not from top_. It
// is -1 for an item inside a collapsed branch.
int TreeView::RowOf(const Node* n) const {
    const auto& v = Visible();
    auto it = std::find(v.begin(), v.end(), n);
    return it == v.end() ? -1 : int(it - v.begin());
}

// For a callback item this sends TVN_GETDISPINFO on every call and stores nothing, so measuring,
// drawing and sorting each ask the parent again.
std::u16string TreeView::Text(const Node* n) const {
    if (!n->textCallback) return n->text;
    WCHAR buffer[kCallbackTextMax] = {};
    NMTVDISPINFOW info{};
    info.item.mask = TVIF_TEXT;
    info.item.hItem = HandleOf(n);
    info.item.pszText = buffer;
    info.item.cchTextMax = kCallbackTextMax;
    info.item.lParam = n->param;
    info.item.state = n->state;
    Notify(TVN_GETDISPINFOW, &info.hdr);
    // The parent may fill the lent buffer or point pszText at its own string. Only the lent one
    // can be terminated here; the other is read as it is, up to 259 characters.
    if (info.item.pszText == buffer) buffer[kCallbackTextMax - 1] = 0;
    return FromBuffer(info.item.pszText, kCallbackTextMax - 1);
}

// Picks the normal or the selected image and asks the parent for it if it is I_IMAGECALLBACK. The
// request starts zeroed, so an unanswered one yields image 0.
int TreeView::Image(const Node* n, bool selected) const {
    int image = selected ? n->selectedImage : n->image;
    if (image != I_IMAGECALLBACK) return image;
    NMTVDISPINFOW info{};
    info.item.mask = selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
    info.item.hItem = HandleOf(n);
    info.item.lParam = n->param;
    info.item.state = n->state;
    Notify(TVN_GETDISPINFOW, &info.hdr);
    return selected ? info.item.iSelectedImage : info.item.iImage;
}

// ---- geometry ----

RECT TreeView::RowRect(int row) const {
    int y = (row - top_) * ItemHeight();
    return RECT{0, y, Client().right, y + ItemHeight()};
}

// Returns an empty rectangle when the item has no button; callers test right > left to tell.
RECT TreeView::ButtonRect(const Node* n, int row) const {
    RECT r = RowRect(row);
    if (!(Style() & TVS_HASBUTTONS) || !HasChildren(n) || (n->level == 0 && !RootLines()))
        return RECT{0, r.top, 0, r.top};
    // The centre lies in the middle of the indent column left of the item, the same x at which
    // Paint draws the vertical line. With ItemX 21, indent 20 and Scale() 1 it is 21 - 10 - 1 =
    // 10.
    int cx = ItemX(n) - Indent() / 2 - Scale(), cy = (r.top + r.bottom) / 2;
    // The size shrinks with low rows but half is at least 3. For rows 18 high at Scale() 1, min(9,
    // 14) / 2 = 4, so the button runs from 10 - 4 = 6 to 15: 9 wide, an odd width with a true
    // middle pixel.
    int half = std::max(3, std::min(9 * Scale(), ItemHeight() - 4 * Scale()) / 2);
    return RECT{cx - half, cy - half, cx + half + 1, cy + half + 1};
}

// Spans the text with a margin of 2 * Scale() at either side, starting after the image if there is
// a list. It needs the text, so for a callback item it notifies the parent.
RECT TreeView::LabelRect(const Node* n, int row) const {
    RECT r = RowRect(row);
    int x = ItemX(n);
    if (images_) x += int(images_.Size().cx) + 2 * Scale();
    return RECT{x, r.top, x + TextWidth(Text(n)) + 4 * Scale(), r.bottom};
}

// Finds the item in the row under pt, or null outside the client area and below the last row, and
// says through flags, which may be null, which part was hit. The item is returned even for a point
// to the right of its label.
Node* TreeView::HitTest(POINT pt, UINT* flags) const {
    UINT f = TVHT_NOWHERE;
    Node* hit = nullptr;
    RECT c = Client();
    if (pt.y < 0)
        f = TVHT_ABOVE;
    else if (pt.y >= c.bottom)
        f = TVHT_BELOW;
    else if (pt.x < 0)
        f = TVHT_TOLEFT;
    else if (pt.x >= c.right)
        f = TVHT_TORIGHT;
    else {
        // With rows 18 high and top_ 5, y = 40 gives 40 / 18 + 5 = row 7.
        int row = pt.y / ItemHeight() + top_;
        const auto& v = Visible();
        if (row >= 0 && row < int(v.size())) {
            hit = v[size_t(row)];
            RECT button = ButtonRect(hit, row), label = LabelRect(hit, row);
            int x = ItemX(hit);
            // The button is tested first because it lies inside the indent, which would otherwise
            // claim the point.
            if (pt.x >= button.left && pt.x < button.right && button.right > button.left)
                f = TVHT_ONITEMBUTTON;
            else if (pt.x < x)
                f = TVHT_ONITEMINDENT;
            else if (pt.x < label.left)
                f = TVHT_ONITEMICON;
            else if (pt.x < label.right)
                f = TVHT_ONITEMLABEL;
            else
                f = TVHT_ONITEMRIGHT;
        }
    }
    if (flags) *flags = f;
    return hit;
}

// ---- items ----

Node* TreeView::Insert(const TVINSERTSTRUCTW& in) {
    Node* parent = nullptr;
    if (in.hParent && in.hParent != TVI_ROOT) {
        parent = Find(in.hParent);
        if (!parent) return nullptr;
    }
    auto node = std::make_unique<Node>();
    const TVITEMW& item = in.item;
    if (item.mask & TVIF_TEXT) {
        if (item.pszText == LPSTR_TEXTCALLBACKW)
            node->textCallback = true;
        else
            node->text = FromBuffer(item.pszText, -1);
    }
    if (item.mask & TVIF_IMAGE) node->image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) node->selectedImage = item.iSelectedImage;
    if (item.mask & TVIF_PARAM) node->param = item.lParam;
    // TVIS_SELECTED is dropped: setting the bit here would mark the item without selected_ knowing
    // of it.
    if (item.mask & TVIF_STATE) node->state = item.state & item.stateMask & kStateMask & ~TVIS_SELECTED;
    if (item.mask & TVIF_CHILDREN) {
        node->childrenSet = true;
        node->cChildren = item.cChildren;
    }
    node->parent = parent;
    node->level = parent ? parent->level + 1 : 0;
    std::vector<Node*>& list = parent ? parent->children : roots_;
    // The end of the list is the default, so TVI_LAST, a null hInsertAfter and a handle that is
    // not among these siblings all append.
    size_t at = list.size();
    if (in.hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (in.hInsertAfter == TVI_SORT) {
        // By text, ignoring case, after the equal ones; a leading space sorts before letters and digits.
        std::u16string key = Text(node.get());
        // A binary search, so it relies on the siblings being in this same order already. Into
        // "Ant", "bee", "Cat" the key "BEE" goes to index 2, after its equal.
        auto it =
            std::upper_bound(list.begin(), list.end(), key, [&](const std::u16string& k, const Node* x) {
                return lstrcmpiW(k.c_str(), Text(x).c_str()) < 0;
            });
        at = size_t(it - list.begin());
    } else if (in.hInsertAfter && in.hInsertAfter != TVI_LAST) {
        Node* after = Find(in.hInsertAfter);
        auto it = std::find(list.begin(), list.end(), after);
        if (it != list.end()) at = size_t(it - list.begin()) + 1;
    }
    node->id = nextId_++;
    Node* raw = node.release();
    nodes_[raw->id] = raw;
    list.insert(list.begin() + long(at), raw);
    // Only rows that show change what the tree shows.
    bool shown = true;
    // One collapsed ancestor at whatever height is enough to hide the new item, so the whole chain
    // is checked. While the item is hidden the row list stays valid, which keeps filling a
    // collapsed branch cheap.
    for (Node* p = parent; p; p = p->parent)
        if (!Expanded(p)) shown = false;
    if (shown) {
        visibleDirty_ = true;
        UpdateBars();
        Invalidate();
    } else if (parent && parent->children.size() == 1) {
        Invalidate();  // the parent's button appears
    }
    return raw;
}

// Removes n and everything under it, telling the parent of each item, children before their parent.
void TreeView::Delete(Node* n) {
    // The edit box is closed first, dropping its text. EndEdit notifies the parent, which may
    // delete this very item, hence the second lookup.
    if (n->id == editId_) {
        uintptr_t id = n->id;
        EndEdit(true);
        n = Find(reinterpret_cast<HTREEITEM>(id));
        if (!n) return;
    }
    while (!n->children.empty()) Delete(n->children.back());
    NMTREEVIEWW nm{};
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    nm.itemOld.hItem = HandleOf(n);
    nm.itemOld.lParam = n->param;
    // Sent while the node still exists and is linked, so the parent can release what it attached
    // through lParam and may still query the item.
    Notify(TVN_DELETEITEMW, &nm.hdr);
    std::vector<Node*>& list = Siblings(n);
    list.erase(std::remove(list.begin(), list.end(), n), list.end());
    // These pointers would dangle after the delete below.
    if (selected_ == n) selected_ = nullptr;
    if (penNode_ == n) penNode_ = nullptr;
    nodes_.erase(n->id);
    delete n;
    // Rows and scroll bar are not refreshed here; callers do so when they have finished deleting.
    visibleDirty_ = true;
}

void TreeView::DeleteAll() {
    while (!roots_.empty()) Delete(roots_.back());
    top_ = 0;
}

// Expands, collapses or toggles n. The parent hears of it before (and may refuse by answering TRUE) and
// after; a program's own TVM_EXPAND tells it only until the item was expanded once, as on the platform.
bool TreeView::Expand(Node* n, UINT code, bool byUser) {
    // TVE_TOGGLE is the two bits TVE_COLLAPSE and TVE_EXPAND together, so masking with it keeps
    // the action and leaves out modifiers such as TVE_COLLAPSERESET.
    UINT action = code & TVE_TOGGLE;
    if (action == TVE_TOGGLE) action = Expanded(n) ? TVE_COLLAPSE : TVE_EXPAND;
    if (!action) return false;
    bool expand = action == TVE_EXPAND;
    if (expand == Expanded(n) && !(code & TVE_COLLAPSERESET)) return !byUser;
    if (expand && !HasChildren(n)) return false;
    // Taken before the state changes below, so that both notices of one expansion are sent or
    // neither.
    bool tell = byUser || !(n->state & TVIS_EXPANDEDONCE);
    auto record = [&](NMTREEVIEWW& nm) {
        nm = NMTREEVIEWW{};
        nm.action = action;
        nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        nm.itemNew.hItem = HandleOf(n);
        nm.itemNew.state = n->state;
        nm.itemNew.lParam = n->param;
    };
    uintptr_t id = n->id;
    NMTREEVIEWW nm;
    if (tell) {
        record(nm);
        if (Notify(TVN_ITEMEXPANDINGW, &nm.hdr)) return false;
        // The parent may have deleted items while answering, this one included.
        n = Find(reinterpret_cast<HTREEITEM>(id));
        if (!n) return false;
    }
    if (expand) {
        // The parent filled the children on demand, or found there are none: then the button goes.
        if (n->children.empty()) {
            n->cChildren = 0;
            n->childrenSet = true;
            n->state |= TVIS_EXPANDEDONCE;
            Invalidate();
            return false;
        }
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~TVIS_EXPANDED;
        if (code & TVE_COLLAPSERESET) {
            while (!n->children.empty()) Delete(n->children.back());
            // With the children gone the next expansion counts as a first one again, so a
            // program's TVM_EXPAND notifies the parent, which can refill the branch.
            n->state &= ~TVIS_EXPANDEDONCE;
        }
        // A selection inside the collapsed part moves up to the item itself.
        for (Node* p = selected_ ? selected_->parent : nullptr; p; p = p->parent)
            if (p == n) {
                Select(n, TVC_UNKNOWN);
                // Select may have changed the selection and the items, so p must not be followed
                // further.
                break;
            }
    }
    visibleDirty_ = true;
    // Collapsing can leave fewer rows than top_ assumed. With 30 rows, 10 to a page and top_ 20,
    // hiding 15 rows brings top_ down to 5.
    top_ = std::min(top_, MaxTop());
    UpdateBars();
    Invalidate();
    if (tell) {
        record(nm);
        Notify(TVN_ITEMEXPANDEDW, &nm.hdr);
    }
    return true;
}

// Moves the selection to n, or clears it when n is null. The parent is asked first and a nonzero
// answer refuses the change, giving false. Selecting the current item again sends no notice and
// just scrolls it into view.
bool TreeView::Select(Node* n, UINT action) {
    if (n == selected_) {
        if (n) EnsureVisible(n);
        return true;
    }
    auto fill = [&](TVITEMW& item, Node* x) {
        item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        item.hItem = HandleOf(x);
        if (x) {
            item.state = x->state;
            item.lParam = x->param;
        }
    };
    NMTREEVIEWW nm{};
    nm.action = action;
    fill(nm.itemOld, selected_);
    fill(nm.itemNew, n);
    if (Notify(TVN_SELCHANGINGW, &nm.hdr)) return false;
    uintptr_t id = n ? n->id : 0;
    // Read after the notice and not before: if the parent deleted the old item while answering,
    // Delete has set selected_ to null.
    Node* old = selected_;
    // n may have been deleted during the notice; its id was copied so that the check works from
    // the number.
    if (n && !Find(reinterpret_cast<HTREEITEM>(id))) return false;
    if (old) old->state &= ~TVIS_SELECTED;
    selected_ = n;
    if (n) n->state |= TVIS_SELECTED;
    if (n) EnsureVisible(n);
    Invalidate();
    nm = NMTREEVIEWW{};
    nm.action = action;
    fill(nm.itemOld, old);
    nm.itemOld.state = old ? old->state : 0;
    fill(nm.itemNew, n);
    Notify(TVN_SELCHANGEDW, &nm.hdr);
    return true;
}

// Expands the collapsed ancestors of n and scrolls by as little as is needed. If an expansion is
// refused, n has no row and nothing is scrolled.
void TreeView::EnsureVisible(Node* n) {
    std::vector<Node*> chain;
    for (Node* p = n->parent; p; p = p->parent) chain.push_back(p);
    // From the top level downwards, as the chain was gathered from the bottom up.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!Expanded(*it)) {
            uintptr_t id = n->id;
            Expand(*it, TVE_EXPAND, false);
            // An expansion may notify the parent, which may delete items. Deleting an ancestor
            // deletes n with it, so n still being found means the rest of the chain is alive too.
            if (!Find(reinterpret_cast<HTREEITEM>(id))) return;
        }
    int row = RowOf(n);
    if (row < 0) return;
    if (row < top_)
        ScrollTo(row);
    else if (row >= top_ + PerPage())
        ScrollTo(row - PerPage() + 1);
}

// Takes any row number and brings it into 0 to MaxTop(), so callers need not check theirs.
void TreeView::ScrollTo(int top) {
    top = std::clamp(top, 0, MaxTop());
    if (top == top_) return;
    top_ = top;
    UpdateBars();
    Invalidate();
}

// Shows or hides the vertical bar according to the number of rows, keeps top_ in range and passes
// the position on to the bar.
void TreeView::UpdateBars() {
    if (!Redraw() || destroying_ || (Style() & TVS_NOSCROLL)) return;
    int rows = int(Visible().size());
    bool need = rows > PerPage();
    bool has = Style() & WS_VSCROLL;
    if (need != has) {
        DWORD style = (Style() & ~WS_VSCROLL) | (need ? WS_VSCROLL : 0);
        // The style is written before the frame is recalculated. The SetWindowPos below can bring
        // a WM_SIZE and with it another call of this method, which then finds need equal to has
        // and does not repeat the change.
        SetWindowLongW(Hwnd(), GWL_STYLE, LONG_PTR(style));
        SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    top_ = std::min(top_, MaxTop());
    if (need) {
        // The bar's highest position is its maximum less the page plus 1, which matches MaxTop():
        // 30 rows and a page of 10 give 29 - 10 + 1 = 20.
        SCROLLINFO si{
            sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, rows - 1, UINT(PerPage()), top_, 0};
        SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
    }
}

// Fills the fields that out.mask asks for. A callback text is reported as LPSTR_TEXTCALLBACKW, not
// fetched from the parent.
void TreeView::FillItem(const Node* n, TVITEMW& out) const {
    if (out.mask & TVIF_TEXT) {
        if (n->textCallback)
            out.pszText = LPSTR_TEXTCALLBACKW;
        else
            CopyOut(n->text, out.pszText, out.cchTextMax);
    }
    if (out.mask & TVIF_IMAGE) out.iImage = n->image;
    if (out.mask & TVIF_SELECTEDIMAGE) out.iSelectedImage = n->selectedImage;
    if (out.mask & TVIF_PARAM) out.lParam = n->param;
    if (out.mask & TVIF_STATE) out.state = n->state & out.stateMask;
    // Real children come first and give 1. Without them the value given with TVIF_CHILDREN counts,
    // and 0 if there was none.
    if (out.mask & TVIF_CHILDREN)
        out.cChildren = n->childrenSet && n->children.empty() ? n->cChildren : (n->children.empty() ? 0 : 1);
}

// Orders the children of parent, or the top level for null, by the program's function on the
// lParam values or by text without regard to case. Stable sorting keeps equal items in their
// former order. The caller has to refresh the display.
void TreeView::SortChildren(Node* parent, bool recurse, PFNTVCOMPARE compare, LPARAM lp) {
    std::vector<Node*>& list = parent ? parent->children : roots_;
    if (compare)
        std::stable_sort(list.begin(), list.end(),
                         [&](const Node* a, const Node* b) { return compare(a->param, b->param, lp) < 0; });
    else
        std::stable_sort(list.begin(), list.end(), [&](const Node* a, const Node* b) {
            return lstrcmpiW(Text(a).c_str(), Text(b).c_str()) < 0;
        });
    if (recurse)
        for (Node* c : list) SortChildren(c, true, compare, lp);
    visibleDirty_ = true;
}

// ---- input ----

void TreeView::PenDown(POINT pt, WPARAM) {
    dragging_ = false;
    dragTop_ = top_;
    // A new tap cancels the edit that an earlier one had scheduled.
    if (pendingEdit_) KillTimer(Hwnd(), kEditTimer);
    pendingEdit_ = 0;
    if (edit_.Active()) EndEdit(false);
    // Ending the edit notifies the parent, which may have destroyed the window.
    if (!IsWindow(Hwnd())) return;
    UINT flags = 0;
    Node* n = HitTest(pt, &flags);
    penNode_ = n;
    // Has to be worked out before Select below, after which the tapped item would count as
    // selected in any case.
    selectedAtTap_ = n && n == selected_ && flags == TVHT_ONITEMLABEL;
    if (!n) return;
    if (flags == TVHT_ONITEMBUTTON) {
        Expand(n, TVE_TOGGLE, true);
        // The tap is used up by the toggle. If penNode_ stayed, the release of a double tap would
        // toggle the item a second time.
        penNode_ = nullptr;
        return;
    }
    if (flags & (TVHT_ONITEM | TVHT_ONITEMINDENT) ||
        ((Style() & TVS_FULLROWSELECT) && flags == TVHT_ONITEMRIGHT))
        Select(n, TVC_BYMOUSE);
    else
        penNode_ = nullptr;
}

void TreeView::PenMove(POINT pt) {
    // Positive when the pen moved up, which brings later rows into view. With rows 18 high, 40 up
    // from the start gives dragTop_ + 2.
    int dy = PenStart().y - pt.y;
    // The distance matters just for starting; once dragging, small movements back towards the
    // start are followed too.
    if (!dragging_ && std::abs(dy) < kDragDistance * Scale()) return;
    dragging_ = true;
    ScrollTo(dragTop_ + dy / std::max(1, ItemHeight()));
}

void TreeView::PenUp(POINT pt, bool cancelled) {
    bool dbl = doubleTap_;
    // Cleared before the early return, so that a cancelled double tap does not carry over to the
    // next tap.
    doubleTap_ = false;
    if (cancelled || dragging_) return;
    // The id is kept across the notice, in which the parent may delete the item.
    uintptr_t id = penNode_ ? penNode_->id : 0;
    if (Notify(dbl ? NM_DBLCLK : NM_CLICK)) return;
    // A double tap on an item opens or closes it unless the parent took the tap.
    Node* n = id ? Find(reinterpret_cast<HTREEITEM>(id)) : nullptr;
    if (dbl && n) Expand(n, TVE_TOGGLE, true);
    // A single tap on the label of the item that was already chosen edits it, once a double tap can no
    // longer come.
    UINT flags = 0;
    // The release must also be on the label of the same item the pen went down on.
    if (!dbl && n && (Style() & TVS_EDITLABELS) && focusedAtTap_ && selectedAtTap_ && HitTest(pt, &flags) == n &&
        flags == TVHT_ONITEMLABEL && IsWindow(Hwnd())) {
        pendingEdit_ = id;
        SetTimer(Hwnd(), kEditTimer, GetDoubleClickTime(), nullptr);
    }
}

// Opens the edit box over the label of n and returns its window, or null when the style forbids
// editing, the item is gone or has no row, or the parent refuses. An edit already open is ended
// first and its text offered to the parent.
HWND TreeView::BeginEdit(Node* n) {
    if (edit_.Active()) EndEdit(false);
    if (!(Style() & TVS_EDITLABELS) || !n || !IsWindow(Hwnd())) return nullptr;
    uintptr_t id = n->id;
    Select(n, TVC_UNKNOWN);
    EnsureVisible(n);
    n = Find(reinterpret_cast<HTREEITEM>(id));
    if (!n) return nullptr;
    std::u16string text = Text(n);
    std::u16string buffer = text;
    // At least 260 characters and always one more than the text: 300 characters get a buffer of
    // 301. The added ones are zero, which terminates the string. The box opens with text, so
    // changes the parent makes in this buffer do not reach it.
    buffer.resize(std::max<size_t>(buffer.size() + 1, 260));
    NMTVDISPINFOW info{};
    info.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    info.item.hItem = HandleOf(n);
    info.item.pszText = buffer.data();
    info.item.cchTextMax = int(buffer.size());
    info.item.lParam = n->param;
    info.item.state = n->state;
    // The parent may refuse the edit.
    if (Notify(TVN_BEGINLABELEDITW, &info.hdr) || !IsWindow(Hwnd())) return nullptr;
    n = Find(reinterpret_cast<HTREEITEM>(id));
    int row = n ? RowOf(n) : -1;
    if (row < 0) return nullptr;
    RECT r = LabelRect(n, row);
    r.right = std::max<LONG>(r.right, r.left + TextWidth(text) + 8 * Scale());
    // At least 40 * Scale() wide, so that a short label leaves room to type, but not past the
    // client area. With Scale() 1, left 50 and text 20 wide, right goes from 74 to 78 and then to
    // 90.
    r.right = std::min<LONG>(std::max<LONG>(r.right, r.left + 40 * Scale()), Client().right);
    editId_ = id;
    HWND edit = edit_.Begin(Hwnd(), r, text, Font());
    if (!edit) editId_ = 0;
    return edit;
}

// Closes the box and reports the outcome with TVN_ENDLABELEDIT; does nothing if no edit is open.
// The window or the item may be gone when it returns, so callers check again.
void TreeView::EndEdit(bool dropped) {
    if (!edit_.Active()) return;
    uintptr_t id = editId_;
    // Cleared before anything is sent, so that a Delete of this item from within the notice does
    // not try to end the edit again.
    editId_ = 0;
    std::optional<std::u16string> text = edit_.End(dropped);
    Node* n = Find(reinterpret_cast<HTREEITEM>(id));
    if (!n || !IsWindow(Hwnd())) return;
    NMTVDISPINFOW info{};
    info.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM;
    info.item.hItem = HandleOf(n);
    info.item.pszText = text ? text->data() : nullptr;  // null: the edit was dropped
    info.item.cchTextMax = text ? int(text->size()) + 1 : 0;
    info.item.lParam = n->param;
    LRESULT keep = Notify(TVN_ENDLABELEDITW, &info.hdr);
    // The parent takes the new text by answering TRUE.
    n = Find(reinterpret_cast<HTREEITEM>(id));
    // An item with callback text is left alone: its text lives with the parent, which can store
    // the new one itself.
    if (text && keep && n && IsWindow(Hwnd()) && !n->textCallback) {
        n->text = *text;
        Changed();
    }
}

// Tells the parent of the key, then moves the selection over the shown rows or opens and closes
// the selected item.
void TreeView::Key(WPARAM vk) {
    NMTVKEYDOWN kd{};
    kd.wVKey = WORD(vk);
    Notify(TVN_KEYDOWN, &kd.hdr);
    if (!IsWindow(Hwnd())) return;
    const auto& v = Visible();
    if (v.empty()) return;
    // With nothing selected row is -1, and the clamping below turns both up, max(0, -2), and down,
    // min(last, 0), into the first row.
    int row = selected_ ? RowOf(selected_) : -1;
    Node* target = nullptr;
    switch (vk) {
        case VK_UP:
            target = v[size_t(std::max(0, row - 1))];
            break;
        case VK_DOWN:
            target = v[size_t(std::min(int(v.size()) - 1, row + 1))];
            break;
        case VK_HOME:
            target = v.front();
            break;
        case VK_END:
            target = v.back();
            break;
        case VK_PRIOR:
            // A page step keeps one row of overlap: with 10 to a page, row 12 goes to 12 - 10 + 1
            // = 3, and VK_NEXT takes it to 21, or to the last row if that is nearer.
            target = v[size_t(std::max(0, row - PerPage() + 1))];
            break;
        case VK_NEXT:
            target = v[size_t(std::clamp(row + PerPage() - 1, 0, int(v.size()) - 1))];
            break;
        case VK_RIGHT:
            // Right opens a closed item and, on an open one, steps to its first child. Left does
            // the reverse: it closes an open item, otherwise goes to the parent, which for a
            // top-level item is null and leaves the selection.
            if (!selected_) break;
            if (!Expanded(selected_))
                Expand(selected_, TVE_EXPAND, true);
            else if (!selected_->children.empty())
                target = selected_->children.front();
            break;
        case VK_LEFT:
            if (!selected_) break;
            if (Expanded(selected_))
                Expand(selected_, TVE_COLLAPSE, true);
            else
                target = selected_->parent;
            break;
        case VK_ADD:
            if (selected_) Expand(selected_, TVE_EXPAND, true);
            break;
        case VK_SUBTRACT:
            if (selected_) Expand(selected_, TVE_COLLAPSE, true);
            break;
        case VK_RETURN:
            Notify(NM_RETURN);
            break;
        default:
            break;
    }
    if (target && IsWindow(Hwnd())) Select(target, TVC_BYKEYBOARD);
}

// ---- painting ----

void TreeView::Paint(HDC dc, const RECT& area) {
    // Clears the area, then draws each row that touches it: lines, button, image, label, in that
    // order, so that the button covers the lines under it.
    COLORREF back = bk_ == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : bk_;
    COLORREF fore = text_ == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : text_;
    COLORREF lineColor = GetSysColor(COLOR_GRAYTEXT);
    FillSolid(dc, area, back);
    const auto& v = Visible();
    int h = ItemHeight(), ind = Indent();
    bool lines = Style() & TVS_HASLINES;
    bool showSel = focused_ || (Style() & TVS_SHOWSELALWAYS);
    // One row more than PerPage(), for the row cut off at the bottom: 100 high with rows of 18
    // holds 5 whole rows and 10 of a sixth.
    int last = std::min(int(v.size()), top_ + PerPage() + 1);
    for (int row = top_; row < last; ++row) {
        const Node* n = v[size_t(row)];
        RECT r = RowRect(row);
        if (r.top >= area.bottom || r.bottom <= area.top) continue;
        int cy = (r.top + r.bottom) / 2;
        int x = ItemX(n);
        if (lines) {
            // Through-lines of the ancestors that have later siblings, then this item's own elbow.
            for (const Node* a = n->parent; a; a = a->parent) {
                // Without root lines the top level has no column to draw in.
                if (a->level == 0 && !RootLines()) break;
                const auto& sib = Siblings(a);
                if (sib.back() != a) DottedLine(dc, ItemX(a) - ind / 2 - Scale(), r.top, h, false, lineColor);
            }
            if (n->level > 0 || RootLines()) {
                int lx = x - ind / 2 - Scale();
                const auto& sib = Siblings(n);
                // Just the very first top-level item starts its line at the middle. The first
                // child of an item starts at the top of its row, because its line comes down from
                // the parent.
                bool first = sib.front() == n && !n->parent;
                bool lastSib = sib.back() == n;
                int y0 = first ? cy : r.top;
                int y1 = lastSib ? cy : r.bottom;
                // Shifts the start to an even distance from the top of the row, so that the dots
                // fall in step with lines starting at the top itself. With cy 9 below the top, the
                // line starts at 10.
                DottedLine(dc, lx, y0 + ((y0 - r.top) & 1), y1 - y0, false, lineColor);
                DottedLine(dc, lx, cy, x - lx - Scale(), true, lineColor);
            }
        }
        RECT button = ButtonRect(n, row);
        if (button.right > button.left)
            DrawExpandButton(dc, (button.left + button.right) / 2, (button.top + button.bottom) / 2,
                             button.right - button.left, Expanded(n));
        // Without the focus and without TVS_SHOWSELALWAYS the selected item is drawn like the
        // others, its normal image included.
        bool selected = showSel && n == selected_;
        if (images_) {
            SIZE s = images_.Size();
            images_.Draw(Image(n, selected), dc, x, r.top + (h - int(s.cy)) / 2, false);
        }
        RECT label = LabelRect(n, row);
        if (selected)
            FillSolid(dc, label, focused_ ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
        RECT textRect{label.left + 2 * Scale(), label.top, label.right, label.bottom};
        DrawLabel(dc, Text(n), textRect, selected && focused_ ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fore);
        if (focused_ && n == selected_) DrawFocusRect(dc, &label);
    }
}

// ---- messages ----

LRESULT TreeView::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_DESTROY:
            destroying_ = true;
            if (pendingEdit_) KillTimer(Hwnd(), kEditTimer);
            // The box is ended directly and editId_ cleared, so no TVN_ENDLABELEDIT goes out for
            // an edit that dies with the window and Delete does not try to end it. The items go
            // now, while the window still exists to send their TVN_DELETEITEM.
            edit_.End(true);
            editId_ = 0;
            DeleteAll();
            return 0;
        case WM_SETFONT: {
            // Rows follow the font: the page and the scroll bar change with it.
            LRESULT r = Control::Handle(msg, wp, lp);
            visibleDirty_ = true;
            UpdateBars();
            Invalidate();
            return r;
        }
        case WM_SETFOCUS:
            focused_ = true;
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
            // Set before the base class handles the press. The edit scheduled by the first tap is
            // called off, as the pair means opening or closing.
            doubleTap_ = true;
            if (pendingEdit_) KillTimer(Hwnd(), kEditTimer);
            pendingEdit_ = 0;
            return Control::Handle(msg, wp, lp);
        case WM_LBUTTONDOWN:
            // Noted before the base class sees the press, so that focus gained through this tap
            // does not count. An open edit box counts as focus in the tree.
            focusedAtTap_ = focused_ || edit_.Active();
            return Control::Handle(msg, wp, lp);
        case WM_TIMER: {
            if (wp != kEditTimer) return Default(msg, wp, lp);
            // Windows timers repeat until they are killed, and this one is meant to fire once.
            KillTimer(Hwnd(), kEditTimer);
            uintptr_t id = pendingEdit_;
            pendingEdit_ = 0;
            if (Node* n = id ? Find(reinterpret_cast<HTREEITEM>(id)) : nullptr) BeginEdit(n);
            return 0;
        }
        case TVM_EDITLABELW:
            return reinterpret_cast<LRESULT>(BeginEdit(Find(reinterpret_cast<HTREEITEM>(lp))));
        case TVM_GETEDITCONTROL:
            return reinterpret_cast<LRESULT>(edit_.Window());
        case TVM_ENDEDITLABELNOW:
            if (!edit_.Active()) return FALSE;
            EndEdit(wp != 0);
            return TRUE;
        case kLabelEditEnded:
            // A message about a box other than the current one is ignored, so it cannot end a
            // newer edit.
            if (reinterpret_cast<HWND>(lp) == edit_.Window()) EndEdit(wp != 0);
            return 0;
        case WM_KEYDOWN:
            Key(wp);
            return 0;
        case WM_VSCROLL:
            if (auto top = ScrollRequest(wp, top_, 1, PerPage(), MaxTop())) ScrollTo(*top);
            return 0;

        case TVM_INSERTITEMW:
            return lp ? reinterpret_cast<LRESULT>(
                            HandleOf(Insert(*reinterpret_cast<const TVINSERTSTRUCTW*>(lp))))
                      : 0;
        case TVM_DELETEITEM: {
            auto h = reinterpret_cast<HTREEITEM>(lp);
            // A null handle and TVI_ROOT both empty the whole tree.
            if (!h || h == TVI_ROOT) {
                DeleteAll();
            } else {
                Node* n = Find(h);
                if (!n) return FALSE;
                Delete(n);
            }
            Changed();
            return TRUE;
        }
        case TVM_EXPAND: {
            Node* n = Find(reinterpret_cast<HTREEITEM>(lp));
            return n && Expand(n, UINT(wp), false);
        }
        case TVM_GETNEXTITEM: {
            Node* n = Find(reinterpret_cast<HTREEITEM>(lp));
            const auto& v = Visible();
            Node* out = nullptr;
            switch (wp) {
                case TVGN_ROOT:
                    out = roots_.empty() ? nullptr : roots_.front();
                    break;
                case TVGN_CARET:
                    out = selected_;
                    break;
                // The visible items here are the rows not hidden by a collapsed ancestor. The
                // first one starts from the scroll position, whereas the last is the final row of
                // the tree, whether or not it is on the screen.
                case TVGN_FIRSTVISIBLE:
                    out = top_ < int(v.size()) ? v[size_t(top_)] : nullptr;
                    break;
                case TVGN_LASTVISIBLE:
                    out = v.empty() ? nullptr : v.back();
                    break;
                case TVGN_DROPHILITE:
                    out = nullptr;
                    break;
                case TVGN_CHILD:
                    if (!lp || reinterpret_cast<HTREEITEM>(lp) == TVI_ROOT)
                        out = roots_.empty() ? nullptr : roots_.front();
                    else if (n && !n->children.empty())
                        out = n->children.front();
                    break;
                case TVGN_PARENT:
                    out = n ? n->parent : nullptr;
                    break;
                case TVGN_NEXT:
                case TVGN_PREVIOUS:
                    if (n) {
                        const auto& sib = Siblings(n);
                        auto it = std::find(sib.begin(), sib.end(), n);
                        if (wp == TVGN_NEXT && it + 1 < sib.end()) out = *(it + 1);
                        if (wp == TVGN_PREVIOUS && it != sib.begin()) out = *(it - 1);
                    }
                    break;
                case TVGN_NEXTVISIBLE:
                case TVGN_PREVIOUSVISIBLE:
                    if (n) {
                        int row = RowOf(n);
                        if (row >= 0 && wp == TVGN_NEXTVISIBLE && row + 1 < int(v.size()))
                            out = v[size_t(row + 1)];
                        if (row > 0 && wp == TVGN_PREVIOUSVISIBLE) out = v[size_t(row - 1)];
                    }
                    break;
                default:
                    break;
            }
            return reinterpret_cast<LRESULT>(HandleOf(out));
        }
        case TVM_SELECTITEM: {
            Node* n = Find(reinterpret_cast<HTREEITEM>(lp));
            // A null handle passes, since with TVGN_CARET it clears the selection; a handle that
            // names no item fails.
            if (lp && !n) return FALSE;
            if (wp == TVGN_CARET) return Select(n, TVC_UNKNOWN);
            if (wp == TVGN_FIRSTVISIBLE && n) {
                // Opens the ancestors first, without which the item would have no row. ScrollTo
                // stops at MaxTop(), so an item near the end may come to stand below the top.
                EnsureVisible(n);
                int row = RowOf(n);
                if (row >= 0) ScrollTo(row);
                return TRUE;
            }
            return wp == TVGN_DROPHILITE;
        }
        case TVM_GETITEMW: {
            if (!lp) return FALSE;
            auto* out = reinterpret_cast<TVITEMW*>(lp);
            Node* n = Find(out->hItem);
            if (!n) return FALSE;
            FillItem(n, *out);
            return TRUE;
        }
        case TVM_SETITEMW: {
            if (!lp) return FALSE;
            auto* in = reinterpret_cast<const TVITEMW*>(lp);
            Node* n = Find(in->hItem);
            if (!n) return FALSE;
            if (in->mask & TVIF_TEXT) {
                n->textCallback = in->pszText == LPSTR_TEXTCALLBACKW;
                n->text = n->textCallback ? u"" : FromBuffer(in->pszText, -1);
            }
            if (in->mask & TVIF_IMAGE) n->image = in->iImage;
            if (in->mask & TVIF_SELECTEDIMAGE) n->selectedImage = in->iSelectedImage;
            if (in->mask & TVIF_PARAM) n->param = in->lParam;
            if (in->mask & TVIF_CHILDREN) {
                n->childrenSet = true;
                n->cChildren = in->cChildren;
            }
            if (in->mask & TVIF_STATE) {
                // Bits outside the mask keep their value: bold and expanded with a mask of
                // TVIS_BOLD and a new state of 0 leaves expanded. Selecting goes through Select,
                // which takes the mark off the old item and notifies the parent.
                UINT mask = in->stateMask & kStateMask & ~TVIS_SELECTED;
                n->state = (n->state & ~mask) | (in->state & mask);
                if ((in->stateMask & TVIS_SELECTED) && (in->state & TVIS_SELECTED)) Select(n, TVC_UNKNOWN);
            }
            Changed();
            return TRUE;
        }
        case TVM_GETITEMSTATE: {
            Node* n = Find(reinterpret_cast<HTREEITEM>(wp));
            return n ? n->state & UINT(lp) : 0;
        }
        case TVM_GETCOUNT:
            return LRESULT(nodes_.size());
        case TVM_GETVISIBLECOUNT:
            return PerPage();
        case TVM_GETINDENT:
            return Indent();
        case TVM_SETINDENT:
            indent_ = std::clamp(int(wp), 4 * Scale(), kMaxMetric);
            Invalidate();
            return TRUE;
        case TVM_GETITEMHEIGHT:
            return ItemHeight();
        case TVM_SETITEMHEIGHT: {
            int old = ItemHeight();
            // -1 goes back to the height derived from font and images; other values are brought
            // into 1 to kMaxMetric. The answer is the height that was in effect, even if it was a
            // derived one.
            itemHeight_ = int(wp) == -1 ? 0 : std::clamp(int(wp), 1, kMaxMetric);
            Changed();
            return old;
        }
        case TVM_SETIMAGELIST: {
            auto list = reinterpret_cast<HIMAGELIST>(lp);
            HIMAGELIST old = wp == TVSIL_NORMAL  ? images_.Set(list)
                             : wp == TVSIL_STATE ? stateImages_.Set(list)
                                                 : nullptr;
            // The size of the images enters into the row height and so into the page and the
            // scroll bar.
            Changed();
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wp == TVSIL_NORMAL  ? images_.Get()
                                             : wp == TVSIL_STATE ? stateImages_.Get()
                                                                 : nullptr);
        case TVM_HITTEST: {
            if (!lp) return 0;
            auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
            info->hItem = HandleOf(HitTest(info->pt, &info->flags));
            return reinterpret_cast<LRESULT>(info->hItem);
        }
        case TVM_GETITEMRECT: {
            if (!lp) return FALSE;
            auto* r = reinterpret_cast<RECT*>(lp);
            // On entry the caller has placed the item's handle at the start of the RECT, so it
            // must be read before the rectangle is written over it.
            Node* n = Find(*reinterpret_cast<HTREEITEM*>(lp));
            int row = n ? RowOf(n) : -1;
            if (row < 0) return FALSE;
            *r = wp ? LabelRect(n, row) : RowRect(row);
            return TRUE;
        }
        case TVM_ENSUREVISIBLE: {
            Node* n = Find(reinterpret_cast<HTREEITEM>(lp));
            if (!n) return FALSE;
            EnsureVisible(n);
            return TRUE;
        }
        case TVM_SORTCHILDREN: {
            auto h = reinterpret_cast<HTREEITEM>(lp);
            // Null stands for the top level from here on, so an unknown handle has to be told
            // apart from it and refused below.
            Node* n = (!h || h == TVI_ROOT) ? nullptr : Find(h);
            if (h && h != TVI_ROOT && !n) return FALSE;
            SortChildren(n, wp != 0, nullptr, 0);
            Changed();
            return TRUE;
        }
        case TVM_SORTCHILDRENCB: {
            if (!lp) return FALSE;
            auto* sort = reinterpret_cast<const TVSORTCB*>(lp);
            Node* n = (!sort->hParent || sort->hParent == TVI_ROOT) ? nullptr : Find(sort->hParent);
            if (sort->hParent && sort->hParent != TVI_ROOT && !n) return FALSE;
            SortChildren(n, wp != 0, sort->lpfnCompare, sort->lParam);
            Changed();
            return TRUE;
        }
        case TVM_SETBKCOLOR: {
            COLORREF old = bk_;
            // Passing -1 stores CLR_INVALID and so returns to the system colour.
            bk_ = COLORREF(lp);
            Invalidate();
            return LRESULT(old == CLR_INVALID ? CLR_INVALID : old);
        }
        case TVM_GETBKCOLOR:
            return LRESULT(bk_);
        case TVM_SETTEXTCOLOR: {
            COLORREF old = text_;
            text_ = COLORREF(lp);
            Invalidate();
            return LRESULT(old);
        }
        case TVM_GETTEXTCOLOR:
            return LRESULT(text_);
        default:
            return Control::Handle(msg, wp, lp);
    }
}

// CS_DBLCLKS is required for WM_LBUTTONDBLCLK to arrive; without it a double tap would come as two
// single ones and not toggle an item.
const ClassRegistration kTreeView{{WC_TREEVIEW, ControlProc<TreeView>, CS_DBLCLKS, 4, ICC_TREEVIEW_CLASSES}};

}  // namespace

}  // namespace lx::comctl
