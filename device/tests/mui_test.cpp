// Platform texts through MUI: notes.exe, ctlpnl.exe and the shell's shellres.dll take their texts from
// \Windows\<module>.<language>.mui (the Czech and German files the build makes) when MUI is switched on and
// HKCU MUI CurLang names that language; otherwise, and when a file is damaged, their own English shows. A
// module that stays loaded sees a translation copied over, written in place or deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "image/rom/shellres.h"
#include "kernel/regutil.h"
#include "lx/commctrl.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lx/user.h"
#include "shell/msgbox.h"
#include "shell/shell.h"
#include "tests/device_fixture.h"
#include "tests/factory_fixture.h"
#include "tests/modules/user/user_helpers.h"
#include "user/edit.h"

using namespace lx;
using namespace lx::test;

namespace {

// Boots a test device, puts translation files beside three modules in \Windows, and compares the
// texts their windows and strings show with the English, Czech or German expected. MuiDevice does
// the device work for both fixtures: it runs each registry, window or string call inside a process
// on the device and lets the device go idle between steps, so that programs can answer. MuiTest
// installs the modules itself and varies switches, files and damage; MuiFactoryTest repeats the
// Czech case on factory images. The edit class has to be registered before notes.exe starts, and
// again after a soft reset.
std::vector<uint8_t> ReadHost(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path BuiltMui(const std::string& name) {
    return std::filesystem::path(LX_TEST_MODULE_DIR) / name;
}

// The texts a device shows in one language: notes.exe's title, the control panel's title and its line for an
// empty list, and one string of the shell.
struct Texts {
    // The aggregates below fill these by position, so the order here is part of their meaning.
    std::u16string notes, panel, emptyPanel, settings;
    bool operator==(const Texts&) const = default;
};
// Google Test finds this by argument-dependent lookup and prints a failed comparison as readable
// UTF-8 instead of raw bytes.
void PrintTo(const Texts& t, std::ostream* os) {
    *os << "{" << ToUtf8(t.notes) << ", " << ToUtf8(t.panel) << ", " << ToUtf8(t.emptyPanel) << ", "
        << ToUtf8(t.settings) << "}";
}

const Texts kEnglish{u"Notes", u"Control Panel", u"No settings", u"Settings"};
const Texts kCzech{u"Poznámky", u"Ovládací panely", u"Žádná nastavení", u"Nastavení"};
const Texts kGerman{u"Notizen", u"Systemsteuerung", u"Keine Einstellungen", u"Einstellungen"};

// Runs on any booted device: the modules must be in \Windows, the translations wherever the case put them.
class MuiDevice {
  public:
    explicit MuiDevice(Device& device) : device_(device) {}

    // Runs fn inside a process on the device, where window, registry and module calls belong.
    // Callers capture locals by reference and read them once this returns. An ASSERT inside fn
    // leaves only fn, not the test around it.
    DWORD Run(std::function<void()> fn) {
        return device_.RunInProcess(u"probe.exe", [&]() -> DWORD {
            fn();
            return 0;
        });
    }
    // An empty value removes the entry, which is a different state from a stored 0; the switch
    // cases test both. If the key itself does not exist there is nothing to remove and the call
    // changes nothing.
    void SetDword(HKEY root, const std::u16string& key, const std::u16string& name,
                  std::optional<DWORD> value) {
        Run([&] {
            if (value) {
                RegWriteDword(root, key, name, *value);
                return;
            }
            HKEY k = nullptr;
            if (RegOpenKeyExW(root, key.c_str(), 0, 0, &k) == ERROR_SUCCESS) {
                RegDeleteValueW(k, name.c_str());
                RegCloseKey(k);
            }
        });
    }
    // Starts a program, reads its window's title and first list row, and closes it.
    std::pair<std::u16string, std::u16string> ProgramTexts(const std::u16string& program,
                                                           const char16_t* cls) {
        auto process = device_.Start(program, u"");
        EXPECT_TRUE(process);
        if (!process) return {};
        // The program has to run until it waits for messages, or its window might not exist yet
        // when it is looked up.
        device_.RunUntilIdle();
        std::u16string title, row;
        Run([&] {
            HWND w = FindWindowW(cls, nullptr);
            if (!w) return;
            WCHAR buffer[128] = {};
            // Both arguments are evaluated before assign reads the buffer, so the call fills it
            // first and its result is the length to copy.
            title.assign(buffer, size_t(GetWindowTextW(w, buffer, 128)));
            HWND child = GetWindow(w, GW_CHILD);
            WCHAR cell[128] = {};
            WCHAR childClass[32] = {};
            GetClassNameW(child, childClass, 32);
            // Only a first child that is a list view with at least one row gives a row text. For
            // notes.exe, whose child is an edit control, the row stays empty.
            if (child && std::u16string(childClass) == WC_LISTVIEW && ListView_GetItemCount(child) > 0) {
                // The zeroed item asks for column 0, and the message's wParam of 0 asks for the
                // first row.
                LVITEMW item{};
                item.pszText = cell;
                item.cchTextMax = 128;
                SendMessageW(child, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
                row = cell;
            }
        });
        return {title, row};
    }
    // Gives an empty string when shellres.dll cannot be loaded, which is what the factory case
    // without that module expects. The text is copied before FreeLibrary, so nothing points into
    // the module afterwards.
    std::u16string ShellString(UINT id) {
        std::u16string text;
        Run([&] {
            HMODULE shell = LoadLibraryW(u"\\Windows\\shellres.dll");
            if (!shell) return;
            WCHAR buffer[64] = {};
            text.assign(buffer, size_t(LoadStringW(shell, id, buffer, 64)));
            FreeLibrary(shell);
        });
        return text;
    }
    // Starts each program afresh and has it closed before going on, so every call shows the texts
    // that the current registry values and files give. The panel's window is closed here because
    // ProgramTexts leaves that to its caller.
    Texts Read() {
        Texts t;
        t.notes = ProgramTitle(u"\\Windows\\notes.exe", u"Notes");
        auto [panel, row] = ProgramTexts(u"\\Windows\\ctlpnl.exe", u"CtlPnl");
        t.panel = panel;
        t.emptyPanel = row;
        Run([] { PostMessageW(FindWindowW(u"CtlPnl", nullptr), WM_CLOSE, 0, 0); });
        device_.RunUntilIdle();
        t.settings = ShellString(IDS_SHELL_SETTINGS);
        return t;
    }
    // Closing matters for the next reading: a second start of notes.exe ends at once while a first
    // window is open, and the title read would then be the old window's.
    std::u16string ProgramTitle(const std::u16string& program, const char16_t* cls) {
        auto title = ProgramTexts(program, cls).first;
        Run([&] { PostMessageW(FindWindowW(cls, nullptr), WM_CLOSE, 0, 0); });
        device_.RunUntilIdle();
        return title;
    }
    void Put(const std::filesystem::path& host, const std::u16string& devicePath) {
        auto r = device_.Files().PutFile(host, devicePath, false);
        // A failure here ends only Put; the caller carries on with the failure recorded.
        ASSERT_TRUE(r.Ok()) << r.Error();
    }
    // The language is four hex digits as in the file names: "0405" gives notes.exe.0405.mui, the
    // file used when CurLang is 0x405.
    void PutTranslations(const std::string& lang) {
        for (std::string module : {"notes.exe", "ctlpnl.exe", "shellres.dll"}) {
            std::string name = module + "." + lang + ".mui";
            Put(BuiltMui(name), u"\\Windows\\" + FromUtf8(name));
        }
    }

  private:
    Device& device_;
};

// Each test gets a freshly booted device with Czech and German files in place but no MUI values
// written yet, so a test calls Switches before it starts a program.
class MuiTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Install("notes.exe", u"\\Windows\\notes.exe", true);
        Install("ctlpnl.exe", u"\\Windows\\ctlpnl.exe", true);
        Install("shellres.dll", u"\\Windows\\shellres.dll", true);
        ASSERT_NE(Dev().Boot().kind, RunStatus::Deadlock);
        ASSERT_TRUE(user::RegisterEditClass(Dev()));
        mui_.emplace(Dev());
        mui_->PutTranslations("0405");
        mui_->PutTranslations("0407");
    }
    // Writes all three values on every call, removing those given as empty, so nothing is left
    // over from the case before.
    void Switches(std::optional<DWORD> machine, std::optional<DWORD> user, std::optional<DWORD> lang) {
        mui_->SetDword(HKEY_LOCAL_MACHINE, u"MUI", u"Enable", machine);
        mui_->SetDword(HKEY_CURRENT_USER, u"MUI", u"Enable", user);
        mui_->SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", lang);
    }
    // Optional because it keeps a reference to the device and is therefore made in SetUp, once the
    // device has booted.
    std::optional<MuiDevice> mui_;
};

// An empty optional means the registry value is absent. The expected texts are held by reference,
// which works because they are constants that outlive the cases.
struct SwitchCase {
    const char* description;
    std::optional<DWORD> machine, user, lang;
    const Texts& expected;
};

TEST_F(MuiTest, EitherSwitchAndTheCurrentLanguagePickTheTexts) {
    // One switch that is present and non-zero is enough, whichever root it is under; then CurLang
    // decides. 0x40C has no files on the device, so it falls back to English even with MUI on.
    const SwitchCase cases[] = {
        {"a MUI device in Czech", 1, std::nullopt, 0x405, kCzech},
        {"a MUI device in German", 1, std::nullopt, 0x407, kGerman},
        {"the user's switch alone", 0, 1, 0x405, kCzech},
        {"the user's switch without the machine's value", std::nullopt, 1, 0x407, kGerman},
        {"both switches off", 0, std::nullopt, 0x405, kEnglish},
        {"both switches zero", 0, 0, 0x407, kEnglish},
        {"English needs no file", 1, 1, 0x409, kEnglish},
        {"a language without files", 1, std::nullopt, 0x40C, kEnglish},
        {"no current language", 1, 1, std::nullopt, kEnglish},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.description);
        Switches(c.machine, c.user, c.lang);
        EXPECT_EQ(mui_->Read(), c.expected);
    }
}

