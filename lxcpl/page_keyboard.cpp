// The Keyboard page of the settings sheet: the active layouts registered as input-panel input methods, the
// input panel keyboard's skin and font, the hardware keyboard switch, and the add-layout and dictionary
// dialogs.
#include "page_keyboard.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cpl_keys.h"
#include "dicts.h"
#include "keyboard_res.h"
#include "layout_names.h"
#include "lx/commctrl_listview.h"
#include "lx/controls.h"
#include "lx/crt.h"
#include "lx/files.h"
#include "lx/msgbox.h"
#include "lx/sip.h"
#include "lxcpl_res.h"
#include "page_skins.h"
#include "pages.h"
#include "text_format.h"

namespace lxcpl {

namespace {

// Edits the keyboard settings and the ordered list of active layouts, and registers those layouts
// as input method classes. Create sets up the columns and the skin list once, Load fills the
// controls from the registry, and Save writes the page back. A row carries a pointer to its key
// name, owned by a vector of the page or dialog, so a string must outlive its row. The add dialog
// appends rows to the page, which reach the registry at the next Save, while the dictionary dialog
// writes to the layout's key directly. ScanLayoutFiles creates the layout keys that the add dialog
// offers.
constexpr const char16_t* kClassPrefix = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502";
constexpr int kFontSizes = 7;   // "8" to "14"
constexpr int kFontStyles = 2;  // Bold, Normal
// The bit of the driver's Enable value that the hardware switch stands for; Save leaves the other
// bits as they are.
constexpr DWORD kHardwareBit = 2;
constexpr size_t kRowTextChars = 260;

// Decides where the hardware switch is kept: in the user's options when this file exists,
// otherwise in the driver's machine-wide key. Load and Save both ask, so they use the same place
// as long as the file neither appears nor disappears in between.
bool HookMode() {
    return GetFileAttributesW(u"\\Windows\\lxhw.dll") != INVALID_FILE_ATTRIBUTES;
}

// The position becomes the last digit of the class identifier: 0 ends it in 0 and 10 in a. One
// digit tells 16 positions apart; 16 would give the same key as 0.
std::u16string ClassKey(int position) {
    std::u16string key = kClassPrefix;
    key += u"0123456789abcdef"[position & 15];
    key += u'}';
    return key;
}

std::u16string Decimal(long long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Text beyond 259 characters is cut, and a failed read gives an empty string.
std::u16string ItemText(HWND list, int row, int column) {
    char16_t text[kRowTextChars] = {};
    ListView_GetItemText(list, row, column, text, int(kRowTextChars));
    text[kRowTextChars - 1] = 0;
    return text;
}

struct ColumnSpec {
    int width;
    std::u16string title;
};

// The columns of a "width;title;width;title;" string; widths double at high resolution.
std::vector<ColumnSpec> ColumnSpecs(UINT stringId) {
    const std::u16string spec = LoadText(stringId, 260);
    std::vector<ColumnSpec> out;
    // Example: "120;Name;80;File;" has its first two semicolons at 3 and 8, which gives width 120
    // and title Name; the next pair starts at 9.
    size_t at = 0;
    while (at < spec.size()) {
        const size_t semi = spec.find(u';', at);
        if (semi == std::u16string::npos) break;
        const size_t semi2 = spec.find(u';', semi + 1);
        const std::u16string width = spec.substr(at, semi - at);
        std::u16string title =
            spec.substr(semi + 1, (semi2 == std::u16string::npos ? spec.size() : semi2) - semi - 1);
        int w = 0;
        // Digits are taken up to the first other character, so a field that starts with a letter
        // gives 0. The test against 10000 comes before the multiplication and keeps w at 100009 or
        // below, far from overflow.
        for (char16_t c : width) {
            if (c < u'0' || c > u'9' || w > 10000) break;
            w = w * 10 + (c - u'0');
        }
        out.push_back({State().hiRes ? w * 2 : w, std::move(title)});
        // A last title without its closing semicolon is still kept, as the pair was added above.
        if (semi2 == std::u16string::npos) break;
        at = semi2 + 1;
    }
    return out;
}

void AddColumns(HWND list, UINT stringId) {
    // Not const, because the column structure takes a writable pointer to the title.
    std::vector<ColumnSpec> specs = ColumnSpecs(stringId);
    for (size_t i = 0; i < specs.size(); ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.cx = specs[i].width;
        col.pszText = specs[i].title.data();
        col.iSubItem = int(i);
        ListView_InsertColumn(list, int(i), &col);
    }
}

// Once the rows are in: each column as wide as its widest text or title, never wider than its string
// gives, so that a narrow screen shows every column instead of scrolling sideways past a wide one; room
// left over goes to a column whose texts are still cut.
void FitColumns(HWND list, UINT stringId) {
    const std::vector<ColumnSpec> specs = ColumnSpecs(stringId);
    std::vector<int> need(specs.size()), width(specs.size());
    int used = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        // The control measures by resizing, so the width is set first and then read back. The
        // final width is set in the second loop.
        ListView_SetColumnWidth(list, int(i), LVSCW_AUTOSIZE_USEHEADER);
        need[i] = ListView_GetColumnWidth(list, int(i));
        width[i] = std::min(need[i], specs[i].width);
        used += width[i];
    }
    RECT client{};
    GetClientRect(list, &client);
    // Example: string widths 100 and 80, needs 150 and 80, client width 220. The columns start at
    // 100 and 80, which leaves 40; the first column wants 50 more, gets 40 and ends at 140.
    // Columns further left are served first.
    int room = client.right - client.left - used;
    for (size_t i = 0; i < specs.size(); ++i) {
        // Room is negative when the columns already exceed the client area. Raising it to 0 keeps
        // the upper bound from falling below the lower one, which std::clamp does not allow.
        const int grow = std::clamp(need[i] - width[i], 0, std::max(room, 0));
        width[i] += grow;
        room -= grow;
        ListView_SetColumnWidth(list, int(i), width[i]);
    }
}

// Rows are chosen by their check boxes in all three lists, so this must run once per list, before
// its rows are added; a second call would add the columns again.
void PrepareList(HWND list, UINT columns) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    AddColumns(list, columns);
}

// The check state can also be -1 for a row that has no state image, hence the comparison with 1
// rather than a plain truth test.
int FirstChecked(HWND list) {
    const int n = ListView_GetItemCount(list);
    for (int i = 0; i < n; ++i)
        if (ListView_GetCheckState(list, i) == 1) return i;
    return -1;
}

int CheckedCount(HWND list) {
    int count = 0;
    const int n = ListView_GetItemCount(list);
    for (int i = 0; i < n; ++i)
        if (ListView_GetCheckState(list, i) == 1) ++count;
    return count;
}

// A setting stored as an entry index + 1: the stored number when it names an entry, else the default.
int EntryOf(const CplKey& key, const char16_t* name, int entries, int fallback) {
    // Example for the font size, with 7 entries and default 3: a missing value, 0 or 8 gives index
    // 2, and a stored 7 gives index 6. The comparison is unsigned, so very large numbers are
    // rejected too.
    if (!key.Exists(name)) return fallback - 1;
    const DWORD v = key.Dword(name);
    return v >= 1 && v <= DWORD(entries) ? int(v) - 1 : fallback - 1;
}

// With no selection, the value the caller already holds is kept.
int SelectionOr(HWND combo, int fallback) {
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    return sel >= 0 ? int(sel) : fallback;
}

void BringSheetForward() {
    if (HWND sheet = FindWindowW(u"Dialog", State().title.c_str())) SetForegroundWindow(sheet);
}

void ReselectInputMethod() {
    CLSID current{};
    if (SipGetCurrentIM(&current)) SipSetCurrentIM(&current);
}

}  // namespace

