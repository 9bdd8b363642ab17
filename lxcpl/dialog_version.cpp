// The version info dialog: file versions of the product's modules, and the translation libraries of the
// current language, which the user switches on and off.
#include "dialog_version.h"

#include <algorithm>
#include <cstdio>

#include "cpl_keys.h"
#include "loc_switch.h"
#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/commctrl_imagelist.h"
#include "lx/commctrl_listview.h"
#include "lx/controls.h"
#include "lx/files.h"
#include "lx/icons.h"
#include "lx/imaging.h"
#include "lx/resources.h"
#include "lx/shell.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "text_format.h"

namespace lxcpl {

namespace {

// A row's text is kept to this many characters, as the dialog reads it back.
constexpr size_t kMaxRowChars = 520;
// MAX_PATH counts the terminating null, so the text of a path may hold one character less.
constexpr size_t kMaxPathChars = MAX_PATH - 1;

// Lives from Open to Close: Open allocates it and keeps its pointer in the dialog's DWL_USER, and
// Close clears that slot and deletes it. The destructor leaves helpPicture alone, because Close
// has to take it off the help control before deleting it.
struct VersionDialog : PageObject {
    VersionDialog(HWND dialog) : PageObject(dialog, kPageGeneral) {}
    ~VersionDialog() override {
        if (smallIcons) ImageList_Destroy(smallIcons);
        if (normalIcons) ImageList_Destroy(normalIcons);
    }
    // The low word of the Locale option. Open sets it before the list is first filled, as it picks
    // the files that FillList shows and SwitchSelected renames.
    DWORD lcid = 0;
    HIMAGELIST smallIcons = nullptr;
    HIMAGELIST normalIcons = nullptr;
    HBITMAP helpPicture = nullptr;
};

// Gives null until Open has stored the object and again once Close has cleared the slot, so a
// handler must allow for messages that arrive outside that span.
VersionDialog* DialogOf(HWND dialog) {
    return reinterpret_cast<VersionDialog*>(GetWindowLongW(dialog, DWL_USER));
}

// "\windows\<module>.<lcid>.<ext>", or empty when it would not fit a path.
std::u16string TranslationPath(const std::u16string& module, DWORD lcid, const char16_t* ext) {
    // Module "lxcpl.cpl" with language text "0407" and extension "mui" gives
    // "\windows\lxcpl.cpl.0407.mui".
    std::u16string path = u"\\windows\\" + module + u"." + LanguageText(lcid) + u"." + ext;
    return path.size() <= kMaxPathChars ? path : std::u16string();
}

HIMAGELIST MakeIcons(int size) {
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 0);
    if (!list) return nullptr;
    // The order fixes the image indexes: active becomes 0 and inactive 1, which is what FillList
    // puts into iImage.
    for (int id : {IDI_MUI_ACTIVE, IDI_MUI_INACTIVE}) {
        HICON icon =
            static_cast<HICON>(LoadImageW(State().instance, MAKEINTRESOURCE(id), IMAGE_ICON, size, size, 0));
        ImageList_AddIcon(list, icon);
        // The image list holds its own copy of the picture, so the loaded icon is released here.
        if (icon) DestroyIcon(icon);
    }
    return list;
}

// Rebuilds the rows from the files on disk, so the list shows the real state after a switch,
// whether or not the renames worked. Redrawing is off meanwhile to avoid flicker, and must be
// turned on again at the end. The selection is lost.
void FillList(HWND dialog, VersionDialog& d) {
    HWND list = GetDlgItem(dialog, IDC_VER_LIST);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    for (const TranslationRow& row : TranslationLibraries(d.lcid)) {
        std::u16string text = row.module.substr(0, kMaxRowChars);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        // The current count as index appends the row, which keeps the order in which the files
        // were found.
        item.iItem = ListView_GetItemCount(list);
        item.pszText = text.data();
        item.iImage = row.active ? 0 : 1;
        ListView_InsertItem(list, &item);
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // This is the only column and therefore the last, so the list view widens it to fill the
    // remaining width, in place of the width Open gave it.
    ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE_USEHEADER);
}

void SwitchSelected(HWND dialog, VersionDialog& d, bool activate) {
    HWND list = GetDlgItem(dialog, IDC_VER_LIST);
    // The names are gathered before anything is renamed, and the list is refilled only after the
    // last rename, so the walk over the selection runs on unchanged rows.
    std::vector<std::u16string> modules;
    for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
        WCHAR text[kMaxRowChars + 1] = {};
        ListView_GetItemText(list, i, 0, text, int(kMaxRowChars + 1));
        modules.emplace_back(text);
    }
    for (const std::u16string& module : modules) {
        SwitchTranslation(module, d.lcid, activate);
        // The change takes effect at the next start whatever the rename did.
        State().resetNeeded = true;
    }
    FillList(dialog, d);
}

