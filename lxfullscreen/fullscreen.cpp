// The full-screen editor: the loader does the work of finding the field and starting the keyboard; the
// editor only has to start it without taking the foreground from the program the field belongs to.
#include "fullscreen.h"

#include "lx/kernel.h"
#include "lx/modules.h"

namespace lx::fullscreen {

std::u16string LoaderBeside(const std::u16string& program) {
    const size_t slash = program.rfind(u'\\');
    if (slash == std::u16string::npos) return {};
    return program.substr(0, slash + 1) + kLoaderName;
}

int RunEditor() {
    WCHAR self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    const std::u16string loader = LoaderBeside(self);
    if (loader.empty() || loader.size() >= MAX_PATH) return 1;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(loader.c_str(), u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
        return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

}  // namespace lx::fullscreen