// ---- the page ----

struct KeyboardPage : PageObject {
    using PageObject::PageObject;
    void Create();
    void Load();
    void Save() override;
    // Appends the row of a layout by its key name; nothing when the layout's key does not exist.
    bool AddLayout(const std::u16string& key);
    void UpdateButtons();
    void Remove();
    void Dictionary();
    HWND List() const { return GetDlgItem(dialog, IDC_KBD_LIST); }
    // The result points into keys, so it is valid until keys is cleared or the page is freed; copy
    // it to keep it longer.
    const std::u16string* KeyOfRow(int row) const;

    // The drop-down lists' choices, kept as they change: the sheet takes the lists' entries down before it
    // releases the page, so the save at the close cannot read them there.
    void TakeChoices();

    // The key names the rows keep as their data; freed with the page.
    std::vector<std::unique_ptr<std::u16string>> keys;
    // Both font fields are zero-based list indexes; the registry holds them plus 1. The initial
    // values are "10" and Normal, the same defaults that Load uses.
    int fontSize = 2;
    int fontStyle = 1;
    // The file name of the chosen skin. While it is empty, Save neither installs a skin nor
    // touches the stored theme.
    std::u16string skin;
};

void KeyboardPage::TakeChoices() {
    fontSize = SelectionOr(GetDlgItem(dialog, IDC_KBD_FONTSIZE), fontSize);
    fontStyle = SelectionOr(GetDlgItem(dialog, IDC_KBD_FONTSTYLE), fontStyle);
    // A list without a usable selection gives an empty name, and the earlier choice stays.
    const std::u16string file = SelectedSkinFile(GetDlgItem(dialog, IDC_KBD_SKIN));
    if (!file.empty()) skin = file;
}

