// lxdev install, uninstall and packages: the product package put onto the device by the device's own
// CAB installer (\Windows\wceload.exe), the way a user installs it from a cabinet.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "kernel/files.h"
#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "programs/wceload/setup_hook.h"
#include "lx/user.h"
#include "shell/msgbox.h"
#include "shell/shell.h"

namespace lxdev {

// The package built with the project: $LEXORA_PACKAGE, else <bin>/../package/Lexora.cab beside lxdev.
std::filesystem::path DefaultPackage() {
    if (const char* env = std::getenv("LEXORA_PACKAGE"); env && *env) return env;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "Lexora.cab";
    return self.parent_path().parent_path() / "package" / "Lexora.cab";
}

// What an exit code of wceload.exe means, for one line of output.
std::string WceloadResultText(DWORD code) {
    switch (code) {
        case WCELOAD_OK:
            return "done";
        case WCELOAD_E_USAGE:
            return "the installer did not understand its command line";
        case WCELOAD_E_NOFILE:
            return "the package file cannot be opened";
        case WCELOAD_E_CABINET:
            return "the package is damaged or not a cabinet; nothing was installed";
        case WCELOAD_E_SETUPXML:
            return "the package's _setup.xml is missing, malformed or too large; nothing was installed";
        case WCELOAD_E_REFUSED:
            return "the package names a destination outside the device or a file it lacks, or would replace "
                   "a module of the device's ROM; nothing was installed";
        case WCELOAD_E_CANCELLED:
            return "the setup library cancelled";
        case WCELOAD_E_COPY:
            return "a file or registry value could not be written; the install was undone";
        case WCELOAD_E_SETUPDLL:
            return "the package's setup library cannot be loaded";
        case WCELOAD_E_NOTINSTALLED:
            return "no such package is installed";
        case WCELOAD_E_FILESINUSE:
            return "removed, but files in use were left on the device";
        default:
            return "exit code " + std::to_string(code);
    }
}

namespace {

bool MessageBoxUp(lx::Device& device) {
    return device.RunInProcess(
        u"lxdev.exe", [] { return DWORD(FindWindowW(lx::shell::kMessageBoxClass, nullptr) != nullptr); });
}

}  // namespace

// Runs \Windows\wceload.exe with a command line on a booted device and waits for it; the device's soft
// resets on the way are carried out. Nobody sits at the device: a message box the setup library leaves
// the installer waiting on is answered with `answer` (then OK, then Cancel for a box without that
// button). Throws CommandError when it cannot start or does not end.
DWORD RunWceload(lx::Device& device, const std::u16string& cmdLine, int* resets,
                 const std::u16string& answer) {
    std::shared_ptr<lx::Process> process;
    try {
        process = device.Start(u"\\Windows\\wceload.exe", cmdLine);
    } catch (const lx::DeviceError& e) {
        throw CommandError(std::string("cannot start \\Windows\\wceload.exe: ") + e.what(), kExitMissing);
    }
    if (!process) throw CommandError("the device has no \\Windows\\wceload.exe", kExitMissing);
    lx::RunStatus status;
    DWORD code = device.Wait(process, 3600000, &status);
    int resetsSeen = status.resets;
    const std::u16string answers[] = {answer, u"OK", u"Cancel"};
    for (int i = 0; !process->ended && i < 9 && MessageBoxUp(device); ++i) {
        lx::shell::AnswerNextMessageBox(device, answers[i % 3]);
        code = device.Wait(process, 3600000, &status);
        resetsSeen += status.resets;
    }
    status.resets = resetsSeen;
    ReportRun(status, "wceload");
    // What the setup library started on its way out (a restart through the manager) runs to its end too.
    if (process->ended) {
        lx::RunStatus after = device.RunUntilIdle();
        ReportRun(after, "after wceload");
        status.resets += after.resets;
    }
    if (resets) *resets = status.resets;
    // A setup library that restarts the device ends the installer with it; what it recorded stands.
    if (!process->ended) throw CommandError("wceload.exe did not end");
    if (status.resets > 0 && code == lx::Thread::STILL_ACTIVE_CODE) return WCELOAD_OK;
    return code;
}

namespace {

// The copy of the package in the device's \Temp, dropped again when the install does not succeed, with
// \Temp left as it was: a RAM folder that the copy (or the installer's staging) made beside the factory's
// \Temp, or a \Temp that was not there, goes again once it is empty.
class PackageCopy {
  public:
    // Notes what \Temp is before the device path of the copy is worked out (which makes \Temp if missing).
    PackageCopy(lx::FileSystem& files, const std::u16string& name) : files_(files) {
        auto temp = files_.Resolve(u"\\Temp");
        tempWas_ = !temp.Ok() ? TempWas::Missing : temp->inRom ? TempWas::RomOnly : TempWas::InRam;
        target_ = files_.TempPath() + name;
    }
    const std::u16string& Target() const { return target_; }
    void Drop() {
        (void)files_.Delete(target_);
        if (tempWas_ == TempWas::InRam) return;
        auto temp = files_.Resolve(u"\\Temp");
        if (!temp.Ok() || temp->inRom || !temp->isDirectory) return;
        if (tempWas_ == TempWas::Missing) {
            (void)files_.RemoveFolder(u"\\Temp");
            return;
        }
        // The RAM folder the copy made over the factory's \Temp goes again once it is empty.
        (void)files_.DropEmptyRamTwin(u"\\Temp");
    }

