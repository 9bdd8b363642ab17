// The Gestures page of the settings sheet: an action for each of the eight stroke directions on the
// full-screen keyboard, each with a box that turns it on and the character an accent action gives.
#include "page_gestures.h"

#include <algorithm>
#include <memory>
#include <string>

#include "cpl_keys.h"
#include "lx/controls.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "pages67_res.h"

namespace lxcpl {

// Shows and stores one action and an on/off box for the eight stroke directions. A row number in
// this table ties the parts together: Load adds the rows to each list in this order, so a list's
// selection index is also the index that GestureRow finds and GestureValue reads. The page
// procedure attaches the page and calls Load, then reacts to clicks and selections by updating the
// controls. Nothing reaches the registry until Save. Moving a row changes where it is shown, but
// not what stored values mean, since those hold kind and code.
const std::array<GestureAction, 25> kGestureActions = {{
    {IDS_GES_CAPITAL, 0, 3, 0},
    {IDS_GES_SPACE, 0, 1, 0},
    {IDS_GES_ENTER, 0, 0, 0},
    {IDS_GES_BACKSPACE, 0, 2, 0},
    {IDS_GES_TAB, 0, 5, 0},
    {IDS_GES_UP, 0, 6, 0},
    {IDS_GES_DOWN, 0, 7, 0},
    {IDS_GES_LEFT, 0, 8, 0},
    {IDS_GES_RIGHT, 0, 9, 0},
    {IDS_GES_CARON, 2, 1, u'\u010D'},
    {IDS_GES_ACUTE, 2, 2, u'\u00E1'},
    {IDS_GES_GRAVE, 2, 3, u'\u00E0'},
    {IDS_GES_CIRCUMFLEX, 2, 4, u'\u00E2'},
    {IDS_GES_DIAERESIS, 2, 5, u'\u00E4'},
    {IDS_GES_TILDE, 2, 6, u'\u00E3'},
    {IDS_GES_RING, 2, 7, u'\u00E5'},
    {IDS_GES_CEDILLA, 2, 8, u'\u00E7'},
    {IDS_GES_DOUBLE_ACUTE, 2, 9, u'\u0151'},
    {IDS_GES_OGONEK, 2, 10, u'\u0105'},
    {IDS_GES_STROKE, 2, 11, u'\u00F8'},
    {IDS_GES_BREVE, 2, 12, u'\u0103'},
    {IDS_GES_DOT, 2, 13, u'\u0117'},
    {IDS_GES_DIALYTIKA, 2, 14, u'\u03CB'},
    {IDS_GES_TONOS, 2, 15, u'\u0386'},
    {IDS_GES_DIALYTIKA_TONOS, 2, 16, u'\u03B0'},
}};

// Example: 0x30001 has code 1 and kind 3, which becomes 2 once the enabled bit is cleared, so it
// finds the caron in row 9. Code 1 with kind 0 is the space in row 1, which is why both fields
// must match. The value 0 is also valid and names Enter.
std::optional<int> GestureRow(uint32_t value) {
    const uint32_t code = value & 0xFFFF;
    const uint32_t kind = (value >> 16) & ~1u;
    for (size_t i = 0; i < kGestureActions.size(); ++i)
        if (kGestureActions[i].code == code && kGestureActions[i].kind == kind) return int(i);
    return std::nullopt;
}

// The row must be a valid index of the table. Row 9 enabled gives 1 + 65536 x (2 | 1) = 196609, or
// 0x30001; disabled it gives 0x20001.
uint32_t GestureValue(int row, bool enabled) {
    const GestureAction& a = kGestureActions[size_t(row)];
    return a.code + 65536u * (uint32_t(a.kind) | (enabled ? 1u : 0u));
}

namespace {

// Gives Gesture0 to Gesture7 for the eight directions. Widening byte by byte works because the
// name is plain ASCII.
std::u16string GestureName(int k) {
    const std::string n = "Gesture" + std::to_string(k);
    return std::u16string(n.begin(), n.end());
}

struct GesturesPage : PageObject {
    using PageObject::PageObject;
    void Load();
    void Save() override;
    void ShowSample(int k);
    HWND List(int k) const { return GetDlgItem(dialog, IDC_GES_LIST + k); }
};

// With no selection, or an action whose sample is 0, the text stays empty and so clears the
// previous sample.
void GesturesPage::ShowSample(int k) {
    const LRESULT sel = SendMessageW(List(k), CB_GETCURSEL, 0, 0);
    char16_t text[2] = {};
    if (sel >= 0 && size_t(sel) < kGestureActions.size()) text[0] = kGestureActions[size_t(sel)].sample;
    SetDlgItemTextW(dialog, IDC_GES_SAMPLE + k, text);
}

namespace {

// The dropped list is made as wide as its longest action, within the screen, so that no name is cut.
void WidenDroppedList(HWND list) {
    HDC dc = GetDC(list);
    if (!dc) return;
    // A fresh device context carries the system font, so the list's own font must be selected
    // before the texts are measured.
    HGDIOBJ was = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    const int scale = std::max(1, GetDeviceCaps(dc, LOGPIXELSX) / 96);
    int widest = 0;
    const int n = int(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        WCHAR text[128] = {};
        // The length leaves out the terminating zero, so 127 characters are the most that fit the
        // buffer.
        if (SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0) >= 128) continue;
        SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        SIZE size{};
        GetTextExtentPoint32W(dc, text, int(std::char_traits<WCHAR>::length(text)), &size);
        widest = std::max<int>(widest, size.cx);
    }
    SelectObject(dc, was);
    ReleaseDC(list, dc);
    RECT r{};
    GetWindowRect(list, &r);
    // The room runs from the list's left edge to the right edge of the screen.
    const int room = GetSystemMetrics(SM_CXSCREEN) - r.left;
    const int wanted = widest + GetSystemMetrics(SM_CXVSCROLL) + 6 * scale;
    if (wanted > r.right - r.left) SendMessageW(list, CB_SETDROPPEDWIDTH, WPARAM(std::min(wanted, room)), 0);
}

}  // namespace

void GesturesPage::Load() {
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    for (int k = 0; k < kGestureDirections; ++k) {
        HWND list = List(k);
        // Emptying the list first keeps a repeated Load from adding the actions twice.
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        for (const GestureAction& a : kGestureActions) {
            const LRESULT at =
                SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(a.text, 64).c_str()));
            if (at >= 0) SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(GestureRowData(a)));
        }
        SendMessageW(list, CB_SETCURSEL, 0, 0);
        WidenDroppedList(list);
        const std::u16string name = GestureName(k);
        // A value that names no action shows as a gesture never set, so that a save stores a valid one.
        const std::optional<int> row =
            options.Exists(name.c_str()) ? GestureRow(options.Dword(name.c_str())) : std::nullopt;
        // Example: 0x10005 finds Tab in row 4 with the bit set, so the list is enabled and the box
        // ticked. Without a row the direction counts as off, whatever the bit says.
        const bool enabled = row && (options.Dword(name.c_str()) & kGestureEnabledBit);
        if (row) SendMessageW(list, CB_SETCURSEL, WPARAM(*row), 0);
        EnableWindow(list, enabled);
        CheckDlgButton(dialog, IDC_GES_BOX + k, enabled ? BST_CHECKED : BST_UNCHECKED);
        // Selecting an entry from code sends no selection notification, so the sample is set here.
        ShowSample(k);
    }
}

