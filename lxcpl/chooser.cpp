// The file and folder chooser: a dialog template made in memory, a tree of the device's folders filled as
// they open, the system's small icons, the chosen path shortened to its line, and the controls kept above
// the input panel while it is up.
#include "chooser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cpl_keys.h"
#include "cpl_state.h"
#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/commctrl_imagelist.h"
#include "lx/controls.h"
#include "lx/crt.h"
#include "lx/files.h"
#include "lx/icons.h"
#include "lx/sip.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "pages68_res.h"

namespace lxcpl {

namespace {

constexpr int kTreeId = 100;
constexpr int kPathLineId = 101;
// Each tree item carries one of these in its lParam. A folder starts as kFolder and becomes
// kFolderFilled when it is first opened, so its contents are read only once. kRoot marks the
// device item, where ChooserItemPath stops climbing.
constexpr LPARAM kFile = 0, kFolder = 1, kFolderFilled = 2, kRoot = 3;
constexpr COLORREF kTitleColour = RGB(8, 36, 107);

// The chooser's state while it is up.
struct Chooser {
    // Borrowed from the caller of RunChooser and used until the dialog ends. Its path field is
    // rewritten at every selection, so only the result of RunChooser tells whether OK was pressed.
    ChooserParams* params = nullptr;
    // Scale of all pixel positions and font heights: 2 on the high-resolution screen, otherwise 1.
    int s = 1;
    HFONT font = nullptr;
    HFONT bold = nullptr;
    HFONT small = nullptr;
    HWND tree = nullptr;
    HWND pathLine = nullptr;
    HWND ok = nullptr;
    HWND cancel = nullptr;
    int treeWidth = 0;
    int treeHeight = 0;
    int lift = 0;  // how far the controls below the tree stand raised over the input panel

    // Runs when RunChooser returns, after the modal dialog and its controls have gone, so no
    // window still uses the fonts. The tree's image list is the system's and is not released here.
    ~Chooser() {
        if (font) DeleteObject(font);
        if (bold) DeleteObject(bold);
        if (small) DeleteObject(small);
    }
};

// Gives null before WM_INITDIALOG has stored the pointer and again after WM_DESTROY, so handlers
// must test it.
Chooser* ChooserOf(HWND dialog) {
    return reinterpret_cast<Chooser*>(GetWindowLongPtrW(dialog, DWL_USER));
}

// Only the character set comes from the dialog's current font; without one it stays 0. The
// positive height asks for a cell height, not a character height. The caller owns the font
// returned.
HFONT TahomaLike(HWND dialog, int height, int weight) {
    LOGFONTW lf{};
    if (HFONT current = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)))
        GetObjectW(current, sizeof lf, &lf);
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = lf.lfCharSet;
    const std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return CreateFontIndirectW(&font);
}