  private:
    enum class TempWas { Missing, RomOnly, InRam };
    lx::FileSystem& files_;
    std::u16string target_;
    TempWas tempWas_ = TempWas::Missing;
};

}  // namespace

DWORD RunWceload(lx::Device& device, const std::u16string& cmdLine) {
    return RunWceload(device, cmdLine, nullptr, u"No");
}

// Copies a host cabinet into the device's \Temp and installs it; returns wceload's exit code. When the
// install does not succeed, the copy is removed and \Temp left as it was; after a good install the
// installer itself deletes the package. resets, when given, learns how many soft resets the install made;
// answer is the reply to the setup library's restart question.
DWORD InstallHostPackage(lx::Device& device, const std::filesystem::path& package, int* resets,
                         const std::u16string& answer) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(package, ec))
        throw CommandError("no package at " + package.string() + " (build the project, or name a .cab)");
    lx::FileSystem& files = device.Files();
    PackageCopy copy(files, lx::FromUtf8(package.filename().string()));
    const std::u16string& target = copy.Target();
    if (auto r = files.PutFile(package, target, false); !r) {
        copy.Drop();
        throw CommandError("cannot copy the package into the device: " + ErrorText(r.Error()));
    }
    std::printf("installing %s from %s\n", lx::ToUtf8(target).c_str(), package.string().c_str());
    DWORD code = WCELOAD_OK;
    try {
        code = RunWceload(device, u"/noui \"" + target + u"\"", resets, answer);
    } catch (...) {
        copy.Drop();
        throw;
    }
    if (code != WCELOAD_OK) copy.Drop();
    return code;
}

DWORD InstallHostPackage(lx::Device& device, const std::filesystem::path& package) {
    return InstallHostPackage(device, package, nullptr, u"No");
}

namespace {

constexpr const char* kInstallHelp = R"(usage: lxdev install [--restart] [PACKAGE]

Boots the device (without its drivers and start-up programs, so that little of an earlier install is
running; with --restart as it runs), copies the cabinet PACKAGE (default: the package built with the
project, $LEXORA_PACKAGE or <build>/out/package/Lexora.cab) into its \Temp and runs the device's installer
"\Windows\wceload.exe /noui" on it. The installer checks the whole package first (a damaged cabinet, a
_setup.xml naming a destination outside the device or a missing file, or a file that would replace a
program or library of the device's ROM, installs nothing; the refused files are named), calls the
package's setup library before and after copying, and records the install under HKLM\Software\Apps so
that `lxdev uninstall` can undo it. A program or library in use (the input panel's input method of an
earlier install, say) is replaced: the new file takes its name, the old one is renamed aside and deleted
at the next start, and lxdev says that the device needs that restart. A good install deletes the
package's copy in \Temp; after one that did not succeed, lxdev removes the copy and leaves \Temp as it
was. Prints the installer's exit code; exits with 1 when it is not 0.

The install runs in batch: the restart question the package's setup library asks at the end is answered
by lxdev, No by default. With --restart it is answered Yes, and the device is soft-reset and boots with
its drivers and start-up programs (lxdev resets it itself when the package asked nothing and restarted
nothing), so that what the package scheduled for the next start is in place when lxdev ends and what
was replaced while in use is gone.
)";

constexpr const char* kUninstallHelp = R"(usage: lxdev uninstall NAME

Boots the device and runs "\Windows\wceload.exe /uninstall NAME": the package's setup library is asked
first (Uninstall_Init), then the files, folders and registry values the install made are removed and
Uninstall_Exit is called. A file in use (a library a running program or the installer itself has
loaded) is listed for deletion at the next start and named; one the installer could not list is left on
the device and reported (exit code 10 of the installer). NAME is the package's name as `lxdev packages` lists it, e.g. "Talvero Lexora".
)";