// A direction that is switched off still stores its action, with the enabled bit clear, so the
// choice is there again at the next Load.
void GesturesPage::Save() {
    CplKey options(HKEY_CURRENT_USER, kOptionsKey);
    for (int k = 0; k < kGestureDirections; ++k) {
        const LRESULT sel = SendMessageW(List(k), CB_GETCURSEL, 0, 0);
        const int row = sel >= 0 && size_t(sel) < kGestureActions.size() ? int(sel) : 0;
        const bool enabled = IsDlgButtonChecked(dialog, IDC_GES_BOX + k) == BST_CHECKED;
        options.SetDword(GestureName(k).c_str(), GestureValue(row, enabled));
    }
}

}  // namespace

BOOL GesturesPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<GesturesPage*>(AttachPage(std::make_unique<GesturesPage>(dialog, kPageGestures)));
            DrawFrame(*page, IDB_HEADER0, IDC_GES_TITLE, true);
            for (int k = 0; k < kGestureDirections; ++k) EmphasiseLabel(*page, IDC_GES_SAMPLE + k, 13);
            page->Load();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageGestures), wp, lp);
        case WM_COMMAND: {
            auto* page = PageAs<GesturesPage>(kPageGestures);
            if (!page) return FALSE;
            const int id = LOWORD(wp);
            // The range tests here and below rely on the eight boxes, and likewise the eight
            // lists, having consecutive control ids.
            if (id >= IDC_GES_BOX && id < IDC_GES_BOX + kGestureDirections && HIWORD(wp) == BN_CLICKED) {
                EnableWindow(page->List(id - IDC_GES_BOX), IsDlgButtonChecked(dialog, id) == BST_CHECKED);
                return TRUE;
            }
            // Any notification from a list refreshes its sample; this is harmless, because
            // ShowSample reads the list and writes to another control.
            if (id >= IDC_GES_LIST && id < IDC_GES_LIST + kGestureDirections) {
                page->ShowSample(id - IDC_GES_LIST);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
