// Threads, waits, processes, modules, boot and the system state of the device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/scheduler.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "lx/strings.h"
#include "lx/system.h"
#include "lx/user.h"

namespace lx::test {
namespace {

class KernelTest : public DeviceTest {};

TEST_F(KernelTest, SleepCostsNoHostTimeAndAdvancesTheDeviceClockExactly) {
    // Both readings are taken by the thread that sleeps. An exact match can be asked for because
    // the device clock here is simulated; the tests on the host clock at the end can ask for a
    // lower bound only.
    DWORD elapsed = OnDevice([] {
        DWORD start = GetTickCount();
        Sleep(75000);
        return GetTickCount() - start;
    });
    EXPECT_EQ(elapsed, 75000u);
}

// Host threads of this test process; a device thread is one host thread.
size_t HostThreads() {
    // Linux lists one folder entry for each thread of the process, so counting the entries counts
    // the threads.
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                std::filesystem::directory_iterator{}));
}

TEST_F(KernelTest, ProcessesWhoseMainReturnsGiveTheirHostThreadBack) {
    OnDeviceVoid([] {});  // the first call may start device-wide service threads
    // Taken after the first call, so that service threads started by it belong to the baseline and
    // aren't mistaken for leaked ones.
    size_t before = HostThreads();
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Dev().RunInProcess(u"short.exe", [] { return DWORD(7); }), 7u);
    // Host threads end a moment after their device thread has handed the device on.
    for (int i = 0; i < 200 && HostThreads() > before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives late threads up to 200 times 10 ms, about two seconds, to end. Forty
    // leaked threads would be far over the allowance of two.
    EXPECT_LE(HostThreads(), before + 2);
}

TEST_F(KernelTest, ThreadsTakeTurnsInArrivalOrder) {
    std::vector<int> trace;
    OnDeviceVoid([&] {
        struct Arg {
            std::vector<int>* trace;
            int id;
        };
        auto body = [](LPVOID p) -> DWORD {
            auto* a = static_cast<Arg*>(p);
            for (int i = 0; i < 3; ++i) {
                // The tens digit is the thread and the units digit its step, so 21 is thread 2 at
                // step 1. The vector needs no lock because device threads take turns.
                a->trace->push_back(a->id * 10 + i);
                // Sleep(0) gives up the turn without letting time pass. The other ready thread
                // runs next, which makes the steps alternate.
                Sleep(0);
            }
            return DWORD(a->id);
        };
        // Both arguments live on this thread's stack, so the wait for both threads below must come
        // before the lambda ends.
        Arg a{&trace, 1}, b{&trace, 2};
        HANDLE ha = CreateThread(nullptr, 0, body, &a, 0, nullptr);
        HANDLE hb = CreateThread(nullptr, 0, body, &b, 0, nullptr);
        HANDLE both[] = {ha, hb};
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(hb, &code));
        EXPECT_EQ(code, 2u);
        CloseHandle(ha);
        CloseHandle(hb);
    });
    EXPECT_EQ(trace, (std::vector<int>{10, 20, 11, 21, 12, 22}));
}

TEST_F(KernelTest, EventsWakeWaitersAsTheirKindSays) {
    struct Case {
        BOOL manual;
        DWORD expectedWoken;
    };
    for (Case c : {Case{FALSE, 1}, Case{TRUE, 2}}) {
        DWORD woken = OnDevice([&] {
            // Static, because the waiter must capture nothing to be usable as a thread procedure.
            // It outlives the call, so each case has to set it back to zero.
            static DWORD count;
            count = 0;
            HANDLE ev = CreateEventW(nullptr, c.manual, FALSE, nullptr);
            auto waiter = [](LPVOID e) -> DWORD {
                // The time limit lets a waiter that isn't woken finish all the same; otherwise the
                // endless wait for both threads would hang in the auto-reset case. Just a real
                // wake-up is counted.
                if (WaitForSingleObject(static_cast<HANDLE>(e), 1000) == WAIT_OBJECT_0) ++count;
                return 0;
            };
            HANDLE t1 = CreateThread(nullptr, 0, waiter, ev, 0, nullptr);
            HANDLE t2 = CreateThread(nullptr, 0, waiter, ev, 0, nullptr);
            // Gives both threads time to start and block first, so that SetEvent meets two waiters
            // and not an event that is looked at later.
            Sleep(10);
            SetEvent(ev);
            HANDLE both[] = {t1, t2};
            WaitForMultipleObjects(2, both, TRUE, INFINITE);
            CloseHandle(t1);
            CloseHandle(t2);
            CloseHandle(ev);
            return count;
        });
        EXPECT_EQ(woken, c.expectedWoken) << "manual=" << c.manual;
    }
}