TEST_F(MuiTest, ALoadedModuleSeesItsTranslationReplacedRewrittenAndDeleted) {
    Switches(1, std::nullopt, 0x405);
    // Both files wait in the root folder so that they can be copied over the live translation from
    // inside the device, while shellres.dll stays loaded.
    mui_->Put(BuiltMui("shellres.dll.0407.mui"), u"\\german.mui");
    mui_->Put(BuiltMui("shellres.dll.0405.mui"), u"\\czech.mui");
    // Where "Dnes" lies in the Czech file, to write "DNES" over it in place: same file, same size.
    std::vector<uint8_t> czech = ReadHost(BuiltMui("shellres.dll.0405.mui"));
    const char16_t dnes[] = u"Dnes";
    // The search covers 8 bytes, four UTF-16 units of two bytes each, and leaves out the literal's
    // terminator.
    auto at = std::search(czech.begin(), czech.end(), reinterpret_cast<const uint8_t*>(dnes),
                          reinterpret_cast<const uint8_t*>(dnes) + 8);
    ASSERT_NE(at, czech.end());
    LONG offset = LONG(at - czech.begin());
    mui_->Run([&] {
        HMODULE shell = LoadLibraryW(u"\\Windows\\shellres.dll");
        ASSERT_NE(shell, nullptr);
        // Looks the string up again on each call and copies it, so each result shows the
        // translation file as it is at that moment.
        auto text = [&](UINT id) {
            WCHAR buffer[64] = {};
            return std::u16string(buffer, size_t(LoadStringW(shell, id, buffer, 64)));
        };
        const WCHAR* first = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the string itself instead of
        // copying it, and returns its length. Such a string need not end in a null, so the 9
        // characters of "Nastavení" are always read by count.
        ASSERT_EQ(LoadStringW(shell, IDS_SHELL_SETTINGS, reinterpret_cast<LPWSTR>(&first), 0), 9);
        EXPECT_EQ(std::u16string(first, 9), u"Nastavení");

        // German content goes under the Czech file name. CurLang is still 0x405, so a German text
        // can only come from reading the replaced file.
        ASSERT_TRUE(CopyFileW(u"\\german.mui", u"\\Windows\\shellres.dll.0405.mui", FALSE));
        EXPECT_EQ(text(IDS_SHELL_SETTINGS), u"Einstellungen");
        // What the first look-up handed out still reads as it did.
        EXPECT_EQ(std::u16string(first, 9), u"Nastavení");

        // With its translation gone, the loaded module falls back to its own English string, not
        // to the last one it found.
        ASSERT_TRUE(DeleteFileW(u"\\Windows\\shellres.dll.0405.mui"));
        EXPECT_EQ(text(IDS_SHELL_SETTINGS), u"Settings");

        ASSERT_TRUE(CopyFileW(u"\\czech.mui", u"\\Windows\\shellres.dll.0405.mui", FALSE));
        EXPECT_EQ(text(IDS_SHELL_TODAY), u"Dnes");
        // OPEN_EXISTING keeps the file and its length, so only the bytes written below differ. The
        // handle shares nothing, so it is closed before the next look-up.
        HANDLE f = CreateFileW(u"\\Windows\\shellres.dll.0405.mui", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        ASSERT_EQ(SetFilePointer(f, offset, nullptr, FILE_BEGIN), DWORD(offset));
        const char16_t upper[] = u"DNES";
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(f, upper, 8, &put, nullptr));
        CloseHandle(f);
        EXPECT_EQ(text(IDS_SHELL_TODAY), u"DNES");
        // A neighbouring string is unchanged, so the write hit only the four characters intended.
        EXPECT_EQ(text(IDS_SHELL_SETTINGS), u"Nastavení");
        FreeLibrary(shell);
    });
}

