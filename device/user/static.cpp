// The standard static control: text (left, centred, right, with or without word wrap), frames and filled
// rectangles, and pictures (SS_BITMAP, SS_ICON) set by STM_SETIMAGE or named by number in a template, loaded
// from the module the dialog came from. With SS_NOTIFY a tap tells the parent.
#include <algorithm>
#include <map>
#include <memory>

#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/gdi.h"
#include "lx/icons.h"
#include "user/system_classes.h"
#include "user/wm.h"

namespace lx::user {

namespace {

// State of one static control. The registry owns it for as long as the window lives, and the
// window's first extra slot holds a plain pointer to it.
struct Static {
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    HANDLE image = nullptr;
    UINT imageType = IMAGE_BITMAP;
    bool ownsImage = false;  // loaded by number from the template: the control frees it
};

// Null before WM_CREATE has stored the pointer and again once WM_DESTROY has zeroed the slot, so
// callers must test the result.
Static* StaticOf(HWND hwnd) {
    return reinterpret_cast<Static*>(GetWindowLongW(hwnd, 0));
}

DWORD TypeOf(DWORD style) {
    return style & SS_TYPEMASK;
}

// Deletes the picture only when the control loaded it itself; a handle that came in by message is
// merely forgotten. Both fields are reset, so a second call does nothing.
void FreeImage(Static& s) {
    if (s.ownsImage && s.image) {
        if (s.imageType == IMAGE_ICON)
            DestroyIcon(static_cast<HICON>(s.image));
        else
            DeleteObject(s.image);
    }
    s.image = nullptr;
    s.ownsImage = false;
}

void Notify(HWND hwnd, WORD code) {
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY)) return;
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code),
                     reinterpret_cast<LPARAM>(hwnd));
}

// Width and height in pixels, or 0 by 0 when there is no picture or its bitmap cannot be read.
// FitToImage and Paint take a zero width as nothing to show.
SIZE ImageSize(const Static& s) {
    SIZE size{0, 0};
    if (!s.image) return size;
    if (s.imageType == IMAGE_ICON) {
        ICONINFO ii{};
        if (GetIconInfo(static_cast<HICON>(s.image), &ii)) {
            BITMAP bm{};
            if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) size = SIZE{bm.bmWidth, bm.bmHeight};
            // GetIconInfo hands out copies of the two bitmaps which the caller must delete, or
            // each measurement would leak a pair.
            if (ii.hbmColor) DeleteObject(ii.hbmColor);
            if (ii.hbmMask) DeleteObject(ii.hbmMask);
        }
        return size;
    }
    BITMAP bm{};
    if (GetObjectW(s.image, sizeof bm, &bm)) size = SIZE{bm.bmWidth, bm.bmHeight};
    return size;
}

