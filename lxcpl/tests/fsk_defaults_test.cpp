// The settings a fresh install starts with, as the Full Screen Keyboard and Suggest words pages and the
// keyboard read them: the page shows the font sizes the keyboard draws, and OK on the pages stores the
// install's values unchanged. And a sheet left open on the Full Screen Keyboard page when the device goes
// down.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "fsk_res.h"
#include "kbd_pages_fixture.h"
#include "lxcpl_res.h"
#include "module.h"
#include "module_state.h"

namespace lxcpl::test {
namespace {

constexpr int kFullScreenPage = 2;

// The install's defaults as registry text, without the file's header line.
std::string InstallDefaults() {
    std::ifstream in(std::string(LEXORA_SOURCE_DIR) + "/product/init/defaults.reg");
    std::string header;
    std::getline(in, header);
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

// One value of the defaults: its key below HKEY_CURRENT_USER, its name and its text after the "=".
struct DefaultValue {
    std::u16string key, name;
    std::string data;
};
std::vector<DefaultValue> DefaultValues() {
    std::vector<DefaultValue> out;
    std::istringstream lines(InstallDefaults());
    std::u16string key;
    const std::string root = "[HKEY_CURRENT_USER\\";
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(root)) {
            key = lx::FromUtf8(line.substr(root.size(), line.size() - root.size() - 1));
        } else if (line.starts_with("\"")) {
            const size_t close = line.find("\"=");
            out.push_back({key, lx::FromUtf8(line.substr(1, close - 1)), line.substr(close + 2)});
        }
    }
    return out;
}

class InstallDefaultsTest : public PagesTest {
  protected:
    std::string ExtraReg() override { return InstallDefaults(); }
    void SetUp() override {
        PagesTest::SetUp();
        if (HasFatalFailure()) return;
        // The key click the defaults name, as the factory's ROM holds it.
        PutBytes(u"\\Windows\\hwandsw.wav", std::string(400, 'a'));
    }
    HWND ShowPageId(int dialog) {
        HWND page = nullptr;
        OnDeviceVoid([&] {
            if (SendMessageW(sheet_, PSM_SETCURSELID, 0, LPARAM(dialog)))
                page = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
        });
        Idle();
        return page;
    }
    // A stored value in the defaults' notation.
    std::string Stored(const DefaultValue& v) {
        if (v.data.starts_with("dword:")) {
            const std::optional<DWORD> d = Dword(v.key.c_str(), v.name.c_str());
            if (!d) return "(missing)";
            char text[16];
            snprintf(text, sizeof text, "dword:%08x", unsigned(*d));
            return text;
        }
        const std::optional<std::u16string> s = String(v.key, v.name.c_str());
        return s ? "\"" + lx::ToUtf8(*s) + "\"" : "(missing)";
    }
};

TEST_F(InstallDefaultsTest, ThePageShowsTheFontSizesTheKeyboardDraws) {
    OpenSheet();
    HWND page = ShowPage(kFullScreenPage);
    ASSERT_NE(page, nullptr);
    const std::u16string keyFont = Selected(page, IDC_FSK_FONT), editFont = Selected(page, IDC_FSK_EDITFONT);
    LONG keyboardKey = 0, keyboardEdit = 0;
    OnDeviceVoid([&] {
        auto state = std::make_unique<lxkfull::ModuleState>();
        lxkfull::ReadSettings(*state);
        keyboardKey = state->settings.keyFontSize;
        keyboardEdit = state->settings.editFontSize;
    });
    EXPECT_EQ(lx::ToUtf8(keyFont), std::to_string(keyboardKey)) << "key labels";
    EXPECT_EQ(lx::ToUtf8(editFont), std::to_string(keyboardEdit)) << "edit box";
    EXPECT_EQ(Selected(page, IDC_FSK_FONTSTYLE), u"Normal");
    EXPECT_EQ(Selected(page, IDC_FSK_SOUNDFILE), u"hwandsw.wav");
    Done();
}

// The pages store what they show; an install default that a page cannot show would be rewritten by OK.
TEST_F(InstallDefaultsTest, OkOnThePagesKeepsEveryInstallDefault) {
    const std::vector<DefaultValue> values = DefaultValues();
    ASSERT_GE(values.size(), 10u);
    OpenSheet();
    ASSERT_NE(ShowPage(kFullScreenPage), nullptr);
    ASSERT_NE(ShowPageId(IDD_SUGGEST), nullptr);
    Done();
    for (const DefaultValue& v : values)
        EXPECT_EQ(Stored(v), v.data) << lx::ToUtf8(v.key) << " " << lx::ToUtf8(v.name);
}

// The sheet left open on the page (its icon list and pictures held) while the device shuts down or resets:
// the page's clean-up runs as the ending process's and the device comes back with a sheet that opens again.
class OpenAtTheEndTest : public PagesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenAtTheEndTest, TheSheetOpenOnTheFullScreenPageEndsCleanly) {
    OpenSheet();
    HWND page = ShowPage(kFullScreenPage);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(ListRows(page, IDC_FSK_BUTTONS, 1).empty()) << "the page holds its icon list";
    if (GetParam()) {
        Reopen();
        ASSERT_NE(Dev().Boot().kind, lx::RunStatus::Deadlock);
    } else {
        Dev().SoftReset();
    }
    EXPECT_EQ(FindTop(u"Dialog", kSheetTitle), nullptr);
    OpenSheet();
    EXPECT_NE(ShowPage(kFullScreenPage), nullptr);
    Done();
}

INSTANTIATE_TEST_SUITE_P(Ends, OpenAtTheEndTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DeviceShutsDown" : "SoftReset"; });

}  // namespace
}  // namespace lxcpl::test
