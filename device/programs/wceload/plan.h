// What an install of an accepted _setup.xml does, worked out before anything of the device changes: the
// folders it makes, the files it places, and the check that no placed file takes the place of a module the
// device runs. Pure code over a view of the device's files, so a fuzz target can run it without a device.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lx/base.h"
#include "setup_doc.h"

namespace wceload {

struct PlannedFile {
    std::u16string source;  // the file's name inside the cabinet
    std::u16string dest;    // absolute device path
};

struct InstallPlan {
    // Every folder on the way to the install folder and to each destination folder, parents before their
    // children, each once; the installer makes the ones that are missing in this order.
    std::vector<std::u16string> folders;
    // The document's files in document order.
    std::vector<PlannedFile> files;
    // Where the setup library is kept for the package's removal; empty without one or without a record.
    std::u16string setupLibrary;
};

// keepRecord: the install writes a removal record (no /nouninstall), so the setup library is kept.
InstallPlan PlanInstall(const SetupDoc& doc, bool keepRecord);

// What the plan's checks ask of the device about one path.
class DeviceView {
  public:
    virtual ~DeviceView() = default;
    // Attributes of what is at a device path (RAM first, then ROM); nullopt when nothing is.
    virtual std::optional<DWORD> Attributes(const std::u16string& path) const = 0;
    // True when a running device process has this file loaded: its program or one of its modules.
    virtual bool LoadedByRunningProcess(const std::u16string& path) const = 0;
};

struct ShadowedModule {
    enum Reason { RomModule, RunningModule } reason;
    std::u16string path;
};

// Destinations of the plan (files and the kept setup library) that would take the place of a module: a ROM
// file that is a program or library (by its name or FILE_ATTRIBUTE_ROMMODULE), or a file a running process
// has loaded. The platform keeps its modules in ROM; a package that shadows one (the installer itself)
// leaves a device on which nothing can be installed or removed any more.
std::vector<ShadowedModule> FindShadowedModules(const InstallPlan& plan, const DeviceView& view);

// A file name the device loads as code: .exe, .dll, .cpl, .mui and the platform's other module kinds.
bool IsModuleName(std::u16string_view name);

// One line naming the refused files, for the installer's message.
std::string DescribeShadowed(const std::vector<ShadowedModule>& shadowed);

}  // namespace wceload
