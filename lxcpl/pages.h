// The settings sheet's pages and the applet's dialogs: their procedures, the page objects they keep from
// their first showing to their release, and the page-frame helpers every page and dialog calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cpl_state.h"
#include "lx/commctrl_propsheet.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"

namespace lxcpl {

// What every page keeps from its first showing to its release: its dialog, the library, the header picture,
// the title control with its font and its background brush cut from the picture. A page's own state lives
// in the type it derives from this; Save() writes the page's settings and runs at the release, once, and
// only for a page that was shown.
struct PageObject {
    PageObject(HWND dialog, PageKind kind);
    virtual ~PageObject();
    PageObject(const PageObject&) = delete;
    PageObject& operator=(const PageObject&) = delete;

    virtual void Save() {}

    HWND dialog = nullptr;
    HINSTANCE instance = nullptr;
    PageKind kind = kPageGeneral;
    HBITMAP header = nullptr;
    HWND title = nullptr;
    HFONT titleFont = nullptr;
    HBRUSH titleBrush = nullptr;
    // Further emphasised labels, each with its font.
    struct Label {
        HWND control = nullptr;
        HFONT font = nullptr;
    };
    std::vector<Label> labels;
};

// The General page's object (its state beyond the frame lives in page_general.cpp).
struct GeneralPage;
// The Keyboard and Full Screen Keyboard pages' objects, defined by those pages' sources.
struct KeyboardPage;
struct FullScreenPage;

// ---- Page frame ----------------------------------------------------------------------------------------

// Makes a page's dialog a full-screen shell dialog (Done button, full screen, input panel down, scroll bar
// when needed).
void InitPageDialog(HWND dialog);
// Puts the page object into its kind's slot (a page shown again keeps its first object) and returns it.
PageObject* AttachPage(std::unique_ptr<PageObject> page);
// The object in a kind's slot, or null when that page has not been shown (or was released).
PageObject* PageInSlot(PageKind kind);
template <class T>
T* PageAs(PageKind kind) {
    return static_cast<T*>(PageInSlot(kind));
}
// Saves and frees the page in a kind's slot, with the wait cursor; nothing for an empty slot.
void ReleasePage(PageKind kind);

// Draws the frame: header picture `picture` (plus 1000 in high-resolution mode) in control 1000, the title
// control `titleId` in Tahoma 18/36 weight 600 on a brush cut from the picture. `onPage` moves the picture
// down by 1 pixel and makes it 1 pixel taller (2 in high-resolution mode), as pages (not dialogs) do.
void DrawFrame(PageObject& page, int picture, int titleId, bool onPage);
// Emphasises a further label in Tahoma of `height` (doubled in high-resolution mode), weight 600.
void EmphasiseLabel(PageObject& page, int controlId, int height);
// The dialog's WM_CTLCOLORSTATIC: the title's (or an emphasised label's) brush with a transparent
// background, else 0 so that the dialog manager colours the control.
BOOL FrameColorStatic(PageObject* page, WPARAM dc, LPARAM control);

// The wait cursor for a scope.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HCURSOR previous_ = nullptr;
};

// ---- Pages (dialog procedures of the sheet's pages) -----------------------------------------------------

BOOL GeneralPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);     // 501
BOOL KeyboardPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);    // 502
BOOL FullScreenPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);  // 505
BOOL NumericPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);     // 157
BOOL SuggestPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);     // 506
BOOL OptionsPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);     // 507
BOOL GesturesPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);    // 509
BOOL FunctionsPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);   // 161

// ---- Dialogs ---------------------------------------------------------------------------------------------

// Version info (503), modal, owned by the control-panel window.
BOOL VersionInfoDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
// The wait dialog (510) shown modeless while the localization engine runs.
BOOL WaitDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
HWND ShowWaitDialog(HWND over);
void CloseWaitDialog(HWND wait);
// The Keyboard page's add-layout (504) and dictionary (142) dialogs, defined with that page.
BOOL AddLayoutDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
BOOL DictionaryDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// The title of the applet's modal dialogs, by which an open request finds one and brings it forward.
inline constexpr const char16_t* kDialogTitle = u"LXInfo";

// Selects the page of `kind` in the sheet that holds `page` (by its position in the page table); false when
// the kind is not in the table.
bool SelectPage(HWND page, PageKind kind);

}  // namespace lxcpl
