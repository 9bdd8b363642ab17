// The Suggest words page of the settings sheet: word suggestion while typing in the input panel's
// keyboard, and the switch for the device's own suggestions.
#include <memory>
#include <string>

#include "cpl_keys.h"
#include "lx/aygshell.h"
#include "lx/controls.h"
#include "lx/imaging.h"
#include "lx/shell.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "pages67_res.h"

namespace lxcpl {

namespace {

// Loads the word-suggestion settings into check boxes and drop-down lists and writes them back,
// with two tables, kLists and kBoxes, driving both directions. Load passes the stored numbers
// through Setting before use. The box for the device's own suggestions stands outside the tables:
// its value lives under this key, and Save touches it only when the choice changed, because a
// change asks for a reset. The dialog procedure builds the page object, gives it the help picture
// and then calls Load.
constexpr const char16_t* kSipKey = u"ControlPanel\\Sip";

// A drop-down list of a setting: its control, value, number of entries ("1" to "n" unless named) and
// default.
struct ListSetting {
    int control;
    const char16_t* value;
    int entries;
    // A stored value, not a list position: 10 for SuggWords selects index 9.
    DWORD fallback;
};
constexpr ListSetting kLists[] = {
    {IDC_SUG_WORDS, u"SuggWords", 13, 10},
    {IDC_SUG_AFTER, u"SuggAfter", 5, 2},
    {IDC_SUG_POSITION, u"SuggPos", 3, 1},
};

struct BoxSetting {
    int control;
    const char16_t* value;
    DWORD fallback;
};
constexpr BoxSetting kBoxes[] = {
    {IDC_SUG_ENABLE, u"SuggEnable", 1},  {IDC_SUG_SPACE, u"AddSpace", 1},
    {IDC_SUG_DIACRITICS, u"Diacritics", 0}, {IDC_SUG_SAVE, u"SaveWords", 1},
};

// A stored value the page never writes reads as the default, so that saving stores a valid one.
DWORD Setting(const CplKey& key, const char16_t* name, DWORD fallback, DWORD low, DWORD high) {
    if (!key.Exists(name)) return fallback;
    const DWORD v = key.Dword(name);
    return v >= low && v <= high ? v : fallback;
}

// This SuggWords sits under the device's key and is used as an on/off value; the one in kLists has
// the same name but sits under the options key and runs from 1 to 13.
bool DeviceSuggestionsHidden() {
    return ReadDword(HKEY_CURRENT_USER, kSipKey, u"SuggWords") == 0;
}

void StartHelp(HWND dialog) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = dialog;
    info.lpFile = u"peghelp.exe";
    info.lpParameters = u"file:TalNls.htm#Suggest words";
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);
}

struct SuggestPage : PageObject {
    using PageObject::PageObject;
    ~SuggestPage() override {
        // The picture is taken off the control before it is deleted, so the control does not keep
        // the handle of a deleted bitmap.
        if (HWND help = dialog ? GetDlgItem(dialog, IDC_SUG_HELP) : nullptr)
            SendMessageW(help, STM_SETIMAGE, IMAGE_BITMAP, 0);
        if (helpPicture) DeleteObject(helpPicture);
    }
    void Load();
    void Save() override;

    HBITMAP helpPicture = nullptr;
};

void SuggestPage::Load() {
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    for (const ListSetting& s : kLists) {
        HWND list = GetDlgItem(dialog, s.control);
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        for (int i = 1; i <= s.entries; ++i) {
            std::u16string text;
            if (s.control == IDC_SUG_POSITION) {
                // The order ties the stored numbers to the texts: 1 is the first name, 3 the last.
                // Reordering would change what saved settings mean.
                const UINT names[] = {IDS_SUG_RIGHT, IDS_SUG_CENTER, IDS_SUG_LEFT};
                text = LoadText(names[i - 1], 64);
            } else {
                const std::string n = std::to_string(i);
                text.assign(n.begin(), n.end());
            }
            SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        const DWORD v = Setting(options, s.value, s.fallback, 1, DWORD(s.entries));
        // Stored values start at 1 and positions at 0. This needs lists that keep the order of
        // adding: sorted as text, "10" would come before "2" and positions would no longer match
        // the numbers.
        SendMessageW(list, CB_SETCURSEL, WPARAM(v - 1), 0);
    }
    for (const BoxSetting& b : kBoxes)
        CheckDlgButton(dialog, b.control, Setting(options, b.value, b.fallback, 0, 1) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_SUG_HIDE, DeviceSuggestionsHidden() ? BST_CHECKED : BST_UNCHECKED);
}

void SuggestPage::Save() {
    // Read before anything is written, so the comparison below is with what is stored now, not
    // with what it was when the page loaded.
    const bool wasHidden = DeviceSuggestionsHidden();
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    for (const BoxSetting& b : kBoxes)
        options.SetDword(b.value, IsDlgButtonChecked(dialog, b.control) == BST_CHECKED ? 1 : 0);
    for (const ListSetting& s : kLists) {
        const LRESULT sel = SendMessageW(GetDlgItem(dialog, s.control), CB_GETCURSEL, 0, 0);
        // No selection comes back as -1 and stores the default; position 4 stores 5.
        options.SetDword(s.value, sel >= 0 && sel < s.entries ? DWORD(sel) + 1 : s.fallback);
    }
    const bool hide = IsDlgButtonChecked(dialog, IDC_SUG_HIDE) == BST_CHECKED;
    if (hide != wasHidden) {
        CplKey sip(HKEY_CURRENT_USER, kSipKey);
        sip.SetDword(u"SuggWords", hide ? 0 : 1);
        // Writes the key out at once instead of leaving it to a later flush, as the value has to
        // be there at the next start.
        if (sip) RegFlushKey(sip.get());
        // The device's own suggestions follow the value only from the next start.
        State().resetNeeded = true;
    }
}

}  // namespace

BOOL SuggestPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<SuggestPage*>(AttachPage(std::make_unique<SuggestPage>(dialog, kPageSuggest)));
            DrawFrame(*page, IDB_HEADER0, IDC_SUG_TITLE, true);
            // Loaded after the page object exists, which then owns the bitmap and deletes it in
            // its destructor.
            page->helpPicture = SHLoadImageResource(page->instance, State().hiRes ? IDB_HELP_HI : IDB_HELP);
            SendMessageW(GetDlgItem(dialog, IDC_SUG_HELP), STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(page->helpPicture));
            page->Load();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageSuggest), wp, lp);
        case WM_COMMAND:
            if (LOWORD(wp) == IDC_SUG_HELP && HIWORD(wp) == STN_CLICKED) {
                StartHelp(dialog);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
