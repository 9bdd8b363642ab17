// Program start (CreateProcess), the device manager's driver loading and the start-up folder.
#include <algorithm>

#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "kernel/pending_delete.h"
#include "kernel/process.h"
#include "kernel/regutil.h"
#include "kernel/system.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "lx/system.h"
#include "shell/shell.h"

namespace lx {

// Resolves the program to a module and its device path, then hands StartProcess two callbacks: the
// second loads the module into the new process and finds WinMain, the first calls it. The loading
// callback captures locals by reference, so it must have finished by the time StartProcess
// returns.
std::shared_ptr<Process> StartProgram(Process* caller, std::u16string_view program, std::u16string_view cmdLine,
                                      DWORD* error) {
    Device& dev = Dev();
    auto found = dev.Mods().Resolve(caller, program, true);
    if (!found) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // Plain names, not structured bindings: clang 14 cannot capture bindings in a lambda.
    const auto& host = found->first;
    const auto& devicePath = found->second;
    using WinMainFn = int (*)(HINSTANCE, HINSTANCE, LPWSTR, int);
    // The loading callback fills `entry` and `instance`, and the main callback reads them. It may
    // run after this function has returned, so the three cells are shared-owned and not captured
    // by reference.
    auto entry = std::make_shared<WinMainFn>(nullptr);
    auto cmd = std::make_shared<std::u16string>(cmdLine);
    auto instance = std::make_shared<HINSTANCE>(nullptr);
    DWORD failure = 0;
    auto proc = dev.Kern().StartProcess(
        DeviceBaseName(devicePath), devicePath, std::u16string(cmdLine),
        [entry, cmd, instance]() -> DWORD {
            // WinMain takes a writable LPWSTR, hence the private copy in `cmd` and not the
            // caller's view.
            return DWORD((*entry)(*instance, nullptr, cmd->data(), SW_SHOW));
        },
        [&](Process& p) {
            HINSTANCE h = dev.Mods().LoadProgram(p, host, devicePath);
            if (!h) {
                // The last error is read at once, before another call can replace it.
                failure = GetLastError();
                return false;
            }
            p.instance = h;
            *instance = h;
            *entry = reinterpret_cast<WinMainFn>(dev.Mods().Symbol(h, "WinMain"));
            if (!*entry) {
                failure = ERROR_BAD_EXE_FORMAT;
                return false;
            }
            return true;
        });
    // `failure` is still 0 when the start failed without the loading callback recording a reason,
    // so the caller then gets the general code and not a "success" error.
    if (!proc) *error = failure ? failure : ERROR_BAD_EXE_FORMAT;
    return proc;
}

// Runs the boot stages strictly one after another on this thread: clock, pending deletes, drivers,
// shell, start-up links. Only then does it set *bootDone and block.
DWORD DeviceManagerMain(Device& dev, const BootOptions& options, bool* bootDone) {
    dev.System().Load();
    // The clock survives resets in the registry, as a device's real-time clock would.
    dev.System().SetNowUtc(dev.System().NowUtc());
    RunPendingDeletes();
    if (options.drivers) {
        struct Driver {
            DWORD order;
            std::u16string key, dll, prefix;
        };
        // The entries are collected first and loaded afterwards, because the order of the registry
        // subkeys is not the load order.
        std::vector<Driver> drivers;
        const std::u16string root = u"Drivers\\BuiltIn";
        for (auto& name : RegSubkeys(HKEY_LOCAL_MACHINE, root)) {
            std::u16string key = root + u"\\" + name;
            auto dll = RegReadString(HKEY_LOCAL_MACHINE, key, u"Dll");
            if (!dll || dll->empty()) continue;
            // A driver without an Order value gets the highest number and so loads last.
            drivers.push_back({RegReadDword(HKEY_LOCAL_MACHINE, key, u"Order").value_or(0xFFFFFFFF), key, *dll,
                               RegReadString(HKEY_LOCAL_MACHINE, key, u"Prefix").value_or(u"")});
        }
        // Stable, so drivers with equal Order keep their enumeration order: Orders 5, none, 1, 5
        // load as 1, the first 5, the second 5, none.
        std::stable_sort(drivers.begin(), drivers.end(), [](auto& a, auto& b) { return a.order < b.order; });
        for (auto& d : drivers) {
            HMODULE h = LoadLibraryW(d.dll.c_str());
            if (!h) continue;
            // Prefix "COM" makes the entry point COM_Init; with no Prefix it is plain _Init. A DLL
            // without that export is unloaded again and the boot goes on with the next driver.
            auto init = reinterpret_cast<PFN_DRIVER_INIT>(GetProcAddressW(h, (d.prefix + u"_Init").c_str()));
            if (!init) {
                FreeLibrary(h);
                continue;
            }
            // The driver stays loaded; its context is the key it was registered under.
            init(reinterpret_cast<DWORD_PTR>(d.key.c_str()), nullptr);
        }
        // Boot-time work that drivers started finishes before any program starts.
        auto self = CurrentProcess();
        Thread* me = CurrentThread();
        Process* raw = self.get();
        Scheduler& sched = dev.Sched();
        // The condition holds once each other thread of this process has ended or the scheduler
        // finds it done or waiting forever. This thread is left out, or the wait would depend on
        // itself.
        sched.Block(
            [raw, me, &sched] {
                return std::all_of(raw->threads.begin(), raw->threads.end(), [&](auto& t) {
                    return t.get() == me || t->ended || sched.IsDoneOrWaitingForever(*t->slot);
                });
            },
            nullptr, std::nullopt, WaitKind::Object, "driver start-up");
    }
    // The shell's windows exist before any start-up program looks for them.
    shell::StartShell(dev);
    if (options.startup) {
        WIN32_FIND_DATAW fd{};
        HANDLE find = FindFirstFileW(u"\\Windows\\StartUp\\*.lnk", &fd);
        std::vector<std::u16string> links;
        if (find != INVALID_HANDLE_VALUE) {
            do {
                // The search returns bare file names, so the folder is put back in front.
                links.push_back(u"\\Windows\\StartUp\\" + std::u16string(fd.cFileName));
            } while (FindNextFileW(find, &fd));
            FindClose(find);
        }
        // Sorting by name without regard to case makes the start order independent of the order in
        // which the search finds the links.
        std::sort(links.begin(), links.end(), [](auto& a, auto& b) { return CompareNoCase(a, b) < 0; });
        for (auto& link : links) {
            SHELLEXECUTEINFOW sei{};
            sei.cbSize = sizeof(sei);
            sei.lpFile = link.c_str();
            sei.nShow = SW_SHOW;
            // The result is not looked at: a link that fails to start does not hold up the others.
            ShellExecuteExW(&sei);
        }
    }
    *bootDone = true;
    // The device manager stays for the device's lifetime; the host could deliver device events to it.
    dev.Sched().Block(nullptr, nullptr, std::nullopt, WaitKind::Service, "device events");
    return 0;
}

}  // namespace lx