// A picture control takes its picture's size unless it is centred in a fixed area (SS_CENTERIMAGE or
// SS_REALSIZECONTROL).
void FitToImage(Static& s) {
    DWORD style = DWORD(GetWindowLongW(s.hwnd, GWL_STYLE));
    if (style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) return;
    SIZE size = ImageSize(s);
    if (size.cx <= 0 || size.cy <= 0) return;
    // SWP_NOMOVE keeps the top left corner, so the control grows or shrinks to the right and
    // downwards.
    SetWindowPos(s.hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every case leaves the switch by break, so that EndPaint closes what BeginPaint opened. A new
// case must not return early.
void Paint(Static& s) {
    HWND hwnd = s.hwnd;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    DWORD style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
    DWORD type = TypeOf(style);
    RECT c;
    GetClientRect(hwnd, &c);
    HWND parent = GetParent(hwnd);
    HBRUSH back = nullptr;
    // The parent may set the text colours on the DC and answer with a background brush. Only when
    // it gives none are the system colours used.
    if (parent)
        back = reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(hwnd)));
    if (!back) {
        back = GetSysColorBrush(COLOR_STATIC);
        SetTextColor(dc, GetSysColor(COLOR_STATICTEXT));
        SetBkColor(dc, GetSysColor(COLOR_STATIC));
    }
    switch (type) {
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT: {
            int color = type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                        : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                              : COLOR_WINDOW;
            FillRect(dc, &c, GetSysColorBrush(color));
            break;
        }
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
        case SS_ETCHEDFRAME:
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT: {
            FillRect(dc, &c, back);
            int color = type == SS_BLACKFRAME   ? COLOR_WINDOWFRAME
                        : type == SS_WHITEFRAME ? COLOR_WINDOW
                                                : COLOR_BTNSHADOW;
            HBRUSH b = GetSysColorBrush(color);
            // Right and bottom edges are exclusive, hence the minus one: a client area of 100 by
            // 20 has its bottom line from y 19 to 20 and its right line from x 99 to 100.
            RECT t{c.left, c.top, c.right, c.top + 1}, l{c.left, c.top, c.left + 1, c.bottom};
            RECT bo{c.left, c.bottom - 1, c.right, c.bottom}, r{c.right - 1, c.top, c.right, c.bottom};
            // SS_ETCHEDHORZ ends up with the top line alone, SS_ETCHEDVERT with the left line
            // alone, and the other frame types with all four.
            if (type != SS_ETCHEDVERT) FillRect(dc, &t, b);
            if (type != SS_ETCHEDHORZ) FillRect(dc, &l, b);
            if (type != SS_ETCHEDHORZ && type != SS_ETCHEDVERT) {
                FillRect(dc, &bo, b);
                FillRect(dc, &r, b);
            }
            break;
        }
        case SS_BITMAP:
        case SS_ICON: {
            FillRect(dc, &c, back);
            SIZE size = ImageSize(s);
            if (!s.image || size.cx <= 0) break;
            int x = c.left, y = c.top;
            if (style & SS_CENTERIMAGE) {
                // A 32 pixel picture in a 100 pixel area starts at (100 - 32) / 2 = 34. One 120
                // pixels wide starts at -10 and so loses 10 pixels on either side.
                x = (c.right - size.cx) / 2;
                y = (c.bottom - size.cy) / 2;
            }
            if (s.imageType == IMAGE_ICON) {
                DrawIconEx(dc, x, y, static_cast<HICON>(s.image), size.cx, size.cy, 0, nullptr, DI_NORMAL);
            } else {
                HDC mem = CreateCompatibleDC(dc);
                HGDIOBJ was = SelectObject(mem, s.image);
                BitBlt(dc, x, y, size.cx, size.cy, mem, 0, 0, SRCCOPY);
                // The picture must be out of the memory DC before that is deleted, because the
                // control keeps it for the next paint.
                SelectObject(mem, was);
                DeleteDC(mem);
            }
            break;
        }
        case SS_OWNERDRAW: {
            DRAWITEMSTRUCT di{};
            di.CtlType = ODT_STATIC;
            di.CtlID = UINT(GetDlgCtrlID(hwnd));
            di.itemAction = ODA_DRAWENTIRE;
            di.itemState = IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED;
            di.hwndItem = hwnd;
            di.hDC = dc;
            di.rcItem = c;
            // The parent draws before SendMessageW returns, which is why the structure can live on
            // the stack. Nothing has been filled beforehand: the parent has to cover the whole
            // rectangle.
            if (parent) SendMessageW(parent, WM_DRAWITEM, WPARAM(di.CtlID), reinterpret_cast<LPARAM>(&di));
            break;
        }
        default: {
            FillRect(dc, &c, back);
            HGDIOBJ oldFont =
                SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
            // Text is drawn up to 1023 characters; the last element is kept for the terminating
            // zero.
            WCHAR text[1024] = {};
            int n = GetWindowTextW(hwnd, text, 1024);
            UINT format = DT_EXPANDTABS;
            if (type == SS_CENTER)
                format |= DT_CENTER | DT_WORDBREAK;
            else if (type == SS_RIGHT)
                format |= DT_RIGHT | DT_WORDBREAK;
            else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
                format |= DT_LEFT | DT_SINGLELINE;
            else
                format |= DT_LEFT | DT_WORDBREAK;
            if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
            // DT_VCENTER works only together with DT_SINGLELINE, so word wrap has to be taken out
            // again.
            if (style & SS_CENTERIMAGE) format = (format & ~DWORD(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
            // Comes after WM_CTLCOLORSTATIC so that grey wins over the colour the parent chose for
            // a disabled control.
            if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            SetBkMode(dc, TRANSPARENT);
            DrawTextW(dc, text, n, &c, format);
            SelectObject(dc, oldFont);
            break;
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT SetImage(Static& s, UINT type, HANDLE image) {
    HANDLE old = s.image;
    if (s.ownsImage) FreeImage(s);
    s.image = image;
    s.imageType = type;
    // A handle passed in a message stays the sender's property, so a later FreeImage must not
    // delete it.
    s.ownsImage = false;
    FitToImage(s);
    InvalidateRect(s.hwnd, nullptr, TRUE);
    // A picture the control loaded itself is gone already, so it is not handed back.
    return old == s.image ? 0 : reinterpret_cast<LRESULT>(old);
}

LRESULT Message(Static& s, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = s.hwnd;
    DWORD type = TypeOf(DWORD(GetWindowLongW(hwnd, GWL_STYLE)));
    switch (msg) {
        case WM_PAINT:
            Paint(s);
            return 0;
        case WM_ERASEBKGND:
            // Claims the background as erased. Paint fills it in the same pass as the content,
            // which avoids flicker.
            return 1;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_SETFONT:
            s.font = reinterpret_cast<HFONT>(wp);
            if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s.font);
        case WM_SETTEXT: {
            // Picture controls accept new text without storing it or repainting.
            if (type == SS_ICON || type == SS_BITMAP) return TRUE;
            LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            Notify(hwnd, wp ? STN_ENABLE : STN_DISABLE);
            return 0;
        case WM_LBUTTONDOWN:
            Notify(hwnd, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            Notify(hwnd, STN_DBLCLK);
            return 0;
        case STM_SETIMAGE:
            if (wp != IMAGE_BITMAP && wp != IMAGE_ICON && wp != IMAGE_CURSOR) return 0;
            // Cursors are stored as icons, which leaves FreeImage, ImageSize and Paint just two
            // kinds to tell apart.
            return SetImage(s, wp == IMAGE_BITMAP ? IMAGE_BITMAP : IMAGE_ICON, reinterpret_cast<HANDLE>(lp));
        case STM_GETIMAGE:
            return reinterpret_cast<LRESULT>(s.image);
        case STM_SETICON:
            return SetImage(s, IMAGE_ICON, reinterpret_cast<HANDLE>(wp));
        case STM_GETICON:
            return s.imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(s.image) : 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Owns the state of the device's static controls. The process id beside each entry lets the state
// be freed when a process ends, since its windows then go without WM_DESTROY. The unique_ptr keeps
// each Static at a fixed address, which the pointer in the window depends on.
struct StaticRegistry {
    std::map<HWND, std::pair<uint32_t, std::unique_ptr<Static>>> byWindow;
};
// Only the address matters: it is the key of this table in the kernel's part state.
const char kStaticKey = 0;

// Makes the registry on first use, one per device. The end-of-process callback is installed in the
// same step, so it is registered once, and it holds a raw pointer because the slot keeps the
// object alive.
StaticRegistry& Registry() {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(&kStaticKey);
    if (!slot) {
        auto state = std::make_shared<StaticRegistry>();
        StaticRegistry* raw = state.get();
        slot = state;
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            for (auto it = raw->byWindow.begin(); it != raw->byWindow.end();) {
                if (it->second.first == pid) {
                    // When the device shuts down, processes end outside any device thread and the pictures'
                    // tables go with the device.
                    if (lx::DevOrNull()) FreeImage(*it->second.second);
                    it = raw->byWindow.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }
    return *static_cast<StaticRegistry*>(slot.get());
}

LRESULT Create(HWND hwnd, const CREATESTRUCTW* cs) {
    auto owned = std::make_unique<Static>();
    Static& s = *owned;
    s.hwnd = hwnd;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Ownership passes to the registry before the window gets its pointer. If this throws, the
    // slot is still zero and StaticWindowProc leaves further messages to DefWindowProcW.
    Registry().byWindow[hwnd] = {pid, std::move(owned)};
    SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(&s));
    DWORD type = TypeOf(DWORD(cs ? cs->style : 0));
    // A name given by number is not a real pointer, so IS_INTRESOURCE has to be tested before the
    // first character is read.
    if (cs && (type == SS_BITMAP || type == SS_ICON) && cs->lpszName &&
        (IS_INTRESOURCE(cs->lpszName) || *cs->lpszName)) {
        // The picture is named by number (or name) in the module the window was made for; loaded now, it
        // stays when that module is freed.
        UINT kind = type == SS_BITMAP ? IMAGE_BITMAP : IMAGE_ICON;
        HANDLE image =
            LoadImageW(cs->hInstance, cs->lpszName, kind, 0, 0, kind == IMAGE_ICON ? LR_DEFAULTSIZE : 0);
        if (image) {
            s.image = image;
            s.imageType = kind;
            s.ownsImage = true;
            FitToImage(s);
        }
        // Clears the text, which would otherwise be the picture's name. It goes straight to
        // DefWindowProcW because Message ignores WM_SETTEXT for picture types.
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    }
    return 0;
}

// Exceptions stop here and become a last error and a result of 0, so none passes into the code
// that sent the message.
LRESULT StaticWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        if (msg == WM_CREATE) return Create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lp));
        if (msg == WM_DESTROY) {
            if (Static* s = StaticOf(hwnd)) FreeImage(*s);
            // The slot is cleared before the entry is erased, since erasing deletes the Static and
            // a later message must find null instead of a dangling pointer.
            SetWindowLongW(hwnd, 0, 0);
            Registry().byWindow.erase(hwnd);
            return 0;
        }
        Static* s = StaticOf(hwnd);
        if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
        return Message(*s, msg, wp, lp);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return 0;
}

// Constructing this object declares the class. CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to
// arrive, and the 4 extra bytes give the one slot that holds the Static pointer.
const SystemClass kStaticClass{{u"STATIC", StaticWindowProc, CS_DBLCLKS, 4}};

}  // namespace

}  // namespace lx::user
