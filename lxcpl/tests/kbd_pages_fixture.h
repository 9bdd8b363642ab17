// A booted device for the Keyboard and Full Screen Keyboard pages: lxcpl.cpl in \Windows, the product's
// layouts, dictionaries and skins under the install directory with the package's registry (three layouts,
// English and Czech active), and helpers that open the sheet through KbdSettings, show a page, work its
// controls the way taps do (a selection change, a click) and close it with Done. The full-screen keyboard
// (host, loader, module, reader) can be installed and started over a note for the tests that check what the
// keyboard does with the pages' settings.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "keygrid.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/commctrl.h"
#include "lx/commctrl_listview.h"
#include "lx/commctrl_propsheet.h"
#include "lx/controls.h"
#include "lx/files.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/edit.h"
#include "lx/user.h"
#include "orientation.h"
#include "shell/msgbox.h"
#include "shell/shell.h"
#include "tests/modules/user/user_helpers.h"
#include "user/edit.h"
#include "user/user.h"

namespace lxcpl::test {

struct Screen {
    const char* name;
    int width;
    int height;
    int dpi;
};
inline constexpr Screen kQvga{"Qvga", 240, 320, 96};
inline constexpr Screen kVga{"Vga", 480, 640, 192};
inline std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) {
    return info.param.name;
}

inline constexpr const char16_t* kInstall = u"\\Program Files\\Talvero\\Lexora";
inline constexpr const char16_t* kProduct = u"SOFTWARE\\Talvero\\Lexora";
inline constexpr const char16_t* kOptions = u"SOFTWARE\\Talvero\\Lexora\\Options";
inline constexpr const char16_t* kActive = u"SOFTWARE\\Talvero\\Lexora\\Active";
inline constexpr const char16_t* kLayouts = u"SOFTWARE\\Talvero\\Lexora\\Layouts";
inline constexpr const char16_t* kLxFull = u"SOFTWARE\\Talvero\\Lexora\\LXFull";
inline constexpr const char16_t* kSheetTitle = u"Lexora Pro 9.5";

// The build folder this test binary belongs to (it lives in <build>/out/bin).
inline std::filesystem::path BuildFolder() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(self, size_t(n))).parent_path().parent_path().parent_path();
}

class PagesTest : public lx::test::UserTest {
  protected:
    virtual Screen Profile() const { return kQvga; }
    virtual std::string ExtraReg() { return ""; }

    // Translations on, in the language LCID ("0405"): the registry lines, and the applet's .mui file that
    // the device then reads its resources from.
    static std::string TranslationReg(const char* lcid) {
        return std::string(
                   "[HKEY_LOCAL_MACHINE\\MUI]\n\"Enable\"=dword:00000001\n\n[HKEY_CURRENT_USER\\MUI]\n"
                   "\"CurLang\"=dword:0000") +
               lcid + "\n\n";
    }
    void InstallTranslation(const char* lcid) {
        Install(std::string("lxcpl.cpl.") + lcid + ".mui",
                u"\\Windows\\lxcpl.cpl." + lx::FromUtf8(lcid) + u".mui");
    }

