// The window tree dump: each window's text on its line, escaped, an Edit control's as it holds it now.
#include <gtest/gtest.h>

#include <string>

#include "lx/edit.h"
#include "lx/user.h"
#include "tests/modules/user/user_helpers.h"
#include "user/edit.h"

namespace lx::test {
namespace {

class WindowDumpTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        ASSERT_TRUE(user::RegisterEditClass(Dev()));
    }
};

TEST_F(WindowDumpTest, ShowsEachWindowsTextEscapedAndWhatAnEditHolds) {
    HWND typed = nullptr;
    StartApp([&] {
        RegisterLogging(u"LxNote");
        HWND top = CreateWindowExW(0, u"LxNote", u"Say \"hi\"", WS_VISIBLE, 0, 0, 240, 300, nullptr, nullptr,
                                   nullptr, nullptr);
        typed = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 240, 100, top,
                                nullptr, nullptr, nullptr);
        CreateWindowExW(0, u"Edit", u"secret", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 0, 120, 240, 20, top,
                        nullptr, nullptr, nullptr);
        CreateWindowExW(0, u"Edit", std::u16string(250, u'x').c_str(), WS_CHILD | WS_VISIBLE, 0, 150, 240, 20,
                        top, nullptr, nullptr, nullptr);
    });
    ASSERT_NE(typed, nullptr);
    // Text typed into the field after it was made, as a person types a note.
    OnDeviceVoid([&] {
        SendMessageW(typed, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"a\\b \"c\"\r\n\tč\x01"));
    });
    Idle();
    const std::string dump = user::DumpWindows(Dev());
    const std::string cases[] = {
        "LxNote \"Say \\\"hi\\\"\" (",
        "Edit \"a\\\\b \\\"c\\\"\\r\\n\\tč\\x01\" (",
        "Edit \"******\" (",
        "Edit \"" + std::string(200, 'x') + "\"... (",
    };
    for (const std::string& line : cases)
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    EXPECT_EQ(dump.find("secret"), std::string::npos) << "a password field's text stays hidden";
}

}  // namespace
}  // namespace lx::test