constexpr const char* kPackagesHelp = R"(usage: lxdev packages

Lists the packages installed on the device (the removal records under HKLM\Software\Apps): name,
install folder and how many files the package put on the device.
)";

int Report(DWORD code) {
    std::printf("exit code: %u (%s)\n", code, WceloadResultText(code).c_str());
    if (code != WCELOAD_OK) throw CommandError("the installer failed: " + WceloadResultText(code));
    return 0;
}

std::vector<std::u16string> MultiStringOf(const lx::RegResult<lx::RegValue>& v);

int CmdInstall(Invocation inv) {
    const bool restart = TakeFlag(inv.args, "--restart");
    ExpectArgs(inv, inv.args, 0, 1, "lxdev install [--restart] [PACKAGE]");
    std::filesystem::path package = inv.args.empty() ? DefaultPackage() : std::filesystem::path(inv.args[0]);
    auto device = OpenDevice(inv);
    // Without drivers and start-up programs little of an earlier install is running, and the next boot
    // starts what the package registered. A restart asked for boots the device as it runs (the restart a
    // package makes boots the way the device last booted), so that what the package scheduled for the
    // next start is carried out; what a running product holds is then replaced and deleted at that start.
    const lx::BootOptions boot =
        restart ? lx::BootOptions{} : lx::BootOptions{.drivers = false, .startup = false};
    if (!ReportRun(device->Boot(boot), "boot")) throw CommandError("boot did not finish");
    int resets = 0;
    DWORD code = InstallHostPackage(*device, package, &resets, restart ? u"Yes" : u"No");
    if (code == WCELOAD_OK && restart) {
        if (resets == 0 && !ReportRun(device->SoftReset(), "restart"))
            throw CommandError("the restart after the install did not finish");
        std::printf("restarted: the device booted with what the package installed\n");
    } else if (code == WCELOAD_OK && resets > 0) {
        std::printf("the package restarted the device\n");
    } else if (code == WCELOAD_OK) {
        // Modules in use were replaced: the programs holding them run the old copies until the next start,
        // which deletes those copies.
        const size_t pending =
            MultiStringOf(device->Reg().QueryValue(lx::RegRoot::LocalMachine, u"System", u"PendingDeletes"))
                .size();
        if (pending)
            std::printf(
                "restart the device (`lxdev reset`) to finish: %zu replaced file(s) and folder(s) in "
                "use are deleted at the next start\n",
                pending);
    }
    FlushRegistry(*device);
    return Report(code);
}

// What keeps a file the uninstall had to leave: the running programs that have it loaded, or that run it.
std::string Holders(lx::Device& device, const std::u16string& file) {
    std::string who;
    for (const std::shared_ptr<lx::Process>& p : device.Kern().Processes()) {
        if (!p || p->ended) continue;
        bool runs = lx::EqualsNoCase(p->imagePath, file);
        if (!runs && !device.Mods().Find(*p, file)) continue;
        who += (who.empty() ? "" : ", ") + lx::ToUtf8(p->name) + " (pid " + std::to_string(p->pid) + ")";
    }
    return who.empty() ? "held open by a running program" : "in use by " + who;
}