TEST_F(KernelTest, WaitsTimeOutAndRefuseBadHandles) {
    OnDeviceVoid([] {
        HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD start = GetTickCount();
        EXPECT_EQ(WaitForSingleObject(ev, 250), DWORD(WAIT_TIMEOUT));
        EXPECT_EQ(GetTickCount() - start, 250u);
        HANDLE other = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        // The first event is unset and the second set. Waiting for either one reports index 1,
        // while waiting for both with no time allowed times out.
        HANDLE two[] = {ev, other};
        EXPECT_EQ(WaitForMultipleObjects(2, two, FALSE, 0), WAIT_OBJECT_0 + 1);
        EXPECT_EQ(WaitForMultipleObjects(2, two, TRUE, 0), DWORD(WAIT_TIMEOUT));
        // A marker value, so that the check below can't pass on an error left by an earlier call.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(uintptr_t(0x7770)), 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_TRUE(CloseHandle(ev));
        // The handle was given up by the line above; a second close must fail and not end some
        // other object.
        EXPECT_FALSE(CloseHandle(ev));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        CloseHandle(other);
    });
}

TEST_F(KernelTest, ADeviceWhereEveryThreadWaitsForeverIsReportedAsDeadlocked) {
    // Services of a booted device may wait endlessly too. Booting first and finding Idle shows
    // that such waits alone aren't a deadlock, so the verdict below comes from the added process.
    EXPECT_EQ(Dev().Boot().kind, RunStatus::Idle);  // the booted system's own services are not stuck
    RunStatus status;
    Dev().RunInProcess(
        u"stuck.exe",
        [] {
            HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            // No other thread knows this event, so nothing can set it and the return below isn't
            // reached.
            WaitForSingleObject(ev, INFINITE);
            return DWORD(0);
        },
        60000, &status);
    EXPECT_EQ(status.kind, RunStatus::Deadlock);
    // The report has to name the process that hangs, not merely say that something does.
    EXPECT_NE(status.detail.find("stuck.exe"), std::string::npos) << status.detail;
}

// A process still running when the device shuts down is ended by the host thread; the clean-up of its
// per-process objects may call the platform all the same (a settings page closing its controls, say).
struct CallsThePlatformAtItsEnd {
    // Static, because the object itself dies with its process and the test reads the results
    // afterwards.
    static inline DWORD ticksAtEnd = 0;
    static inline bool ended = false;
    ~CallsThePlatformAtItsEnd() {
        ticksAtEnd = GetTickCount();
        (void)FindWindowW(u"NoSuchClass", nullptr);
        // Set last, so that true means both platform calls before it came back.
        ended = true;
    }
};
lx::PerProcess<CallsThePlatformAtItsEnd> gEndsWithTheProcess;

TEST_F(KernelTest, PerProcessCleanUpCallsThePlatformWhenTheDeviceShutsDownUnderIt) {
    // The statics keep their values between runs in one test process, so a repeated run would
    // otherwise start with the flag already set.
    CallsThePlatformAtItsEnd::ended = false;
    RunStatus status;
    Dev().RunInProcess(
        u"lingers.exe",
        [] {
            // The object must be asked for inside the process so that it belongs to it and is
            // cleaned up with it.
            gEndsWithTheProcess.Get();
            // Moves the device clock to at least 5000, so that the value read in the destructor
            // can be told from a clock that doesn't answer or starts anew.
            Sleep(5000);
            HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            // Keeps the process alive after RunInProcess has returned to the host; ending it is
            // left to the shutdown in Reopen.
            WaitForSingleObject(ev, INFINITE);
            return DWORD(0);
        },
        60000, &status);
    EXPECT_FALSE(CallsThePlatformAtItsEnd::ended) << "the process is still there";
    Reopen();
    EXPECT_TRUE(CallsThePlatformAtItsEnd::ended);
    EXPECT_GE(CallsThePlatformAtItsEnd::ticksAtEnd, 5000u);
}

