// lxdev window: the device in an SDL2 window on the real clock.

#include <cstdio>
#include <cstdlib>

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
    "Boots the device on the real clock and shows its screen in a window, scaled to fit (twice the device's\n"
    "size by default when the display has room; the window can be resized). The mouse is the pen, the\n"
    "keyboard the device's hardware keys (punctuation by its place on a US keyboard, AltGr as right Alt),\n"
    "F1-F5 the five hardware buttons; the device's sounds play through the host's audio. Closing the window\n"
    "shuts the device down and writes its registry. While it is open, lxdev tap, type, screenshot, windows,\n"
    "session and the other device commands act on it from another terminal.\n"
    "  --scale N          start at N times the device's size\n"
    "  --close-after MS   close by itself after MS milliseconds of real time\n"
    "  --screenshot FILE  when the window closes, write the device screen to FILE as PNG\n"
    "  --mute             no sound\n";

int CmdWindow(Invocation inv) {
    auto scale = TakeOption(inv.args, "--scale");
    auto closeAfter = TakeOption(inv.args, "--close-after");
    auto screenshot = TakeOption(inv.args, "--screenshot");
    bool mute = TakeFlag(inv.args, "--mute");
    ExpectArgs(inv, inv.args, 0, 0, "lxdev window [--scale N] [--close-after MS] [--screenshot FILE.png] [--mute]");
    lx::display::WindowOptions options;
    try {
        if (scale) options.scale = std::stoi(*scale);
        if (closeAfter) options.closeAfterMs = std::stoull(*closeAfter);
    } catch (const std::exception&) {
        throw CommandError("window: --scale and --close-after take numbers");
    }
    if (options.scale < 0 || options.scale > 16) throw CommandError("window: --scale must be 1 to 16");
    options.sound = !mute;
    // Without a display the window would open nowhere and the device run unseen until killed.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        throw CommandError(
            "window: there is no display to open the window on ($DISPLAY is not set); run it in a desktop "
            "session or under xvfb-run, or use `lxdev session` or `lxdev screenshot`, which need none");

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
