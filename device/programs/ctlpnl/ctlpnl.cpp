// ctlpnl.exe, the control panel. Started with "library[,applet[,start page]]" it opens that applet and ends
// when the applet is done; started with nothing it lists every applet of the *.cpl libraries in \Windows
// with its icon and name in a list view, and a tap on a row (or Enter) opens that applet. Either way it
// drives each library through CPlApplet: CPL_INIT, CPL_GETCOUNT, CPL_NEWINQUIRE, CPL_DBLCLK, CPL_EXIT, then
// FreeLibrary; its own window is the control-panel window the library is given. Its own texts come from its
// resources, in the device's language.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "applets.h"
#include "ctlpnl_res.h"
#include "lx/crt.h"
#include "lx/files.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/resources.h"
#include "lx/user.h"
#include "platform_calls.h"

namespace ctlpnl {
namespace {

constexpr WCHAR kClassName[] = u"CtlPnl";
constexpr WCHAR kAppletFolder[] = u"\\Windows\\";
constexpr size_t kMaxRows = 256;
constexpr int kListId = 1;
// Icons in the list are this big at 96 dpi, and its text this many points; both grow with the resolution.
constexpr int kIconSize = 32;
constexpr int kFontPoints = 9;

// The applets listed, one list view row each; a row's item data is its index here.
struct Panel {
    std::vector<AppletLibrary> libraries;
    struct Row {
        size_t library;
        AppletInfo applet;
    };
    std::vector<Row> rows;
    HWND list = nullptr;
    ImageListHandle icons = nullptr;
    HFONT font = nullptr;
    bool opening = false;
};

// A text of the program's resources; the loader takes it from the translation of the device's language.
std::u16string Text(HINSTANCE instance, UINT id) {
    WCHAR buffer[256] = {};
    int n = LoadStringW(instance, id, buffer, int(std::size(buffer)));
    return std::u16string(buffer, size_t(std::max(n, 0)));
}

Panel* PanelOf(HWND hwnd) {
    return reinterpret_cast<Panel*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

// Opens a listed applet; a tap that comes while an applet is already open is ignored.
void OpenRow(Panel& p, LPARAM row) {
    if (p.opening || row < 0 || size_t(row) >= p.rows.size()) return;
    p.opening = true;
    const Panel::Row& r = p.rows[size_t(row)];
    p.libraries[r.library].Open(r.applet, 0);
    p.opening = false;
}

LPARAM RowOfItem(HWND list, int item) {
    LVITEMW lvi{};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    return item >= 0 && ListView_GetItem(list, &lvi) ? lvi.lParam : -1;
}

// A tap on a row opens its applet, and so does Enter on the focused row; a double tap opens it once.
void Notice(Panel& p, const NMHDR& hdr) {
    if (hdr.hwndFrom != p.list) return;
    if (hdr.code == UINT(NM_CLICK)) {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(hdr);
        if (click.iItem >= 0) OpenRow(p, RowOfItem(p.list, click.iItem));
    } else if (hdr.code == UINT(NM_RETURN)) {
        OpenRow(p, RowOfItem(p.list, ListView_GetNextItem(p.list, -1, LVNI_FOCUSED)));
    }
}

LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Panel* p = PanelOf(hwnd);
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return 0;
        }
        case WM_SIZE:
            if (p && p->list) {
                MoveWindow(p->list, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
                ListView_SetColumnWidth(p->list, 0, LVSCW_AUTOSIZE_USEHEADER);
            }
            return 0;
        case WM_ACTIVATE:
            if (p && p->list && LOWORD(wp) != WA_INACTIVE) SetFocus(p->list);
            return 0;
        case WM_SETFOCUS:
            if (p && p->list) SetFocus(p->list);
            return 0;
        case WM_NOTIFY:
            if (p && lp) Notice(*p, *reinterpret_cast<const NMHDR*>(lp));
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // The libraries get CPL_EXIT while the window they were given still exists, in the list's order.
            if (p) {
                p->rows.clear();
                for (AppletLibrary& library : p->libraries) library.End();
                p->libraries.clear();
            }
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0;
}

HWND CreatePanelWindow(HINSTANCE instance, Panel* panel, LPCWSTR title, DWORD style) {
    return CreateWindowExW(0, kClassName, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, instance, panel);
}

// The *.cpl files of \Windows, by name.
std::vector<std::u16string> AppletFiles() {
    std::vector<std::u16string> files;
    std::u16string pattern = std::u16string(kAppletFolder) + u"*.cpl";
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(std::u16string(kAppletFolder) + fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    std::sort(files.begin(), files.end(), [](const std::u16string& a, const std::u16string& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    return files;
}

void FillPanel(Panel& p, HWND hwnd) {
    for (const std::u16string& file : AppletFiles()) {
        if (p.rows.size() >= kMaxRows) break;
        ExitCode why = kExitOk;
        auto library = AppletLibrary::Start(file, hwnd, &why);
        if (!library) continue;
        int count = library->Count();
        if (count == 0) continue;  // the library is ended as it goes out of scope
        p.libraries.push_back(std::move(*library));
        for (int i = 0; i < count && p.rows.size() < kMaxRows; ++i)
            p.rows.push_back(Panel::Row{p.libraries.size() - 1, p.libraries.back().Describe(i)});
    }
}

// The list view showing the rows, with the applets' icons when the device has image lists.
bool MakeList(HINSTANCE instance, HWND hwnd, Panel& p) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    if (!InitCommonControlsEx(&icc)) return false;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    p.list = CreateWindowExW(0, WC_LISTVIEW, u"",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER |
                                 LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                             0, 0, rc.right, rc.bottom, hwnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)), instance, nullptr);
    if (!p.list) return false;
    ListView_SetExtendedListViewStyle(p.list, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = rc.right;
    ListView_InsertColumn(p.list, 0, &column);
    HDC dc = GetDC(hwnd);
    int dpi = std::max(96, GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(hwnd, dc);
    int scale = dpi / 96;
    LOGFONTW lf{};
    lf.lfHeight = -(kFontPoints * dpi / 72);
    lf.lfWeight = FW_NORMAL;
    std::copy_n(u"Tahoma", 7, lf.lfFaceName);
    p.font = CreateFontIndirectW(&lf);
    if (p.font) SendMessageW(p.list, WM_SETFONT, reinterpret_cast<WPARAM>(p.font), FALSE);
    p.icons = CreateIconList(kIconSize * scale, int(p.rows.size()));
    if (p.icons) ListView_SetImageList(p.list, p.icons, LVSIL_SMALL);
    for (size_t i = 0; i < p.rows.size(); ++i) {
        const AppletInfo& applet = p.rows[i].applet;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = int(i);
        item.pszText = const_cast<LPWSTR>(applet.name.c_str());
        item.lParam = LPARAM(i);
        item.iImage = p.icons && applet.icon ? AddIcon(p.icons, applet.icon) : I_IMAGENONE;
        ListView_InsertItem(p.list, &item);
    }
    if (p.rows.empty()) {
        // A row that says so rather than a blank window; its item data matches no applet, so a tap opens
        // none.
        std::u16string empty = Text(instance, IDS_CTLPNL_EMPTY);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.pszText = empty.data();
        item.iImage = I_IMAGENONE;
        item.lParam = -1;
        ListView_InsertItem(p.list, &item);
    }
    ListView_SetColumnWidth(p.list, 0, LVSCW_AUTOSIZE_USEHEADER);
    if (!p.rows.empty())
        ListView_SetItemState(p.list, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    return true;
}

int RunList(HINSTANCE instance, int show) {
    // One list: a second start brings the first one forward.
    std::u16string title = Text(instance, IDS_CTLPNL_TITLE);
    if (HWND existing = FindWindowW(kClassName, title.c_str())) {
        SetForegroundWindow(existing);
        return kExitOk;
    }
    auto panel = std::make_unique<Panel>();
    HWND hwnd = CreatePanelWindow(instance, panel.get(), title.c_str(), 0);
    if (!hwnd) return kExitNoWindow;
    FillPanel(*panel, hwnd);
    if (!MakeList(instance, hwnd, *panel)) {
        DestroyWindow(hwnd);
        return kExitNoWindow;
    }
    ShowWindow(hwnd, show ? show : SW_SHOW);
    UpdateWindow(hwnd);
    SetFocus(panel->list);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (panel->icons) DestroyIconList(panel->icons);
    if (panel->font) DeleteObject(panel->font);
    return kExitOk;
}

int RunApplet(HINSTANCE instance, const CommandLine& cmd) {
    // A hidden window the applet is given as its control panel; the applet shows its own. It has no title,
    // so that a list started meanwhile does not take it for a list.
    HWND hwnd = CreatePanelWindow(instance, nullptr, u"", 0);
    if (!hwnd) return kExitNoWindow;
    int code = kExitOk;
    {
        ExitCode why = kExitOk;
        auto library = AppletLibrary::Start(cmd.library, hwnd, &why);
        if (!library) {
            code = why;
        } else if (cmd.applet >= library->Count()) {
            code = kExitNoSuchApplet;
        } else {
            AppletInfo applet = library->Describe(cmd.applet);
            if (library->Open(applet, cmd.startPage) != 0) code = kExitOpenFailed;
        }
    }  // CPL_EXIT and FreeLibrary
    DestroyWindow(hwnd);
    return code;
}

}  // namespace
}  // namespace ctlpnl

using namespace ctlpnl;

LX_EXPORT int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
    auto cmd = ParseCommandLine(commandLine ? commandLine : u"");
    if (!cmd) return kExitBadCommandLine;
    if (!RegisterPanelClass(instance)) return kExitNoWindow;
    return cmd->library.empty() ? RunList(instance, show) : RunApplet(instance, *cmd);
}