TEST_F(KernelTest, ProgramsStartWithTheirCommandLineAndReportTheirExitCode) {
    Install("testprog.exe", u"\\Windows\\testprog.exe");
    OnDeviceVoid([] {
        struct Case {
            const WCHAR* image;
            const WCHAR* cmd;
            DWORD exit;
        };
        // The first two cases name the image, once bare and once with its full path, and the
        // command line holds the arguments alone. With a null image the first word of the command
        // line names the program. "sleep 1500" reports 1500 as its exit code.
        for (Case c : {Case{u"testprog", u"exit 7", 7}, Case{u"\\Windows\\testprog.exe", u"sleep 1500", 1500},
                       Case{nullptr, u"testprog.exe exit 3", 3}}) {
            PROCESS_INFORMATION pi{};
            ASSERT_TRUE(CreateProcessW(c.image, c.cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
            EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
            DWORD code = 0;
            EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
            EXPECT_EQ(code, c.exit);
            // The process and its first thread come back as two handles, and the caller has to
            // close both.
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        PROCESS_INFORMATION pi{};
        SetLastError(0);
        EXPECT_FALSE(CreateProcessW(u"nosuch.exe", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    });
}

TEST_F(KernelTest, ShortcutsStartTheirTargetWithArguments) {
    Install("testprog.exe", u"\\Windows\\testprog.exe");
    DWORD code = OnDevice([] {
        WCHAR link[] = u"\\Windows\\go.lnk";
        // The quotes end the program's path, so that "exit 5" is passed on as arguments and not
        // taken for a part of the file name.
        WCHAR target[] = u"\"\\Windows\\testprog.exe\" exit 5";
        EXPECT_TRUE(SHCreateShortcutW(link, target));
        SHELLEXECUTEINFOW sei{};
        sei.cbSize = sizeof(sei);
        // Without this flag the call wouldn't hand back a process handle, and there would be
        // nothing to wait on. The handle then belongs to the caller, who closes it below.
        sei.fMask = SEE_MASK_NOCLOSEPROCESS;
        sei.lpFile = link;
        EXPECT_TRUE(ShellExecuteExW(&sei));
        WaitForSingleObject(sei.hProcess, INFINITE);
        DWORD exit = 0;
        GetExitCodeProcess(sei.hProcess, &exit);
        CloseHandle(sei.hProcess);
        sei.lpFile = u"\\Windows\\missing.lnk";
        EXPECT_FALSE(ShellExecuteExW(&sei));
        return exit;
    });
    EXPECT_EQ(code, 5u);
}

TEST_F(KernelTest, ProcessMemoryReadsNeedPermissionAndSurviveBadAddresses) {
    Install("testprog.exe", u"\\Windows\\testprog.exe");
    OnDeviceVoid([] {
        const WCHAR text[] = u"hello";
        WCHAR buf[8] = {};
        SIZE_T got = 0;
        // sizeof counts bytes and takes in the terminator: six characters of two bytes make 12,
        // which fits the 16 bytes of buf.
        EXPECT_TRUE(ReadProcessMemory(GetCurrentProcess(), text, buf, sizeof(text), &got));
        EXPECT_EQ(got, sizeof(text));
        EXPECT_EQ(std::u16string(buf), u"hello");
        SetLastError(0);
        // Nothing is mapped at so low an address. The call has to fail with an error code and not
        // bring the whole test process down.
        EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(uintptr_t(16)), buf, 4, &got));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));

        PROCESS_INFORMATION pi{};
        // The sleeping program has to be alive through the permission checks, as they need a
        // second process to be refused and then granted.
        ASSERT_TRUE(CreateProcessW(u"testprog", u"sleep 100", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                   &pi));
        // The same address could be read through the current process above. Just the process
        // handle differs, so the refusal comes from the missing permission.
        EXPECT_FALSE(ReadProcessMemory(pi.hProcess, text, buf, 4, &got));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        // Sets every bit of the permission mask and returns the mask it replaces, which is put
        // back after the read so that the wide access doesn't last.
        DWORD old = SetProcPermissions(0xFFFFFFFF);
        EXPECT_TRUE(ReadProcessMemory(pi.hProcess, text, buf, 4, &got));
        SetProcPermissions(old);
        EXPECT_EQ(GetCurrentPermissions(), old);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);

        ASSERT_TRUE(CreateProcessW(u"testprog", u"selfread", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                   &pi));
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 42u);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    });
}

