// The control panel's protocol, the settings sheet with its lazily made pages, and the clean-up that asks
// for a soft reset when a saved change needs one.
#include "applet.h"

#include <algorithm>

#include "cpl_keys.h"
#include "lx/aygshell.h"
#include "lx/commctrl.h"
#include "lx/commctrl.h"
#include "lx/files.h"
#include "lx/icons.h"
#include "lx/kernel.h"
#include "lx/msgbox.h"
#include "lx/sip.h"
#include "lxcpl_res.h"
#include "pages.h"

namespace lxcpl {

namespace {

// Serves the control panel's messages, opens a property sheet built from a table of pages, and
// finishes with either the reset question or a settings broadcast. OpenRequest reads the edition,
// rebuilds the table in the shared state and makes the sheet's pages in that same order, which
// SelectPage needs to turn a page kind into an index. AppletMessage counts starts and exits, and
// FinalCleanUp runs at the exit that brings the count back to zero.
constexpr UINT kImBeforeReset = 0x433;

// Every page the sheet can have, in the order of the page table. A page whose source is not in the build
// has no procedure yet and is left out.
struct PageSpec {
    // Travels in the page's lParam, where PageCallback reads it back, and in the table, where
    // SelectPage searches for it.
    PageKind kind;
    int dialog;
    int title;
    DLGPROC proc;
};

// Filters the full list, so a row's index here is also its index in the sheet. Leaving out the
// full screen page moves the later ones down: the numeric page goes from index 3 to 2.
std::vector<PageRow> BuildPageTable(int edition) {
    bool disableFk = false;
    {
        CplKey options(HKEY_CURRENT_USER, kOptionsKey);
        disableFk = options.Exists(u"DisableFK") && options.Dword(u"DisableFK") == 1;
    }
    const PageSpec all[] = {
        {kPageGeneral, IDD_GENERAL, IDS_GENERAL, GeneralPageProc},
        {kPageKeyboard, IDD_KEYBOARD, IDS_KEYBOARD, KeyboardPageProc},
        {kPageFullScreen, IDD_FULLSCREEN, IDS_FULLSCREEN, FullScreenPageProc},
        {kPageNumeric, IDD_NUMERIC, IDS_NUMERIC, NumericPageProc},
        {kPageSuggest, IDD_SUGGEST, IDS_SUGGEST, SuggestPageProc},
        {kPageOptions, IDD_OPTIONS, IDS_OPTIONS, OptionsPageProc},
        {kPageGestures, IDD_GESTURES, IDS_GESTURES, GesturesPageProc},
        {kPageFunctions, IDD_FUNCTIONS, IDS_FUNCTIONS, FunctionsPageProc},
    };
    std::vector<PageRow> table;
    for (const PageSpec& p : all) {
        if (p.kind == kPageFullScreen && (disableFk || edition == 1)) continue;
        table.push_back(PageRow{p.dialog, p.title, p.proc, p.kind});
    }
    return table;
}

UINT PageCallback(HWND, UINT msg, PROPSHEETPAGEW* page) {
    // A zero answer to PSPCB_CREATE would keep the page from being made.
    if (msg == PSPCB_CREATE) return 1;
    if (msg == PSPCB_RELEASE && page) ReleasePage(static_cast<PageKind>(page->lParam));
    return 0;
}

int SheetCallback(HWND sheet, UINT msg, LPARAM) {
    if (msg == PSCB_INITIALIZED) {
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = sheet;
        bar.dwFlags = SHCMBF_EMPTYBAR;
        bar.hInstRes = State().instance;
        SHCreateMenuBar(&bar);
        return COMCTL32_VERSION;
    }
    if (msg == PSCB_GETVERSION) return COMCTL32_VERSION;
    return 0;
}

template <size_t N>
void PutText(WCHAR (&field)[N], const std::u16string& text) {
    // One unit is kept for the terminator: a text of 40 units in a field of 32 is stored as its
    // first 31 and a zero.
    size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

void Describe(NEWCPLINFOW* info) {
    if (!info) return;
    info->dwSize = NEWCPLINFO_PLATFORM_SIZE;
    info->dwFlags = 0;
    info->dwHelpContext = 0;
    info->lData = IDI_APPLET;
    info->hIcon = LoadIconW(State().instance, MAKEINTRESOURCE(IDI_APPLET));
    PutText(info->szName, LoadText(IDS_APPLET_NAME, 31));
    PutText(info->szInfo, LoadText(IDS_APPLET_INFO, 63));
    info->szHelpFile[0] = 0;
}

bool FileExists(const char16_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Sets the current input method again, so that the keyboard reloads its settings.
void ReselectInputMethod() {
    CLSID current{};
    if (SipGetCurrentIM(&current)) SipSetCurrentIM(&current);
}

}  // namespace

LONG AppletMessage(HWND cplWindow, UINT msg, LPARAM first, LPARAM second) {
    CplState& s = State();
    switch (msg) {
        case CPL_INIT:
            s.cplWindow = cplWindow;
            // Two starts followed by one exit leave the count at 1, so the clean-up waits for the
            // second exit.
            ++s.openCount;
            return 1;
        case CPL_GETCOUNT:
            return 1;
        case CPL_DBLCLK:
            return OpenRequest(first);
        case CPL_EXIT:
            if (--s.openCount == 0) FinalCleanUp();
            return 0;
        case CPL_NEWINQUIRE:
            Describe(reinterpret_cast<NEWCPLINFOW*>(second));
            return 0;
        default:
            return 0;
    }
}

int OpenRequest(LPARAM startPage) {
    CplState& s = State();
    s.edition = ReadEdition();
    s.pageTable = BuildPageTable(s.edition);

    // A dialog of the applet is looked for before the sheet, so when both are open the dialog
    // comes to the front.
    if (HWND dialog = FindWindowW(u"Dialog", kDialogTitle)) {
        SetForegroundWindow(dialog);
        return 0;
    }
    if (HWND sheet = FindWindowW(u"Dialog", s.title.c_str())) {
        SetForegroundWindow(sheet);
        return 0;
    }
    if (s.pageTable.empty()) return 1;
    // The pages and the applet's dialogs hold list views and track bars.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    // The classes must be registered before a page's dialog is made, because a template naming an
    // unknown control class fails to open.
    InitCommonControlsEx(&controls);

    std::vector<HPROPSHEETPAGE> handles;
    for (const PageRow& row : s.pageTable) {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        // Without PSP_USECALLBACK the sheet would ignore pfnCallback, and ReleasePage would not be
        // called from there.
        page.dwFlags = PSP_USETITLE | PSP_USECALLBACK;
        page.hInstance = s.instance;
        page.pszTemplate = MAKEINTRESOURCE(row.dialog);
        page.pszTitle = MAKEINTRESOURCE(row.title);
        page.pfnDlgProc = row.proc;
        page.lParam = row.kind;
        page.pfnCallback = PageCallback;
        HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
        if (!handle) {
            // No sheet has taken over the pages made so far, so they are destroyed here.
            for (HPROPSHEETPAGE h : handles) DestroyPropertySheetPage(h);
            return 1;
        }
        handles.push_back(handle);
    }

    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK | PSH_MAXIMIZE;
    header.hwndParent = s.cplWindow;
    header.hInstance = s.instance;
    header.pszCaption = s.title.c_str();
    header.nPages = UINT(handles.size());
    LPARAM last = LPARAM(handles.size()) - 1;
    // With eight pages the last index is 7: a start page of 3 stays 3, while 9 or -1 opens page 7.
    header.nStartPage = UINT(startPage > last || startPage < 0 ? last : startPage);
    header.phpage = handles.data();
    header.pfnCallback = SheetCallback;
    // The sheet is modal, so the call returns only after it closes; the header and the handle
    // array can therefore be locals.
    if (PropertySheetW(&header) < 0) {
        for (HPROPSHEETPAGE h : handles) DestroyPropertySheetPage(h);
        return 1;
    }
    return 0;
}

void FinalCleanUp() {
    CplState& s = State();
    s.pageTable.clear();
    // When this log file exists the question is skipped and the code goes on to the broadcast, as
    // it does when no reset is needed or the answer is no.
    if (s.resetNeeded && !FileExists(u"\\testlog\\hopper.log")) {
        std::u16string question = LoadText(IDS_RESET_QUESTION);
        int answer =
            MessageBoxW(nullptr, question.c_str(), s.title.c_str(), MB_YESNO | MB_SETFOREGROUND | MB_TOPMOST);
        if (answer == IDYES) {
            if (HWND sip = FindWindowW(u"SipWndClass", nullptr)) {
                HWND im = GetWindow(sip, GW_CHILD);
                WCHAR cls[33] = {};
                // The buffer has one unit more than the count passed, and the message goes only to
                // an input method window of exactly this class.
                if (im && GetClassNameW(im, cls, 32) && std::u16string(cls) == u"TalveroIMCls") {
                    // SendMessageW returns once the input method has handled the message; the
                    // pause gives it two more seconds before the process below starts.
                    SendMessageW(im, kImBeforeReset, 0, 0);
                    Sleep(2000);
                }
            }
            PROCESS_INFORMATION pi{};
            if (CreateProcessW(u"lxintl.exe", u"HAL", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &pi)) {
                // Closing the handles does not end the new process; it only gives up this side's
                // references.
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            }
            return;
        }
    }
    // Posting does not wait for the other windows, so one that hangs cannot hold up the exit.
    PostMessageW(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
    ReselectInputMethod();
}

bool SelectPage(HWND page, PageKind kind) {
    const auto& table = State().pageTable;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].kind != kind) continue;
        HWND sheet = GetParent(page);
        // The page's parent is the sheet, and the table index is the tab index. A kind that was
        // filtered out, such as the full screen page, is not found and gives false.
        SendMessageW(sheet, PSM_SETCURSEL, WPARAM(i), 0);
        return true;
    }
    return false;
}

}  // namespace lxcpl