const std::u16string* KeyboardPage::KeyOfRow(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(List(), &item) || !item.lParam) return nullptr;
    // Only strings this page made are taken as key names.
    for (const auto& k : keys)
        if (reinterpret_cast<LPARAM>(k.get()) == item.lParam) return k.get();
    return nullptr;
}

bool KeyboardPage::AddLayout(const std::u16string& key) {
    // A backslash would make the path below reach a nested key instead of a layout's own key.
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return false;
    const std::u16string path = std::u16string(kLayoutsKey) + u"\\" + key;
    if (!KeyExists(HKEY_CURRENT_USER, path.c_str())) return false;
    CplKey layout(HKEY_CURRENT_USER, path.c_str());
    std::u16string text = layout.String(u"Text");
    std::u16string dictName;
    if (layout.Exists(u"Dict")) {
        const std::u16string dict = layout.String(u"Dict");
        // The value must be a bare file name, since a separator could lead out of the Suggest
        // folder. When it is refused, or the header cannot be read, the layout is still added,
        // with an empty dictionary column.
        if (!dict.empty() && dict.find_first_of(u"\\/") == std::u16string::npos) {
            if (auto header = ReadDictHeader(InstallPath(u"Suggest\\" + dict).c_str()))
                dictName = header->name;
        }
    }
    // Each string has its own allocation, so its address, which the row stores, stays the same
    // when the vector grows.
    keys.push_back(std::make_unique<std::u16string>(key));
    HWND list = List();
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = text.data();
    item.lParam = reinterpret_cast<LPARAM>(keys.back().get());
    const int row = ListView_InsertItem(list, &item);
    // Without a row nothing refers to the new string, so it is dropped again; it is still the last
    // element.
    if (row < 0) {
        keys.pop_back();
        return false;
    }
    ListView_SetItemText(list, row, 1, dictName.c_str());
    return true;
}

// Counts ticks, not the highlighted row, so both buttons stay disabled until at least one box is
// ticked.
void KeyboardPage::UpdateButtons() {
    const bool any = CheckedCount(List()) > 0;
    EnableWindow(GetDlgItem(dialog, IDC_KBD_REMOVE), any);
    EnableWindow(GetDlgItem(dialog, IDC_KBD_DICT), any);
}