TEST_F(KernelTest, ModulesResolveByEveryNameAndAttachOncePerProcess) {
    Install("testlib.dll", u"\\Windows\\testlib.dll");
    // Each round runs in a process of its own. Two rounds show that Bump starts from zero again
    // and that attaches are counted per process.
    for (int round = 0; round < 2; ++round) {
        OnDeviceVoid([] {
            // A bare name, another case with the extension, and a full path must all lead to one
            // module. Each call still adds a reference, which is why three FreeLibrary calls
            // follow.
            HMODULE a = LoadLibraryW(u"testlib");
            HMODULE b = LoadLibraryW(u"TESTLIB.DLL");
            HMODULE c = LoadLibraryW(u"\\windows\\testlib.dll");
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a, b);
            EXPECT_EQ(a, c);
            auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(a, "Add"));
            ASSERT_NE(add, nullptr);
            EXPECT_EQ(add(2, 3), 5);
            auto bump = reinterpret_cast<int (*)()>(GetProcAddress(a, u"Bump"));
            EXPECT_EQ(bump(), 1);  // state is per process: every process starts at zero
            EXPECT_EQ(bump(), 2);
            SetLastError(0);
            EXPECT_EQ(GetProcAddress(a, "NoSuchExport"), nullptr);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
            // A loaded module's file is in use.
            EXPECT_FALSE(DeleteFileW(u"\\Windows\\testlib.dll"));
            // The failed delete leaves the file in place, so the second round can load it again
            // without another Install.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
            WCHAR name[MAX_PATH];
            EXPECT_GT(GetModuleFileNameW(a, name, MAX_PATH), 0u);
            EXPECT_EQ(std::u16string(name), u"\\Windows\\testlib.dll");
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(FreeLibrary(a));
        });
    }
    OnDeviceVoid([] {
        // Six loads in two processes give two attaches, not six. The counts are read from the
        // registry since the library's own state doesn't outlast a process.
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\LexoraTest", u"ProcessAttach"), 2u);
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\LexoraTest", u"ProcessDetach"), 2u);
        // Works now that both processes have let the library go. The load after it must fail, so
        // no earlier copy of the module may be handed out.
        EXPECT_TRUE(DeleteFileW(u"\\Windows\\testlib.dll"));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(u"testlib"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    });
}

