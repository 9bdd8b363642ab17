// lxlaunch.exe: a program without a window that makes the product's slot-1 input method current once the
// device has had time to start, and again nine times in case something else took the panel meanwhile.
#include "lx/kernel.h"
#include "lx/sip.h"

namespace {

constexpr DWORD kFirstWait = 30000;
constexpr DWORD kNextWait = 5000;
constexpr int kMoreAttempts = 9;

void SelectSlot1() {
    CLSID slot1{0x9E4EC450, 0x247F, 0x11D2, {0x95, 0x94, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};
    SipSetCurrentIM(&slot1);  // an input method that is not registered changes nothing; later tries still run
}

}  // namespace

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) noexcept {
    Sleep(kFirstWait);
    SelectSlot1();
    for (int i = 0; i < kMoreAttempts; ++i) {
        Sleep(kNextWait);
        SelectSlot1();
    }
    return 0;
}
