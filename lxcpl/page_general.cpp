// The General page: localization on and off, the language, language support, keyboard panels and the
// default keyboard. Saving it is where the settings sheet runs the localization engine.
#include <algorithm>
#include <vector>

#include "cpl_keys.h"
#include "loc_switch.h"
#include "page_general.h"
#include "lx/controls.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/sip.h"
#include "lx/system.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "text_format.h"

namespace lxcpl {

namespace {

// Loads the localization and keyboard choices from the registry into the General page, and at the
// save applies what the user changed. Load and Save both call ReadModes, which looks for installed
// DLLs and so picks between hook mode, with its switches under kOptionsKey, and driver mode, with
// its switch under kMuiDriverKey. Save compares the controls with the stored values, runs the
// language or static switch where they differ, and sets State().resetNeeded for the changes that
// call for it. GeneralPageProc keeps related check boxes in step, and Mirror carries one of them
// to the Keyboard page.
constexpr const char16_t* kMuiKey = u"MUI";
constexpr const char16_t* kNlsKey = u"nls";
constexpr const char16_t* kDeviceKeyboard =
    u"CLSID\\{42429667-ae04-11d0-a4f8-00aa00a749b9}\\IsSIPInputMethod";
constexpr const char16_t* kLetterRecognizer =
    u"CLSID\\{42429690-ae04-11d0-a4f8-00aa00a749b9}\\IsSIPInputMethod";
constexpr const char16_t* kProductKeyboard =
    u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f5020}\\IsSIPInputMethod";
constexpr const char16_t* kProductRecognizer =
    u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}\\IsSIPInputMethod";
constexpr DWORD kEnglish = 1033;
constexpr size_t kMaxLanguages = 20;
constexpr size_t kMaxDefaultSipChars = 255;
// The entry's spaces push the identifier out of the visible part of the list.
constexpr size_t kEntrySpaces = 66;

bool FileExists(const char16_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

struct Modes {
    bool hook = false;    // \Windows\lxhw.dll installed: the applet itself localizes
    bool arabic = false;  // \Windows\uspce.dll present
    bool choose = false;  // hook mode with ChooseLng: a language list instead of the on/off box
};

Modes ReadModes() {
    Modes m;
    m.hook = FileExists(u"\\Windows\\lxhw.dll");
    m.arabic = FileExists(u"\\Windows\\uspce.dll");
    // choose is set only together with hook, so Save needs to test it only inside its hook branch.
    m.choose = m.hook && ValueExists(HKEY_CURRENT_USER, kOptionsKey, u"ChooseLng");
    return m;
}

// Whether localization is on in hook-library mode, as the page shows it on load and compares it at the save:
// the state the page last saved (TalveroTurnOn) where there is one, else whether the static localization
// is on. With neither value the page shows it off, so showing the page and tapping Done changes nothing.
bool HookLocalizationOn() {
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    if (options.Exists(u"TalveroTurnOn")) return options.Dword(u"TalveroTurnOn") != 0;
    return ReadDword(HKEY_CURRENT_USER, kProductKey, u"Enable") != 0;
}

// An id that the dialog does not have is passed over.
void Show(HWND dialog, int id, bool show) {
    if (HWND c = GetDlgItem(dialog, id)) ShowWindow(c, show ? SW_SHOW : SW_HIDE);
}
bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}
void Check(HWND dialog, int id, bool on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

std::u16string ControlText(HWND dialog, int id, int max = 1024) {
    std::u16string text(size_t(max) + 1, u'\0');
    int n = GetDlgItemTextW(dialog, id, text.data(), max + 1);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

// The text of a drop-down list's selected entry (empty when none is selected), at most `max` characters.
std::u16string ComboText(HWND dialog, int id, size_t max = 1024) {
    HWND box = GetDlgItem(dialog, id);
    LRESULT at = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (at < 0) return {};
    LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, WPARAM(at), 0);
    if (length <= 0) return {};
    std::u16string text(size_t(length) + 1, u'\0');
    LRESULT got = SendMessageW(box, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(text.data()));
    // A failed CB_GETLBTEXT gives a negative result, which becomes an empty text; the upper bound
    // leaves out the terminator's place.
    text.resize(got > 0 ? std::min(size_t(got), text.size() - 1) : 0);
    if (text.size() > max) text.resize(max);
    return text;
}

// The identifier after the last '#' of a language entry, or English when the text has none.
DWORD ChosenLanguage(const std::u16string& entry) {
    // The last '#' is taken, so one inside the language name does no harm. With nothing selected
    // the text is empty, which gives English, 1033.
    size_t hash = entry.rfind(u'#');
    if (hash == std::u16string::npos) return kEnglish;
    return ParseLanguageId(std::u16string_view(entry).substr(hash + 1));
}

// The names SipEnumIM hands its callback, which takes no context of its own.
struct ImNames {
    std::vector<std::u16string> names;
};
lx::PerProcess<ImNames> imNames;
int CollectIm(IMENUMINFO* info) {
    if (info) imNames->names.emplace_back(info->szName);
    return 1;
}

void FillDefaultKeyboard(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_GEN_DEFAULTKBD);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // The names outlive a call, so they are cleared before the enumeration; leftovers would be
    // added to the box again.
    imNames->names.clear();
    SipEnumIM(CollectIm);
    for (const std::u16string& name : imNames->names)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    imNames->names.clear();
    // Save writes the value under this same spelling, and the two must stay alike.
    std::u16string wanted = ReadString(HKEY_CURRENT_USER, kActiveKey, u"DeafultSIP");
    // CB_SELECTSTRING takes the first entry that begins with the text, ignoring case.
    SendMessageW(list, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(wanted.c_str()));
}

}  // namespace

