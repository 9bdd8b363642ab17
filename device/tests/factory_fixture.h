// A device booted from a fresh factory image, for tests of what the image ships (programs in ROM and what
// opens them) and for the product's tests, which put their modules on top of it.
#pragma once

#include <memory>
#include <string>

#include "kernel/device.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "tests/device_fixture.h"

namespace lx::test {

// A factory profile copied into the test's temporary folder and booted on the simulated clock.
class FactoryImageTest : public DeviceTest {
  protected:
    virtual std::string Profile() const { return "qvga"; }
    // Where the factory profiles are not built, a test that needs them fails; the others are skipped.
    virtual bool NeedsFactory() const { return false; }

    void SetUp() override {
        image_ = temp_.Path() / "device";
        try {
            Device::CreateImage(image_, Profile(), false);
        } catch (const DeviceError& e) {
            if (NeedsFactory()) GTEST_FAIL() << "no factory profile " << Profile() << ": " << e.what();
            GTEST_SKIP() << "no factory profile: " << e.what();
        }
        device_ = std::make_unique<Device>(DeviceOptions{image_, ClockMode::Simulated});
        ASSERT_NE(device_->Boot().kind, RunStatus::Deadlock);
    }

    void Idle() { device_->RunUntilIdle(); }

    // A device file with the given bytes (its folders made).
    void PutFile(const std::u16string& path, const std::string& bytes) {
        OnDeviceVoid([&] {
            for (size_t pos = path.find(u'\\', 1); pos != std::u16string::npos;
                 pos = path.find(u'\\', pos + 1))
                CreateDirectoryW(path.substr(0, pos).c_str(), nullptr);
            HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << ToUtf8(path);
            DWORD put = 0;
            if (!bytes.empty()) WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
            CloseHandle(h);
        });
    }
    bool FileExists(const std::u16string& path) {
        return OnDevice(
            [&]() -> DWORD { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
    // The first top-level window of a class (and title, where one is given).
    HWND Find(const char16_t* cls, const char16_t* title = nullptr) {
        HWND w = nullptr;
        OnDeviceVoid([&] { w = FindWindowW(cls, title); });
        return w;
    }
};

}  // namespace lx::test
