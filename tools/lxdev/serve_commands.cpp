// lxdev serve, and the device commands that act on a running device when one serves the image (tap,
// stroke, key, type, button, screenshot, windows, text, clipboard, answer) or else on a fresh boot.

#include <atomic>
#include <cstdio>

#include "cli.h"
#include "display/window.h"
#include "serve.h"

namespace lxdev {

namespace {

// A command word as a word of a session line: quoted when it holds a space. A word the line cannot carry
// is refused rather than changed.
std::string LineWord(const std::string& what, const std::string& word) {
    // A request is a single line and this builder has no escape for a double quote, so either
    // character would shift where a word or the request ends.
    if (word.find_first_of("\"\r\n") != std::string::npos)
        throw CommandError(what + ": a word cannot hold a double quote or a line break: " + word);
    // Without quotes an empty word would vanish between two blanks. The title `My Notes` becomes
    // `"My Notes"`, while `Edit` goes out as it is.
    if (word.empty() || word.find_first_of(" \t") != std::string::npos) return "\"" + word + "\"";
    return word;
}

// `what` is both the first word of the line and the prefix of LineWord's error. With `tap` and the
// words `10` and `20` the result is `tap 10 20`.
std::string Line(const std::string& what, const std::vector<std::string>& words) {
    std::string line = what;
    for (const std::string& w : words) line += " " + LineWord(what, w);
    return line;
}

// Only the number of words is checked here. X and Y travel on as text, unparsed.
int CmdTap(Invocation inv) {
    ExpectArgs(inv, inv.args, 2, 2, "lxdev tap X Y");
    return RunDeviceLine(inv, Line("tap", inv.args), "tap");
}

// A left-out STEPS stays out of the line, so this side fills in no default.
int CmdStroke(Invocation inv) {
    ExpectArgs(inv, inv.args, 4, 5, "lxdev stroke X1 Y1 X2 Y2 [STEPS]");
    return RunDeviceLine(inv, Line("stroke", inv.args), "stroke");
}

int CmdKey(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 2, "lxdev key VK [down|up|press]");
    // The session's `key` line is written with its action, so the optional word is filled in
    // before the line is built: `lxdev key A` gives `key A press`.
    if (inv.args.size() == 1) inv.args.push_back("press");
    return RunDeviceLine(inv, Line("key", inv.args), "key");
}

int CmdType(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, SIZE_MAX, "lxdev type TEXT");
    std::string text;
    // The text bypasses LineWord because quotes added there would become part of what is typed.
    // Arguments are joined by one space each, blanks inside an argument are kept, and a double
    // quote may appear in the text.
    for (size_t i = 0; i < inv.args.size(); ++i) text += (i ? " " : "") + inv.args[i];
    // The text bypasses LineWord's check as well, so line breaks are refused here: one would cut
    // the line in two.
    if (text.find_first_of("\r\n") != std::string::npos)
        throw CommandError("type: the text cannot hold a line break (use `lxdev key RETURN`)");
    return RunDeviceLine(inv, "type " + text, "type");
}

int CmdButton(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev button N");
    return RunDeviceLine(inv, Line("button", inv.args), "button");
}

// The name in the line is a fixed placeholder, and the user's path goes separately as the last
// argument. The path therefore never passes through LineWord and may hold blanks or double quotes.
int CmdScreenshot(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev screenshot FILE.png");
    // The file is written here; the device only hands over the picture.
    return RunDeviceLine(inv, "screenshot screen.png", "screenshot", inv.args[0]);
}

int CmdWindows(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev windows");
    return RunDeviceLine(inv, "windows", "windows");
}

// The shell has already removed the user's quotes, so Line puts them back where needed: CLASS
// `Edit` with TITLE `My Notes` becomes `text Edit "My Notes"`, which keeps the title one word.
int CmdText(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 2, "lxdev text CLASS [TITLE]");
    return RunDeviceLine(inv, Line("text", inv.args), "text");
}

int CmdClipboard(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev clipboard");
    return RunDeviceLine(inv, "clipboard", "clipboard");
}

int CmdAnswer(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, 1, "lxdev answer BUTTON");
    return RunDeviceLine(inv, Line("answer", inv.args), "answer");
}

// Set by the interrupt action and polled by the loop in CmdServe. It is atomic because the action
// can cut in at any point of that loop, and it has namespace scope so that a lambda without
// captures can reach it.
std::atomic<bool> gStopServing{false};

