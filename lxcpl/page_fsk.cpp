// The Full Screen Keyboard page of the settings sheet: the full-screen keyboard's skin, fonts, orientation,
// sound, capitals and memory, and the hardware button that starts the full-screen editor.
#include "page_fsk.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpl_keys.h"
#include "fsk_res.h"
#include "keyboard_res.h"
#include "lx/commctrl_imagelist.h"
#include "lx/commctrl_listview.h"
#include "lx/controls.h"
#include "lx/crt.h"
#include "lx/files.h"
#include "lx/icons.h"
#include "lx/imaging.h"
#include "lx/modules.h"
#include "lx/sound.h"
#include "lxcpl_res.h"
#include "page_skins.h"
#include "pages.h"

namespace lxcpl {

namespace {

// Shows the full-screen keyboard's registry settings on a dialog page and writes them back at the
// save. FullScreenPageProc attaches a FullScreenPage on WM_INITDIALOG and calls Create, which
// fills the lists, subclasses the button list and then runs Load. After that, a CBN_SELCHANGE
// makes TakeChoices copy the combo boxes into fields. Save writes those fields, reads the check
// boxes and radio buttons directly, and ends with AssignButton. The hardware button list is a list
// view that Drop resizes between a closed and an open height, so that it acts as a drop-down list.
constexpr const char16_t* kLxFullKey = u"SOFTWARE\\Talvero\\Lexora\\LXFull";
constexpr UINT kFullKbdDone = 0x429;  // FULLKBD_DONE
constexpr WPARAM kDoneExit = 7;       // DONE_FINISH | DONE_DISCARD | DONE_EXIT
constexpr int kKeyFonts = 7;          // "8" to "14"
constexpr int kEditFonts = 11;        // "8" to "18"
constexpr int kStyles = 2;
constexpr DWORD kSoundLimit = 20000;
constexpr int kListWidth = 106, kListClosed = 20, kListOpen = 100, kColumnWidth = 86;

std::u16string Decimal(long long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Turns a stored one-based number into a zero-based list index. The fallback is one-based too:
// with 7 entries and fallback 3, a stored 5 gives index 4, while a missing value, 0 or 8 gives
// index 2.
int EntryOf(const CplKey& key, const char16_t* name, int entries, int fallback) {
    if (!key.Exists(name)) return fallback - 1;
    const DWORD v = key.Dword(name);
    return v >= 1 && v <= DWORD(entries) ? int(v) - 1 : fallback - 1;
}

int SelectionOr(HWND combo, int fallback) {
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    return sel >= 0 ? int(sel) : fallback;
}

std::u16string ComboSelection(HWND combo, size_t max) {
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel < 0) return {};
    const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(sel), 0);
    if (len <= 0) return {};
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, hence the extra
    // character.
    std::u16string text(size_t(len) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    if (text.size() > max) text.resize(max);
    return text;
}

void Fill(HWND combo, int first, int count) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Decimal(first + i).c_str()));
}

// The caller owns the returned icon and must destroy it, as FillButtons does; null means there is
// no icon to show.
HICON ButtonIcon(const std::u16string& value) {
    if (value.empty()) return nullptr;
    const IconRef ref = ParseIconRef(value);
    const int size = GetSystemMetrics(SM_CXSMICON);
    if (ref.FromResource()) {
        const unsigned id = ref.ResourceId();
        if (id == 0) return nullptr;
        HMODULE file = LoadLibraryExW(ref.path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!file) return nullptr;
        HICON icon = static_cast<HICON>(LoadImageW(file, MAKEINTRESOURCE(id), IMAGE_ICON, size, size, 0));
        // LoadImageW without LR_SHARED makes an icon of its own, so the file can be released
        // before the icon is used.
        FreeLibrary(file);
        return icon;
    }
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(ref.path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON))
        return nullptr;
    return info.hIcon;
}

}  // namespace