void StartHelp(HWND dialog) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = dialog;
    info.lpFile = u"peghelp.exe";
    info.lpParameters = u"file:TalNls.htm#Version info";
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);
}

// A module whose version cannot be read gives an empty text, which blanks the control.
void ShowVersion(HWND dialog, int control, const std::u16string& file) {
    SetDlgItemTextW(dialog, control, FileVersionText(file).c_str());
}

void Open(HWND dialog) {
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = dialog;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_WANTSCROLLBAR;
    SHInitDialog(&init);
    SetWindowTextW(dialog, kDialogTitle);
    auto* d = new VersionDialog(dialog);
    // Stored before the frame is drawn, so that WM_CTLCOLORSTATIC can already find the object
    // through DialogOf.
    SetWindowLongW(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(d));
    DrawFrame(*d, IDB_HEADER3, IDC_VER_TITLE, false);
    for (int id : {IDC_VER_PRODUCT_LABEL, IDC_VER_PRODUCT, IDC_VER_MUI_LABEL}) EmphasiseLabel(*d, id, 13);

    const CplState& s = State();
    // The mask drops the sort order held in the upper word of a locale identifier: 0x00010407
    // becomes 0x0407, the form used in the file names.
    d->lcid = ParseLanguageId(ReadString(HKEY_CURRENT_USER, kOptionsKey, u"Locale")) & 0xFFFF;
    const int edition = ReadEdition();
    // These editions get no translation list: the controls are hidden, no column is made, and both
    // image lists stay null, which the destructor allows for.
    if (edition == 1 || edition == 4) {
        for (int id : {IDC_VER_LIST, IDC_VER_ACTIVATE, IDC_VER_DEACTIVATE, IDC_VER_MUI_LABEL})
            ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    } else {
        HWND list = GetDlgItem(dialog, IDC_VER_LIST);
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
        std::u16string columns = LoadText(IDS_MUI_COLUMNS, 64);
        size_t semi = columns.find(u';');
        // The text has the form "width;title;": "180;Module;" gives a width of 180 and the title
        // "Module", its closing semicolon dropped below. Without a semicolon the width is 205 and
        // the title empty.
        int width = semi == std::u16string::npos ? 205 : int(ParseDecimal(columns.substr(0, semi)));
        std::u16string title = semi == std::u16string::npos ? u"" : columns.substr(semi + 1);
        if (!title.empty() && title.back() == u';') title.pop_back();
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = s.hiRes ? width * 2 : width;
        column.pszText = title.data();
        ListView_InsertColumn(list, 0, &column);
        d->smallIcons = MakeIcons(s.hiRes ? 32 : 16);
        d->normalIcons = MakeIcons(s.hiRes ? 64 : 16);
        ListView_SetImageList(list, d->smallIcons, LVSIL_SMALL);
        ListView_SetImageList(list, d->normalIcons, LVSIL_NORMAL);
        FillList(dialog, *d);
    }
    // The static control does not take ownership of the bitmap, so the object keeps it for Close
    // to delete.
    d->helpPicture = SHLoadImageResource(s.instance, s.hiRes ? IDB_HELP_HI : IDB_HELP);
    if (HWND help = GetDlgItem(dialog, IDC_VER_HELP))
        SendMessageW(help, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(d->helpPicture));

    ShowVersion(dialog, IDC_VER_PRODUCT, u"lxcpl.cpl");
    // When lxhw.dll is present it takes the place of lxmuidrv.dll in the driver row, and the row's
    // label changes with it.
    const bool hook = GetFileAttributesW(u"\\Windows\\lxhw.dll") != INVALID_FILE_ATTRIBUTES;
    if (hook) SetDlgItemTextW(dialog, IDC_VER_DRIVER_LABEL, u"lxhw.dll");
    ShowVersion(dialog, IDC_VER_DRIVER, hook ? u"lxhw.dll" : u"lxmuidrv.dll");
    ShowVersion(dialog, IDC_VER_MANAGER, u"lxintl.exe");
    ShowVersion(dialog, IDC_VER_IM, u"lxkbd.dll");
    // Only edition 1 loses the rows of the LXFull modules; edition 4 has no translation list but
    // still shows these versions.
    if (edition == 1) {
        for (int id : {IDC_VER_HOST_LABEL, IDC_VER_HOST, IDC_VER_MODULE_LABEL, IDC_VER_MODULE,
                       IDC_VER_THM_LABEL, IDC_VER_THM, IDC_VER_EDITOR_LABEL, IDC_VER_EDITOR})
            ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    } else {
        ShowVersion(dialog, IDC_VER_MODULE, InstallPath(u"LXFull\\lxkfull.dll"));
        ShowVersion(dialog, IDC_VER_HOST, InstallPath(u"LXFull\\LXFullKbd.exe"));
        ShowVersion(dialog, IDC_VER_THM, InstallPath(u"LXFull\\lxthm.dll"));
        ShowVersion(dialog, IDC_VER_EDITOR, InstallPath(u"LXFull\\Lexora Fullscreen.exe"));
    }
}

