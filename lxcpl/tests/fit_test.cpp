// Every page of the sheet and every dialog its pages open, in English, Czech and German on both screens:
// each text of a static, a button or a check box fits its control as the control draws it (measured in the
// control's font), each drop-down list shows its chosen entry whole in the field and every entry whole in its
// dropped list, a report list shows all its columns side by side, and every control lies inside its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kbd_pages_fixture.h"
#include "kernel/text.h"
#include "lx/commctrl_propsheet.h"
#include "lx/gdi.h"
#include "keyboard_res.h"
#include "lxcpl_res.h"

namespace lxcpl::test {
namespace {

struct FitCase {
    Screen screen;
    const char* lcid;  // null for English
    const char* name;
};

// The text as it is shown: "&x" marks a mnemonic and "&&" is one ampersand.
std::u16string Shown(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

int Extent(HDC dc, const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

// What does not fit of a text drawn into `area` (empty when it all fits): a single line must be no wider
// than the area; a wrapped text must have no word wider than the area and no more lines than its height.
std::string Misfit(HDC dc, const std::u16string& text, const RECT& area, bool wraps) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    if (!wraps) {
        const int w = Extent(dc, text);
        if (w > width) return "is " + std::to_string(w) + " px wide in " + std::to_string(width);
        if (tm.tmHeight > height)
            return "is " + std::to_string(tm.tmHeight) + " px high in " + std::to_string(height);
        return {};
    }
    std::u16string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u' ' || text[i] == u'\n' || text[i] == u'\r') {
            const int w = Extent(dc, word);
            if (w > width)
                return "has the word \"" + lx::ToUtf8(word) + "\" " + std::to_string(w) + " px wide in " +
                       std::to_string(width);
            word.clear();
        } else {
            word.push_back(text[i]);
        }
    }
    RECT need = area;
    DrawTextW(dc, text.c_str(), int(text.size()), &need, DT_WORDBREAK | DT_CALCRECT);
    if (need.bottom - need.top > height)
        return "wraps to " + std::to_string(need.bottom - need.top) + " px in " + std::to_string(height);
    return {};
}

class FitTest : public PagesTest, public ::testing::WithParamInterface<FitCase> {
  protected:
    Screen Profile() const override { return GetParam().screen; }
    std::string ExtraReg() override {
        // The product's input methods as the Keyboard page registers them, the default the longer name.
        std::string reg;
        const std::pair<char, const char*> ims[] = {{'0', " En English (US)"}, {'1', " Cs Czech (QWERTZ)"}};
        for (const auto& [digit, name] : ims) {
            const std::string key =
                std::string("HKEY_CLASSES_ROOT\\CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f502") + digit + "}";
            reg += "[" + key + "]\n@=\"" + name + "\"\n\n[" + key + "\\IsSIPInputMethod]\n@=\"1\"\n\n";
        }
        reg +=
            "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"DeafultSIP\"=\" Cs Czech "
            "(QWERTZ)\"\n\n";
        if (!GetParam().lcid) return reg;
        return reg + TranslationReg(GetParam().lcid);
    }
    void SetUp() override {
        PagesTest::SetUp();
        if (HasFatalFailure()) return;
        // The key sounds the sound list offers, the default among them.
        for (const char16_t* wav : {u"\\Windows\\hwandsw.wav", u"\\Windows\\Alarm5.wav"})
            PutBytes(wav, "RIFF");
        if (!GetParam().lcid) return;
        InstallTranslation(GetParam().lcid);
    }
    int PageCount() {
        int n = 0;
        OnDeviceVoid([&] {
            const UINT msg = RegisterWindowMessageW(LXPSHEETTAB_MESSAGE);
            for (; n < 16; ++n) {
                LXPSHEETTAB tab{};
                SendMessageW(sheet_, msg, WPARAM(n), reinterpret_cast<LPARAM>(&tab));
                if (!tab.valid) break;
            }
        });
        return n;
    }

    // Checks every shown control of a dialog; `where` names it in the failures.
    void ExpectEverythingFits(HWND dialog, const std::string& where) {
        OnDeviceVoid([&] {
            RECT inside{};
            GetClientRect(dialog, &inside);
            for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (!IsWindowVisible(c)) continue;
                const std::string what = where + ", control " + std::to_string(GetDlgCtrlID(c));
                RECT r{};
                GetWindowRect(c, &r);
                MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
                EXPECT_TRUE(r.left >= inside.left && r.top >= inside.top && r.right <= inside.right &&
                            r.bottom <= inside.bottom)
                    << what << " at (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom
                    << ") lies outside the page's " << inside.right << "x" << inside.bottom;
                ExpectControlFits(c, what);
            }
        });
    }

