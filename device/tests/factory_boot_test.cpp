// What every boot of a factory image brings: the start-up sound, once a boot, when the ROM has the system
// sounds, and the storage card at the root of a handheld that has one, which a hard reset leaves alone.
#include <fstream>
#include <regex>
#include <sstream>

#include "device_fixture.h"
#include "display/session.h"
#include "lx/files.h"

namespace lx::test {
namespace {

namespace fs = std::filesystem;

class FactoryBootTest : public ::testing::Test {
  protected:
    // A fresh image of a factory profile (without its storage card when card is false), opened on the
    // simulated clock and booted; null when the factory profiles are not built.
    std::unique_ptr<Device> Open(const std::string& profile, bool card = true) {
        const fs::path image = temp_.Path() / profile;
        try {
            Device::CreateImage(image, profile, false);
        } catch (const DeviceError& e) {
            ADD_FAILURE() << "no factory profile " << profile << ": " << e.what();
            return nullptr;
        }
        if (!card) {
            std::ifstream in(image / "profile.ini");
            std::stringstream text;
            text << in.rdbuf();
            in.close();
            std::ofstream(image / "profile.ini") << std::regex_replace(text.str(), std::regex("\ncard=\\w+"), "\ncard=0");
        }
        auto device = std::make_unique<Device>(DeviceOptions{image, ClockMode::Simulated});
        EXPECT_NE(device->Boot().kind, RunStatus::Deadlock);
        return device;
    }
    // What the session query `sounds` prints: the sounds played since the device was opened.
    static std::string Sounds(Device& device) {
        std::ostringstream out;
        auto r = display::RunSession(device, "sounds\n", out);
        EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
        return out.str();
    }
    static size_t StartUpSounds(const std::string& sounds) {
        static const std::regex line(R"(sound at \d+ ms: \\Windows\\Startup\.wav \(\d+ ms, \dx\d+ bit at \d+ Hz\)\n)");
        return size_t(std::distance(std::sregex_iterator(sounds.begin(), sounds.end(), line), {}));
    }
    static bool HasCard(Device& device) {
        auto card = device.Files().Stat(u"\\Storage Card");
        return card.Ok() && (card->attributes & FILE_ATTRIBUTE_DIRECTORY) && !card->inRom;
    }

    TempDir temp_;
};

TEST_F(FactoryBootTest, EveryBootPlaysTheStartUpSoundOnce) {
    auto device = Open("qvga");
    ASSERT_TRUE(device);
    std::string sounds = Sounds(*device);
    EXPECT_EQ(StartUpSounds(sounds), 1u) << sounds;
    ASSERT_EQ(device->SoftReset().kind, RunStatus::Idle);
    sounds = Sounds(*device);
    EXPECT_EQ(StartUpSounds(sounds), 2u) << sounds;
    ASSERT_EQ(device->HardReset().kind, RunStatus::Idle);
    sounds = Sounds(*device);
    EXPECT_EQ(StartUpSounds(sounds), 3u) << sounds;
}

TEST_F(FactoryBootTest, ARomWithoutSystemSoundsBootsSilently) {
    auto device = Open("ce410");  // its ROM has no system sounds
    ASSERT_TRUE(device);
    EXPECT_EQ(Sounds(*device), "no sound\n");
}

TEST_F(FactoryBootTest, TheStorageCardIsAtTheRootFromTheFirstBootAndOutlivesAHardReset) {
    auto device = Open("qvga");
    ASSERT_TRUE(device);
    EXPECT_TRUE(HasCard(*device));
    // Files put there count against the card, not the object store.
    auto store = device->Files().ObjectStore().used;
    ASSERT_TRUE(device->Files().PutFile(temp_.Path() / "qvga" / "profile.ini", u"\\Storage Card\\p.ini", false).Ok());
    EXPECT_GT(device->Files().Card().used, 0u);
    EXPECT_EQ(device->Files().ObjectStore().used, store);
    ASSERT_TRUE(device->Files().PutFile(temp_.Path() / "qvga" / "profile.ini", u"\\Windows\\p.ini", false).Ok());
    // A hard reset clears the object store, not the card.
    ASSERT_EQ(device->HardReset().kind, RunStatus::Idle);
    EXPECT_TRUE(HasCard(*device));
    EXPECT_TRUE(device->Files().Stat(u"\\Storage Card\\p.ini").Ok());
    EXPECT_FALSE(device->Files().Stat(u"\\Windows\\p.ini").Ok());
    EXPECT_GT(device->Files().Card().used, 0u);
    EXPECT_FALSE(fs::exists(temp_.Path() / "qvga" / "card.aside"));
}

TEST_F(FactoryBootTest, AHandheldWithoutACardHasNoStorageCardFolder) {
    auto device = Open("qvga", false);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->Files().Stat(u"\\Storage Card").Ok());
}

}  // namespace
}  // namespace lx::test
