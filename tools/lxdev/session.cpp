// lxdev session: runs a script of taps, strokes, keys, waits, screenshots and queries on the device.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "cli.h"
#include "display/session.h"
#include "serve.h"

namespace lxdev {

namespace {

// RemoteSession reads `#` lines and the `screenshot` line itself, so a change to the syntax of
// either has to be made there too.
constexpr const char kHelpText[] =
    "usage: lxdev session FILE\n"
    "\n"
    "Boots the device on the simulated clock and runs the script FILE, one command a line; `#` starts a\n"
    "comment line. What queries answer is printed. With `-` the lines are read from standard input and each\n"
    "runs as it arrives, its answer printed at once (at a terminal a failing line is reported and the\n"
    "session goes on). Commands:\n"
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
    "                              (where none shows it exactly, blanks around an item's text are left out)\n"
    "  sounds                      print the sounds played since the last `sounds`: device time, source,\n"
    "                              length and format\n"
    "  answer BUTTON               answer the next message box (OK, Cancel, Yes, No, IDYES, 6, ...)\n"
    "The first failing line ends the session: `lxdev: FILE:LINE: why`, exit code 1. The registry is\n"
    "written back at the end either way.\n";

// The script run line by line on the device that serves the image; screenshots come back as pictures and
// are written here, relative to the script's folder.
int RemoteSession(Invocation& inv, std::unique_ptr<RemoteDevice> remote, std::istream& lines, const std::string& file,
                  const std::filesystem::path& base, bool interactive) {
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline removes only the line feed. In a script with CR LF endings the carriage return
        // would otherwise reach the device or end up in a screenshot's file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // Blank and comment lines are dropped on this side and cost no request. The test looks at
        // the first non-blank character, so an indented `# note` is a comment too.
        if (first == std::string::npos || line[first] == '#') continue;
        // A screenshot's path stays on this side: only the picture crosses the socket.
        std::optional<std::filesystem::path> shot;
        // The 11 characters are the word and the space after it, so a bare `screenshot` does not
        // match and goes to the device as written.
        if (line.compare(first, 11, "screenshot ") == 0) {
            // Takes the rest of the line from the first non-blank after the command. In `
            // screenshot   a b.png`, `first` is 2, the search starts at 13 and the name at 15,
            // giving `a b.png`. When only blanks follow, line.size() yields an empty name, whereas
            // npos would make substr throw.
            std::string name = line.substr(line.find_first_not_of(" \t", first + 11) == std::string::npos
                                               ? line.size()
                                               : line.find_first_not_of(" \t", first + 11));
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one. Trimming came first, so blanks inside the quotes survive.
            if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            // With the base `tests`, `a.png` becomes `tests/a.png`, while `/tmp/a.png` stays as it
            // is.
            shot = std::filesystem::path(name).is_relative() ? base / name : std::filesystem::path(name);
            line = "screenshot screen.png";
        }
        // A person may pause for long: each of their lines gets a connection of its own, as the device
        // drops a connection that stays silent.
        if (interactive && number > 1 && !(remote = RemoteDevice::Connect(inv.image)))
            throw CommandError("the running device has stopped");
        // Waits for the answer before the next line is read, so lines run strictly in order. A
        // broken connection throws from here and ends the session, even at a terminal.
        RemoteReply reply = remote->Request(line);
        if (reply.kind == RemoteReply::Kind::Error) {
            // An error's body may begin with output the line printed before it failed; the reason
            // follows the last line break. For `a\nb\nwhy`, `cut` is 3, four bytes go to standard
            // output and `why` is the reason. Without a line break the whole body is the reason.
            size_t cut = reply.body.rfind('\n');
            if (cut != std::string::npos) std::fwrite(reply.body.data(), 1, cut + 1, stdout);
            // Flushed before the reason goes to standard error, so the two appear in the order
            // they arose.
            std::fflush(stdout);
            if (interactive) {
                std::fprintf(stderr, "lxdev: %s:%d: %s\n", file.c_str(), number,
                             reply.body.substr(cut == std::string::npos ? 0 : cut + 1).c_str());
                continue;
            }
            // Ends the session here: the lines before this one have already run on the device, and
            // those after it are never sent.
            throw CommandError(file + ":" + std::to_string(number) + ": " +
                               reply.body.substr(cut == std::string::npos ? 0 : cut + 1));
        }
        if (reply.kind == RemoteReply::Kind::Png) {
            // `shot` is set only for a line rewritten above. Any other picture has no file to go
            // to, and reading the empty optional below would be undefined.
            if (!shot) throw CommandError(file + ":" + std::to_string(number) + ": the device sent a picture unasked");
            WriteHostOutput(inv, shot->string(), reply.body);
        } else {
            // Written by length, so a zero byte does not cut the answer short, and no line break
            // is added.
            std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
        }
        // A program on the other end of a pipe may wait for this answer before it sends its next
        // line.
        std::fflush(stdout);
    }
    // Also reached when lines typed at a terminal failed: they were reported one by one and do not
    // change the exit code.
    return 0;
}

// Lines come from standard input or from a file, and in both cases a device already serving the
// image is tried first. Only when there is none does this process open and boot the image itself,
// and then it also has to write the registry back.
int CmdSession(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev session FILE");
    const std::string file = inv.args[0];
    if (file == "-") {
        // Lines run as they arrive, so a person at a terminal or a program on the other end of a pipe gets
        // each answer before it writes the next line.
        const bool interactive = isatty(STDIN_FILENO) != 0;
        if (auto remote = RemoteDevice::Connect(inv.image))
            return RemoteSession(inv, std::move(remote), std::cin, "-", ".", interactive);
        // Without an explicit clock mode, unlike `serve`, which asks for the real clock.
        auto device = OpenDevice(inv);
        if (!ReportRun(device->Boot(), "boot")) throw CommandError("boot did not finish");
        // The next step may wait long for input, so pending output is pushed out first.
        std::fflush(stdout);
        lx::display::Session session(*device, std::cout, {"."});
        // Keeps the failure until after the loop, because throwing inside it would skip the
        // registry write.
        std::optional<lx::display::SessionResult> failed;
        std::string line;
        // Each line is handed over unfiltered, blank and comment ones too, since the number in an
        // error message comes from the session's own result.
        while (std::getline(std::cin, line)) {
            lx::display::SessionResult result = session.RunLine(line);
            if (result.ok) continue;
            // At a terminal a mistyped line is reported and the session goes on; a script stops there.
            if (interactive) {
                std::fprintf(stderr, "lxdev: -:%d: %s\n", result.line, result.error.c_str());
                continue;
            }
            failed = result;
            break;
        }
        std::cout.flush();
        // Runs whether or not a line failed, and before the throw below, so what the earlier lines
        // changed in the registry is kept.
        FlushRegistry(*device);
        if (failed) throw CommandError("-:" + std::to_string(failed->line) + ": " + failed->error);
        return 0;
    }
    // The overloads that take an error code return false on failure instead of throwing, so errors
    // leave this command only as a CommandError with its own wording.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        throw CommandError("session: cannot read " + file + ": it is a folder, not a script file");
    if (!std::filesystem::exists(file, ec)) throw CommandError("session: cannot read " + file + ": no such file");
    // On Linux a folder can be opened this way and then yields no data, which would pass for an
    // empty script; hence the folder check above.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CommandError("session: cannot read " + file);
    // The whole script is read before a device is contacted or booted, so an unreadable file fails
    // early and editing it during the run changes nothing. An empty file puts `s` in a failed
    // state, which does not matter as only its string is used.
    std::stringstream s;
    s << in.rdbuf();
    std::string script = s.str();
    std::filesystem::path base = std::filesystem::path(file).parent_path();
    // `demo.txt` has an empty parent path, which becomes `.`, while `tests/demo.txt` gives
    // `tests`. Screenshot names are resolved against this folder.
    if (base.empty()) base = ".";
    // Passing false for `interactive` keeps one connection for the whole script and makes the
    // first failing line end it.
    if (auto remote = RemoteDevice::Connect(inv.image)) {
        std::istringstream lines(script);
        return RemoteSession(inv, std::move(remote), lines, file, base, false);
    }
    auto device = OpenDevice(inv);
    if (!ReportRun(device->Boot(), "boot")) throw CommandError("boot did not finish");
    std::fflush(stdout);
    lx::display::SessionResult result = lx::display::RunSession(*device, script, std::cout, {base});
    std::cout.flush();
    // As with standard input, the registry is written before a failure is thrown, so a failing
    // line does not lose what came before it.
    FlushRegistry(*device);
    if (!result.ok) throw CommandError(file + ":" + std::to_string(result.line) + ": " + result.error);
    return 0;
}

const CommandRegistration kReg{{"session", "session FILE", "boot and run a scripted session (taps, keys, screenshots)",
                                kHelpText, CmdSession}};

}  // namespace

}  // namespace lxdev