bool IconRef::FromResource() const {
    // The length is tested first because the pointer would otherwise start before a path shorter
    // than 4 characters. For an .exe, number 0 gives false and -101 gives true; a .dll gives true
    // for both.
    const bool exe = path.size() >= 4 && _wcsicmp(path.c_str() + path.size() - 4, u".exe") == 0;
    return !exe || number != 0;
}

IconRef ParseIconRef(std::u16string_view value) {
    IconRef ref;
    const size_t comma = value.rfind(u',');
    ref.path = std::u16string(value.substr(0, comma));
    if (comma == std::u16string_view::npos) return ref;
    std::u16string_view digits = value.substr(comma + 1);
    while (!digits.empty() && digits.front() == u' ') digits.remove_prefix(1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == u'-' || digits.front() == u'+')) {
        negative = digits.front() == u'-';
        digits.remove_prefix(1);
    }
    long long n = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') break;
        // Clamping at each digit keeps n at 65535 or less before the next multiplication, so a
        // long run of digits cannot overflow: "70000" goes 7, 70, 700, 7000, 65535. Reading stops
        // at the first character that is not a digit, so "12x" gives 12.
        n = std::min<long long>(n * 10 + (c - u'0'), 0xFFFF);
    }
    ref.number = int(negative ? -n : n);
    return ref;
}

std::u16string ButtonKey(unsigned code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", code);
    return u"SOFTWARE\\Microsoft\\Shell\\Keys\\" + std::u16string(hex, hex + std::strlen(hex));
}

struct FullScreenPage : PageObject {
    using PageObject::PageObject;
    ~FullScreenPage() override;
    void Create();
    void FillButtons();
    void Load();
    void Save() override;
    void AssignButton();
    void TakeChoices();
    void Drop(bool open);
    HWND Buttons() const { return GetDlgItem(dialog, IDC_FSK_BUTTONS); }
    int Px(int n) const { return State().hiRes ? n * 2 : n; }

    HBITMAP arrowClosed = nullptr;
    HBITMAP arrowOpen = nullptr;
    HIMAGELIST icons = nullptr;
    WNDPROC listProc = nullptr;
    bool dropped = false;
    unsigned assigned = 0;  // the button that held the editor when the page was made
    // The drop-down lists' choices, kept as they change (see the Keyboard page).
    int keyFont = 2, keyStyle = 1, editFont = 4;
    std::u16string skin, sound;
};

namespace {

LRESULT CALLBACK ButtonListProc(HWND list, UINT msg, WPARAM wp, LPARAM lp) {
    // The page is looked up for each message, since a window procedure gets no context of its own.
    // Until Create has stored listProc, DefWindowProcW answers instead.
    auto* page = PageAs<FullScreenPage>(kPageFullScreen);
    WNDPROC original = page ? page->listProc : nullptr;
    if (!original) return DefWindowProcW(list, msg, wp, lp);
    // The original procedure runs first, so the list has dealt with the tap before Drop reads the
    // selection mark.
    const LRESULT result = CallWindowProcW(original, list, msg, wp, lp);
    // The end of a tap on a row, or the list losing the focus, closes the dropped-down list.
    if (page->dropped && (msg == WM_LBUTTONUP || msg == WM_KILLFOCUS)) page->Drop(false);
    return result;
}

}  // namespace

FullScreenPage::~FullScreenPage() {
    // The original procedure goes back first, so that ButtonListProc no longer runs for a list
    // whose page is being destroyed.
    if (listProc) {
        if (HWND list = Buttons()) SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(listProc));
    }
    if (HWND arrow = dialog ? GetDlgItem(dialog, IDC_FSK_ARROW) : nullptr)
        SendMessageW(arrow, STM_SETIMAGE, IMAGE_BITMAP, 0);
    if (arrowClosed) DeleteObject(arrowClosed);
    if (arrowOpen) DeleteObject(arrowOpen);
    if (icons) ImageList_Destroy(icons);
}

