// lxdev session: runs a script of taps, strokes, keys, waits, screenshots and queries on the device.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "display/session.h"

namespace lxdev {

namespace {

constexpr const char kHelpText[] =
    "usage: lxdev session FILE\n"
    "\n"
    "Boots the device on the simulated clock and runs the script FILE (`-` reads standard input), one\n"
    "command a line; `#` starts a comment line. What queries answer is printed. Commands:\n"
    "  start PROGRAM [ARGS]        start a program; it gets up to 1 s of device time to come up\n"
    "  tap X Y                     pen down, 50 ms, pen up (screen pixels)\n"
    "  down X Y | move X Y | up X Y   one pen event\n"
    "  stroke X1 Y1 X2 Y2 [STEPS]  pen down, STEPS moves (default 10) 10 ms apart, pen up\n"
    "  key VK down|up|press        a hardware key: VK_RETURN, RETURN, A, 0x0D or 13\n"
    "  type TEXT                   the keys of plain ASCII text, with Shift where needed\n"
    "  button N                    press hardware button N (1-5) and print what it did\n"
    "  wait MS                     let MS milliseconds of device time pass\n"
    "  screenshot FILE.png         write the screen as PNG (relative to the script's folder)\n"
    "  text CLASS [TITLE]          print the text of the first top-level window of CLASS (`*`: any)\n"
    "  clipboard                   print the clipboard's text\n"
    "  windows                     print the window tree\n"
    "  dialog                      print the window in front (CLASS \"TITLE\") and then its visible\n"
    "                              controls, one a line, indented by nesting: ID CLASS \"TEXT\", and for\n"
    "                              buttons checked, unchecked or indeterminate (BM_GETCHECK)\n"
    "  menu                        print the open popup menu: per level its items, ID \"TEXT\" and their\n"
    "                              state (popup, checked, grayed, hot); ---- for a separator\n"
    "  choose TEXT                 tap the item of the open popup menu, or else the button, list or combo\n"
    "                              item, list-view row or tree item of the window in front, that shows TEXT\n"
    "  sounds                      print the sounds played since the last `sounds`: device time, source,\n"
    "                              length and format\n"
    "  answer BUTTON               answer the next message box (OK, Cancel, Yes, No, IDYES, 6, ...)\n"
    "The first failing line ends the session: `lxdev: FILE:LINE: why`, exit code 1. The registry is\n"
    "written back at the end either way.\n";

int CmdSession(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev session FILE");
    const std::string file = inv.args[0];
    std::string script;
    std::filesystem::path base = ".";
    if (file == "-") {
        std::stringstream s;
        s << std::cin.rdbuf();
        script = s.str();
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec))
            throw CommandError("session: cannot read " + file + ": it is a folder, not a script file");
        if (!std::filesystem::exists(file, ec)) throw CommandError("session: cannot read " + file + ": no such file");
        std::ifstream in(file, std::ios::binary);
        if (!in) throw CommandError("session: cannot read " + file);
        std::stringstream s;
        s << in.rdbuf();
        script = s.str();
        base = std::filesystem::path(file).parent_path();
        if (base.empty()) base = ".";
    }
    auto device = OpenDevice(inv);
    if (!ReportRun(device->Boot(), "boot")) throw CommandError("boot did not finish");
    std::fflush(stdout);
    lx::display::SessionResult result = lx::display::RunSession(*device, script, std::cout, {base});
    std::cout.flush();
    FlushRegistry(*device);
    if (!result.ok) throw CommandError(file + ":" + std::to_string(result.line) + ": " + result.error);
    return 0;
}

const CommandRegistration kReg{{"session", "session FILE", "boot and run a scripted session (taps, keys, screenshots)",
                                kHelpText, CmdSession}};

}  // namespace

}  // namespace lxdev