void Close(HWND dialog) {
    VersionDialog* d = DialogOf(dialog);
    // Cleared first, so that messages sent during the teardown find null rather than an object
    // about to be deleted.
    SetWindowLongW(dialog, DWL_USER, 0);
    if (d) {
        if (HWND help = GetDlgItem(dialog, IDC_VER_HELP)) SendMessageW(help, STM_SETIMAGE, IMAGE_BITMAP, 0);
        if (d->helpPicture) DeleteObject(d->helpPicture);
        delete d;
    }
    EndDialog(dialog, IDOK);
    if (HWND sheet = FindWindowW(u"Dialog", State().title.c_str())) SetForegroundWindow(sheet);
}

}  // namespace

// Reads the version block in two calls, one for its size and one for its bytes. Any step that
// fails gives an empty text.
std::u16string FileVersionText(const std::u16string& file) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (!size) return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), handle, size, block.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The root query returns a pointer into block, so info is valid only as long as block is.
    if (!VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&info), &len) || !info ||
        len < sizeof(VS_FIXEDFILEINFO))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i", int(HIWORD(info->dwFileVersionMS)),
                  int(LOWORD(info->dwFileVersionMS)), int(HIWORD(info->dwFileVersionLS)),
                  int(LOWORD(info->dwFileVersionLS)));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::vector<TranslationRow> TranslationLibraries(DWORD lcid) {
    std::vector<TranslationRow> rows;
    // The question mark catches both forms, .mui and .mu_.
    std::u16string pattern = u"\\windows\\*." + LanguageText(lcid) + u".mu?";
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return rows;
    do {
        std::u16string name(fd.cFileName);
        // The dot, four digits, the dot and the three-letter extension.
        if (name.size() <= 9) continue;
        // "lxcpl.cpl.0407.mui" has 18 characters; without the last 9 the module "lxcpl.cpl" is
        // left. A last letter other than i, as in .mu_, makes the row inactive.
        rows.push_back(
            TranslationRow{name.substr(0, name.size() - 9), name.back() == u'i' || name.back() == u'I'});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return rows;
}

bool SwitchTranslation(const std::u16string& module, DWORD lcid, bool activate) {
    std::u16string inactive = TranslationPath(module, lcid, u"mu_");
    std::u16string active = TranslationPath(module, lcid, u"mui");
    if (inactive.empty() || active.empty()) return false;
    // MoveFileW does not replace an existing file, so when both forms are present the switch fails
    // and both stay as they are.
    return activate ? MoveFileW(inactive.c_str(), active.c_str()) != FALSE
                    : MoveFileW(active.c_str(), inactive.c_str()) != FALSE;
}

BOOL VersionInfoDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            Open(dialog);
            return TRUE;
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(DialogOf(dialog), wp, lp);
        case WM_COMMAND: {
            VersionDialog* d = DialogOf(dialog);
            switch (LOWORD(wp)) {
                case IDOK:
                case IDCANCEL:
                    Close(dialog);
                    return TRUE;
                case IDC_VER_ACTIVATE:
                case IDC_VER_DEACTIVATE:
                    // Both buttons share this path; the identifier tells which way to switch, and
                    // notifications other than a click are ignored.
                    if (d && HIWORD(wp) == BN_CLICKED)
                        SwitchSelected(dialog, *d, LOWORD(wp) == IDC_VER_ACTIVATE);
                    return TRUE;
                case IDC_VER_HELP:
                    if (HIWORD(wp) == STN_CLICKED) StartHelp(dialog);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
