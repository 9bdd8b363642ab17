// The list view and the tree view: filling a list view of 1 000 rows (two columns, check boxes) and a tree
// view of 2 000 items (sorted insertion, every folder open) and painting them, then scrolling a page and
// painting again, on the 240 x 320 screen (argument 0) and the 480 x 640 one (argument 1).
// Goals (release build): a fill at most 20 ms, a page scrolled at most 2 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_device.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/user.h"

namespace {

using lxbench::BenchDevice;

// Argument 0 selects the smaller screen and any other value the larger one; the device, the host
// window and the controls take their size from this one choice.
lxbench::Screen ScreenOf(const benchmark::State& state) {
    return state.range(0) ? lxbench::kVga : lxbench::kQvga;
}

// The common control classes are registered before any list or tree is created, since creating a
// window of an unregistered class fails. The host is visible because a child of a hidden window
// gets no painting, and the benchmarks time painting too.
HWND MakeHost(const lxbench::Screen& screen) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"LxViewsBench";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"LxViewsBench", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, screen.width,
                           screen.height, nullptr, nullptr, nullptr, nullptr);
}

// Takes four decimal digits from the thousands down, zeros included: 37 gives "Item number 0037".
// The fixed width makes text order equal number order, which the sorted tree relies on. From 10000
// up the higher digits are lost, so 12345 would end in 2345.
std::u16string Name(int i) {
    std::u16string s = u"Item number ";
    for (int d = 1000; d; d /= 10) s += char16_t(u'0' + (i / d) % 10);
    return s;
}

