// The clean-up of a process's per-process objects, however the process ends: the objects call the platform
// as the ending process, whichever thread reaps it, and nothing their clean-up makes is left behind.
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "kernel/kernel.h"
#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"

namespace lx::test {
namespace {

class ProcessEndTest : public DeviceTest {};

// What the holder's clean-up found of the image list it kept.
struct Seen {
    bool ended = false;
    int images = -1;
    BOOL destroyed = FALSE;
};
Seen gSeen;

// A per-process object holding an image list, as a settings page keeps its icons.
struct HoldsAnImageList {
    HIMAGELIST list = nullptr;
    ~HoldsAnImageList() {
        gSeen.ended = true;
        gSeen.images = ImageList_GetImageCount(list);
        gSeen.destroyed = ImageList_Destroy(list);
    }
};
lx::PerProcess<HoldsAnImageList> gHolder;

// Runs in the process that is to end: makes the list with one image and waits for ever.
DWORD HoldAndLinger() {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 1);
    HBITMAP bitmap = CreateBitmap(16, 16, 1, 32, nullptr);
    ImageList_Add(list, bitmap, nullptr);
    DeleteObject(bitmap);
    gHolder->list = list;
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
}

enum class End { DeviceShutsDown, AnotherProcessEndsIt, SoftReset };

class ProcessEndWays : public ProcessEndTest, public ::testing::WithParamInterface<End> {};

TEST_P(ProcessEndWays, APerProcessObjectFreesItsImageListAsTheEndingProcess) {
    gSeen = {};
    auto lingering = Dev().Kern().StartProcess(u"lingers.exe", u"", u"", HoldAndLinger);
    ASSERT_TRUE(lingering);
    DWORD pid = lingering->pid;
    switch (GetParam()) {
        case End::DeviceShutsDown:
            OnDevice([] {
                Sleep(100);
                return DWORD(0);
            });
            ASSERT_FALSE(gSeen.ended);
            Reopen();
            break;
        case End::AnotherProcessEndsIt: {
            // The killer makes an image list of its own first: the ended process's clean-up must not
            // reach into the killer's lists.
            DWORD killerImages = OnDevice(
                [pid] {
                    Sleep(100);
                    HIMAGELIST mine = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 1);
                    HANDLE h = OpenProcess(0, FALSE, pid);
                    TerminateProcess(h, 3);
                    CloseHandle(h);
                    DWORD n = DWORD(ImageList_GetImageCount(mine));
                    return ImageList_Destroy(mine) ? n : DWORD(99);
                },
                u"killer.exe");
            EXPECT_EQ(killerImages, 0u) << "the killer's own list is untouched";
            break;
        }
        case End::SoftReset:
            OnDevice([] {
                Sleep(100);
                return DWORD(0);
            });
            ASSERT_FALSE(gSeen.ended);
            Dev().SoftReset();
            break;
    }
    EXPECT_TRUE(gSeen.ended);
    EXPECT_EQ(gSeen.images, 1) << "the clean-up saw its own process's list";
    EXPECT_TRUE(gSeen.destroyed);
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessEndWays,
                         ::testing::Values(End::DeviceShutsDown, End::AnotherProcessEndsIt, End::SoftReset),
                         [](const auto& info) {
                             switch (info.param) {
                                 case End::DeviceShutsDown:
                                     return "DeviceShutsDown";
                                 case End::AnotherProcessEndsIt:
                                     return "AnotherProcessEndsIt";
                                 default:
                                     return "SoftReset";
                             }
                         });

// Two objects side by side, the second's clean-up using the first: the first, lower in memory, is gone by
// then and is made anew, and that one too must go with the process.
struct Counted {
    static inline int live = 0;
    Counted() { ++live; }
    ~Counted() { --live; }
};
struct UsesTheFirstAtItsEnd {
    ~UsesTheFirstAtItsEnd();
};
struct {
    lx::PerProcess<Counted> first;
    lx::PerProcess<UsesTheFirstAtItsEnd> second;
} gPair;
UsesTheFirstAtItsEnd::~UsesTheFirstAtItsEnd() {
    (void)gPair.first.Get();
}

TEST_F(ProcessEndTest, WhatACleanUpMakesAnewIsFreedWithTheProcess) {
    Counted::live = 0;
    OnDeviceVoid([] {
        (void)gPair.first.Get();
        (void)gPair.second.Get();
    });
    EXPECT_EQ(Counted::live, 0) << "every object made, at first or during another's clean-up, was freed";
}

}  // namespace
}  // namespace lx::test
