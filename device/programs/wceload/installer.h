// The device's CAB installer: installs a package from a cabinet and removes an installed one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wceload {

// What the command line asks for. Switches (case-insensitive): /noui (no questions), /nouninstall (no
// removal record), /delete N (0 keeps the package file, otherwise it is deleted after a good install),
// /safe (accepted; the installer never replaces a file it cannot restore anyway), /silent (as /noui),
// /uninstall NAME (removes the package recorded as NAME). The package path may be quoted.
struct CommandLine {
    enum class Action { Install, Uninstall } action = Action::Install;
    std::u16string package;  // Install: device path of the cabinet
    std::u16string appName;  // Uninstall: the package's AppName
    bool noUi = false;
    bool noUninstall = false;
    bool safe = false;
    bool deletePackage = true;
};

// nullopt when the line names no package, or holds an unknown switch.
std::optional<CommandLine> ParseCommandLine(std::u16string_view line);

// Installs the cabinet; returns one of the WCELOAD_ exit codes (setup_hook.h).
int InstallPackage(const CommandLine& cmd);
// Removes an installed package; WCELOAD_OK, WCELOAD_E_FILESINUSE when files in use were left, or
// WCELOAD_E_NOTINSTALLED / WCELOAD_E_CANCELLED.
int UninstallPackage(const std::u16string& appName);

// The registry key below HKLM that holds one removal record per installed package.
inline constexpr std::u16string_view kAppsKey = u"Software\\Apps";
// Where a package's setup library is kept for its removal: \Windows\AppMgr\<AppName>.dll.
inline constexpr std::u16string_view kAppMgrFolder = u"\\Windows\\AppMgr";

}  // namespace wceload