    // On the device: one control's text against its room, measured in the control's own font.
    static void ExpectControlFits(HWND c, const std::string& what) {
        char16_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        std::u16string kind = cls;  // class names are matched without regard to case
        for (char16_t& ch : kind) ch = ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
        const LONG style = GetWindowLongW(c, GWL_STYLE);
        RECT cr{};
        GetClientRect(c, &cr);
        HDC dc = GetDC(c);
        HGDIOBJ was = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(c, WM_GETFONT, 0, 0)));
        const int s = std::max(1, GetDeviceCaps(dc, LOGPIXELSX) / 96);
        char16_t buf[512] = {};
        GetWindowTextW(c, buf, 512);
        const std::u16string text = buf;
        std::string misfit;
        if (kind == u"static") {
            const LONG type = style & SS_TYPEMASK;
            const bool textual = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT ||
                                 type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE;
            if (textual && !text.empty()) {
                const bool wraps =
                    type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE && !(style & SS_CENTERIMAGE);
                misfit = Misfit(dc, (style & SS_NOPREFIX) ? text : Shown(text), cr, wraps);
            }
        } else if (kind == u"button" && !text.empty()) {
            const LONG type = style & BS_TYPEMASK;
            const bool wraps = style & BS_MULTILINE;
            RECT area = cr;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE)) {
                const int border = type == BS_DEFPUSHBUTTON ? 2 * s : s;
                area = RECT{cr.left + border + 2 * s, cr.top + border, cr.right - border - 2 * s,
                            cr.bottom - border};
            } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                       type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
                const int box = std::min<int>(13 * s, cr.bottom - cr.top);
                area.left = cr.left + box + 4 * s;
            } else {
                area = RECT{};  // group boxes and owner-drawn buttons are left alone
            }
            if (area.right > area.left) misfit = Misfit(dc, Shown(text), area, wraps);
        } else if (kind == u"syslistview32" && (style & LVS_TYPEMASK) == LVS_REPORT) {
            // A report list shows all its columns side by side, without scrolling sideways.
            int total = 0;
            std::string widths;
            for (int i = 0; i < 8; ++i) {
                LVCOLUMNW col{};
                col.mask = LVCF_WIDTH;
                if (!SendMessageW(c, LVM_GETCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&col))) break;
                total += col.cx;
                widths += (i ? "+" : "") + std::to_string(col.cx);
            }
            if (total > cr.right - cr.left)
                misfit = "has columns " + widths + " px wide in " + std::to_string(cr.right - cr.left);
        } else if (kind == u"combobox" && (style & 3) == CBS_DROPDOWNLIST) {
            // The field: inside the frame, left of the arrow button, with the text's margins.
            const int button = GetSystemMetrics(SM_CXVSCROLL) + 2 * s;
            const RECT field{cr.left + 2 + s, cr.top + 2, cr.right - 1 - button - 2 - s, cr.bottom - 2};
            const int sel = int(SendMessageW(c, CB_GETCURSEL, 0, 0));
            const int dropped =
                int(SendMessageW(c, CB_GETDROPPEDWIDTH, 0, 0)) - GetSystemMetrics(SM_CXVSCROLL) - 4 * s;
            const int n = int(SendMessageW(c, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n && misfit.empty(); ++i) {
                char16_t entry[512] = {};
                if (SendMessageW(c, CB_GETLBTEXTLEN, WPARAM(i), 0) >= 512) continue;
                SendMessageW(c, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(entry));
                // A skin's entry keeps its file name after a '#', out of sight past a run of spaces.
                std::u16string seen = entry;
                if (const size_t hash = seen.rfind(u'#'); hash != std::u16string::npos) {
                    seen.erase(hash);
                    while (!seen.empty() && seen.back() == u' ') seen.pop_back();
                }
                const int w = Extent(dc, seen);
                if (i == sel && w > field.right - field.left)
                    misfit = "shows its entry \"" + lx::ToUtf8(seen) + "\" " + std::to_string(w) +
                             " px wide in a field of " + std::to_string(field.right - field.left);
                else if (w > dropped)
                    misfit = "lists \"" + lx::ToUtf8(seen) + "\" " + std::to_string(w) + " px wide in " +
                             std::to_string(dropped);
            }
        }
        SelectObject(dc, was);
        ReleaseDC(c, dc);
        EXPECT_EQ(misfit, "") << what << " \"" << lx::ToUtf8(text) << "\"";
    }
};

TEST_P(FitTest, EveryTextOfEveryPageFitsItsControl) {
    OpenSheet();
    const int pages = PageCount();
    EXPECT_EQ(pages, 8);
    for (int i = 0; i < pages; ++i) {
        HWND page = ShowPage(i);
        ASSERT_NE(page, nullptr) << "page " << i;
        ExpectEverythingFits(page, "page " + std::to_string(i));
        Screenshot("fit_" + std::string(GetParam().name) + GetParam().screen.name + "_" + std::to_string(i));
    }
    Done();
}

// The dialogs the pages open: adding a layout, a layout's dictionary, the version info.
TEST_P(FitTest, EveryDialogOfThePagesFits) {
    OpenSheet();
    const std::string shot = "fit_" + std::string(GetParam().name) + GetParam().screen.name;
    HWND keyboard = ShowPage(1);
    ASSERT_NE(keyboard, nullptr);
    struct Opened {
        HWND page;
        int button;
        const char* name;
    };
    SelectRow(keyboard, IDC_KBD_LIST, 1);
    for (const Opened& o :
         {Opened{keyboard, IDC_KBD_ADD, "add"}, Opened{keyboard, IDC_KBD_DICT, "dictionary"}}) {
        Click(o.page, o.button);
        HWND dialog = InfoDialog();
        ASSERT_NE(dialog, nullptr) << o.name;
        ExpectEverythingFits(dialog, o.name);
        Screenshot(shot + "_" + o.name);
        CloseDialog(dialog);
    }
    HWND general = ShowPage(0);
    ASSERT_NE(general, nullptr);
    Click(general, IDC_GEN_VERSION);
    HWND version = InfoDialog();
    ASSERT_NE(version, nullptr);
    ExpectEverythingFits(version, "version info");
    Screenshot(shot + "_version");
    CloseDialog(version);
    Done();
}

INSTANTIATE_TEST_SUITE_P(Languages, FitTest,
                         ::testing::Values(FitCase{kQvga, nullptr, "English"},
                                           FitCase{kVga, nullptr, "English"}, FitCase{kQvga, "0405", "Czech"},
                                           FitCase{kVga, "0405", "Czech"}, FitCase{kQvga, "0407", "German"},
                                           FitCase{kVga, "0407", "German"}),
                         [](const auto& info) {
                             return std::string(info.param.name) + info.param.screen.name;
                         });

}  // namespace
}  // namespace lxcpl::test