char16_t Lower(char16_t c) {
    return char16_t(towlower(c));
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The text of an item without the leading space that sorts a folder before the files.
std::u16string ItemName(HWND tree, HTREEITEM item, LPARAM* kind) {
    // Leaves room for the sorting space and the terminator beside a file name.
    char16_t text[MAX_PATH + 2] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = text;
    it.cchTextMax = int(std::size(text));
    if (!TreeView_GetItem(tree, &it)) return {};
    if (kind) *kind = it.lParam;
    std::u16string name = text;
    // Only folder items were given the extra space, so a file whose own name starts with a space
    // keeps it.
    if ((it.lParam == kFolder || it.lParam == kFolderFilled) && !name.empty() && name[0] == u' ')
        name.erase(0, 1);
    return name;
}

int ScreenWidth(HWND line, HFONT font, std::u16string_view text) {
    HDC dc = GetDC(line);
    // A fresh device context holds the default font, so the line's font must be selected before
    // measuring, and the old one put back before the context is released.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(line, dc);
    return size.cx;
}

// The caller's field gets the whole path; only the text on the screen is shortened.
void ShowChosen(Chooser& c, HTREEITEM item) {
    const std::u16string path = ChooserItemPath(c.tree, item);
    SetField(c.params->path, path);
    const std::u16string line = ShortenPath(path, 165 * c.s, [&](std::u16string_view t) {
        return ScreenWidth(c.pathLine, c.font, t);
    });
    SetWindowTextW(c.pathLine, line.c_str());
}

// Places the path line and the buttons `lift` pixels above their places, the tree shortened to match.
void Place(Chooser& c) {
    const int s = c.s;
    const int y = 251 * s - c.lift;
    // The tree loses as much height as the controls rise, so they keep their gap. With s = 1, a
    // tree of 227 and a lift of 80, the tree ends at 23 + 147 = 170 and the controls start at 171.
    // The height never drops below 16 * s.
    SetWindowPos(c.tree, nullptr, 0, 0, c.treeWidth, std::max(c.treeHeight - c.lift, 16 * s),
                 SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(c.pathLine, nullptr, s, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(c.ok, nullptr, 158 * s, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(c.cancel, nullptr, 199 * s, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void FollowInputPanel(HWND dialog, Chooser& c) {
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    int lift = 0;
    if (SipGetInfo(&sip) && (sip.fdwFlags & SIPF_ON)) lift = sip.rcSipRect.bottom - sip.rcSipRect.top;
    // The lift starts at 0, so nothing moves or repaints until the panel really changes the
    // layout.
    if (lift == c.lift) return;
    c.lift = lift;
    Place(c);
    InvalidateRect(dialog, nullptr, TRUE);
}

HWND Make(HWND dialog, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h,
          int id, HFONT font) {
    HWND w0 = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (w0 && font) SendMessageW(w0, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return w0;
}

void Create(HWND dialog, Chooser& c) {
    // This must come before the client area is measured below, because it sizes the dialog to the
    // full screen.
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
    SHInitDialog(&init);
    const int s = c.s;
    c.font = TahomaLike(dialog, 13 * s, FW_NORMAL);
    c.bold = TahomaLike(dialog, 13 * s, FW_BOLD);

    const bool choose = c.params->chooseMode != 0;
    c.treeHeight = (choose ? (c.params->shortTree ? 147 : 227) : 210) * s;
    // The tree's left border lies just off the screen; its right one stays on it, where its full width
    // would pass the screen's edge by a pixel, and by three on the large screen.
    RECT client{};
    GetClientRect(dialog, &client);
    // On a client area 240 wide with s = 1 this gives 241: starting at -1, the tree's last column
    // is 239, the last one visible. An empty client area falls back to the full 242 * s.
    c.treeWidth = client.right > 0 ? std::min(242 * s, int(client.right) + 1) : 242 * s;
    c.tree = Make(dialog, WC_TREEVIEWW, u"",
                  TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_NOTOOLTIPS | TVS_DISABLEDRAGDROP |
                      TVS_SHOWSELALWAYS | WS_TABSTOP,
                  -1, 23 * s, c.treeWidth, c.treeHeight, kTreeId, c.font);
    SHFILEINFOW info{};
    auto icons = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(u"\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    // The icon indices stored in the items, here and in FillChooserFolder, are positions in this
    // system list.
    if (icons) TreeView_SetImageList(c.tree, icons, TVSIL_NORMAL);

    c.pathLine = Make(dialog, u"Static", u"", SS_LEFTNOWORDWRAP | SS_NOPREFIX | WS_BORDER, s, 251 * s,
                      156 * s, 16 * s, kPathLineId, c.font);
    const std::u16string okText = LoadText(IDS_CHOOSER_OK, 32), cancelText = LoadText(IDS_CHOOSER_CANCEL, 32);
    // The buttons take a smaller font, so that their words fit their narrow faces.
    c.small = TahomaLike(dialog, 11 * s, FW_NORMAL);
    HFONT buttons = c.small;
    c.ok = Make(dialog, u"Button", okText.empty() ? u"Ok" : okText.c_str(), BS_PUSHBUTTON | WS_TABSTOP,
                158 * s, 251 * s, 40 * s, 16 * s, IDOK, buttons);
    c.cancel = Make(dialog, u"Button", cancelText.empty() ? u"Cancel" : cancelText.c_str(),
                    BS_PUSHBUTTON | WS_TABSTOP, 199 * s, 251 * s, 40 * s, 16 * s, IDCANCEL, buttons);

    // The device itself is the root; under it the file system's root folder.
    std::u16string device = ReadExistingString(HKEY_LOCAL_MACHINE, u"Ident", u"Name");
    // The label is for show only: ChooserItemPath stops at the root before adding its name, so no
    // path contains it.
    if (device.empty()) device = u"Pocket_PC";
    TVINSERTSTRUCTW in{};
    in.hParent = TVI_ROOT;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    in.item.pszText = device.data();
    in.item.lParam = kRoot;
    in.item.cChildren = 1;
    SHFILEINFOW folder{};
    if (SHGetFileInfoW(u"\\", FILE_ATTRIBUTE_DIRECTORY, &folder, sizeof folder,
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
        in.item.iImage = in.item.iSelectedImage = folder.iIcon;
    HTREEITEM root = TreeView_InsertItem(c.tree, &in);
    // The root has to be filled here, before it is expanded, since the expanding handler fills
    // only kFolder items. The empty folder name makes the search start at "\".
    FillChooserFolder(c.tree, root, u"", c.params->filter);
    TreeView_Expand(c.tree, root, TVE_EXPAND);
    TreeView_SelectItem(c.tree, root);
    ShowChosen(c, root);
    FollowInputPanel(dialog, c);
}

void Paint(HWND dialog, Chooser& c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    const int s = c.s;
    // The white title band ends at 23 * s, exactly where the tree begins.
    RECT bar{0, 0, 248 * s, 23 * s};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &bar, white);
    HGDIOBJ old = SelectObject(dc, c.bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kTitleColour);
    RECT text{8 * s, 5 * s, 248 * s, 23 * s};
    DrawTextW(dc, c.params->title, -1, &text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(dialog, &ps);
}

BOOL ChooserProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    Chooser* c = ChooserOf(dialog);
    switch (msg) {
        case WM_INITDIALOG: {
            auto* made = reinterpret_cast<Chooser*>(lp);
            // The pointer is stored before the controls are made, because the tree already sends
            // notifications while Create expands and selects the root.
            SetWindowLongPtrW(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(made));
            Create(dialog, *made);
            return TRUE;
        }
        case WM_PAINT:
            if (!c) return FALSE;
            Paint(dialog, *c);
            return TRUE;
        case WM_SETTINGCHANGE:
            if (c && wp == SPI_SETSIPINFO) FollowInputPanel(dialog, *c);
            return FALSE;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            if (!c || !hdr || hdr->idFrom != UINT_PTR(kTreeId)) return FALSE;
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lp);
            if (hdr->code == TVN_ITEMEXPANDINGW) {
                const HTREEITEM item = nm->itemNew.hItem;
                // If the item cannot be read, the kind stays kFile and the notification changes
                // nothing.
                LPARAM kind = kFile;
                ItemName(c->tree, item, &kind);
                // A toggle carries both the collapse and the expand bit, and is treated here as an
                // expansion.
                const bool collapsing = (nm->action & TVE_COLLAPSE) && !(nm->action & TVE_EXPAND);
                if (kind == kRoot && collapsing) {
                    // The TRUE returned from a dialog procedure says only that the message was
                    // handled; the answer that forbids the collapse has to go into DWL_MSGRESULT.
                    // The root therefore stays open.
                    SetWindowLongPtrW(dialog, DWL_MSGRESULT, TRUE);
                    return TRUE;
                }
                // Folders are read just before they open for the first time, so their children are
                // in place when the tree expands them.
                if (kind == kFolder && !collapsing) {
                    std::u16string path = ChooserItemPath(c->tree, item);
                    FillChooserFolder(c->tree, item, path, c->params->filter);
                    TVITEMW filled{};
                    filled.mask = TVIF_PARAM | TVIF_HANDLE;
                    filled.hItem = item;
                    // Without this mark, each later opening would insert the same children again.
                    // An empty folder is marked too and is not searched a second time.
                    filled.lParam = kFolderFilled;
                    TreeView_SetItem(c->tree, &filled);
                }
                return FALSE;
            }
            if (hdr->code == TVN_SELCHANGEDW) {
                if (nm->itemNew.hItem) ShowChosen(*c, nm->itemNew.hItem);
                return TRUE;
            }
            return FALSE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            if (id != IDOK && id != IDCANCEL) return FALSE;
            if (id == IDOK) SipShowIM(SIPF_OFF);
            EndDialog(dialog, id == IDOK ? 1 : 0);
            return TRUE;
        }
        case WM_DESTROY:
            // Messages that arrive after this find no state and are left to the default handling.
            SetWindowLongPtrW(dialog, DWL_USER, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

// Strings in a dialog template are UTF-16 units ending in a zero word, so each character becomes
// one WORD.
void Put(std::vector<WORD>& out, std::u16string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

// Cuts the text to size - 1 characters and always terminates it: "abcdef" in a field of 4 becomes
// "abc". A null field or a size of 0 is left untouched.
void SetField(char16_t* field, size_t size, std::u16string_view text) {
    if (!field || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

// The result includes the dot and points into the argument: "a.tar.gz" gives ".gz", and a name
// without a dot gives an empty view. Pass a bare file name, since a dot in a folder's name would
// count as well.
std::u16string_view ExtensionOf(std::u16string_view path) {
    const size_t dot = path.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view{} : path.substr(dot);
}

// The filter is a comma-separated list of extensions with their dots, such as ".exe,.lnk". Entries
// are compared whole and without regard to case, and blanks around them are not trimmed. An empty
// filter matches nothing, which leaves only folders in the tree.
bool ExtensionListed(std::u16string_view filter, std::u16string_view extension) {
    if (extension.size() < 2) return false;  // a bare dot is no extension
    while (!filter.empty()) {
        const size_t comma = filter.find(u',');
        const std::u16string_view entry = filter.substr(0, comma);
        if (SameNoCase(entry, extension)) return true;
        if (comma == std::u16string_view::npos) break;
        filter.remove_prefix(comma + 1);
    }
    return false;
}

std::u16string ShortenPath(std::u16string_view path, int width,
                           const std::function<int(std::u16string_view)>& measure) {
    std::u16string text(path);
    if (measure(text) <= width) return text;
    const size_t slash = path.rfind(u'\\');
    const std::u16string_view tail = slash == std::u16string_view::npos ? path : path.substr(slash);
    // The 20 pixels are held back for the dots that will stand before the tail. A path without a
    // backslash is its own tail and already too wide, so it always takes this branch, and below it
    // `slash` is a real position.
    if (measure(tail) > width - 20) {
        // The name alone is too wide: keep it alone and cut it from the front.
        std::u16string_view rest = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
        text = std::u16string(rest);
        while (!rest.empty() && measure(text) > width) {
            rest.remove_prefix(std::min<size_t>(4, rest.size()));
            text = u"..." + std::u16string(rest);
        }
        return text;
    }
    std::u16string_view head = path.substr(0, slash);
    // The folder part loses four characters a round. At 10 pixels a character and a width of 120,
    // "\Windows\Start\a.txt" goes through 190 and 150 to "\W...\a.txt" at 110. When the folder
    // part runs out, the dots and the name remain.
    while (!head.empty() && measure(text) > width) {
        head.remove_suffix(std::min<size_t>(4, head.size()));
        text = std::u16string(head) + u"..." + std::u16string(tail);
    }
    return text;
}

// `folder` comes without a trailing backslash and is empty for the root: "\Windows" searches
// "\Windows\*.*". Existing children are not removed, so call it once per item. Returns the number
// of items inserted, 0 when the search cannot start.
int FillChooserFolder(HWND tree, HTREEITEM parent, const std::u16string& folder, std::u16string_view filter) {
    WaitCursor wait;
    const std::u16string base = folder + u"\\";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((base + u"*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int added = 0;
    std::u16string text, full, ext;
    // Apart from programs and libraries, which carry their own icons, a file shows the icon of its type:
    // asked once per extension (and once for folders), the attributes taken from the search.
    std::unordered_map<std::u16string, int> byType;
    do {
        found.cFileName[MAX_PATH - 1] = 0;
        const std::u16string_view name = found.cFileName;
        if (name == u"." || name == u"..") continue;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Folders are shown whatever the filter says, so that the user can reach the files inside
        // them.
        if (!isFolder && !ExtensionListed(filter, ExtensionOf(name))) continue;
        full.assign(base).append(name);
        // Folders share the key "\", which no file's extension can equal because a file name
        // cannot contain a backslash.
        ext.assign(isFolder ? u"\\" : u"");
        if (!isFolder)
            for (char16_t ch : ExtensionOf(name)) ext.push_back(Lower(ch));
        // The extension is already in lower case, so ".EXE" is caught too. These files neither
        // look in the map nor add to it, and each is asked for separately.
        const bool ownIcon = ext == u".exe" || ext == u".dll" || ext == u".cpl";
        auto known = ownIcon ? byType.end() : byType.find(ext);
        int icon = 0;
        if (known != byType.end()) {
            icon = known->second;
        } else {
            SHFILEINFOW info{};
            if (SHGetFileInfoW(full.c_str(), found.dwFileAttributes, &info, sizeof info,
                               SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES))
                icon = info.iIcon;
            if (!ownIcon) byType.emplace(ext, icon);
        }
        // This space must go with the folder kind set below, because ItemName uses that kind to
        // decide whether to take it off again.
        text.assign(isFolder ? u" " : u"").append(name);
        TVINSERTSTRUCTW in{};
        in.hParent = parent;
        in.hInsertAfter = TVI_SORT;
        in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        in.item.pszText = text.data();
        in.item.lParam = isFolder ? kFolder : kFile;
        // Claiming a child gives an unread folder its expand button; opening it then sends the
        // notification that fills it.
        in.item.cChildren = isFolder ? 1 : 0;
        in.item.iImage = in.item.iSelectedImage = icon;
        if (TreeView_InsertItem(tree, &in)) ++added;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return added;
}

// Climbs from the item to the root, putting each name in front: "\a.txt", then "\Windows\a.txt".
// The root itself, or a null item, gives "\". Other paths have no trailing backslash, as
// FillChooserFolder expects.
std::u16string ChooserItemPath(HWND tree, HTREEITEM item) {
    std::u16string path;
    for (HTREEITEM at = item; at;) {
        LPARAM kind = kFile;
        const std::u16string name = ItemName(tree, at, &kind);
        if (kind == kRoot) break;
        path.insert(0, u"\\" + name);
        at = TreeView_GetParent(tree, at);
    }
    return path.empty() ? u"\\" : path;
}

int RunChooser(HINSTANCE instance, HWND owner, ChooserParams* params) {
    if (!params) return 0;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
    DLGTEMPLATE head{};
    // DS_SETFONT obliges the template to carry a point size and a face name after the title. The
    // item count stays 0, since Create makes the controls.
    head.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT;
    head.cx = 159;
    head.cy = 151;
    std::memcpy(words.data(), &head, sizeof head);
    words.push_back(0);  // no menu
    words.push_back(0);  // the standard dialog class
    Put(words, u"FileDlg");
    // The font's point size, which has to stand between the title and the face name.
    words.push_back(8);
    Put(words, u"Tahoma");
    // Templates are read from DWORD-aligned memory.
    std::vector<DWORD> aligned((words.size() + 1) / 2);
    // The DWORD count is rounded up, so an odd number of words leaves a zero half at the end.
    std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
    // The state lives here, so that it goes with the call however the dialog ends.
    Chooser chooser;
    chooser.params = params;
    chooser.s = State().hiRes ? 2 : 1;
    const int result = DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()),
                                               owner, ChooserProc, reinterpret_cast<LPARAM>(&chooser));
    // Cancel gives 0 and a dialog that could not be made gives -1; the caller sees 0 for both.
    return result == 1 ? 1 : 0;
}

}  // namespace lxcpl
