// Scripted sessions: a text script of taps, strokes, keys, waits, screenshots and queries, run on a booted
// device on the simulated clock. `lxdev session` and the tests share it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace lx {
class Device;
}
namespace lx::gdi {
class Surface;
}

namespace lx::display {

struct SessionOptions {
    // Relative screenshot paths are taken from here (the folder of the script file).
    std::filesystem::path baseDir = ".";
    // When set, `screenshot FILE` hands the screen to this instead of writing FILE (false: it failed).
    std::function<bool(const gdi::Surface& screen, const std::string& file)> takeScreenshot = nullptr;
};

struct SessionResult {
    bool ok = true;
    int line = 0;        // the failing line (1-based), 0 when the script ran to its end
    std::string error;   // why it failed, without the line number
};

// Runs every line of script on the booted device, printing what queries answer to out. Stops at the first
// failing line. Lines:
//   start PROGRAM [ARGS]       tap X Y | down X Y | move X Y | up X Y | stroke X1 Y1 X2 Y2 [STEPS]
//   key VK down|up|press       type TEXT        button N       wait MS       screenshot FILE.png
//   text CLASS [TITLE]         clipboard        windows        dialog         answer BUTTON
//   sounds                     (the sounds played since the last `sounds`)
//   menu                       (the open popup menu's items)    choose TEXT (taps the menu item, button, list,
//                              list-view or tree item showing TEXT)
// `#` starts a comment line; blank lines are skipped.
SessionResult RunSession(Device& device, std::string_view script, std::ostream& out,
                         const SessionOptions& options = {});

// The same, one line at a time as lines arrive (an interactive session, or a program on the other end of a
// pipe): each line runs at once and what it answers is flushed before RunLine returns. Lines are numbered
// from 1 in the order given; a failing line leaves the session usable for the next one.
class Session {
  public:
    Session(Device& device, std::ostream& out, SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one line (without its newline; a trailing CR is dropped). Blank and comment lines do nothing.
    SessionResult RunLine(std::string_view line);
    int LinesSeen() const { return number_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::ostream& out_;
    int number_ = 0;
};

}  // namespace lx::display