int CmdServe(Invocation inv) {
    ExpectArgs(inv, inv.args, 0, 0, "lxdev serve");
    // Asked before the device is opened and booted, so a second server fails early. DeviceServer's
    // constructor makes the same check again when it takes the socket, which covers a server that
    // started in between.
    CheckNoServer(inv.image);
    auto opened = OpenDevice(inv, lx::ClockMode::Real);
    lx::Device& device = *opened;
    // Cleared before the action is installed, never after, or a stop request could be lost. One
    // that arrives during the boot stays set, and the loop below is then not entered at all.
    gStopServing = false;
    SetInterruptAction([] { gStopServing = true; });
    // Declared after `opened`, whose device it refers to, so it is destroyed first. It covers the
    // boot, the serving loop and the final registry write.
    PeriodicCommit keep(device);
    lx::display::BootForWindow(device);
    {
        // Created after the boot, so no client can connect to a device that is still coming up.
        // The inner block ends its life before FlushRegistry, so no request can change the device
        // while or after the registry is written.
        DeviceServer server(device, inv.image);
        std::printf("serving %s; Ctrl-C stops\n", ServeSocketPath(inv.image).c_str());
        // Output to a pipe or file is buffered, so a program that waits for this line would
        // otherwise not see it while the loop runs.
        std::fflush(stdout);
        // One thread alternates between running the device and carrying out a request, which keeps
        // the two from overlapping. The flag is read between rounds, so a request already begun is
        // finished before the server stops.
        while (!gStopServing) {
            device.RunUntilIdle(10);
            server.RunPending();
        }
    }
    FlushRegistry(device);
    std::printf("stopped\n");
    return 0;
}

constexpr const char kRunningNote[] =
    "When a device serves the image (`lxdev window` or `lxdev serve` is running on it), the command acts on\n"
    "that running device; otherwise it boots the image on the simulated clock, acts and shuts down.\n";

// Ends the text with the shared note, so it suits only commands that go through RunDeviceLine.
// `serve` is itself the running device and brings its own text.
std::string Help(const char* usage, const char* what) {
    return std::string("usage: lxdev ") + usage + "\n\n" + what + "\n" + kRunningNote;
}

// These objects are constructed at program start and nothing below names them again: constructing
// one, with its command word, usage, summary, help and function, is its whole use.
const CommandRegistration kServe{
    {"serve", "serve", "run the device on the real clock without a window, for other lxdev commands",
     "usage: lxdev serve\n\n"
     "Boots the device on the real clock and runs it without a window until Ctrl-C (SIGINT) or SIGTERM,\n"
     "answering the lxdev commands that drive a running device (tap, stroke, key, type, button,\n"
     "screenshot, windows, text, clipboard, run, answer, session) through the socket lxdev.sock in the\n"
     "image folder. Only the user who runs it can connect. Stopping writes the registry.\n",
     CmdServe}};
const CommandRegistration kTap{{"tap", "tap X Y", "tap the screen (pen down, 50 ms, pen up)",
                                Help("tap X Y", "Taps the device screen at X Y (screen pixels)."), CmdTap}};
// The default named here is not set in CmdStroke, which sends no STEPS when none is given. The
// text has to agree with the code that runs the line.
const CommandRegistration kStroke{{"stroke", "stroke X1 Y1 X2 Y2 [STEPS]", "draw a pen stroke",
                                   Help("stroke X1 Y1 X2 Y2 [STEPS]",
                                        "Pen down at X1 Y1, STEPS moves (default 10) 10 ms apart to X2 Y2, "
                                        "pen up."),
                                   CmdStroke}};
// The default action comes from CmdKey, so the two must change together.
const CommandRegistration kKey{{"key", "key VK [down|up|press]", "a hardware key",
                                Help("key VK [down|up|press]",
                                     "Presses (the default), holds or lets go a hardware key: VK_RETURN, "
                                     "RETURN, A, 0x0D or 13."),
                                CmdKey}};
const CommandRegistration kType{{"type", "type TEXT", "type plain ASCII text",
                                 Help("type TEXT", "Types the keys of plain ASCII text, with Shift where needed."),
                                 CmdType}};
const CommandRegistration kButton{{"button", "button N", "press a hardware button",
                                   Help("button N", "Presses hardware button N (1-5) and prints what it did."),
                                   CmdButton}};
const CommandRegistration kScreenshot{{"screenshot", "screenshot FILE.png", "write the device screen as PNG",
                                       Help("screenshot FILE.png",
                                            "Writes the device screen to FILE.png (`-`: standard output)."),
                                       CmdScreenshot}};
const CommandRegistration kWindows{{"windows", "windows", "print the device's window tree",
                                    Help("windows", "Prints the device's window tree."), CmdWindows}};
const CommandRegistration kText{{"text", "text CLASS [TITLE]", "print a window's text",
                                 Help("text CLASS [TITLE]",
                                      "Prints the text of the first window of CLASS (`*`: any), top-level "
                                      "windows first, then their controls."),
                                 CmdText}};
const CommandRegistration kClipboard{{"clipboard", "clipboard", "print the device clipboard's text",
                                      Help("clipboard", "Prints the text on the device's clipboard."),
                                      CmdClipboard}};
const CommandRegistration kAnswer{{"answer", "answer BUTTON", "answer the next message box",
                                   Help("answer BUTTON",
                                        "Answers the next message box with BUTTON (OK, Cancel, Yes, No, IDYES, "
                                        "6, ...)."),
                                   CmdAnswer}};

}  // namespace

}  // namespace lxdev