// Holds the setup that may run only once, apart from Load, which Dictionary runs again on the same
// controls.
void KeyboardPage::Create() {
    PrepareList(List(), IDS_LAYOUT_COLUMNS);
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    const std::u16string standard = State().hiRes ? u"lxkbdblack192.lxt" : u"lxkbdblack96.lxt";
    const std::u16string theme = options.Exists(u"Theme") ? options.String(u"Theme") : standard;
    HWND skins = GetDlgItem(dialog, IDC_KBD_SKIN);
    // A Theme that names no package of the folder shows the standard skin, which the save then stores.
    if (FillSkinList(skins, InstallPath(u"themes\\"), State().hiRes, theme) > 0 &&
        SendMessageW(skins, CB_GETCURSEL, 0, 0) < 0)
        SelectSkinFile(skins, standard);
    // Must follow the skin list, because Load calls TakeChoices, which reads the selected skin
    // from it.
    Load();
}

// Appends to the layout list without clearing it, so the caller must hand it over empty, as
// Dictionary does before a reload.
void KeyboardPage::Load() {
    const bool hook = HookMode();
    const bool driver = ValueExists(HKEY_LOCAL_MACHINE, kMuiDriverKey, u"Dll");
    if (!driver && !hook) {
        EnableWindow(List(), FALSE);
        EnableWindow(GetDlgItem(dialog, IDC_KBD_HARDWARE), FALSE);
    }
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    // With the driver, an Enable value of 3 ticks the box and 1 does not, as bit 2 alone counts.
    const bool hardware = hook
                              ? options.Dword(u"TalveroHW") != 0
                              : (ReadDword(HKEY_LOCAL_MACHINE, kMuiDriverKey, u"Enable") & kHardwareBit) != 0;
    CheckDlgButton(dialog, IDC_KBD_HARDWARE, hardware ? BST_CHECKED : BST_UNCHECKED);

    HWND size = GetDlgItem(dialog, IDC_KBD_FONTSIZE);
    HWND style = GetDlgItem(dialog, IDC_KBD_FONTSTYLE);
    SendMessageW(size, CB_RESETCONTENT, 0, 0);
    SendMessageW(style, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kFontSizes; ++i)
        SendMessageW(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Decimal(8 + i).c_str()));
    for (UINT id : {UINT(IDS_BOLD), UINT(IDS_NORMAL)})
        SendMessageW(style, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(id, 64).c_str()));
    // The defaults passed are stored numbers, not indexes: size 3 is index 2, "10", and style 2 is
    // index 1, Normal.
    SendMessageW(size, CB_SETCURSEL, WPARAM(EntryOf(options, u"KFontSize", kFontSizes, 3)), 0);
    SendMessageW(style, CB_SETCURSEL, WPARAM(EntryOf(options, u"KFontStyle", kFontStyles, 2)), 0);
    // Selections made from code send no change notification, so the fields are brought in line
    // with the lists here.
    TakeChoices();

    CplKey active(HKEY_CURRENT_USER, kActiveKey);
    // The values are numbered from 1 and reading stops at the first missing number, so one beyond
    // a gap is not shown.
    for (int n = 1; n <= kMaxActiveLayouts; ++n) {
        const std::u16string name = Decimal(n);
        if (!active.Exists(name.c_str())) break;
        // A layout whose key is gone is skipped. If 2 of 1, 2 and 3 is gone, two rows remain; the
        // next Save stores them as 1 and 2 and deletes 3.
        AddLayout(active.String(name.c_str()));
    }
    // Measured after the rows are in, since the widths depend on their texts.
    FitColumns(List(), IDS_LAYOUT_COLUMNS);
    UpdateButtons();
}