using namespace lx;

LX_API BOOL CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD fdwCreate, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION pProcInfo) {
    std::u16string image = pszImageName ? pszImageName : u"";
    std::u16string cmd = pszCmdLine ? pszCmdLine : u"";
    if (image.empty()) {
        // Without an image name, the first word of the command line names the program.
        size_t start = cmd.find_first_not_of(u' ');
        if (start == std::u16string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // `end` becomes the index just past the program name. For `"a b" /x` the closing quote is
        // at 4, so the image is the 3 characters `a b`, `end` is 5 and the remaining command line
        // is `/x`. Without a closing quote the whole rest is the name.
        size_t end;
        if (cmd[start] == u'"') {
            end = cmd.find(u'"', start + 1);
            image = cmd.substr(start + 1, end == std::u16string::npos ? std::u16string::npos : end - start - 1);
            end = end == std::u16string::npos ? cmd.size() : end + 1;
        } else {
            end = cmd.find(u' ', start);
            if (end == std::u16string::npos) end = cmd.size();
            image = cmd.substr(start, end - start);
        }
        size_t rest = cmd.find_first_not_of(u' ', end);
        // The program gets only its arguments here; when the caller names an image, the command
        // line is passed on whole.
        cmd = rest == std::u16string::npos ? u"" : cmd.substr(rest);
    }
    DWORD error = 0;
    auto caller = CurrentProcess();
    auto proc = StartProgram(caller.get(), image, cmd, &error);
    if (!proc) {
        SetLastError(error);
        return FALSE;
    }
    if (pProcInfo) {
        // Both handles belong to the caller, who has to close them. front() relies on a started
        // process having at least its main thread.
        pProcInfo->hProcess = Handles().Add(proc, CurrentPid());
        pProcInfo->hThread = Handles().Add(proc->threads.front(), CurrentPid());
        pProcInfo->dwProcessId = proc->pid;
        pProcInfo->dwThreadId = proc->threads.front()->tid;
    }
    (void)fdwCreate;
    return TRUE;
}