int CmdUninstall(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, SIZE_MAX, "lxdev uninstall NAME");
    std::string name;
    for (const std::string& w : inv.args) name += (name.empty() ? "" : " ") + w;
    auto device = OpenDevice(inv);
    // As for an install, the package's own start-up programs do not run while it is taken off: a program
    // started from its StartUp shortcut would hold its own file.
    if (!ReportRun(device->Boot({.drivers = true, .startup = false}), "boot"))
        throw CommandError("boot did not finish");
    // The removal record goes with the uninstall, so the package's files are noted first.
    std::vector<std::u16string> recorded = MultiStringOf(device->Reg().QueryValue(
        lx::RegRoot::LocalMachine, u"Software\\Apps\\" + lx::FromUtf8(name), u"Files"));
    DWORD code = RunWceload(*device, u"/uninstall " + lx::FromUtf8(name));
    std::string left;
    if (code == WCELOAD_E_FILESINUSE) {
        // The installer lists the files in use for the next start, which deletes them before anything runs.
        std::vector<std::u16string> pending =
            MultiStringOf(device->Reg().QueryValue(lx::RegRoot::LocalMachine, u"System", u"PendingDeletes"));
        size_t later = 0;
        for (const std::u16string& file : recorded) {
            if (!device->Files().Stat(file).Ok()) continue;
            std::string line = lx::ToUtf8(file) + " (" + Holders(*device, file) + ")";
            bool listed = std::any_of(pending.begin(), pending.end(),
                                      [&](const std::u16string& p) { return lx::EqualsNoCase(p, file); });
            if (listed) {
                std::printf("deleted at the next start: %s\n", line.c_str());
                ++later;
                continue;
            }
            std::printf("left on the device: %s\n", line.c_str());
            left += (left.empty() ? "" : "; ") + line;
        }
        if (left.empty()) {
            std::printf("removed; %zu file(s) in use go at the next start (`lxdev reset`)\n", later);
            code = WCELOAD_OK;
        }
    }
    FlushRegistry(*device);
    if (!left.empty()) {
        std::printf("exit code: %u (%s)\n", code, WceloadResultText(code).c_str());
        throw CommandError("uninstall: files in use were left on the device: " + left +
                           "; end those programs (or `lxdev reset`) and remove the files with `lxdev fs rm`");
    }
    return Report(code);
}

std::u16string StringOf(const lx::RegResult<lx::RegValue>& v) {
    std::u16string s;
    if (!v.Ok()) return s;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
        if (!c) break;
        s += c;
    }
    return s;
}

std::vector<std::u16string> MultiStringOf(const lx::RegResult<lx::RegValue>& v) {
    std::vector<std::u16string> items;
    if (!v.Ok()) return items;
    std::u16string item;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
        if (c) {
            item += c;
        } else if (!item.empty()) {
            items.push_back(std::move(item));
            item.clear();
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

size_t CountItems(const lx::RegResult<lx::RegValue>& v) {
    size_t n = 0;
    if (!v.Ok()) return 0;
    bool inItem = false;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        bool zero = v->data[i] == 0 && v->data[i + 1] == 0;
        if (!zero && !inItem) ++n;
        inItem = !zero;
    }
    return n;
}

int CmdPackages(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev packages");
    auto device = OpenDevice(inv);
    lx::Registry& reg = device->Reg();
    auto apps = reg.OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Apps");
    size_t count = 0;
    if (apps.Ok()) {
        for (uint32_t i = 0;; ++i) {
            auto sub = reg.EnumKey(*apps, i);
            if (!sub.Ok()) break;
            std::u16string path = u"Software\\Apps\\" + sub->name;
            std::u16string dir = StringOf(reg.QueryValue(lx::RegRoot::LocalMachine, path, u"InstlDir"));
            size_t files = CountItems(reg.QueryValue(lx::RegRoot::LocalMachine, path, u"Files"));
            std::printf("%s\t%s\t%zu files\n", lx::ToUtf8(sub->name).c_str(), lx::ToUtf8(dir).c_str(), files);
            ++count;
        }
        reg.CloseKey(*apps);
    }
    if (count == 0) std::printf("no packages installed\n");
    return 0;
}

const CommandRegistration kInstall{{"install", "install [PACKAGE]",
                                    "install a CAB package with the device's installer", kInstallHelp,
                                    CmdInstall}};
const CommandRegistration kUninstall{
    {"uninstall", "uninstall NAME", "remove an installed package", kUninstallHelp, CmdUninstall}};
const CommandRegistration kPackages{
    {"packages", "packages", "list the installed packages", kPackagesHelp, CmdPackages}};

}  // namespace

}  // namespace lxdev