// Takes the fonts and the skin from the fields, not the lists, so TakeChoices must have run after
// the last change.
void KeyboardPage::Save() {
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    options.SetDword(u"KFontSize", DWORD(fontSize + 1));
    options.SetDword(u"KFontStyle", DWORD(fontStyle + 1));

    const bool hardware = IsDlgButtonChecked(dialog, IDC_KBD_HARDWARE) == BST_CHECKED;
    if (HookMode()) {
        // Compared with the stored state first, so that a save which leaves the switch alone does
        // not ask for a reset.
        if (hardware != (options.Dword(u"TalveroHW") != 0)) {
            options.SetDword(u"TalveroHW", hardware ? 1 : 0);
            State().resetNeeded = true;
        }
    } else {
        CplKey driver(HKEY_LOCAL_MACHINE, kMuiDriverKey);
        const DWORD enable = driver.Dword(u"Enable");
        if (hardware != ((enable & kHardwareBit) != 0)) {
            // Example: 5 becomes 7 when the box is ticked, and 7 becomes 5 when it is cleared.
            driver.SetDword(u"Enable", hardware ? enable | kHardwareBit : enable & ~kHardwareBit);
            State().resetNeeded = true;
        }
    }

    if (!skin.empty()) {
        InstallSkin(InstallPath(u"themes\\" + skin).c_str(), SkinMode::Install);
        options.SetString(u"Theme", skin);
    }

    HWND list = List();
    CplKey active(HKEY_CURRENT_USER, kActiveKey);
    const int rows = ListView_GetItemCount(list);
    // Runs over all the positions rather than the rows, so a shortened list also clears what it
    // held before: with two rows left of three, value 3 and its class are deleted. Rows beyond the
    // limit are not stored.
    for (int i = 0; i < kMaxActiveLayouts; ++i) {
        const std::u16string value = Decimal(i + 1);
        const std::u16string classKey = ClassKey(i);
        const std::u16string* key = i < rows ? KeyOfRow(i) : nullptr;
        if (key) {
            active.SetString(value.c_str(), *key);
            // The class is named after the text in the row's first column. All active layouts
            // share one DLL, so it is the class identifier that tells them apart.
            WriteString(HKEY_CLASSES_ROOT, classKey.c_str(), u"", u" " + ItemText(list, i, 0));
            WriteString(HKEY_CLASSES_ROOT, (classKey + u"\\InprocServer32").c_str(), u"", u"lxkbd.dll");
            WriteString(HKEY_CLASSES_ROOT, (classKey + u"\\IsSIPInputMethod").c_str(), u"", u"1");
        } else {
            active.Delete(value.c_str());
            RegDeleteKeyW(HKEY_CLASSES_ROOT, classKey.c_str());
        }
    }
}

// A single layout is asked about by name, several by their number; first is used in the former
// case alone.
std::u16string RemoveQuestion(int checked, const std::u16string& first) {
    if (checked == 1)
        return FormatResource(IDS_REMOVE_ONE, u"Do you really want to delete the layout(s) '%s'?", {first},
                              512);
    return FormatResource(IDS_REMOVE_MANY, u"Do you really want to delete the %s layout(s)?",
                          {Decimal(checked)}, 512);
}

// Takes the ticked rows off the list; the registry follows at the next Save. The rows' strings
// stay in keys, which does no harm, as KeyOfRow looks them up by address.
void KeyboardPage::Remove() {
    HWND list = List();
    const int n = CheckedCount(list);
    if (n == 0) return;
    const std::u16string question = RemoveQuestion(n, n == 1 ? ItemText(list, FirstChecked(list), 0) : u"");
    if (MessageBoxW(dialog, question.c_str(), State().title.c_str(),
                    MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) != IDYES)
        return;
    // Goes from the last row to the first, because a deletion moves the rows after it up by one,
    // and a forward loop would skip the row that moved into the gap.
    for (int i = ListView_GetItemCount(list) - 1; i >= 0; --i)
        if (ListView_GetCheckState(list, i) == 1) ListView_DeleteItem(list, i);
    // No ticked row is left, so both buttons can be switched off without counting.
    EnableWindow(GetDlgItem(dialog, IDC_KBD_REMOVE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_KBD_DICT), FALSE);
}

namespace {

// What the dictionary dialog works on: one layout of the page's list.
struct DictionaryRequest {
    // A copy of the key name, so the request does not depend on the page's own strings.
    std::u16string key;
};

}  // namespace

void KeyboardPage::Dictionary() {
    HWND list = List();
    // The highlighted row goes before the first ticked one, so with several boxes ticked the user
    // can still point at the layout that is meant.
    int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (row < 0) row = FirstChecked(list);
    if (row < 0) return;
    const std::u16string* key = KeyOfRow(row);
    if (!key) return;
    DictionaryRequest request{*key};
    // The reload below rebuilds the list from the registry, so rows added or removed since the
    // last save would be undone without this.
    Save();
    // The call returns when the dialog has closed, so the request may live on this stack frame.
    DialogBoxParamW(instance, MAKEINTRESOURCE(IDD_DICTIONARY), GetParent(dialog), DictionaryDlgProc,
                    reinterpret_cast<LPARAM>(&request));
    // The rows go before the strings they point to, and Load then starts with an empty list.
    ListView_DeleteAllItems(list);
    keys.clear();
    Load();
}