// Creating the control, its columns, its rows and the first paint all happen here, so a caller
// that times this call times all of them.
HWND FillList(HWND host, const lxbench::Screen& screen) {
    HWND list = CreateWindowExW(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 0,
                                screen.width, screen.height, host, nullptr, nullptr, nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    // Both columns reuse this structure and differ only in their text; each takes half the width,
    // 240 pixels on the 480 screen.
    col.cx = screen.width / 2;
    col.pszText = const_cast<LPWSTR>(u"Name");
    ListView_InsertColumn(list, 0, &col);
    col.pszText = const_cast<LPWSTR>(u"Size");
    ListView_InsertColumn(list, 1, &col);
    for (int i = 0; i < 1000; ++i) {
        std::u16string name = Name(i);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = name.data();
        item.lParam = i;
        int at = ListView_InsertItem(list, &item);
        // The second column's text is a separate call for the row index the insertion returned, so
        // a row costs two messages.
        ListView_SetItemText(list, at, 1, u"12 KB");
    }
    // Paints at once instead of leaving it to the message loop, which keeps the painting inside
    // the measured time.
    UpdateWindow(list);
    return list;
}

// The total is 20 folders plus 20 x 99 children, 2000 items, the number the fill benchmark checks.
HWND FillTree(HWND host, const lxbench::Screen& screen) {
    HWND tree = CreateWindowExW(0, WC_TREEVIEW, u"",
                                WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                                screen.width, screen.height, host, nullptr, nullptr, nullptr);
    // 20 folders of 99 items each, added in reverse so that every sorted insertion has to find its place.
    for (int f = 0; f < 20; ++f) {
        std::u16string folder = u" Folder " + Name(f);
        TVINSERTSTRUCTW in{};
        in.hParent = TVI_ROOT;
        in.hInsertAfter = TVI_SORT;
        in.item.mask = TVIF_TEXT | TVIF_CHILDREN;
        in.item.pszText = folder.data();
        // Declares children before any exist, so the folder has its button from the start.
        in.item.cChildren = 1;
        HTREEITEM parent = TreeView_InsertItem(tree, &in);
        // Names run from 0099 down to 0001, so each new child belongs before all its siblings
        // already there.
        for (int i = 99; i > 0; --i) {
            std::u16string name = Name(i);
            TVINSERTSTRUCTW child{};
            child.hParent = parent;
            child.hInsertAfter = TVI_SORT;
            child.item.mask = TVIF_TEXT;
            child.item.pszText = name.data();
            TreeView_InsertItem(tree, &child);
        }
        // Expanding comes after the children are in, as a folder without children has nothing to
        // open. With every folder open, all 2000 items count as rows to scroll through.
        TreeView_Expand(tree, parent, TVE_EXPAND);
    }
    UpdateWindow(tree);
    return tree;
}

void BM_ListViewFill1000(benchmark::State& state) {
    BenchDevice device(ScreenOf(state));
    device.Run([&] {
        HWND host = MakeHost(ScreenOf(state));
        for (auto _ : state) {
            HWND list = FillList(host, ScreenOf(state));
            // The check and the destruction are left out of the time. Destroying the list each
            // round keeps one alive at a time, so later rounds do not carry earlier lists.
            state.PauseTiming();
            if (ListView_GetItemCount(list) != 1000) state.SkipWithError("rows missing");
            DestroyWindow(list);
            state.ResumeTiming();
        }
        DestroyWindow(host);
    });
}
BENCHMARK(BM_ListViewFill1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The list is filled once, before timing starts; a round is one page message and the repaint it
// causes.
void BM_ListViewScrollPage(benchmark::State& state) {
    BenchDevice device(ScreenOf(state));
    device.Run([&] {
        HWND host = MakeHost(ScreenOf(state));
        HWND list = FillList(host, ScreenOf(state));
        bool down = true;
        int64_t moves = 0;
        for (auto _ : state) {
            // An unchanged top row after the message means the end was reached. That round only
            // flips the direction, yet it still counts as an iteration in the average.
            int top = ListView_GetTopIndex(list);
            SendMessageW(list, WM_VSCROLL, down ? SB_PAGEDOWN : SB_PAGEUP, 0);
            UpdateWindow(list);
            // At either end the scrolling turns round.
            if (ListView_GetTopIndex(list) == top)
                down = !down;
            else
                ++moves;
        }
        // Without this check a list that ignored the message would report a very fast time for
        // doing nothing.
        if (moves == 0) state.SkipWithError("the list does not scroll");
        DestroyWindow(host);
    });
}
BENCHMARK(BM_ListViewScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TreeViewFill2000(benchmark::State& state) {
    BenchDevice device(ScreenOf(state));
    device.Run([&] {
        HWND host = MakeHost(ScreenOf(state));
        for (auto _ : state) {
            HWND tree = FillTree(host, ScreenOf(state));
            state.PauseTiming();
            // Guards the figure: a tree with failed insertions would fill faster than a complete
            // one.
            if (TreeView_GetCount(tree) != 2000) state.SkipWithError("items missing");
            DestroyWindow(tree);
            state.ResumeTiming();
        }
        DestroyWindow(host);
    });
}
BENCHMARK(BM_TreeViewFill2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TreeViewScrollPage(benchmark::State& state) {
    BenchDevice device(ScreenOf(state));
    device.Run([&] {
        HWND host = MakeHost(ScreenOf(state));
        HWND tree = FillTree(host, ScreenOf(state));
        bool down = true;
        int64_t moves = 0;
        for (auto _ : state) {
            // The tree has no top index to compare, so the handle of the first visible item shows
            // whether the page moved.
            HTREEITEM top = TreeView_GetFirstVisible(tree);
            SendMessageW(tree, WM_VSCROLL, down ? SB_PAGEDOWN : SB_PAGEUP, 0);
            UpdateWindow(tree);
            if (TreeView_GetFirstVisible(tree) == top)
                down = !down;
            else
                ++moves;
        }
        if (moves == 0) state.SkipWithError("the tree does not scroll");
        DestroyWindow(host);
    });
}
// Reported in microseconds, so the 2 ms goal for a page reads as 2000.
BENCHMARK(BM_TreeViewScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
