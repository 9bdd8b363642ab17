// The HTML view control: a window of class DISPLAYCLASS that takes a page's source in pieces, lays it out
// with litehtml when the source ends, draws it with the device's GDI, scrolls by pen, keys and scroll bar,
// and tells its parent of tapped links and of the page's title.
#include <algorithm>
#include <cstring>
#include <map>

#include "html/view.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/text.h"
#include "lx/kernel.h"

namespace lx::html {

namespace {

// The pen has to move this far (times the screen's scale) before a tap becomes a drag that scrolls.
constexpr int kDragSlop = 5;
// A line of the arrow keys and the scroll bar's arrows, in pixels at 96 dpi.
constexpr int kLinePixels = 16;
// Source beyond this is dropped: a page that large is not a help page, and the layout must stay bounded.
constexpr size_t kMaxSource = 8u << 20;

View* ViewOf(HWND hwnd) {
    return reinterpret_cast<View*>(GetWindowLongW(hwnd, 0));
}

// Every live view by window, so that a process that ends without destroying its windows (the window
// manager then drops them without running their code) does not leave its views behind.
struct ViewRegistry {
    std::map<HWND, std::pair<uint32_t, std::unique_ptr<View>>> byWindow;
};
const char kViewKey = 0;

ViewRegistry& Registry() {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(&kViewKey);
    if (!slot) {
        auto state = std::make_shared<ViewRegistry>();
        ViewRegistry* raw = state.get();
        slot = state;
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            for (auto it = raw->byWindow.begin(); it != raw->byWindow.end();) {
                if (it->second.first == pid)
                    it = raw->byWindow.erase(it);
                else
                    ++it;
            }
        });
    }
    return *static_cast<ViewRegistry*>(slot.get());
}

std::string EscapeText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first element, in document order, whose id or name is `name` (exactly, else ignoring case).
litehtml::element::ptr FindAnchor(const litehtml::element::ptr& root, const std::string& name, bool exact) {
    if (!root) return nullptr;
    for (const char* attr : {"id", "name"}) {
        const char* v = root->get_attr(attr);
        if (v && (exact ? name == v : SameNoCase(name, v))) return root;
    }
    for (size_t i = 0; i < root->get_children_count(); ++i)
        if (auto found = FindAnchor(root->get_child(int(i)), name, exact)) return found;
    return nullptr;
}

// The element after el in document order, or null at the end.
litehtml::element::ptr NextInOrder(const litehtml::element::ptr& el) {
    if (el->get_children_count() > 0) return el->get_child(0);
    for (auto cur = el; cur;) {
        auto parent = cur->parent();
        if (!parent) return nullptr;
        size_t n = parent->get_children_count();
        for (size_t i = 0; i + 1 < n; ++i)
            if (parent->get_child(int(i)) == cur) return parent->get_child(int(i + 1));
        cur = parent;
    }
    return nullptr;
}

// Where an anchor's topic begins: its own box, or for an empty anchor (which gets none) the first box
// that follows it, usually the topic's heading.
int AnchorTop(const litehtml::element::ptr& anchor) {
    litehtml::position p = anchor->get_placement();
    if (p.height > 0) return p.y;
    // A page of deep nesting must not make this walk long: a topic is near its anchor.
    int steps = 0;
    for (auto el = NextInOrder(anchor); el && steps < 10000; el = NextInOrder(el), ++steps) {
        if (el->is_white_space()) continue;
        litehtml::position q = el->get_placement();
        if (q.height > 0) return q.y;
    }
    return p.y;
}

}  // namespace