BOOL KeyboardPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<KeyboardPage*>(AttachPage(std::make_unique<KeyboardPage>(dialog, kPageKeyboard)));
            DrawFrame(*page, IDB_HEADER2, IDC_KBD_TITLE, true);
            page->Create();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageKeyboard), wp, lp);
        case WM_NOTIFY: {
            auto* page = PageAs<KeyboardPage>(kPageKeyboard);
            const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
            // Ticking a box is reported as an item change, which is how the two buttons follow the
            // check boxes.
            if (page && hdr && hdr->idFrom == IDC_KBD_LIST && hdr->code == LVN_ITEMCHANGED)
                page->UpdateButtons();
            return FALSE;
        }
        case WM_COMMAND: {
            auto* page = PageAs<KeyboardPage>(kPageKeyboard);
            if (!page) return FALSE;
            const int id = LOWORD(wp);
            if (HIWORD(wp) == CBN_SELCHANGE &&
                (id == IDC_KBD_SKIN || id == IDC_KBD_FONTSIZE || id == IDC_KBD_FONTSTYLE)) {
                // The order matters: Save reads the fields that TakeChoices sets, and the input
                // method is selected again last, so that one which reads its settings on being
                // selected finds the new ones.
                page->TakeChoices();
                page->Save();
                ReselectInputMethod();
                return TRUE;
            }
            if (HIWORD(wp) != BN_CLICKED) return FALSE;
            switch (id) {
                case IDC_KBD_ADD:
                    // The owner is the page's parent, so the whole sheet is disabled while the
                    // dialog is open, not just this page.
                    DialogBoxParamW(page->instance, MAKEINTRESOURCE(IDD_ADDLAYOUT), GetParent(dialog),
                                    AddLayoutDlgProc, 0);
                    return TRUE;
                case IDC_KBD_REMOVE:
                    page->Remove();
                    return TRUE;
                case IDC_KBD_DICT:
                    page->Dictionary();
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

// ---- the add-layout dialog ----

namespace {

struct DialogState {
    explicit DialogState(HWND dialog) : frame(dialog, kPageKeyboard) {}
    PageObject frame;
    // Owns the strings that the rows point to: layout key names in the add dialog, dictionary file
    // names in the dictionary dialog.
    std::vector<std::unique_ptr<std::u16string>> keys;
    // Set by the dictionary dialog alone and not owned; it points to the request on the stack of
    // KeyboardPage::Dictionary.
    DictionaryRequest* request = nullptr;
};

// Null before OpenDialog has run and after CloseDialog, so message handlers must test the result.
DialogState* StateOf(HWND dialog) {
    return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWL_USER));
}

// Allocates the state that CloseDialog deletes; both dialogs call it first, since filling their
// lists needs the state.
void OpenDialog(HWND dialog, int picture, int title) {
    InitPageDialog(dialog);
    SetWindowTextW(dialog, kDialogTitle);
    auto* state = new DialogState(dialog);
    SetWindowLongPtrW(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(state));
    DrawFrame(state->frame, picture, title, false);
}

void CloseDialog(HWND dialog) {
    delete StateOf(dialog);
    // Cleared so that messages which still arrive while the dialog closes find no state instead of
    // a deleted one.
    SetWindowLongPtrW(dialog, DWL_USER, 0);
    // The result is IDOK for Cancel as well; the callers do not look at it, as the work is done
    // before the dialog closes.
    EndDialog(dialog, IDOK);
    BringSheetForward();
}

// The counterpart of KeyOfRow for a dialog's list: the row's data is compared with the owned
// strings' addresses and is not followed as a pointer.
const std::u16string* RowKey(HWND list, int row, const DialogState& state) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(list, &item)) return nullptr;
    for (const auto& k : state.keys)
        if (reinterpret_cast<LPARAM>(k.get()) == item.lParam) return k.get();
    return nullptr;
}

