// The desktop: the window of class DesktopExplorerWindow that fills the work area behind every program,
// the handheld's home screen. It paints a plain background with today's date and the owner's name.
#include <cstring>
#include <string>

#include "kernel/regutil.h"
#include "lx/gdi.h"
#include "lx/registry.h"
#include "lx/system.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "user/user.h"

namespace lx::shell {
namespace {

constexpr COLORREF kBand = RGB(214, 227, 247);
constexpr COLORREF kBandLine = RGB(120, 150, 200);

std::u16string DateLine() {
    static const char16_t* const kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                            u"Thursday", u"Friday", u"Saturday"};
    static const char16_t* const kMonths[] = {u"January",   u"February", u"March",    u"April",
                                              u"May",       u"June",     u"July",     u"August",
                                              u"September", u"October",  u"November", u"December"};
    SYSTEMTIME t{};
    GetLocalTime(&t);
    std::u16string out;
    if (t.wDayOfWeek < 7) out += std::u16string(kDays[t.wDayOfWeek]) + u", ";
    if (t.wMonth >= 1 && t.wMonth <= 12) out += std::u16string(kMonths[t.wMonth - 1]) + u" ";
    std::string rest = std::to_string(t.wDay) + ", " + std::to_string(t.wYear);
    out.append(rest.begin(), rest.end());
    return out;
}

std::u16string OwnerLine() {
    auto name = RegReadString(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name");
    if (!name || name->empty()) return u"Owner: not set";
    return u"Owner: " + *name;
}

HFONT Font(int height, bool bold) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = bold ? FW_BOLD : 400;
    const char16_t face[] = u"Tahoma";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return CreateFontIndirectW(&lf);
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    auto S = [dpi](int v) { return v * dpi / 96; };
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, white);
    DeleteObject(white);

    // The date in a band at the top, the owner's line below it.
    RECT band{0, 0, client.right, S(24)};
    HBRUSH bandBrush = CreateSolidBrush(kBand);
    FillRect(dc, &band, bandBrush);
    DeleteObject(bandBrush);
    RECT line{0, band.bottom - 1, client.right, band.bottom};
    HBRUSH lineBrush = CreateSolidBrush(kBandLine);
    FillRect(dc, &line, lineBrush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    HFONT bold = Font(S(12), true), plain = Font(S(12), false);
    HGDIOBJ old = SelectObject(dc, bold);
    std::u16string date = DateLine();
    RECT dateRect{S(6), 0, client.right - S(6), band.bottom};
    DrawTextW(dc, date.c_str(), int(date.size()), &dateRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    SelectObject(dc, plain);
    std::u16string owner = OwnerLine();
    RECT ownerRect{S(6), band.bottom + S(6), client.right - S(6), band.bottom + S(26)};
    DrawTextW(dc, owner.c_str(), int(owner.size()), &ownerRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    RECT under{S(6), ownerRect.bottom + S(4), client.right - S(6), ownerRect.bottom + S(4) + 1};
    FillRect(dc, &under, lineBrush);
    DeleteObject(lineBrush);
    SelectObject(dc, old);
    DeleteObject(bold);
    DeleteObject(plain);
    EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT DesktopProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTINGCHANGE:
            // The date, the owner or the screen changed: show them again.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

DWORD DesktopMain(Device& device) {
    RECT work = user::WorkArea(device);
    HWND hwnd =
        CreateWindowExW(0, kDesktopClass, u"Desktop", WS_POPUP | WS_VISIBLE, work.left, work.top,
                        work.right - work.left, work.bottom - work.top, nullptr, nullptr, nullptr, nullptr);
    ShellState& s = StateOf(device);
    s.desktop = hwnd;
    s.desktopReady = true;
    ++s.generation;
    ServiceMessageLoop(device);
    return 0;
}

}  // namespace lx::shell
