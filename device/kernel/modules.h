// The module loader: device files loaded as ELF shared objects, per-process references and DllMain.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "lx/base.h"

namespace lx {

class Process;
class ResourceSet;

class ModuleManager {
public:
    explicit ModuleManager(Device& device);
    ~ModuleManager();

    struct Image;

    // LoadLibraryEx on behalf of a process; sets the last error and returns null on failure.
    HMODULE Load(Process& process, std::u16string_view name, DWORD flags);
    bool Free(Process& process, HMODULE module);
    // Loads a program module into a new process; its instance handle is the process's own.
    HINSTANCE LoadProgram(Process& process, const std::filesystem::path& host, std::u16string devicePath);
    void* Symbol(HMODULE module, const char* name);
    HMODULE Find(Process& process, std::u16string_view name);
    std::optional<std::u16string> FileName(Process& process, HMODULE module);
    bool DisableThreadCalls(Process& process, HMODULE module);
    std::shared_ptr<Process> ProcessOfInstance(HINSTANCE instance) const;
    std::vector<std::shared_ptr<const ResourceSet>> ResourceChain(HMODULE module);
    // A translation attached to a module is searched before the module's own resources.
    bool AttachTranslation(HMODULE module, const std::filesystem::path& resFile);

    // Resolves a module name as the loader does (see DESIGN: own folder, \Windows, SystemPath).
    std::optional<std::pair<std::filesystem::path, std::u16string>> Resolve(Process* process, std::u16string_view name,
                                                                            bool program);

    void ThreadAttach(Process& process);
    void ThreadDetach(Process& process);
    void ProcessDetach(Process& process);  // DllMain detach of every module, the process ending itself
    void ProcessGone(Process& process);    // drops every reference of an ended process

private:
    struct Loaded;  // one module in one process
    Image* ImageFor(HMODULE module) const;
    void Release(Process& process, Loaded& loaded, bool callDetach);
    void CallEntry(Image& image, HMODULE module, DWORD reason);

    Device& device_;
    std::vector<std::unique_ptr<Image>> images_;
    std::map<uint32_t, std::vector<std::unique_ptr<Loaded>>> loaded_;  // by pid, in load order
    std::map<uintptr_t, std::pair<Image*, uint32_t>> instances_;       // program instance -> image, pid
    uintptr_t nextModule_ = 0x10000;
};

bool IsPlatformLibrary(std::u16string_view name);
// Whether a host file carries the device module marker; only such files are ever mapped as modules, since
// mapping a shared object runs its code.
bool IsDeviceModuleFile(const std::filesystem::path& file);
// The last component of a device path.
std::u16string DeviceBaseName(std::u16string_view path);

}  // namespace lx
