// The frame every page and the applet's dialogs share: the header picture, the title standing on the
// picture in its own font, and the page-object slots of the page life cycle.
#include <algorithm>

#include "lx/aygshell.h"
#include "lx/controls.h"
#include "lx/imaging.h"
#include "lxcpl_res.h"
#include "pages.h"

namespace lxcpl {

namespace {

// A font like the dialog's own (character set and pitch) in Tahoma of `height` and weight 600.
HFONT FrameFont(HWND dialog, int height) {
    LOGFONTW lf{};
    HFONT current = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    // Without a font `lf` stays zeroed, and the new font gets character set 0 and default pitch.
    if (current) GetObjectW(current, sizeof lf, &lf);
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = 600;
    font.lfCharSet = lf.lfCharSet;
    font.lfPitchAndFamily = lf.lfPitchAndFamily;
    std::u16string face = u"Tahoma";
    // The terminator is not copied; it comes from the zeroed structure. The caller owns the
    // returned font.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return CreateFontIndirectW(&font);
}

// A pattern brush of the part of the header picture that lies behind `control`, so that text drawn on the
// brush stands on the picture.
HBRUSH BrushBehind(const PageObject& page, HWND control) {
    HWND pictureControl = GetDlgItem(page.dialog, IDC_HEADER);
    // Null means there is nothing to cut from, and the title is then drawn on the ordinary
    // background.
    if (!page.header || !pictureControl || !control) return nullptr;
    RECT pic{}, ctl{};
    GetWindowRect(pictureControl, &pic);
    GetWindowRect(control, &ctl);
    int w = ctl.right - ctl.left, h = ctl.bottom - ctl.top;
    if (w <= 0 || h <= 0) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC dst = CreateCompatibleDC(screen);
    HBITMAP cut = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ oldSrc = SelectObject(src, page.header);
    HGDIOBJ oldDst = SelectObject(dst, cut);
    // Outside the picture the dialog's own background shows.
    RECT all{0, 0, w, h};
    FillRect(dst, &all, GetSysColorBrush(COLOR_STATIC));
    // Both rectangles are in screen coordinates, so their difference is the control's place within
    // the picture: a picture at (0, 26) and a control at (8, 30) start the copy at (8, 4).
    BitBlt(dst, 0, 0, w, h, src, ctl.left - pic.left, ctl.top - pic.top, SRCCOPY);
    // The bitmaps must leave the device contexts before these are deleted and before `cut` is made
    // into a brush.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    ReleaseDC(nullptr, screen);
    HBRUSH brush = CreatePatternBrush(cut);
    // The brush keeps its own copy of the pattern, so the bitmap can go; the brush itself belongs
    // to the caller.
    DeleteObject(cut);
    return brush;
}

}  // namespace

CplState::~CplState() {
    // Pages still in their slots are deleted without Save; only ReleasePage stores their settings.
    for (PageObject*& page : pages) {
        delete page;
        page = nullptr;
    }
}

PageObject::PageObject(HWND dialog, PageKind kind) : dialog(dialog), instance(State().instance), kind(kind) {}

PageObject::~PageObject() {
    if (HWND pictureControl = dialog ? GetDlgItem(dialog, IDC_HEADER) : nullptr)
        SendMessageW(pictureControl, STM_SETIMAGE, IMAGE_BITMAP, 0);
    if (header) DeleteObject(header);
    if (titleFont) DeleteObject(titleFont);
    if (titleBrush) DeleteObject(titleBrush);
    for (Label& l : labels) {
        if (l.font) DeleteObject(l.font);
    }
}

void InitPageDialog(HWND dialog) {
    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = dialog;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_WANTSCROLLBAR;
    SHInitDialog(&info);
}

PageObject* AttachPage(std::unique_ptr<PageObject> page) {
    PageObject*& slot = State().pages[page->kind];
    // The slot takes ownership only when it is free. Otherwise the new page is destroyed on return
    // and the older one is handed back, so callers must go on with the returned pointer.
    if (!slot) slot = page.release();
    return slot;
}

PageObject* PageInSlot(PageKind kind) {
    return kind >= 0 && kind < kPageKinds ? State().pages[kind] : nullptr;
}

void ReleasePage(PageKind kind) {
    if (kind < 0 || kind >= kPageKinds) return;
    WaitCursor wait;
    PageObject*& slot = State().pages[kind];
    if (!slot) return;
    PageObject* page = slot;
    // Save runs while the page is still in its slot, so PageInSlot finds it; the slot is emptied
    // before the delete, so nothing can reach a page being destroyed.
    page->Save();
    slot = nullptr;
    delete page;
}

void DrawFrame(PageObject& page, int picture, int titleId, bool onPage) {
    const bool hiRes = State().hiRes;
    HWND pictureControl = GetDlgItem(page.dialog, IDC_HEADER);
    if (pictureControl && onPage) {
        RECT r{};
        GetWindowRect(pictureControl, &r);
        POINT at{r.left, r.top};
        // GetWindowRect gives screen coordinates, while MoveWindow expects a child's position in
        // its parent's client area.
        ScreenToClient(page.dialog, &at);
        int grow = hiRes ? 2 : 1;
        MoveWindow(pictureControl, at.x, at.y + 1, r.right - r.left, r.bottom - r.top + grow, FALSE);
    }
    // High-resolution pictures are numbered 1000 higher, so 10002 becomes 11002.
    page.header = SHLoadImageResource(page.instance, UINT(picture + (hiRes ? 1000 : 0)));
    if (pictureControl && page.header)
        SendMessageW(pictureControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(page.header));
    page.title = GetDlgItem(page.dialog, titleId);
    if (page.title) {
        page.titleFont = FrameFont(page.dialog, hiRes ? 36 : 18);
        SendMessageW(page.title, WM_SETFONT, reinterpret_cast<WPARAM>(page.titleFont), FALSE);
        // Has to come after the picture is loaded and its control moved, because the brush is cut
        // from both the bitmap and the final position.
        page.titleBrush = BrushBehind(page, page.title);
    }
}

void EmphasiseLabel(PageObject& page, int controlId, int height) {
    HWND control = GetDlgItem(page.dialog, controlId);
    if (!control) return;
    PageObject::Label label;
    label.control = control;
    // `height` is given for normal resolution and doubled on high-resolution screens. The font is
    // kept in `labels` for the page's destructor to delete.
    label.font = FrameFont(page.dialog, State().hiRes ? height * 2 : height);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(label.font), FALSE);
    page.labels.push_back(label);
}

BOOL FrameColorStatic(PageObject* page, WPARAM dc, LPARAM control) {
    if (!page) return FALSE;
    HWND hwnd = reinterpret_cast<HWND>(control);
    if (hwnd && hwnd == page->title && page->titleBrush) {
        // Without transparent mode the text would paint its own background over the picture. The
        // returned brush stays the page's; FALSE leaves the control to default colours.
        SetBkMode(reinterpret_cast<HDC>(dc), TRANSPARENT);
        return BOOL(reinterpret_cast<INT_PTR>(page->titleBrush));
    }
    return FALSE;
}

// The previous cursor returns when the object leaves scope, on early returns and exceptions too,
// and nested objects unwind in the right order.
WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
WaitCursor::~WaitCursor() {
    SetCursor(previous_);
}

}  // namespace lxcpl