    std::string ProfileExtra() override {
        const Screen s = Profile();
        return "width=" + std::to_string(s.width) + "\nheight=" + std::to_string(s.height) +
               "\ndpi=" + std::to_string(s.dpi) + "\n";
    }
    std::string FactoryReg() override {
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora]\n@=\"\\\\Program "
               "Files\\\\Talvero\\\\Lexora\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"Active\"=dword:00000001\n"
               "\"1\"=\"English\"\n\"2\"=\"Czech\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\English]\n"
               "\"FName\"=\"English.ppk\"\n\"Text\"=\"En English (US)\"\n\"Dict\"=\"English.dict\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\Czech]\n"
               "\"FName\"=\"Czech.ppk\"\n\"Text\"=\"Cs Czech (QWERTZ)\"\n\"Dict\"=\"Czech.dict\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\German]\n"
               "\"FName\"=\"German.ppk\"\n\"Text\"=\"De German\"\n\"Dict\"=\"German.dict\"\n\n" +
               ExtraReg();
    }

    void SetUp() override {
        UserTest::SetUp();
        if (HasFatalFailure()) return;
        const std::filesystem::path build = BuildFolder();
        const std::u16string dir = kInstall;
        Install("lxcpl.cpl", u"\\Windows\\lxcpl.cpl");
        for (const char* name : {"English", "Czech", "German"}) {
            Install((build / "product" / "layouts" / (std::string(name) + ".ppk")).string(),
                    dir + u"\\" + lx::FromUtf8(name) + u".ppk");
            Install((build / "product" / "suggest" / (std::string(name) + ".dict")).string(),
                    dir + u"\\Suggest\\" + lx::FromUtf8(name) + u".dict");
        }
        for (const char* look : {"black", "silver", "ocean"})
            for (const char* size : {"96", "192"}) {
                const std::string panel = std::string("lxkbd") + look + size + ".lxt";
                const std::string full = std::string("lxfkbdm") + look + size + ".lxt";
                Install((build / "product" / "skins" / panel).string(),
                        dir + u"\\themes\\" + lx::FromUtf8(panel));
                Install((build / "product" / "skins" / full).string(),
                        dir + u"\\LXFull\\themes\\" + lx::FromUtf8(full));
            }
        ASSERT_NE(Dev().Boot().kind, lx::RunStatus::Deadlock);
    }

    // ---- the sheet ----

    // Opens the sheet through KbdSettings in a program of its own; the program stays in the sheet's loop.
    void OpenSheet() {
        StartApp([] {
            HMODULE cpl = LoadLibraryW(u"\\Windows\\lxcpl.cpl");
            auto settings = reinterpret_cast<int (*)(HWND)>(GetProcAddressW(cpl, u"KbdSettings"));
            if (settings) settings(nullptr);
        });
        Idle();
        sheet_ = FindTop(u"Dialog", kSheetTitle);
        ASSERT_NE(sheet_, nullptr) << "no sheet";
    }
    HWND FindTop(const char16_t* cls, const char16_t* title) {
        HWND w = nullptr;
        OnDeviceVoid([&] { w = FindWindowW(cls, title); });
        return w;
    }
    // Shows the page at an index of the sheet and returns its dialog.
    HWND ShowPage(int index) {
        HWND page = nullptr;
        OnDeviceVoid([&] {
            SendMessageW(sheet_, PSM_SETCURSEL, WPARAM(index), 0);
            page = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
        });
        Idle();
        return page;
    }
    // Done: the sheet closes and every page that was shown saves.
    void Done() {
        OnDeviceVoid([&] { PostMessageW(sheet_, WM_COMMAND, IDOK, 0); });
        Idle();
    }

    // ---- controls ----

    HWND Item(HWND dialog, int id) {
        HWND c = nullptr;
        OnDeviceVoid([&] { c = GetDlgItem(dialog, id); });
        return c;
    }
    // A new selection in a drop-down list, with the notice a tap on the entry sends.
    void Choose(HWND dialog, int id, int entry) {
        OnDeviceVoid([&] {
            HWND c = GetDlgItem(dialog, id);
            SendMessageW(c, CB_SETCURSEL, WPARAM(entry), 0);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
        });
        Idle();
    }
    // The entry of a drop-down list whose text begins with `prefix`; -1 when none.
    int EntryStarting(HWND dialog, int id, const std::u16string& prefix) {
        int found = -1;
        OnDeviceVoid([&] {
            HWND c = GetDlgItem(dialog, id);
            const int n = int(SendMessageW(c, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n && found < 0; ++i)
                if (ComboText(c, i).rfind(prefix, 0) == 0) found = i;
        });
        return found;
    }
    static std::u16string ComboText(HWND combo, int i) {
        char16_t text[600] = {};
        if (SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0) < 600)
            SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return text;
    }
    std::vector<std::u16string> ComboEntries(HWND dialog, int id) {
        std::vector<std::u16string> out;
        OnDeviceVoid([&] {
            HWND c = GetDlgItem(dialog, id);
            const int n = int(SendMessageW(c, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) out.push_back(ComboText(c, i));
        });
        return out;
    }
    std::u16string Selected(HWND dialog, int id) {
        std::u16string out;
        OnDeviceVoid([&] {
            HWND c = GetDlgItem(dialog, id);
            const int sel = int(SendMessageW(c, CB_GETCURSEL, 0, 0));
            if (sel >= 0) out = ComboText(c, sel);
        });
        return out;
    }
    // A button click posted, as a tap ends it; a button that opens a modal dialog then leaves it up.
    void Click(HWND dialog, int id) {
        OnDeviceVoid([&] {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        });
        Idle();
    }
    void SetCheck(HWND dialog, int id, bool on) {
        OnDeviceVoid([&] { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); });
    }
    bool Checked(HWND dialog, int id) {
        bool on = false;
        OnDeviceVoid([&] { on = IsDlgButtonChecked(dialog, id) == BST_CHECKED; });
        return on;
    }
    bool Enabled(HWND dialog, int id) {
        bool on = false;
        OnDeviceVoid([&] { on = IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; });
        return on;
    }

    // A list view's rows as the texts of their columns.
    std::vector<std::vector<std::u16string>> ListRows(HWND dialog, int id, int columns) {
        std::vector<std::vector<std::u16string>> rows;
        OnDeviceVoid([&] {
            HWND list = GetDlgItem(dialog, id);
            const int n = ListView_GetItemCount(list);
            for (int i = 0; i < n; ++i) {
                std::vector<std::u16string> row;
                for (int c = 0; c < columns; ++c) {
                    char16_t text[300] = {};
                    ListView_GetItemText(list, i, c, text, 300);
                    row.emplace_back(text);
                }
                rows.push_back(row);
            }
        });
        return rows;
    }
    std::vector<bool> RowChecks(HWND dialog, int id) {
        std::vector<bool> out;
        OnDeviceVoid([&] {
            HWND list = GetDlgItem(dialog, id);
            for (int i = 0; i < ListView_GetItemCount(list); ++i)
                out.push_back(ListView_GetCheckState(list, i) == 1);
        });
        return out;
    }
    // Checks or clears a row's box; the list tells its parent as a tap on the box does.
    void CheckRow(HWND dialog, int id, int row, bool on) {
        OnDeviceVoid([&] { ListView_SetCheckState(GetDlgItem(dialog, id), row, on); });
        Idle();
    }
    void SelectRow(HWND dialog, int id, int row) {
        OnDeviceVoid([&] {
            ListView_SetItemState(GetDlgItem(dialog, id), row, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
        });
        Idle();
    }
    // The applet's modal dialog that is up (title "LXInfo").
    HWND InfoDialog() { return FindTop(u"Dialog", u"LXInfo"); }
    void CloseDialog(HWND dialog) {
        OnDeviceVoid([&] { PostMessageW(dialog, WM_COMMAND, IDOK, 0); });
        Idle();
    }

    // ---- registry and files ----

    std::optional<DWORD> Dword(HKEY root, const char16_t* key, const char16_t* name) {
        std::optional<DWORD> v;
        OnDeviceVoid([&] { v = lx::RegReadDword(root, key, name); });
        return v;
    }
    std::optional<DWORD> Dword(const char16_t* key, const char16_t* name) {
        return Dword(HKEY_CURRENT_USER, key, name);
    }
    std::optional<std::u16string> String(HKEY root, const std::u16string& key, const char16_t* name) {
        std::optional<std::u16string> v;
        OnDeviceVoid([&] { v = lx::RegReadString(root, key, name); });
        return v;
    }
    std::optional<std::u16string> String(const std::u16string& key, const char16_t* name) {
        return String(HKEY_CURRENT_USER, key, name);
    }
    void SetDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
        OnDeviceVoid([&] { lx::RegWriteDword(root, key, name, value); });
    }
    void SetDword(const char16_t* key, const char16_t* name, DWORD value) {
        SetDword(HKEY_CURRENT_USER, key, name, value);
    }
    void SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value) {
        OnDeviceVoid([&] { lx::RegWriteString(root, key, name, value); });
    }
    void SetString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
        SetString(HKEY_CURRENT_USER, key, name, value);
    }
    void DeleteKey(HKEY root, const std::u16string& key) {
        OnDeviceVoid([&] { RegDeleteKeyW(root, key.c_str()); });
    }
    bool KeyThere(HKEY root, const std::u16string& key) {
        bool there = false;
        OnDeviceVoid([&] {
            HKEY k = nullptr;
            there = RegOpenKeyExW(root, key.c_str(), 0, 0, &k) == ERROR_SUCCESS;
            if (k) RegCloseKey(k);
        });
        return there;
    }
    std::string FileBytes(const std::u16string& path) {
        std::string bytes;
        OnDeviceVoid([&] {
            HANDLE f =
                CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (f == INVALID_HANDLE_VALUE) return;
            char buf[8192];
            DWORD got = 0;
            while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
            CloseHandle(f);
        });
        return bytes;
    }
    void PutBytes(const std::u16string& path, const std::string& bytes) {
        OnDeviceVoid([&] {
            HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD wrote = 0;
            WriteFile(f, bytes.data(), DWORD(bytes.size()), &wrote, nullptr);
            CloseHandle(f);
        });
    }

    // ---- the full-screen keyboard ----

    // The keyboard's programs and libraries where the package puts them, and its current skin.
    void InstallKeyboard() {
        const std::u16string lxfull = std::u16string(kInstall) + u"\\LXFull\\";
        Install("LXFullKbd.exe", lxfull + u"LXFullKbd.exe");
        Install("LXFullLoader.exe", lxfull + u"LXFullLoader.exe");
        Install("lxkfull.dll", lxfull + u"lxkfull.dll");
        Install("lxthm.dll", lxfull + u"lxthm.dll");
        Install("lxthm.dll", u"\\Windows\\lxthm.dll");
        Install((BuildFolder() / "product" / "skins" / "lxfkbdmblack96.lxt").string(),
                u"\\Windows\\lxfkbdth.lxt");
        ASSERT_TRUE(lx::user::RegisterEditClass(Dev()));
    }
    // A note program with an edit field in front, which the loader picks.
    void StartNote() {
        StartApp([] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                if (msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE) {
                    if (HWND field = GetWindow(hwnd, GW_CHILD)) SetFocus(field);
                    return 0;
                }
                return DefWindowProcW(hwnd, msg, wp, lp);
            };
            wc.lpszClassName = u"LxNote";
            RegisterClassW(&wc);
            HWND top = CreateWindowExW(0, u"LxNote", u"Note", WS_VISIBLE, 0, 0, 240, 300, nullptr, nullptr,
                                       nullptr, nullptr);
            HWND field = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 240,
                                         280, top, nullptr, nullptr, nullptr);
            SetForegroundWindow(top);
            SetFocus(field);
        });
        Idle();
    }
    // The loader started as the editor command would: the keyboard opens over the note.
    void StartKeyboard() {
        auto loader = Dev().Start(std::u16string(kInstall) + u"\\LXFull\\LXFullLoader.exe", u"");
        ASSERT_NE(loader, nullptr);
        Idle();
    }
    HWND KeyboardHost() { return FindTop(u"TALVERO_FULLKBD", u"LXFullKbd"); }
    // A key's centre on the screen, for the portrait screen the keyboard lies on turned to the left.
    POINT KeyCenter(lxkfull::KeyPos pos) {
        lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
        const Screen s = Profile();
        lxkfull::ScaleGrid(grid, std::max(s.width, s.height), std::min(s.width, s.height));
        const lxkfull::Key* k = grid.At(pos);
        EXPECT_NE(k, nullptr);
        if (!k) return {0, 0};
        RECT client{};
        HWND host = KeyboardHost();
        OnDeviceVoid([&] { GetClientRect(host, &client); });
        return lxkfull::PlaneToScreen(
            1, {(k->rect.left + k->rect.right) / 2, (k->rect.top + k->rect.bottom) / 2}, client.right,
            client.bottom);
    }
    // The screen's colour at a point of the unrotated keyboard plane.
    COLORREF PlanePixel(POINT plane) {
        RECT client{};
        HWND host = KeyboardHost();
        OnDeviceVoid([&] { GetClientRect(host, &client); });
        const POINT p = lxkfull::PlaneToScreen(1, plane, client.right, client.bottom);
        return lx::user::ScreenSurface(Dev())->GetPixel(p.x, p.y);
    }

    void Screenshot(const std::string& name) {
        const std::string path = std::string(LXCPL_SHOT_DIR) + "/" + name + ".png";
        ASSERT_TRUE(lx::gdi::WritePng(*lx::user::ScreenSurface(Dev()), path)) << path;
    }

    HWND sheet_ = nullptr;
};

}  // namespace lxcpl::test