TEST_F(MuiTest, NotesThatCannotBeSavedStayUntilTheUserClosesAnyway) {
    Switches(1, std::nullopt, 0x405);
    // A folder where the notes file belongs: writing it fails.
    mui_->Run([] {
        // The parent folder comes first, since CreateDirectoryW makes only the last part of a
        // path.
        CreateDirectoryW(u"\\My Documents", nullptr);
        CreateDirectoryW(u"\\My Documents\\notes.txt", nullptr);
    });
    auto notes = Dev().Start(u"\\Windows\\notes.exe", u"");
    ASSERT_TRUE(notes);
    Dev().RunUntilIdle();
    HWND window = nullptr;
    mui_->Run([&] {
        window = FindWindowW(u"Notes", nullptr);
        // The text goes straight into the edit control, notes.exe's first child. Closing then has
        // something to save, and the save fails on the folder.
        SetWindowTextW(GetWindow(window, GW_CHILD), u"do not lose me");
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    Dev().RunUntilIdle();
    HWND box = nullptr;
    // The box is found by its title as well as its class, so a box titled in English would not
    // match.
    mui_->Run([&] { box = FindWindowW(shell::kMessageBoxClass, u"Poznámky"); });
    ASSERT_NE(box, nullptr) << "the failure is told, in the device's language";
    std::vector<std::u16string> buttons;
    mui_->Run([&] {
        // Walks all children of the box. The comparison below therefore also says that the two
        // buttons are its only child windows, in this order.
        for (HWND b = GetWindow(box, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) {
            WCHAR text[32] = {};
            buttons.emplace_back(text, size_t(GetWindowTextW(b, text, 32)));
        }
    });
    EXPECT_EQ(buttons, (std::vector<std::u16string>{u"Ano", u"Ne"}));
    user::ComposeScreen(Dev());
    ASSERT_TRUE(gdi::WritePng(*user::ScreenSurface(Dev()),
                              std::string(LX_TEST_BUILD_DIR) + "/mui_notes_unsaved.png"));

    // The box is already on the screen here; the answer takes effect when the device runs on.
    shell::AnswerNextMessageBox(Dev(), u"IDNO");
    Dev().RunUntilIdle();
    std::u16string kept;
    // If the window has gone, kept stays empty and the comparison below fails.
    mui_->Run([&] {
        WCHAR text[32] = {};
        if (IsWindow(window))
            kept.assign(text, size_t(GetWindowTextW(GetWindow(window, GW_CHILD), text, 32)));
    });
    EXPECT_EQ(kept, u"do not lose me");

    // This time the answer is set before the close is asked for, so the new box is answered when
    // it comes and notes.exe ends with code 0 although nothing was saved.
    shell::AnswerNextMessageBox(Dev(), u"IDYES");
    mui_->Run([&] { PostMessageW(window, WM_CLOSE, 0, 0); });
    EXPECT_EQ(Dev().Wait(notes), 0u);
}

// Byte offsets in a compiled resource file: the first entry after the 32-byte marker.
constexpr size_t kFirstEntry = 32;

// The function changes a copy of the intact file in place; title is what notes.exe must show with
// the result.
struct DamageCase {
    const char* description;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::u16string title;
};

TEST_F(MuiTest, ADamagedTranslationIsRefusedAndTheProgramsOwnTextsShow) {
    Switches(1, std::nullopt, 0x405);
    const std::vector<uint8_t> good = ReadHost(BuiltMui("notes.exe.0405.mui"));
    // The cases index and cut at fixed places near the start, so the file has to be longer than 96
    // bytes for them to stay inside it.
    ASSERT_GT(good.size(), kFirstEntry + 64);
    // Little-endian, low byte first: 0x7FFF is stored as FF 7F.
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    // An entry starts with its 32-bit data size, followed by its 32-bit header size. Only the low
    // half of the latter is read: bytes 20 00 give 32, and the entry's data would then begin at 32
    // + 32 = 64.
    auto headerSize = [](const std::vector<uint8_t>& b) {
        return size_t(b[kFirstEntry + 4]) | size_t(b[kFirstEntry + 5]) << 8;
    };
    // The intact case comes first and shows that the route through the host file works, so the
    // English titles after it are due to the damage. The oversized data size is the whole file's
    // length, which cannot fit because the data starts only after the marker and the header.
    const DamageCase cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, u"Poznámky"},
        {"cut inside its string table",
         [&](std::vector<uint8_t>& b) { b.resize(kFirstEntry + headerSize(b) + 6); }, u"Notes"},
        {"cut inside the first header", [](std::vector<uint8_t>& b) { b.resize(kFirstEntry + 12); },
         u"Notes"},
        {"a data size past the end",
         [&](std::vector<uint8_t>& b) { put16(b, kFirstEntry, uint16_t(b.size())); }, u"Notes"},
        {"a string longer than its table",
         [&](std::vector<uint8_t>& b) { put16(b, kFirstEntry + headerSize(b), 0x7FFF); }, u"Notes"},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, u"Notes"},
        {"not a resource file", [](std::vector<uint8_t>& b) { b.assign(64, 'x'); }, u"Notes"},
    };
    std::filesystem::path host = temp_.Path() / "damaged.mui";
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.description);
        // A fresh copy each time, so damage does not add up from case to case.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Put reads it.
        std::ofstream(host, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        mui_->Put(host, u"\\Windows\\notes.exe.0405.mui");
        EXPECT_EQ(mui_->ProgramTitle(u"\\Windows\\notes.exe", u"Notes"), c.title);
    }
}

