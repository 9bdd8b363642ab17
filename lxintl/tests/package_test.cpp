// The product package on a fresh device: its start-up shortcut starts the manager at every boot, with the
// icon in the taskbar and the package's own layouts in the menu.
#include "manager_fixture.h"

#include "kernel/files.h"

using namespace lxintl::test;

namespace {

class PackageTest : public ManagerTest {
  protected:
    // A factory device with nothing of the product on it: the package brings everything.
    void SetUp() override { FactoryImageTest::SetUp(); }
};

TEST_F(PackageTest, TheManagerStartsAtEveryBootAfterTheInstall) {
    ASSERT_TRUE(device_->Files().PutFile(LXINTL_PACKAGE, u"\\Temp\\Lexora.cab", false).Ok());
    auto installer = Dev().Start(u"\\Windows\\wceload.exe", u"/noui \"\\Temp\\Lexora.cab\"");
    ASSERT_TRUE(installer);
    Dev().Wait(installer);
    EXPECT_TRUE(FileExists(u"\\Windows\\StartUp\\lxintl.lnk"));
    for (int boot = 0; boot < 2; ++boot) {
        ASSERT_NE(Dev().SoftReset().kind, lx::RunStatus::Deadlock);
        ASSERT_NE(Manager(), nullptr) << "boot " << boot;
        std::string menu = OpenMenu();
        EXPECT_NE(menu.find("  1 \"En English (US)\" checked\n"), std::string::npos) << menu;
        Session("tap 2 200\n");  // closes the menu
    }
}

}  // namespace