void FullScreenPage::Drop(bool open) {
    HWND list = Buttons();
    dropped = open;
    SetWindowPos(list, HWND_TOP, 0, 0, Px(kListWidth), Px(open ? kListOpen : kListClosed),
                 SWP_NOMOVE | SWP_NOACTIVATE);
    if (!open) {
        // The closed list has little height, so the marked row is scrolled to its top. The
        // distance is in pixels: mark 5, top row 2 and a row height of 17 give 51. A mark above
        // the top row gives a negative distance, which scrolls back.
        const int mark = ListView_GetSelectionMark(list);
        if (mark >= 0) {
            const int top = ListView_GetTopIndex(list);
            RECT r{};
            ListView_GetItemRect(list, 0, &r, LVIR_BOUNDS);
            ListView_Scroll(list, 0, (mark - top) * (r.bottom - r.top));
        }
    }
    SendMessageW(GetDlgItem(dialog, IDC_FSK_ARROW), STM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(open ? arrowOpen : arrowClosed));
    if (open) {
        // Painted last, so that the open list stands over the controls it covers.
        UpdateWindow(dialog);
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
    } else {
        // Repaints the controls that the open list had covered.
        InvalidateRect(dialog, nullptr, TRUE);
    }
}

// Load must come last, because its call to TakeChoices reads the skin and sound lists, which have
// to be filled and selected by then. The button list is subclassed after it has been filled.
void FullScreenPage::Create() {
    const bool hiRes = State().hiRes;
    arrowClosed = SHLoadImageResource(instance, hiRes ? IDB_ARROW_CLOSED_HI : IDB_ARROW_CLOSED);
    arrowOpen = SHLoadImageResource(instance, hiRes ? IDB_ARROW_OPEN_HI : IDB_ARROW_OPEN);
    SendMessageW(GetDlgItem(dialog, IDC_FSK_ARROW), STM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(arrowClosed));

    CplKey lxfull(HKEY_CURRENT_USER, kLxFullKey);
    const std::u16string standard = hiRes ? u"lxfkbdmblack192.lxt" : u"lxfkbdmblack96.lxt";
    const std::u16string theme = lxfull.Exists(u"Theme") ? lxfull.String(u"Theme") : standard;
    HWND skins = GetDlgItem(dialog, IDC_FSK_SKIN);
    // When the list has entries but none is selected, the standard skin for this resolution is
    // tried.
    if (FillSkinList(skins, InstallPath(u"LXFull\\themes\\"), hiRes, theme) > 0 &&
        SendMessageW(skins, CB_GETCURSEL, 0, 0) < 0)
        SelectSkinFile(skins, standard);

    const std::u16string wanted = lxfull.Exists(u"SoundFile") ? lxfull.String(u"SoundFile") : u"hwandsw.wav";
    HWND sounds = GetDlgItem(dialog, IDC_FSK_SOUNDFILE);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(u"\\windows\\*.wav", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Files of 20000 bytes or more are left out. The high size word is tested too, since a
            // file beyond 4 GB can have a small low word. In a do-while loop, continue goes to the
            // condition, so the next file is still fetched.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.nFileSizeHigh != 0 ||
                found.nFileSizeLow >= kSoundLimit)
                continue;
            found.cFileName[MAX_PATH - 1] = 0;
            SendMessageW(sounds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(found.cFileName));
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    const LRESULT match =
        SendMessageW(sounds, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(wanted.c_str()));
    if (match >= 0) SendMessageW(sounds, CB_SETCURSEL, WPARAM(match), 0);

    FillButtons();
    HWND list = Buttons();
    SetWindowPos(list, nullptr, 0, 0, Px(kListWidth), Px(kListClosed), SWP_NOMOVE | SWP_NOZORDER);
    listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonListProc)));
    Load();
}