TEST_F(KernelTest, LibrariesAreSearchedInTheProgramFolderThenWindowsThenSystemPath) {
    struct Case {
        const char16_t* libPath;
        bool systemPath;
        DWORD found;
    };
    // The program is in \Apps, which makes that its own folder. \Extra counts just while
    // SystemPath names it, and \Other isn't found even with SystemPath set, since the value lists
    // another folder.
    for (Case c : {Case{u"\\Apps\\testlib.dll", false, 1}, Case{u"\\Windows\\testlib.dll", false, 1},
                   Case{u"\\Extra\\testlib.dll", true, 1}, Case{u"\\Extra\\testlib.dll", false, 0},
                   Case{u"\\Other\\testlib.dll", true, 0}}) {
        Reopen();
        Install("testprog.exe", u"\\Apps\\testprog.exe");
        Install("testlib.dll", c.libPath);
        DWORD code = OnDevice([&] {
            HKEY key;
            DWORD disp;
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Loader", 0, nullptr, 0, 0, nullptr, &key, &disp);
            // The first zero ends the string and the second ends the list, as REG_MULTI_SZ
            // requires.
            const WCHAR paths[] = u"\\Extra\0\0";
            // The image outlasts Reopen, so the value written by the third case would still be
            // there in the fourth, which uses the same folder and expects a miss. The other branch
            // removes it.
            if (c.systemPath)
                RegSetValueExW(key, u"SystemPath", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(paths), sizeof(paths));
            else
                RegDeleteValueW(key, u"SystemPath");
            RegCloseKey(key);
            PROCESS_INFORMATION pi{};
            if (!CreateProcessW(u"\\Apps\\testprog.exe", u"loadlib", nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, &pi))
                return DWORD(99);
            // The exit code is the answer: 1 when the library was found, 0 when not. The 99 above
            // matches neither and marks a program that didn't start.
            WaitForSingleObject(pi.hProcess, INFINITE);
            DWORD exit = 0;
            GetExitCodeProcess(pi.hProcess, &exit);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
            // The library is removed for the next case, which would otherwise find this copy and
            // not the one it installs.
            std::u16string lib(c.libPath);
            DeleteFileW(lib.c_str());
            return exit;
        });
        EXPECT_EQ(code, c.found) << std::string(c.libPath, c.libPath + std::char_traits<char16_t>::length(c.libPath))
                                 << " systemPath=" << c.systemPath;
    }
}

TEST_F(KernelTest, HardResetReturnsToTheFactoryImage) {
    OnDeviceVoid([] {
        RegWriteDword(HKEY_CURRENT_USER, u"Software\\Mine", u"Kept", 1);
        // Writes the value out before the reset, so the soft reset is tested on saved data and not
        // on what was still in memory.
        RegFlushKey(HKEY_CURRENT_USER);
        HANDLE h = CreateFileW(u"\\note.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        CloseHandle(h);
    });
    Dev().SoftReset({false, false});
    OnDeviceVoid([] {
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\Mine", u"Kept"), 1u);
        // 0xFFFFFFFF is what the call returns when it can't find the file, so any other value
        // means that the note is still there.
        EXPECT_NE(GetFileAttributesW(u"\\note.txt"), 0xFFFFFFFFu);
    });
    Dev().HardReset({false, false});
    OnDeviceVoid([] {
        // An empty result means that the value is gone, which a stored 0 wouldn't.
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\Mine", u"Kept"), std::nullopt);
        // The user's hive must be filled again from the factory settings; a hive that was merely
        // emptied would fail here.
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"MUI", u"CurLang"), 0x409u);
        EXPECT_EQ(GetFileAttributesW(u"\\note.txt"), 0xFFFFFFFFu);
    });
}

TEST_F(KernelTest, ThreadNotificationsStopAfterDisableThreadLibraryCalls) {
    Install("testlib.dll", u"\\Windows\\testlib.dll");
    OnDeviceVoid([] {
        auto noop = [](LPVOID) -> DWORD { return 0; };
        // Loading comes before the thread is made. The thread that loads a library gets no thread
        // notice for it, so the count of 1 below belongs to the new thread alone.
        HMODULE lib = LoadLibraryW(u"testlib");
        HANDLE t = CreateThread(nullptr, 0, noop, nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\LexoraTest", u"ThreadAttach"), 1u);
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\LexoraTest", u"ThreadDetach"), 1u);
        EXPECT_TRUE(DisableThreadLibraryCalls(lib));
        t = CreateThread(nullptr, 0, noop, nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        // Still 1 after a second thread has come and gone: the library was left out this time.
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, u"Software\\LexoraTest", u"ThreadAttach"), 1u);
        FreeLibrary(lib);
    });
}