// Collects language identifiers from file extensions: the part after a name's last dot goes
// through ParseLanguageId. Results of 0 are skipped, and files that share an identifier give one
// entry. A folder that cannot be searched gives an empty list.
std::vector<DWORD> LanguagesOfFolder(const std::u16string& folder) {
    std::vector<DWORD> ids;
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(JoinPath(folder, u"*.*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return ids;
    do {
        std::u16string_view name(fd.cFileName);
        size_t dot = name.rfind(u'.');
        // In a do-while loop, continue goes to the condition, so the search still moves on. The
        // count is tested there first and ends the search at 20 languages.
        if (dot == std::u16string_view::npos) continue;
        DWORD id = ParseLanguageId(name.substr(dot + 1));
        if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    } while (ids.size() < kMaxLanguages && FindNextFileW(find, &fd));
    FindClose(find);
    return ids;
}

// Builds the text that ChosenLanguage later takes apart: the name, 66 spaces, then "#0x" and the
// identifier.
std::u16string LanguageEntry(DWORD id) {
    // A language name is a translatable string: it is cut so that the entry keeps its identifier.
    std::u16string entry = LoadText(IDS_LANGUAGE_BASE + (id & 0xFFFF), 128);
    entry.append(kEntrySpaces, u' ');
    entry += u"#0x" + LanguageText(id);
    return entry;
}

// Adds no fields of its own: Save reads the controls and compares them with the registry as it
// stands at that moment.
struct GeneralPage : PageObject {
    using PageObject::PageObject;
    void Load();
    void Save() override;
    void Mirror();
};

void GeneralPage::Load() {
    HWND d = dialog;
    const Modes m = ReadModes();
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    CplState& s = State();

    // A hidden box is unchecked as well, since Checked reads a box whether or not it is shown.
    if (!m.arabic) {
        Show(d, IDC_GEN_ARABIC, false);
        Check(d, IDC_GEN_ARABIC, false);
    } else if (s.edition != 3) {
        Show(d, IDC_GEN_LNGSUP, false);
        Check(d, IDC_GEN_LNGSUP, false);
    }
    if (m.hook) {
        Check(d, IDC_GEN_LOCALIZE, HookLocalizationOn());
        Show(d, IDC_GEN_LOCALIZE, !m.choose);
        Show(d, IDC_GEN_LANGUAGE, m.choose);
        Show(d, IDC_GEN_LANGUAGE_LABEL, m.choose);
        if (m.arabic) {
            // Loading the page already writes a missing value as 1. Save compares with the same
            // default.
            if (!options.Exists(u"uspce")) options.SetDword(u"uspce", 1);
            Check(d, IDC_GEN_ARABIC, options.Dword(u"uspce") != 0);
        } else {
            if (!options.Exists(u"LngSup")) options.SetDword(u"LngSup", 1);
            Check(d, IDC_GEN_LNGSUP, options.Dword(u"LngSup") != 0);
            Show(d, IDC_GEN_LNGSUP, options.Exists(u"LngSupPresent"));
        }
    } else {
        // Only bit 0 of the driver's Enable is the switch; Save leaves the other bits as they are.
        Check(d, IDC_GEN_LOCALIZE, (ReadDword(HKEY_LOCAL_MACHINE, kMuiDriverKey, u"Enable") & 1) != 0);
        Show(d, IDC_GEN_LANGUAGE, false);
        Show(d, IDC_GEN_LANGUAGE_LABEL, false);
    }
    Check(d, IDC_GEN_STATIC, ReadDword(HKEY_CURRENT_USER, kProductKey, u"Enable") != 0);
    Check(d, IDC_GEN_ORIGINAL, ReadExistingString(HKEY_CLASSES_ROOT, kDeviceKeyboard, u"") == u"1");
    Check(d, IDC_GEN_INTERNATIONAL, ReadExistingString(HKEY_CLASSES_ROOT, kProductKeyboard, u"") == u"1");

    std::u16string product = ControlText(d, IDC_GEN_PRODUCT, 260);
    // One argument is passed, so the label's own text serves as the format only when its
    // directives come to exactly "s"; otherwise the built-in format is used.
    SetDlgItemTextW(
        d, IDC_GEN_PRODUCT,
        FormatText(FormatDirectives(product) == "s" ? std::u16string_view(product) : u"Talvero %s", {s.title},
                   260)
            .c_str());

    s.edition = ReadEdition();
    // This comes after the hook branch because it hides controls that the branch may have shown.
    if (s.edition == 1 || s.edition == 4) {
        for (int id : {IDC_GEN_LOCALIZE, IDC_GEN_STATIC, IDC_GEN_LANGUAGE, IDC_GEN_LANGUAGE_LABEL})
            Show(d, id, false);
    } else if (s.edition == 3) {
        std::u16string edition = ReadString(HKEY_LOCAL_MACHINE, kProductKey, u"Edition");
        if (!edition.empty()) SetDlgItemTextW(d, IDC_GEN_EDITION, edition.c_str());
    }
    if (m.hook) Show(d, IDC_GEN_STATIC, false);

    FillDefaultKeyboard(d);

    HWND list = GetDlgItem(d, IDC_GEN_LANGUAGE);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (DWORD id : LanguagesOfFolder(InstallPath(u"Loc\\"))) {
        std::u16string entry = LanguageEntry(id);
        // The index is taken from CB_ADDSTRING because a sorted box need not put the entry at the
        // end.
        LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        if (at >= 0) SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(id));
    }
    // If no entry matches CurLang, nothing is selected, and Save reads that as English.
    DWORD current = ReadDword(HKEY_CURRENT_USER, kMuiKey, u"CurLang");
    LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (DWORD(SendMessageW(list, CB_GETITEMDATA, WPARAM(i), 0)) == current) {
            SendMessageW(list, CB_SETCURSEL, WPARAM(i), 0);
            break;
        }
    }
}

