// The applet driven as a person drives it, by a session script: the control panel started on the applet,
// boxes and buttons chosen by their texts, the dialogs read back, Done tapped.
#include <gtest/gtest.h>

#include <sstream>

#include "cpl_fixture.h"
#include "display/session.h"

namespace lxcpl::test {
namespace {

class SessionTest : public CplTest {
  protected:
    std::string Run(const std::string& script) {
        std::ostringstream out;
        lx::display::SessionResult r = lx::display::RunSession(Dev(), script, out);
        EXPECT_TRUE(r.ok) << "line " << r.line << ": " << r.error << "\n" << out.str();
        return out.str();
    }
};

TEST_F(SessionTest, APersonTurnsLocalizationOnReadsTheVersionsAndLeavesWithoutAReset) {
    SetString(HKEY_CURRENT_USER, kOptions, u"Locale", u"0405");
    std::string shown =
        Run("start \\Windows\\ctlpnl.exe lxcpl.cpl,0\n"
            "choose Turn on system localization\n"
            "dialog\n"
            "choose Version info\n"
            "dialog\n"
            "tap 227 13\n"
            "answer No\n"
            "tap 227 13\n");
    EXPECT_NE(shown.find("Talvero Lexora Pro 9.5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("9.5.0.1"), std::string::npos) << shown;
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kOptions, u"TalveroTurnOn"), 1u);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\LxLoc", u"Extension"), u"0405");
    EXPECT_EQ(lx::shell::PendingMessageBoxAnswers(Dev()), 0u) << "the reset question was not asked";
    EXPECT_TRUE(IntlLog().empty());
}

}  // namespace
}  // namespace lxcpl::test