View::View(HWND hwnd) : hwnd_(hwnd), container_(*this) {
    measure_ = CreateCompatibleDC(nullptr);
    if (HDC screen = GetDC(nullptr)) {
        dpi_ = std::max(96, GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    context_.load_master_stylesheet(kMasterCss);
}

View::~View() {
    doc_.reset();  // the document frees its fonts through the container
    container_.FreePictures();
    if (measure_) DeleteDC(measure_);
}

int View::ClientWidth() const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    return std::max<int>(0, rc.right - rc.left);
}

int View::ClientHeight() const {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    return std::max<int>(0, rc.bottom - rc.top);
}

void View::AddSource(std::string bytes, bool utf8) {
    if (source_.size() >= kMaxSource) return;
    bytes.resize(std::min(bytes.size(), kMaxSource - source_.size()));
    if (utf8 && !sourceIsUtf8_ && !source_.empty()) {
        // Mixed 8-bit and UTF-16 pieces: read what came so far as the device's code page.
        source_ = SourceCodec::For(source_).ToUtf8(source_);
    }
    sourceIsUtf8_ = sourceIsUtf8_ || utf8;
    source_ += bytes;
    dirty_ = true;
}

void View::Clear() {
    doc_.reset();
    container_.FreePictures();
    container_.ResetPage();
    source_.clear();
    sourceIsUtf8_ = false;
    plainText_ = false;
    ended_ = false;
    dirty_ = true;
    docHeight_ = 0;
    scrollY_ = 0;
    UpdateScrollBar();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void View::EnsureLayout() {
    int width = ClientWidth();
    if (dirty_) {
        doc_.reset();
        container_.FreePictures();
        container_.ResetPage();
        codec_ = sourceIsUtf8_ ? SourceCodec::Utf8() : SourceCodec::For(source_);
        std::string text = codec_.ToUtf8(source_);
        if (plainText_) text = "<pre>" + EscapeText(text) + "</pre>";
        if (!text.empty()) doc_ = litehtml::document::createFromUTF8(text.c_str(), &container_, &context_);
        dirty_ = false;
        layoutWidth_ = -1;
    }
    if (doc_ && width != layoutWidth_) {
        doc_->render(std::max(1, width));
        layoutWidth_ = width;
        docHeight_ = doc_->height();
        ScrollTo(scrollY_);
        UpdateScrollBar();
    }
    if (!doc_) docHeight_ = 0;
}

void View::UpdateScrollBar() {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // The bar stays, greyed for a short page: a bar coming and going would change the width and lay the
    // page out again.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = std::max(0, docHeight_ - 1);
    si.nPage = UINT(ClientHeight());
    si.nPos = scrollY_;
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

void View::ScrollTo(int y) {
    int most = std::max(0, docHeight_ - ClientHeight());
    y = std::clamp(y, 0, most);
    if (y == scrollY_) return;
    scrollY_ = y;
    UpdateScrollBar();
    InvalidateRect(hwnd_, nullptr, FALSE);
}

bool View::ScrollToAnchor(const std::string& nameUtf8) {
    EnsureLayout();
    if (!doc_ || nameUtf8.empty()) return false;
    auto el = FindAnchor(doc_->root(), nameUtf8, true);
    if (!el) el = FindAnchor(doc_->root(), nameUtf8, false);
    if (!el) return false;
    ScrollTo(AnchorTop(el));
    return true;
}

void View::Paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    EnsureLayout();
    int width = ClientWidth(), height = ClientHeight();
    if (width > 0 && height > 0) {
        // The page is drawn whole into a back buffer, so that pictures blend with what is under them and
        // the window never shows half a page.
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP buffer = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC mem = buffer ? CreateCompatibleDC(dc) : nullptr;
        if (mem) {
            HGDIOBJ old = SelectObject(mem, buffer);
            RECT all{0, 0, width, height};
            FillRect(mem, &all, GetSysColorBrush(COLOR_WINDOW));
            if (doc_) {
                container_.BeginDraw(mem, static_cast<uint32_t*>(bits), width, height);
                litehtml::position clip(0, 0, width, height);
                doc_->draw(reinterpret_cast<litehtml::uint_ptr>(mem), 0, -scrollY_, &clip);
                container_.EndDraw();
            }
            BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        if (buffer) DeleteObject(buffer);
    }
    EndPaint(hwnd_, &ps);
}

litehtml::element::ptr View::LinkAt(int x, int y) {
    EnsureLayout();
    if (!doc_) return nullptr;
    for (auto el = doc_->root()->get_element_by_point(x, y + scrollY_, x, y); el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && SameNoCase(tag, "a") && el->get_attr("href")) return el;
    }
    return nullptr;
}

LRESULT View::Notify(UINT code, const std::string& target) {
    HWND parent = GetParent(hwnd_);
    if (!parent) return 0;
    std::string bytes = codec_.ToSource(target);
    static const char kEmpty[] = "";
    NM_HTMLVIEW nm{};
    nm.hdr.hwndFrom = hwnd_;
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(hwnd_));
    nm.hdr.code = code;
    nm.szTarget = bytes.c_str();
    nm.szData = kEmpty;
    nm.dwCookie = 0;
    return SendMessageW(parent, WM_NOTIFY, WPARAM(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm));
}

void View::Tap(int x, int y) {
    auto link = LinkAt(x, y);
    if (!link) return;
    std::string href = link->get_attr("href", "");
    HWND self = hwnd_;
    LRESULT handled = Notify(NM_HOTSPOT, href);
    // The parent may have destroyed the view, or loaded another page, while it handled the notice.
    if (!IsWindow(self) || ViewOf(self) != this) return;
    if (!handled && href.size() > 1 && href[0] == '#') ScrollToAnchor(href.substr(1));
}

LRESULT View::Message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case DTM_ADDTEXT:
        case DTM_ADDTEXTW: {
            if (!lp) return FALSE;
            std::string piece = msg == DTM_ADDTEXT ? std::string(reinterpret_cast<const char*>(lp))
                                                   : ToUtf8(reinterpret_cast<const WCHAR*>(lp));
            if (wp) plainText_ = true;
            AddSource(std::move(piece), msg == DTM_ADDTEXTW);
            return TRUE;
        }
        case DTM_ENDOFSOURCE: {
            ended_ = true;
            EnsureLayout();
            InvalidateRect(hwnd_, nullptr, FALSE);
            if (container_.Caption()) Notify(NM_TITLE, *container_.Caption());
            return TRUE;
        }
        case DTM_ANCHOR:
        case DTM_ANCHORW: {
            if (!lp) return FALSE;
            EnsureLayout();
            std::string name = msg == DTM_ANCHOR ? codec_.ToUtf8(reinterpret_cast<const char*>(lp))
                                                 : ToUtf8(reinterpret_cast<const WCHAR*>(lp));
            return ScrollToAnchor(name) ? TRUE : FALSE;
        }
        case DTM_CLEAR:
            Clear();
            return TRUE;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the back buffer covers the whole client area
        case WM_SIZE:
            EnsureLayout();
            InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:  // a second tap soon after the first is a tap all the same
            SetFocus(hwnd_);
            SetCapture(hwnd_);
            penDown_ = true;
            dragging_ = false;
            penStart_ = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            scrollAtPen_ = scrollY_;
            return 0;
        case WM_MOUSEMOVE: {
            if (!penDown_) return 0;
            int dy = GET_Y_LPARAM(lp) - penStart_.y;
            int dx = GET_X_LPARAM(lp) - penStart_.x;
            int slop = kDragSlop * Scale();
            if (!dragging_ && (std::abs(dy) > slop || std::abs(dx) > slop)) dragging_ = true;
            // The page follows the pen, as a sheet of paper pushed with a finger.
            if (dragging_) ScrollTo(scrollAtPen_ - dy);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (!penDown_) return 0;
            penDown_ = false;
            bool tap = !dragging_;
            dragging_ = false;
            if (GetCapture() == hwnd_) ReleaseCapture();
            if (tap) Tap(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
            return 0;
        }
        case WM_CAPTURECHANGED:
            penDown_ = false;
            dragging_ = false;
            return 0;
        case WM_VSCROLL: {
            int line = kLinePixels * Scale(), page = std::max(line, ClientHeight() - line);
            switch (LOWORD(wp)) {
                case SB_LINEUP:
                    ScrollTo(scrollY_ - line);
                    break;
                case SB_LINEDOWN:
                    ScrollTo(scrollY_ + line);
                    break;
                case SB_PAGEUP:
                    ScrollTo(scrollY_ - page);
                    break;
                case SB_PAGEDOWN:
                    ScrollTo(scrollY_ + page);
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION:
                    ScrollTo(int(short(HIWORD(wp))) >= 0 ? int(HIWORD(wp)) : 0);
                    break;
                case SB_TOP:
                    ScrollTo(0);
                    break;
                case SB_BOTTOM:
                    ScrollTo(docHeight_);
                    break;
                default:
                    break;
            }
            return 0;
        }
        case WM_KEYDOWN: {
            int line = kLinePixels * Scale(), page = std::max(line, ClientHeight() - line);
            switch (wp) {
                case VK_UP:
                    ScrollTo(scrollY_ - line);
                    return 0;
                case VK_DOWN:
                    ScrollTo(scrollY_ + line);
                    return 0;
                case VK_PRIOR:
                    ScrollTo(scrollY_ - page);
                    return 0;
                case VK_NEXT:
                    ScrollTo(scrollY_ + page);
                    return 0;
                case VK_HOME:
                    ScrollTo(0);
                    return 0;
                case VK_END:
                    ScrollTo(docHeight_);
                    return 0;
                default:
                    break;
            }
            return DefWindowProcW(hwnd_, msg, wp, lp);
        }
        case WM_GETDLGCODE:
            return 0x0001;  // DLGC_WANTARROWS: the arrows scroll the page
        default:
            return DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

namespace {

LRESULT CALLBACK HtmlViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        if (msg == WM_CREATE) {
            auto owned = std::make_unique<View>(hwnd);
            View* view = owned.get();
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            Registry().byWindow[hwnd] = {pid, std::move(owned)};
            SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(view));
            return 0;
        }
        if (msg == WM_DESTROY) {
            SetWindowLongW(hwnd, 0, 0);
            Registry().byWindow.erase(hwnd);
            return 0;
        }
        View* view = ViewOf(hwnd);
        if (!view) return DefWindowProcW(hwnd, msg, wp, lp);
        return view->Message(msg, wp, lp);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return msg == WM_CREATE ? -1 : 0;
}

}  // namespace

}  // namespace lx::html

LX_API BOOL InitHTMLControl(HINSTANCE hinst) {
    WNDCLASSW existing{};
    if (GetClassInfoW(hinst, DISPLAYCLASS, &existing)) return TRUE;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = lx::html::HtmlViewProc;
    wc.cbWndExtra = 4;  // one slot: the view's state
    wc.hInstance = hinst;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = DISPLAYCLASS;
    return RegisterClassW(&wc) ? TRUE : FALSE;
}