void AppendRow(HWND list, DialogState& state, const std::u16string& key, const std::u16string& text) {
    state.keys.push_back(std::make_unique<std::u16string>(key));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    // The item structure wants a writable pointer, hence the local copy of the text.
    std::u16string shown = text;
    item.pszText = shown.data();
    item.lParam = reinterpret_cast<LPARAM>(state.keys.back().get());
    if (ListView_InsertItem(list, &item) < 0) state.keys.pop_back();
}

void FillAddList(HWND dialog, DialogState& state) {
    HWND list = GetDlgItem(dialog, IDC_ADD_LIST);
    PrepareList(list, IDS_ADD_COLUMNS);
    // The layouts the page already lists are not offered again: compared by key name, which is what a row
    // registers.
    std::vector<std::u16string> listed;
    if (auto* page = PageAs<KeyboardPage>(kPageKeyboard)) {
        const int n = ListView_GetItemCount(page->List());
        for (int i = 0; i < n; ++i)
            if (const std::u16string* key = page->KeyOfRow(i)) listed.push_back(*key);
    }
    CplKey layouts(HKEY_CURRENT_USER, kLayoutsKey);
    // The first call that fails ends the loop, normally because no keys are left.
    for (DWORD index = 0;; ++index) {
        char16_t name[256] = {};
        DWORD chars = 256;
        if (RegEnumKeyExW(layouts.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::u16string key(name, std::min<DWORD>(chars, 255));
        const bool already = std::any_of(listed.begin(), listed.end(), [&](const std::u16string& k) {
            // Case is ignored because registry key names do not differ by case.
            return _wcsicmp(k.c_str(), key.c_str()) == 0;
        });
        if (already) continue;
        const std::u16string text =
            ReadString(HKEY_CURRENT_USER, (std::u16string(kLayoutsKey) + u"\\" + key).c_str(), u"Text");
        AppendRow(list, state, key, text);
    }
    FitColumns(list, IDS_ADD_COLUMNS);
}

}  // namespace

BOOL AddLayoutDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            OpenDialog(dialog, IDB_HEADER4, IDC_ADD_TITLE);
            FillAddList(dialog, *StateOf(dialog));
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            DialogState* state = StateOf(dialog);
            return state ? FrameColorStatic(&state->frame, wp, lp) : FALSE;
        }
        case WM_COMMAND:
            // OK and Cancel share the way out; Cancel merely skips the adding.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                DialogState* state = StateOf(dialog);
                auto* page = PageAs<KeyboardPage>(kPageKeyboard);
                if (state && page && LOWORD(wp) == IDOK) {
                    HWND list = GetDlgItem(dialog, IDC_ADD_LIST);
                    const int n = ListView_GetItemCount(list);
                    for (int i = 0; i < n; ++i)
                        if (ListView_GetCheckState(list, i) == 1)
                            if (const std::u16string* key = RowKey(list, i, *state)) page->AddLayout(*key);
                    // The new rows may hold longer texts, so the page's columns are measured
                    // again.
                    FitColumns(page->List(), IDS_LAYOUT_COLUMNS);
                    page->UpdateButtons();
                }
                // The dialog's strings are freed here, which is fine because AddLayout has stored
                // its own copies.
                CloseDialog(dialog);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// ---- the dictionary dialog ----