TEST_F(KernelTest, PlatformLibrariesResolveIntoTheDeviceOnly) {
    OnDeviceVoid([] {
        HMODULE core = LoadLibraryW(u"coredll.dll");
        ASSERT_NE(core, nullptr);
        // The export must be the very function this test is linked with, not a second copy that
        // would keep its own last error.
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(core, "SetLastError")), reinterpret_cast<void*>(&SetLastError));
        EXPECT_EQ(GetProcAddress(core, "strlen"), nullptr);  // the host's C library is not the platform
        EXPECT_NE(LoadLibraryW(u"AYGSHELL"), nullptr);
        EXPECT_TRUE(FreeLibrary(core));
    });
}

class BootTest : public DeviceTest {
    // Registers two drivers. Broken has the lower Order and names a library that the test doesn't
    // install, so booting has to get past its failure and still load Test.
    std::string FactoryReg() override {
        return "[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Test]\n\"Dll\"=\"testdrv.dll\"\n\"Prefix\"=\"TST\"\n"
               "\"Order\"=dword:00000001\n\"Index\"=dword:00000001\n\n"
               "[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Broken]\n\"Dll\"=\"nosuch.dll\"\n\"Prefix\"=\"BRK\"\n"
               "\"Order\"=dword:00000000\n";
    }
};

TEST_F(BootTest, DriversFinishTheirBootWorkBeforeStartUpProgramsRun) {
    Install("testdrv.dll", u"\\Windows\\testdrv.dll", true);
    Install("testprog.exe", u"\\Windows\\testprog.exe", true);
    // The shortcut must be in the StartUp folder before Boot runs, since the program it starts is
    // what records the state it finds there.
    OnDeviceVoid([] {
        CreateDirectoryW(u"\\Windows\\StartUp", nullptr);
        WCHAR link[] = u"\\Windows\\StartUp\\probe.lnk";
        WCHAR target[] = u"\\Windows\\testprog.exe boot";
        EXPECT_TRUE(SHCreateShortcutW(link, target));
    });
    RunStatus s = Dev().Boot();
    EXPECT_EQ(s.kind, RunStatus::Idle) << s.detail;
    OnDeviceVoid([] {
        EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, u"Test", u"StartupSaw"), 101u);
        // The driver is told which registry key it was loaded from, given as a path below
        // HKEY_LOCAL_MACHINE.
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, u"Test", u"Context"), u"Drivers\\BuiltIn\\Test");
        EXPECT_GE(GetTickCount(), 75000u);
    });
}

// One row of the table: the system version the device claims, the way the reset is asked for, and
// whether it should happen.
struct ResetCase {
    const char* os;
    const char* call;
    bool resets;
};

class ResetTest : public DeviceTest, public ::testing::WithParamInterface<ResetCase> {
    // Puts the row's version into the device profile, for example "os=4.10.908" on a line of its
    // own.
    std::string ProfileExtra() override { return std::string("os=") + GetParam().os + "\n"; }
};

TEST_P(ResetTest, SoftResetPathsFollowTheSystemVersion) {
    // A std::string makes the comparisons below compare text; with plain char pointers they would
    // compare addresses. The lambda takes its own copy.
    std::string call = GetParam().call;
    RunStatus status;
    Dev().RunInProcess(
        u"resetter.exe",
        [call] {
            if (call == "hal") KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
            if (call == "power") SetSystemPowerState(nullptr, POWER_STATE_RESET, 0);
            if (call == "shell") ExitWindowsEx(EWX_REBOOT, 0);
            return DWORD(0);
        },
        60000, &status);
    // Counts the resets, so a call that restarts the device twice fails as well as one that is
    // ignored.
    EXPECT_EQ(status.resets, GetParam().resets ? 1 : 0);
}