// Works in three stages: the switches of the current mode, then the language values if `changed`
// was set, then the keyboard registrations, which are written at every save.
void GeneralPage::Save() {
    HWND d = dialog;
    WaitCursor wait;
    const Modes m = ReadModes();
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    CplKey root(HKEY_CURRENT_USER, kProductKey);
    const bool useSysLang = options.Exists(u"UseSysLang");
    bool changed = false, on = false;

    if (m.hook) {
        // Read before anything is written, because it looks at TalveroTurnOn, which the code below
        // may change.
        const bool old = HookLocalizationOn();
        if (m.choose) {
            DWORD current = ReadDword(HKEY_CURRENT_USER, kMuiKey, u"CurLang");
            DWORD chosen = ChosenLanguage(ComboText(d, IDC_GEN_LANGUAGE));
            // Any language but English counts as localization on. With CurLang 1049 and 1033
            // chosen, `on` becomes false, both switches are stored as 0 and LanguageSwitch gets
            // 1033.
            on = chosen != kEnglish;
            if (chosen != current) {
                changed = true;
                options.SetDword(u"TalveroTurnOn", on);
                root.SetDword(u"Enable", on);
                // Locale has to be stored before the steps further down, which read it for the
                // default locale and for CurLang.
                options.SetString(u"Locale", LanguageText(chosen));
                HWND waitDialog = ShowWaitDialog(d);
                LanguageSwitch(chosen);
                CloseWaitDialog(waitDialog);
            }
        } else {
            on = Checked(d, IDC_GEN_LOCALIZE);
            if (on != old) {
                options.SetDword(u"TalveroTurnOn", on);
                changed = true;
                HWND waitDialog = ShowWaitDialog(d);
                StaticLocalizationSwitch(options.String(u"Locale"), on);
                root.SetDword(u"Enable", on);
                CloseWaitDialog(waitDialog);
            }
        }
        bool support = false;
        if (m.arabic) {
            support = Checked(d, IDC_GEN_ARABIC);
            // A missing value counts as 1, as in Load, so saving an untouched box asks for no
            // reset.
            if (support != (options.DwordOr(u"uspce", 1) != 0)) {
                options.SetDword(u"uspce", support);
                State().resetNeeded = true;
            }
        } else if (options.Exists(u"LngSupPresent")) {
            support = Checked(d, IDC_GEN_LNGSUP);
            if (support != (options.DwordOr(u"LngSup", 1) != 0)) {
                options.SetDword(u"LngSup", support);
                State().resetNeeded = true;
            }
        }
        // Either switch is enough to make Locale the user's default locale. With both off the user
        // goes back to 1033, and _DefaultLCID is not written.
        if (on || support) {
            DWORD locale = ParseLanguageId(options.String(u"Locale"));
            SetUserDefaultLCID(locale);
            WriteDword(HKEY_LOCAL_MACHINE, kNlsKey, u"_DefaultLCID", locale);
        } else {
            SetUserDefaultLCID(kEnglish);
        }
        // Posted at each save in hook mode, changed or not, without waiting for the windows that
        // receive it.
        PostMessageW(HWND_BROADCAST, WM_WININICHANGE, 0, 1);
    } else {
        CplKey driver(HKEY_LOCAL_MACHINE, kMuiDriverKey);
        on = Checked(d, IDC_GEN_LOCALIZE);
        DWORD enable = driver.Dword(u"Enable");
        if (((enable & 1) != 0) != on) {
            changed = true;
            // Bit 0 is replaced and the rest kept: 5 turned off becomes 4, and 4 turned on becomes
            // 5.
            driver.SetDword(u"Enable", (enable & ~DWORD(1)) | (on ? 1 : 0));
        }
        bool staticOn = Checked(d, IDC_GEN_STATIC);
        // The static switch does not set `changed`, so on its own it neither touches the language
        // values below nor asks for a reset.
        if (staticOn != (root.Dword(u"Enable") != 0)) {
            root.SetDword(u"Enable", staticOn);
            StaticLocalizationSwitch(driver.String(u"Locale"), staticOn);
        }
    }

    if (changed) {
        // Without shellres.dll one machine-wide switch is written. With it, the language goes into
        // CurLang and, where the UseSysLang value exists, into SysLang too.
        if (!FileExists(u"\\Windows\\shellres.dll")) {
            WriteDword(HKEY_LOCAL_MACHINE, kMuiKey, u"Enable", on);
        } else {
            CplKey userMui(HKEY_CURRENT_USER, kMuiKey);
            if (on) {
                std::u16string locale = m.hook ? options.String(u"Locale")
                                               : ReadString(HKEY_LOCAL_MACHINE, kMuiDriverKey, u"Locale");
                DWORD id = ParseLanguageId(locale);
                if (useSysLang) WriteDword(HKEY_LOCAL_MACHINE, kMuiKey, u"SysLang", id);
                userMui.SetDword(u"CurLang", id);
            } else {
                if (useSysLang) {
                    CplKey systemMui(HKEY_LOCAL_MACHINE, kMuiKey);
                    // If no former language was recorded, English is recorded and then restored,
                    // so SysLang becomes 1033; an existing record is used as it is. CurLang is
                    // handled the same way below.
                    if (!systemMui.Exists(u"SysLangOld")) systemMui.SetDword(u"SysLangOld", kEnglish);
                    systemMui.SetDword(u"SysLang", systemMui.Dword(u"SysLangOld"));
                }
                if (!userMui.Exists(u"CurLangOld")) userMui.SetDword(u"CurLangOld", kEnglish);
                userMui.SetDword(u"CurLang", userMui.Dword(u"CurLangOld"));
                userMui.Delete(u"Enable");
            }
        }
        State().resetNeeded = true;
    }

    const std::u16string original = Checked(d, IDC_GEN_ORIGINAL) ? u"1" : u"0";
    WriteString(HKEY_CLASSES_ROOT, kDeviceKeyboard, u"", original);
    // The letter recognizer follows the same box unless the NoJotHook value exists, whatever it
    // holds.
    if (!root.Exists(u"NoJotHook")) WriteString(HKEY_CLASSES_ROOT, kLetterRecognizer, u"", original);
    const std::u16string international = Checked(d, IDC_GEN_INTERNATIONAL) ? u"1" : u"0";
    // Tries 16 class identifiers that differ in their last digit, 0 to f; the first is the one in
    // kProductKeyboard. Those that are not registered are skipped, so no keys are created for
    // them. Registry key names ignore case, so IsSipInputMethod here is the same key as
    // IsSIPInputMethod above.
    for (int x = 0; x < 16; ++x) {
        std::u16string clsid = u"CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502";
        clsid += u"0123456789abcdef"[x];
        clsid += u'}';
        if (!KeyExists(HKEY_CLASSES_ROOT, clsid.c_str())) continue;
        WriteString(HKEY_CLASSES_ROOT, (clsid + u"\\IsSipInputMethod").c_str(), u"", international);
    }
    WriteString(HKEY_CLASSES_ROOT, kProductRecognizer, u"", international);
    std::u16string defaultSip = ComboText(d, IDC_GEN_DEFAULTKBD, kMaxDefaultSipChars);
    WriteString(HKEY_CURRENT_USER, kActiveKey, u"DeafultSIP", defaultSip);
}