namespace {

void FillDictionaryList(HWND dialog, DialogState& state) {
    HWND list = GetDlgItem(dialog, IDC_DICT_LIST);
    PrepareList(list, IDS_DICT_COLUMNS);
    const std::u16string layoutPath = std::u16string(kLayoutsKey) + u"\\" + state.request->key;
    // Supplies the file and layout names shown above the list as well as the dictionary that is to
    // be ticked.
    CplKey layout(HKEY_CURRENT_USER, layoutPath.c_str());
    const std::u16string current = layout.String(u"Dict");
    SetDlgItemTextW(dialog, IDC_DICT_FILE, layout.String(u"FName").c_str());
    SetDlgItemTextW(dialog, IDC_DICT_NAME, layout.String(u"Text").c_str());

    const std::u16string folder = InstallPath(u"Suggest\\");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + u"*.dict").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        found.cFileName[MAX_PATH - 1] = 0;
        const std::u16string file = found.cFileName;
        const auto header = ReadDictHeader((folder + file).c_str());
        // A file whose header cannot be read is left out, so it cannot be chosen.
        if (!header) continue;
        // The size comes in two 32-bit halves; the high one is widened before the shift, so high 1
        // and low 0 give 4294967296.
        const uint64_t size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        // The row's data is the dictionary's file name, the form in which the layout's Dict value
        // stores it, while the first column shows the name from the header.
        AppendRow(list, state, file, header->name);
        const int row = ListView_GetItemCount(list) - 1;
        ListView_SetItemText(list, row, 1, FormatDictSize(size).c_str());
        ListView_SetItemText(list, row, 2, file.c_str());
        if (file == current) ListView_SetCheckState(list, row, TRUE);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    FitColumns(list, IDS_DICT_COLUMNS);
}

}  // namespace

BOOL DictionaryDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            OpenDialog(dialog, IDB_HEADER0, IDC_DICT_TITLE);
            DialogState* state = StateOf(dialog);
            // Must be set before the list is filled, which takes the layout's key name from it.
            state->request = reinterpret_cast<DictionaryRequest*>(lp);
            if (state->request) FillDictionaryList(dialog, *state);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            DialogState* state = StateOf(dialog);
            return state ? FrameColorStatic(&state->frame, wp, lp) : FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                DialogState* state = StateOf(dialog);
                HWND list = GetDlgItem(dialog, IDC_DICT_LIST);
                if (state && state->request && LOWORD(wp) == IDOK) {
                    const std::u16string path = std::u16string(kLayoutsKey) + u"\\" + state->request->key;
                    // One dictionary is stored per layout: with several ticked the topmost counts,
                    // and with none the value is deleted, which leaves the layout without a
                    // dictionary.
                    const int row = FirstChecked(list);
                    const std::u16string* file = row >= 0 ? RowKey(list, row, *state) : nullptr;
                    if (file)
                        WriteString(HKEY_CURRENT_USER, path.c_str(), u"Dict", *file);
                    else
                        DeleteValue(HKEY_CURRENT_USER, path.c_str(), u"Dict");
                }
                // Emptied first, so that no row still points to a string that CloseDialog frees.
                ListView_DeleteAllItems(list);
                CloseDialog(dialog);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// ---- layout file scan ----

int ScanLayoutFiles() {
    const std::u16string dir = InstallDir();
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(JoinPath(dir, u"*.ppk").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    // The names are collected first, so the search is closed before the files are read.
    std::vector<std::u16string> files;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        found.cFileName[MAX_PATH - 1] = 0;
        files.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    int registered = 0;
    for (const std::u16string& file : files) {
        const std::u16string path = JoinPath(dir, file);
        // Name 0 is the identifier that becomes the layout's key name, and name 1 is the text
        // shown for it in the lists.
        const auto id = lxlayout::ReadLayoutNameFromFile(path.c_str(), 0);
        const auto text = lxlayout::ReadLayoutNameFromFile(path.c_str(), 1);
        // An identifier is one key name: empty ones and ones with a backslash cannot be registered.
        if (!id || !text || id->empty() || id->find(u'\\') != std::u16string::npos) continue;
        const std::u16string key = std::u16string(kLayoutsKey) + u"\\" + *id;
        // Writing over an existing key refreshes it without touching its Dict value, so a new scan
        // keeps the chosen dictionary. If two files give the same identifier, the one found later
        // wins and both are counted.
        WriteString(HKEY_CURRENT_USER, key.c_str(), u"Text", *text);
        WriteString(HKEY_CURRENT_USER, key.c_str(), u"FName", file);
        ++registered;
    }
    return registered;
}

}  // namespace lxcpl
