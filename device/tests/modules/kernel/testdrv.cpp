// A boot-time driver whose Init starts a worker that finishes some time later.
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/system.h"

namespace {
// Leaves marks of a driver's start under HKLM\Test: the init entry writes InitCalls and its
// context string, starts a thread and returns at once, and the thread writes WorkerDone 75 seconds
// later.
void SetDword(const WCHAR* name, DWORD value) {
    HKEY key;
    DWORD disp;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Test", 0, nullptr, 0, 0, nullptr, &key, &disp);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

DWORD Worker(LPVOID) {
    Sleep(75000);
    SetDword(u"WorkerDone", 1);
    return 0;
}
}  // namespace

LX_EXPORT DWORD_PTR TST_Init(DWORD_PTR context, LPCVOID) {
    SetDword(u"InitCalls", 1);
    HKEY key;
    DWORD disp;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Test", 0, nullptr, 0, 0, nullptr, &key, &disp);
    auto path = reinterpret_cast<const WCHAR*>(context);
    DWORD len = 0;
    while (path[len]) ++len;
    // The size is in bytes and includes the terminator: three characters give (3 + 1) * 2 = 8.
    RegSetValueExW(key, u"Context", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), (len + 1) * 2);
    RegCloseKey(key);
    HANDLE t = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
    // Closing the handle does not stop the thread.
    CloseHandle(t);
    return 1;
}