// The shell call resets 5.1 but not 4.20, the power call resets 5.1 and 4.20 but not 4.10, and the
// hal call resets both versions it is tried on, 5.1 and 4.10.
INSTANTIATE_TEST_SUITE_P(Versions, ResetTest,
                         ::testing::Values(ResetCase{"5.1.1700", "shell", true}, ResetCase{"5.1.1700", "power", true},
                                           ResetCase{"5.1.1700", "hal", true}, ResetCase{"4.20.1081", "shell", false},
                                           ResetCase{"4.20.1081", "power", true}, ResetCase{"4.10.908", "power", false},
                                           ResetCase{"4.10.908", "hal", true}));

TEST_F(KernelTest, ExitThreadEndsOnlyTheCallingThreadWithItsCode) {
    OnDeviceVoid([] {
        auto body = [](LPVOID) -> DWORD {
            ExitThread(17);
            return 1;  // never reached
        };
        HANDLE t = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
        EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(t, &code));
        // 17 comes from ExitThread; a 1 would mean that the thread had run on to its return.
        EXPECT_EQ(code, 17u);
        CloseHandle(t);
    });
}

TEST_F(KernelTest, TheAnsiCodePageFollowsTheSystemLocale) {
    OnDeviceVoid([] {
        EXPECT_EQ(GetACP(), 1252u);
        // 0x405 is Czech, whose ANSI page is 1250. Calls that pass CP_ACP must follow at once, in
        // the same process and without a restart.
        ASSERT_TRUE(SetSystemDefaultLCID(0x405));
        EXPECT_EQ(GetACP(), 1250u);
        const char czech[] = "\xE8";  // c with caron in the Central European page
        WCHAR out[2] = {};
        // The length is given as 1, so no terminator is converted and the result is one character.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, czech, 1, out, 2), 1);
        EXPECT_EQ(out[0], u'\u010D');
        EXPECT_TRUE(IsValidCodePage(1251));
        EXPECT_FALSE(IsValidCodePage(4242));
    });
}

TEST_F(KernelTest, VersionAndOemInformationComeFromTheProfile) {
    OnDeviceVoid([] {
        OSVERSIONINFOW v{};
        // The caller states the size of the structure before the call, as GetVersionExW requires.
        v.dwOSVersionInfoSize = sizeof(v);
        ASSERT_TRUE(GetVersionExW(&v));
        EXPECT_EQ(v.dwMajorVersion, 5u);
        EXPECT_EQ(v.dwMinorVersion, 1u);
        EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_CE));
        WCHAR oem[32];
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof(oem), oem, 0));
        EXPECT_EQ(std::u16string(oem), u"Lexora Test Device");
        // The name has 18 characters and a terminator. Four characters can't hold it, and the call
        // must fail and not cut it short.
        WCHAR tiny[4];
        EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof(tiny), tiny, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    });
}