// The factory devices: those with the shell resources ship with MUI on, so the language the switch writes and
// the translations in \Windows are all it takes; the square device without them needs the machine's switch.
struct ProfileCase {
    const char* profile;
    bool needsMachineSwitch;
};

// The parameter names the factory image to use and says whether that image needs the machine's
// switch turned on.
class MuiFactoryTest : public FactoryImageTest, public ::testing::WithParamInterface<ProfileCase> {
  protected:
    std::string Profile() const override { return GetParam().profile; }
};

TEST_P(MuiFactoryTest, ProgramsShowCzechAfterTheLanguageSwitch) {
    const ProfileCase& p = GetParam();
    Device& device = Dev();
    ASSERT_TRUE(user::RegisterEditClass(device));
    MuiDevice mui(device);
    mui.PutTranslations("0405");
    mui.SetDword(HKEY_CURRENT_USER, u"MUI", u"CurLang", 0x405);
    // Without shellres.dll there is no shell string to read.
    Texts english = kEnglish, czech = kCzech;
    if (p.needsMachineSwitch) english.settings = czech.settings = u"";
    // Only CurLang has been written so far. Images with MUI on are Czech already; the square one
    // is still English until the switch below is set.
    EXPECT_EQ(mui.Read(), p.needsMachineSwitch ? english : czech);
    if (p.needsMachineSwitch) {
        mui.SetDword(HKEY_LOCAL_MACHINE, u"MUI", u"Enable", 1);
        EXPECT_EQ(mui.Read(), czech);
    }
    // Nothing is written again after the reset, so the Czech texts checked at the end also show
    // that the registry values and translation files survive it.
    ASSERT_NE(device.SoftReset().kind, RunStatus::Deadlock);
    ASSERT_TRUE(user::RegisterEditClass(device));

    // What a person sees: notes in Czech, then the control panel over it.
    auto notes = device.Start(u"\\Windows\\notes.exe", u"");
    ASSERT_TRUE(notes);
    device.RunUntilIdle();
    user::ComposeScreen(device);
    auto screen = user::ScreenSurface(device);
    std::string dir = std::string(LX_TEST_BUILD_DIR) + "/mui_" + p.profile;
    ASSERT_TRUE(gdi::WritePng(*screen, dir + "_notes.png"));
    auto panel = device.Start(u"\\Windows\\ctlpnl.exe", u"");
    ASSERT_TRUE(panel);
    device.RunUntilIdle();
    user::ComposeScreen(device);
    // The surface is fetched again after composing, so the second picture has the control panel in
    // it.
    screen = user::ScreenSurface(device);
    ASSERT_TRUE(gdi::WritePng(*screen, dir + "_ctlpnl.png"));
    // The control panel is open already, so this starts it once more and reads the window found by
    // its class.
    auto [title, row] = mui.ProgramTexts(u"\\Windows\\ctlpnl.exe", u"CtlPnl");
    EXPECT_EQ(title, kCzech.panel);
    EXPECT_EQ(row, kCzech.emptyPanel);
}

// The last argument names each test after its profile, so a failure reads as qvga, vga or square
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Profiles, MuiFactoryTest,
                         ::testing::Values(ProfileCase{"qvga", false}, ProfileCase{"vga", false},
                                           ProfileCase{"square", true}),
                         [](const auto& info) { return std::string(info.param.profile); });

}  // namespace