// The language support box is mirrored into the Keyboard page's hardware keyboard box; that page is made
// first when it has not been shown.
void GeneralPage::Mirror() {
    if (!PageInSlot(kPageKeyboard) && SelectPage(dialog, kPageKeyboard)) {
        Sleep(500);
        // Turns the sheet back to the page at index 0 after SelectPage has moved it. The message
        // is posted, so it is handled after the current click.
        PostMessageW(GetParent(dialog), PSM_SETCURSEL, 0, 0);
    }
    // Looked up again because the page may have just been made; if there is still none, nothing is
    // mirrored.
    if (PageObject* keyboard = PageInSlot(kPageKeyboard))
        CheckDlgButton(keyboard->dialog, IDC_KBD_HARDWARE,
                       Checked(dialog, IDC_GEN_LNGSUP) ? BST_CHECKED : BST_UNCHECKED);
}

BOOL GeneralPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<GeneralPage*>(AttachPage(std::make_unique<GeneralPage>(dialog, kPageGeneral)));
            DrawFrame(*page, IDB_HEADER0, IDC_GEN_TITLE, true);
            EmphasiseLabel(*page, IDC_GEN_PRODUCT, 13);
            page->Load();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageGeneral), wp, lp);
        case WM_COMMAND: {
            auto* page = PageAs<GeneralPage>(kPageGeneral);
            // Other notifications, such as a new choice in a combo box, need nothing here because
            // Save reads the boxes itself.
            if (!page || HIWORD(wp) != BN_CLICKED) return FALSE;
            const bool arabic = FileExists(u"\\Windows\\uspce.dll");
            switch (LOWORD(wp)) {
                case IDC_GEN_LOCALIZE:
                    // Turning localization on also checks this box where uspce.dll is present;
                    // turning it off leaves the box alone.
                    if (arabic && Checked(dialog, IDC_GEN_LOCALIZE)) Check(dialog, IDC_GEN_ARABIC, true);
                    return TRUE;
                case IDC_GEN_ARABIC:
                    if (arabic) {
                        // Clearing this box clears localization too. Checking it checks
                        // localization only in edition 1, where Load has hidden that box and the
                        // user cannot tap it. CheckDlgButton sends no BN_CLICKED, so the two cases
                        // do not set each other off.
                        if (!Checked(dialog, IDC_GEN_ARABIC))
                            Check(dialog, IDC_GEN_LOCALIZE, false);
                        else if (State().edition == 1)
                            Check(dialog, IDC_GEN_LOCALIZE, true);
                    }
                    page->Mirror();
                    return TRUE;
                case IDC_GEN_LNGSUP:
                    page->Mirror();
                    return TRUE;
                case IDC_GEN_VERSION:
                    DialogBoxParamW(State().instance, MAKEINTRESOURCE(IDD_VERSIONINFO), State().cplWindow,
                                    VersionInfoDlgProc, 0);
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