// Row 0 stands for no button and carries 0 in lParam; the other rows carry their key code there,
// and AssignButton reads it back. A second call would add the column and the rows again.
void FullScreenPage::FillButtons() {
    HWND list = Buttons();
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH;
    col.cx = Px(kColumnWidth);
    ListView_InsertColumn(list, 0, &col);
    const int size = GetSystemMetrics(SM_CXSMICON);
    icons = ImageList_Create(size, size, ILC_COLOR16 | ILC_MASK, 4, 4);
    ListView_SetImageList(list, icons, LVSIL_SMALL);

    std::u16string none = LoadText(IDS_NO_BUTTON, 64);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = 0;
    item.iImage = -1;
    item.pszText = none.data();
    item.lParam = 0;
    ListView_InsertItem(list, &item);
    int current = 0;
    for (unsigned code = kFirstButton; code <= kLastButton; ++code) {
        const std::u16string key = ButtonKey(code);
        // The codes tried run from 0x40C1 to 0x40D0. A button without a registry key gets no row,
        // so a row number says nothing about the code.
        if (!KeyExists(HKEY_LOCAL_MACHINE, key.c_str())) continue;
        CplKey button(HKEY_LOCAL_MACHINE, key.c_str());
        std::u16string name = button.String(u"Name");
        if (name.size() > 260) name.resize(260);
        HICON icon = ButtonIcon(button.String(u"Icon"));
        // With index -1, ImageList_ReplaceIcon appends a copy, so the icon itself can be destroyed
        // at once.
        item.iImage = icon ? ImageList_ReplaceIcon(icons, -1, icon) : -1;
        if (icon) DestroyIcon(icon);
        item.iItem = ListView_GetItemCount(list);
        item.pszText = name.data();
        item.lParam = LPARAM(code);
        const int row = ListView_InsertItem(list, &item);
        // A button holds the editor when its key's unnamed value equals the command exactly,
        // quotes included. If several match, the last one wins.
        if (row >= 0 && button.Exists(u"") && button.String(u"") == kEditorCommand) {
            current = row;
            assigned = code;
        }
    }
    ListView_SetItemState(list, current, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The selection mark is kept apart from the selected state. Drop and AssignButton read the
    // mark, so it has to be set as well.
    ListView_SetSelectionMark(list, current);
    ListView_EnsureVisible(list, current, FALSE);
    RECT r{};
    ListView_GetItemRect(list, 0, &r, LVIR_BOUNDS);
    // ListView_EnsureVisible may leave the row lower down; this brings it to the top, where the
    // closed list shows it.
    ListView_Scroll(list, 0, (current - ListView_GetTopIndex(list)) * (r.bottom - r.top));
}

void FullScreenPage::Load() {
    CplKey lxfull(HKEY_CURRENT_USER, kLxFullKey);
    HWND font = GetDlgItem(dialog, IDC_FSK_FONT), edit = GetDlgItem(dialog, IDC_FSK_EDITFONT);
    HWND style = GetDlgItem(dialog, IDC_FSK_FONTSTYLE);
    Fill(font, 8, kKeyFonts);
    Fill(edit, 8, kEditFonts);
    SendMessageW(style, CB_RESETCONTENT, 0, 0);
    // The order fixes the stored numbers: the bold entry has index 0 and is saved as 1, the normal
    // one has index 1 and is saved as 2.
    for (UINT id : {UINT(IDS_BOLD), UINT(IDS_NORMAL)})
        SendMessageW(style, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(id, 64).c_str()));
    // The fallbacks are one-based: 3 shows "10" and 5 shows "12", in line with the initial keyFont
    // of 2 and editFont of 4.
    SendMessageW(font, CB_SETCURSEL, WPARAM(EntryOf(lxfull, u"VKFontSize", kKeyFonts, 3)), 0);
    SendMessageW(style, CB_SETCURSEL, WPARAM(EntryOf(lxfull, u"VKFontStyle", kStyles, 2)), 0);
    SendMessageW(edit, CB_SETCURSEL, WPARAM(EntryOf(lxfull, u"EBFontSize", kEditFonts, 5)), 0);

    // 1 is Left and 0 is Right, as the page writes them; a number the page never writes shows the default.
    const DWORD orientation = lxfull.DwordOr(u"Orientation", 1);
    const bool left = orientation != 0;
    CheckRadioButton(dialog, IDC_FSK_LEFT, IDC_FSK_RIGHT, left ? IDC_FSK_LEFT : IDC_FSK_RIGHT);
    // The box says the opposite of the value: a missing or zero KillAfterClose checks it, and Save
    // writes 0 for a checked box.
    CheckDlgButton(dialog, IDC_FSK_KEEP,
                   lxfull.Exists(u"KillAfterClose") && lxfull.Dword(u"KillAfterClose") != 0 ? BST_UNCHECKED
                                                                                            : BST_CHECKED);
    CheckDlgButton(dialog, IDC_FSK_CAPITALIZE,
                   lxfull.DwordOr(u"Capitalize", 1) != 0 ? BST_CHECKED : BST_UNCHECKED);
    const bool sound = lxfull.DwordOr(u"SoundEnabled", 1) != 0;
    CheckDlgButton(dialog, IDC_FSK_SOUND, sound ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, IDC_FSK_SOUNDFILE), sound);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the fields have to be brought up to date here.
    TakeChoices();
}