TEST_F(KernelTest, LocalTimeFollowsTheZoneAndItsDaylightRuleAndPersists) {
    OnDeviceVoid([] {
        TIME_ZONE_INFORMATION tz{};
        // UTC is local time plus the bias, so -60 puts local time one hour ahead. The daylight
        // bias is added to it, which makes two hours in summer.
        tz.Bias = -60;  // Central Europe: last Sunday of March 2:00 to last Sunday of October 3:00
        tz.DaylightBias = -60;
        // A year of 0 makes the rule repeat yearly. The fields after it are month 10, weekday 0
        // for Sunday, week 5 for the last one in the month, and 3 o'clock.
        tz.StandardDate = SYSTEMTIME{0, 10, 0, 5, 3, 0, 0, 0};
        tz.DaylightDate = SYSTEMTIME{0, 3, 0, 5, 2, 0, 0, 0};
        std::memcpy(tz.StandardName, u"CET", 8);
        ASSERT_TRUE(SetTimeZoneInformation(&tz));
        ASSERT_TRUE(SetSystemDefaultLCID(0x405));
        struct Case {
            SYSTEMTIME utc;
            WORD localHour;
            DWORD zone;
        };
        // The last three cases sit at the changes. On 29 March 0:59 UTC is 1:59 local, and a
        // minute later the clock jumps from 2:00 to 3:00. On 25 October 1:00 UTC would be 3:00 in
        // summer time and becomes 2:00.
        for (Case c : {Case{{2026, 1, 0, 15, 12, 0, 0, 0}, 13, TIME_ZONE_ID_STANDARD},
                       Case{{2026, 7, 0, 1, 12, 0, 0, 0}, 14, TIME_ZONE_ID_DAYLIGHT},
                       Case{{2026, 3, 0, 29, 0, 59, 0, 0}, 1, TIME_ZONE_ID_STANDARD},
                       Case{{2026, 3, 0, 29, 1, 0, 0, 0}, 3, TIME_ZONE_ID_DAYLIGHT},
                       Case{{2026, 10, 0, 25, 1, 0, 0, 0}, 2, TIME_ZONE_ID_STANDARD}}) {
            ASSERT_TRUE(SetSystemTime(&c.utc));
            SYSTEMTIME local{};
            GetLocalTime(&local);
            EXPECT_EQ(local.wHour, c.localHour) << c.utc.wMonth << "/" << c.utc.wDay << " " << c.utc.wHour;
            TIME_ZONE_INFORMATION got{};
            EXPECT_EQ(GetTimeZoneInformation(&got), c.zone);
        }
        // 30 February doesn't exist. The refused call must leave the clock in October, which the
        // month check after the restart relies on.
        SYSTEMTIME bad{2026, 2, 0, 30, 0, 0, 0, 0};
        EXPECT_FALSE(SetSystemTime(&bad));
        // Saves the machine's settings to the image, so that the device opened below can read them
        // back.
        RegFlushKey(HKEY_LOCAL_MACHINE);
    });
    Reopen();
    Dev().Boot({false, false});
    OnDeviceVoid([] {
        TIME_ZONE_INFORMATION got{};
        GetTimeZoneInformation(&got);
        EXPECT_EQ(got.Bias, -60);
        EXPECT_EQ(std::u16string(got.StandardName), u"CET");
        EXPECT_EQ(GetSystemDefaultLCID(), 0x405u);
        SYSTEMTIME now{};
        GetSystemTime(&now);
        // Just the year and the month are compared, because the clock may move on while the device
        // shuts down and boots.
        EXPECT_EQ(now.wYear, 2026);
        EXPECT_EQ(now.wMonth, 10);
    });
}

}  // namespace
}  // namespace lx::test

namespace lx::test {
namespace {

TEST(RealClockTest, SleepsAndTimeoutsEndOnTheHostClock) {
    // Declared before the device, so the device is destroyed first and its folder is still there
    // while it shuts down.
    TempDir temp;
    WriteTestImage(temp.Path() / "device");
    Device device(DeviceOptions{temp.Path() / "device", ClockMode::Real});
    DWORD elapsed = device.RunInProcess(u"real.exe", [] {
        DWORD start = GetTickCount();
        Sleep(30);
        HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        EXPECT_EQ(WaitForSingleObject(ev, 20), DWORD(WAIT_TIMEOUT));
        CloseHandle(ev);
        return GetTickCount() - start;
    }, 10000);
    // 30 ms of sleep and a 20 ms timeout make at least 50. There is no upper bound, since a busy
    // host may take longer.
    EXPECT_GE(elapsed, 50u);
}

TEST(RealClockTest, BootReturnsWhenTheDeviceManagerIsDoneThoughTheDeviceNeverGoesIdle) {
    TempDir temp;
    WriteTestImage(temp.Path() / "device");
    Device device(DeviceOptions{temp.Path() / "device", ClockMode::Real});
    // A program that keeps a timer going, as the shell's clock does.
    device.Sched().WithDevice([&] {
        device.Kern().StartProcess(u"ticker.exe", u"", u"", []() -> DWORD {
            // There is always another wake-up due within 20 ms, so a Boot that waited for the
            // device to go idle wouldn't return.
            for (;;) Sleep(20);
        });
    });
    RunStatus s = device.Boot();
    // Idle can't be expected with the ticker running, so the check merely rules out that the
    // device is taken for stuck.
    EXPECT_NE(s.kind, RunStatus::Deadlock) << s.detail;
}

}  // namespace
}  // namespace lx::test
