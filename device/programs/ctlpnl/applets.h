// The control panel's side of the applet protocol: its command line, and one applet library driven through
// its CPlApplet export.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lx/cpl.h"

namespace ctlpnl {

// What ctlpnl.exe was asked to do: with a library, open that library's applet (number, start page);
// without one, show the list of applets.
struct CommandLine {
    std::u16string library;
    int applet = 0;
    int startPage = 0;
};

// Reads "library[,applet[,start page]]"; the library may be in double quotes (the .cpl association
// passes a path that way). Empty text is the list (a CommandLine with no library); nullopt is text that
// is not understood: an empty or overlong library name, a field that is not a small decimal number, or
// more than three fields.
std::optional<CommandLine> ParseCommandLine(std::u16string_view text);

// What ctlpnl.exe's process ends with.
enum ExitCode : int {
    kExitOk = 0,  // the applet was opened and closed, or the list was closed
    kExitBadCommandLine = 1,
    kExitNoLibrary = 2,     // the library could not be loaded or exports no CPlApplet
    kExitInitRefused = 3,   // the library answered CPL_INIT with 0
    kExitNoSuchApplet = 4,  // the applet number is not below the library's CPL_GETCOUNT
    kExitOpenFailed = 5,    // the applet answered CPL_DBLCLK with non-zero
    kExitNoWindow = 6,      // the control panel's own window could not be made
};

// One applet as the control panel shows it.
struct AppletInfo {
    int number = 0;
    LONG_PTR lData = 0;
    HICON icon = nullptr;
    std::u16string name;
    std::u16string info;
};

// An applet library loaded and started (CPL_INIT answered) for one control-panel window. The destructor
// ends it: CPL_EXIT, then FreeLibrary.
class AppletLibrary {
  public:
    // Loads the library and sends CPL_INIT; *why says what failed when nothing is returned.
    static std::optional<AppletLibrary> Start(const std::u16string& path, HWND window, ExitCode* why);

    AppletLibrary(AppletLibrary&& other) noexcept;
    AppletLibrary& operator=(AppletLibrary&&) = delete;
    ~AppletLibrary();

    // CPL_GETCOUNT, bounded: a library that claims more applets than a panel can hold is taken at the bound.
    int Count();
    // CPL_NEWINQUIRE; when the record that comes back has neither our size nor the platform's, CPL_INQUIRE
    // and the library's resources. An applet that describes itself in neither way gets its library's name.
    AppletInfo Describe(int applet);
    // CPL_DBLCLK with the start page and the applet's data; the applet's answer (0 is opened).
    LONG Open(const AppletInfo& applet, int startPage);
    // CPL_EXIT and FreeLibrary, once; the destructor does it when it has not been done.
    void End();
    const std::u16string& Path() const { return path_; }

  private:
    AppletLibrary(std::u16string path, HMODULE module, APPLET_PROC proc, HWND window)
        : path_(std::move(path)), module_(module), proc_(proc), window_(window) {}

    std::u16string path_;
    HMODULE module_ = nullptr;
    APPLET_PROC proc_ = nullptr;
    HWND window_ = nullptr;
};

// The most applets one library may add to the list.
constexpr int kMaxAppletsPerLibrary = 64;

}  // namespace ctlpnl
