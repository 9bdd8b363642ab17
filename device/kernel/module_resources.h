// What the resource functions need from the module loader.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lx/base.h"

namespace lx {

class ResourceSet;  // kernel/resources.h

// The resource sets searched for a module handle, a translation (attached or platform-loaded .mui)
// first; empty when the handle names no loaded module or data file.
std::vector<std::shared_ptr<const ResourceSet>> ModuleResourceChain(HMODULE module);

// Host path of a module or data file named as LoadLibrary names it (absolute device path, else the
// program's folder, else \Windows, else HKLM\Loader SystemPath); nullopt when no device file exists.
std::optional<std::filesystem::path> FindModuleHostFile(std::u16string_view name);

}  // namespace lx
