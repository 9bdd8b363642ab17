// wceload.exe: the device's CAB installer. Installs a package (a cabinet with _setup.xml, also a .tsk
// theme) from its command line, or removes an installed one with "/uninstall NAME".

#include <exception>

#include "installer.h"
#include "lx/base.h"
#include "setup_hook.h"

LX_EXPORT int WinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
    try {
        auto cmd = wceload::ParseCommandLine(cmdLine ? std::u16string_view(cmdLine) : std::u16string_view());
        if (!cmd) return WCELOAD_E_USAGE;
        if (cmd->action == wceload::CommandLine::Action::Uninstall)
            return wceload::UninstallPackage(cmd->appName);
        return wceload::InstallPackage(*cmd);
    } catch (const std::exception&) {
        // Out of memory or the like: the package is left as the journal could restore it.
        return WCELOAD_E_COPY;
    }
}
