// lxdev window: the device in an SDL2 window on the real clock.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "display/window.h"
#include "image/profile.h"
#include "gdi/surface.h"
#include "serve.h"
#include "user/user.h"

namespace lxdev {

namespace {

constexpr const char kHelpText[] =
    "usage: lxdev window [--scale N] [--close-after MS] [--screenshot FILE.png] [--mute]\n"
    "\n"
    "Boots the device on the real clock and shows its screen in a window that fits the host screen (twice\n"
    "the device's size when there is room; the window can be resized). The mouse is the pen, the keyboard\n"
    "the device's hardware keys (punctuation by its place on a US keyboard, AltGr as right Alt), F1-F5 the\n"
    "five hardware buttons; the device's sounds play through the host's audio. Closing the window shuts the\n"
    "device down and writes its registry. While it is open, lxdev tap, type, screenshot, windows, session\n"
    "and the other device commands act on it from another terminal.\n"
    "\n"
    "Keys of the window itself (the device does not get them):\n"
    "  Ctrl+F11           turn the view a quarter turn clockwise, as you would turn the handheld in your\n"
    "                     hands (the device does not notice; Ctrl+Shift+F11 turns it back)\n"
    "  Ctrl+F12           turn the device's screen a quarter turn, as its screen settings do: programs see\n"
    "                     a landscape screen, and it stays turned (Ctrl+Shift+F12 turns it back)\n"
    "\n"
    "  --scale N          start at N times the device's size (1 to 16)\n"
    "  --close-after MS   close by itself after MS milliseconds of real time\n"
    "  --screenshot FILE  when the window closes, write the device screen to FILE as PNG\n"
    "  --mute             no sound (and no note when the host has no sound)\n";

// A whole number from lo to hi, or nothing.
std::optional<unsigned long long> WholeNumber(const std::string& text, unsigned long long lo,
                                              unsigned long long hi) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long long n = std::stoull(text);
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// Host input for the window read from $LEXORA_WINDOW_INPUT, one step a line (the window's own tests).
std::vector<std::string> ReplayLines() {
    const char* file = std::getenv("LEXORA_WINDOW_INPUT");
    if (!file || !*file) return {};
    std::ifstream in(file);
    if (!in) throw CommandError(std::string("window: cannot read the window input ") + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int CmdWindow(Invocation inv) {
    auto scale = TakeOption(inv.args, "--scale");
    auto closeAfter = TakeOption(inv.args, "--close-after");
    auto screenshot = TakeOption(inv.args, "--screenshot");
    bool mute = TakeFlag(inv.args, "--mute");
    ExpectArgs(inv, inv.args, 0, 0,
               "lxdev window [--scale N] [--close-after MS] [--screenshot FILE.png] [--mute]");
    lx::display::WindowOptions options;
    if (scale) {
        auto n = WholeNumber(*scale, 1, 16);
        if (!n)
            throw CommandError("window: --scale takes a whole number from 1 to 16 (times the device's size), "
                               "not '" + *scale + "'");
        options.scale = int(*n);
    }
    if (closeAfter) {
        auto n = WholeNumber(*closeAfter, 1, 1000ull * 60 * 60 * 24 * 365);
        if (!n)
            throw CommandError("window: --close-after takes a number of milliseconds (1 or more), not '" +
                               *closeAfter + "'");
        options.closeAfterMs = *n;
    }
    if (screenshot && *screenshot == "-")
        throw CommandError(
            "window: --screenshot needs a file (standard output carries the window's own lines)");
    if (screenshot) CheckHostTarget(inv, *screenshot);
    options.sound = !mute;
    options.note = [](const std::string& text) {
        std::fprintf(stderr, "lxdev: note: %s\n", text.c_str());
        std::fflush(stderr);
    };
    options.replay = ReplayLines();
    // Without a display the window would open nowhere and the device run unseen until killed.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        throw CommandError(
            "window: there is no display to open the window on ($DISPLAY is not set); run it in a desktop "
            "session or under xvfb-run, or use `lxdev session` or `lxdev screenshot`, which need none");

    // Outside a desktop session there is no session bus, and the bus library would start one for the window
    // by forking this process, whose device threads may hold a lock the child then waits on forever: the
    // window needs no bus, so there is none to start. (Set before any device thread runs.)
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    CheckNoServer(inv.image);
    auto opened = OpenDevice(inv, lx::ClockMode::Real);
    options.title = "Lexora device - " + opened->Prof().name + " - " + inv.image.string();
    lx::Device& device = *opened;
    SetInterruptAction(lx::display::RequestWindowClose);
    PeriodicCommit keep(device);
    lx::display::BootForWindow(device);
    lx::display::WindowResult result;
    {
        // Other lxdev commands reach the device in the window through its socket.
        DeviceServer server(device, inv.image);
        options.betweenDrives = [&server] { server.RunPending(); };
        result = lx::display::RunWindow(device, options);
    }
    if (screenshot && !lx::gdi::WritePng(*lx::user::ScreenSnapshot(device), *screenshot))
        throw CommandError("window: cannot write " + *screenshot);
    FlushRegistry(device);
    if (!result.ok) throw CommandError("window: " + result.error);
    std::printf("window closed\n");
    return 0;
}

const CommandRegistration kReg{{"window", "window [--scale N]", "open the device in a window (real clock)",
                                kHelpText, CmdWindow}};

}  // namespace

}  // namespace lxdev