void FullScreenPage::TakeChoices() {
    keyFont = SelectionOr(GetDlgItem(dialog, IDC_FSK_FONT), keyFont);
    keyStyle = SelectionOr(GetDlgItem(dialog, IDC_FSK_FONTSTYLE), keyStyle);
    editFont = SelectionOr(GetDlgItem(dialog, IDC_FSK_EDITFONT), editFont);
    const std::u16string file = SelectedSkinFile(GetDlgItem(dialog, IDC_FSK_SKIN));
    if (!file.empty()) skin = file;
    // Unlike the other fields, sound follows its box even when nothing is selected, and is then
    // empty.
    sound = ComboSelection(GetDlgItem(dialog, IDC_FSK_SOUNDFILE), MAX_PATH);
}

void FullScreenPage::Save() {
    CplKey lxfull(HKEY_CURRENT_USER, kLxFullKey);
    // The fields hold zero-based indexes and the registry one-based numbers: font "10" is index 2
    // and is stored as 3.
    lxfull.SetDword(u"VKFontSize", DWORD(keyFont + 1));
    lxfull.SetDword(u"VKFontStyle", DWORD(keyStyle + 1));
    lxfull.SetDword(u"EBFontSize", DWORD(editFont + 1));
    lxfull.SetDword(u"SoundEnabled", IsDlgButtonChecked(dialog, IDC_FSK_SOUND) == BST_CHECKED ? 1 : 0);
    lxfull.SetDword(u"Orientation", IsDlgButtonChecked(dialog, IDC_FSK_LEFT) == BST_CHECKED ? 1 : 0);
    lxfull.SetDword(u"KillAfterClose", IsDlgButtonChecked(dialog, IDC_FSK_KEEP) == BST_CHECKED ? 0 : 1);
    lxfull.SetDword(u"Capitalize", IsDlgButtonChecked(dialog, IDC_FSK_CAPITALIZE) == BST_CHECKED ? 1 : 0);

    // The skin is copied only when the choice differs from the stored theme, ignoring case, so the
    // comparison has to come before Theme is overwritten.
    if (!skin.empty() && _wcsicmp(skin.c_str(), lxfull.String(u"Theme").c_str()) != 0) {
        // A failed copy leaves the keyboard's old skin; the choice is stored all the same.
        CopyFileW(InstallPath(u"LXFull\\themes\\" + skin).c_str(), u"\\windows\\lxfkbdth.lxt", FALSE);
        lxfull.SetString(u"Theme", skin);
        // The message is posted, so the save does not wait for the keyboard to handle it; without
        // such a window nothing is sent.
        if (HWND host = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd"))
            PostMessageW(host, kFullKbdDone, kDoneExit, 0);
    }
    lxfull.SetString(u"SoundFile", sound);
    AssignButton();
}

// Gives the editor to the chosen button and takes it from the previous one. A move from 0x40C1 to
// 0x40C2 backs up and overwrites 40C2, then restores 40C1. Choosing row 0 does only the second
// half, and a first assignment only the first.
void FullScreenPage::AssignButton() {
    HWND list = Buttons();
    const int mark = ListView_GetSelectionMark(list);
    if (mark < 0) return;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = mark;
    if (!ListView_GetItem(list, &item)) return;
    const unsigned chosen = unsigned(item.lParam);
    if (chosen == assigned) return;
    if (chosen != 0) {
        CplKey button(HKEY_LOCAL_MACHINE, ButtonKey(chosen).c_str());
        // A backup that is already there is kept, because overwriting it could replace the
        // button's own command with the editor's.
        if (!button.Exists(u"LXResetCmd")) button.SetString(u"LXResetCmd", button.String(u"ResetCmd"));
        if (!button.Exists(u"LXFlags")) button.SetDword(u"LXFlags", button.Dword(u"Flags"));
        button.SetString(u"", kEditorCommand);
        button.SetString(u"ResetCmd", kEditorCommand);
        button.SetString(u"WndCls", u"");
        button.SetDword(u"BtnWnd", 0);
        button.SetDword(u"Flags", 0);
    }
    if (assigned != 0) {
        CplKey button(HKEY_LOCAL_MACHINE, ButtonKey(assigned).c_str());
        // The saved reset command becomes both the command and the reset command. The backups are
        // deleted once copied back, so that the next assignment makes fresh ones.
        if (button.Exists(u"LXResetCmd")) {
            const std::u16string previous = button.String(u"LXResetCmd");
            button.SetString(u"", previous);
            button.SetString(u"ResetCmd", previous);
            button.SetDword(u"Flags", button.Dword(u"LXFlags"));
            button.Delete(u"LXResetCmd");
            button.Delete(u"LXFlags");
        } else {
            // Without a backup, the button's current reset command serves as its command.
            button.SetString(u"", button.String(u"ResetCmd"));
        }
    }
    assigned = chosen;
}

BOOL FullScreenPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page = static_cast<FullScreenPage*>(
                AttachPage(std::make_unique<FullScreenPage>(dialog, kPageFullScreen)));
            DrawFrame(*page, IDB_HEADER1, IDC_FSK_TITLE, true);
            page->Create();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageFullScreen), wp, lp);
        case WM_LBUTTONDOWN:
            // A tap elsewhere on the page closes the dropped-down list.
            if (auto* page = PageAs<FullScreenPage>(kPageFullScreen); page && page->dropped)
                page->Drop(false);
            return FALSE;
        case WM_COMMAND: {
            auto* page = PageAs<FullScreenPage>(kPageFullScreen);
            if (!page) return FALSE;
            const int id = LOWORD(wp), code = HIWORD(wp);
            if (code == CBN_SELCHANGE) {
                page->TakeChoices();
                if (id == IDC_FSK_SOUNDFILE && !page->sound.empty()) {
                    std::u16string file = page->sound;
                    if (file.size() > 251) file.resize(251);
                    sndPlaySoundW((u"\\windows\\" + file).c_str(), SND_ASYNC | SND_NODEFAULT);
                }
                return TRUE;
            }
            if (id == IDC_FSK_SOUND && code == BN_CLICKED) {
                EnableWindow(GetDlgItem(dialog, IDC_FSK_SOUNDFILE),
                             IsDlgButtonChecked(dialog, IDC_FSK_SOUND) == BST_CHECKED);
                return TRUE;
            }
            if (id == IDC_FSK_ARROW && code == STN_CLICKED) {
                page->Drop(!page->dropped);
                // The list needs the focus now, because losing it later is one of the events that
                // close it.
                SetFocus(page->Buttons());
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
