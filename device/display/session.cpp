/*
 * Turns the lines of a text script into actions on a simulated device and writes what they report
 * to a stream. RunSession cuts the script into lines; Session::RunLine strips and numbers a line,
 * then hands it to Runner::Line, which picks the command by its first word. Input commands inject
 * pen or key events and then run the device until it settles, so the next line sees their effect.
 * Window and clipboard queries run inside a short-lived device process and hand their results back
 * through captured locals. Failures travel as exceptions up to RunLine, which turns them into a
 * SessionResult.
 */
#include "display/session.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "display/keys.h"
#include "gdi/surface.h"
#include "kernel/device.h"
#include "kernel/process.h"
#include "kernel/text.h"
#include "lx/kernel.h"
#include "lx/commctrl.h"
#include "lx/user.h"
#include "shell/audio.h"
#include "shell/buttons.h"
#include "shell/msgbox.h"
#include "user/menu.h"
#include "user/user.h"

namespace lx::display {
namespace {

// How long the pen rests on the screen in a tap, and between the moves of a stroke (device time).
constexpr uint64_t kTapMs = 50;
constexpr uint64_t kStrokeStepMs = 10;
// A started program (or a button's) gets this much device time to come up and wait for input.
constexpr uint64_t kStartMs = 1000;
// 24 hours are 86,400,000 ms, which fits the DWORD that Advance passes to Sleep; a larger limit
// must keep fitting.
constexpr uint64_t kMaxWaitMs = 24ull * 3600 * 1000;
// With kStrokeStepMs between the moves, the longest stroke takes 1000 * 10 ms = 10 s of device
// time.
constexpr int kMaxStrokeSteps = 1000;
// Counted in WCHARs with the terminator, so at most 4095 characters of a window's text are read
// and longer text is cut.
constexpr int kMaxWindowText = 4096;
// `dialog` goes this deep into nested children (a sheet's page is a child holding controls) and lists at
// most this many controls.
constexpr int kMaxControlDepth = 8;
// Counted over the whole listing, not per parent: the recursion shares one counter.
constexpr int kMaxControls = 2000;
// BM_GETCHECK and its answers, as the platform numbers them.
constexpr UINT kBmGetCheck = 0x00F0;
constexpr LRESULT kBstChecked = 1;
constexpr LRESULT kBstIndeterminate = 2;

// An error the script's writer can act on. RunLine reports its message as it stands, while other
// exceptions get an "internal error" prefix; for that its catch clause has to come before the one
// for std::exception, its base.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits a line into words; a word in double quotes may hold spaces.
std::vector<std::string> Words(std::string_view line) {
    // A quotation mark counts only at the start of a word, and there is no escape for one inside
    // quotes. The closing mark ends the word even without a blank after it: `text "My App"x` gives
    // text, My App and x. A pair of marks with nothing between them gives an empty word, which
    // still counts as an argument.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) throw LineError("unterminated quotation mark");
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            // An unquoted word runs to the next blank, so a quotation mark in its middle is an
            // ordinary character.
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string_view::npos) end = line.size();
            w = line.substr(i, end - i);
            i = end;
        }
        words.push_back(std::move(w));
    }
    return words;
}

// What follows the first `skip` words of a line, as written (for `type` and program arguments).
std::string RestAfter(std::string_view line, size_t skip) {
    // Skips words by the same rules as Words, and the two must stay in step, or the rest would
    // begin in the middle of an argument. Quotes and blanks in the rest are kept: for `start "my
    // app.exe" -v "a b"` with skip 2 the result is `-v "a b"`, marks included.
    size_t i = 0;
    for (size_t n = 0; n < skip; ++n) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '"') {
            size_t end = line.find('"', i + 1);
            i = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        }
    }
    // Further blanks belong to the text: `type` followed by two spaces and `hi` types a space
    // before the h.
    if (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;  // the one separator
    // Yields an empty string when the line ends with the skipped words.
    return std::string(line.substr(std::min(i, line.size())));
}

// Parses a whole word as a decimal number within lo..hi, both included. from_chars takes neither
// leading blanks nor a plus sign, and the check of `end` turns down trailing characters, so "12x"
// fails. A value too large for int64_t sets ec and is reported as not a number rather than as out
// of range.
int64_t Number(const std::string& word, const char* what, int64_t lo, int64_t hi) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size())
        throw LineError(std::string(what) + " is not a number: '" + word + "'");
    if (v < lo || v > hi)
        throw LineError(std::string(what) + " " + word + " is out of range (" + std::to_string(lo) + " to " +
                        std::to_string(hi) + ")");
    return v;
}

// The counts include the command word itself, so `tap X Y` needs exactly 3; SIZE_MAX as max leaves
// the number of arguments open.
void Expect(const std::vector<std::string>& w, size_t min, size_t max, const char* usage) {
    if (w.size() < min || w.size() > max) throw LineError(std::string("usage: ") + usage);
}

// Carries out one command line at a time on a device. It holds references to the device, the
// output stream and the options, so these must outlive it; the one thing it remembers between
// lines is how many sounds it has reported.
class Runner {
  public:
    Runner(Device& device, std::ostream& out, const SessionOptions& options)
        : device_(device), out_(out), options_(options) {}

    // Expects a line with at least one word, since w[0] is read unchecked; RunLine sees to that by
    // dropping blank lines. Arguments are split and checked before a command acts, and problems
    // leave as LineError.
    void Line(std::string_view line) {
        auto w = Words(line);
        const std::string& cmd = w[0];
        if (cmd == "start") {
            Expect(w, 2, SIZE_MAX, "start PROGRAM [ARGS]");
            Start(w[1], RestAfter(line, 2));
        } else if (cmd == "tap") {
            Expect(w, 3, 3, "tap X Y");
            // Both coordinates are checked before the pen goes down, so a bad one leaves no pen
            // resting on the screen.
            POINT p = Point(w[1], w[2]);
            user::InjectPen(device_, p.x, p.y, user::PenAction::Down);
            // Device time has to pass between down and up, so that programs run and see the pen
            // held for 50 ms rather than both events at the same instant.
            Advance(kTapMs);
            user::InjectPen(device_, p.x, p.y, user::PenAction::Up);
            Settle();
        } else if (cmd == "down" || cmd == "move" || cmd == "up") {
            Expect(w, 3, 3, "down|move|up X Y");
            POINT p = Point(w[1], w[2]);
            auto action = cmd == "down"   ? user::PenAction::Down
                          : cmd == "move" ? user::PenAction::Move
                                          : user::PenAction::Up;
            user::InjectPen(device_, p.x, p.y, action);
            Settle();
        } else if (cmd == "stroke") {
            Expect(w, 5, 6, "stroke X1 Y1 X2 Y2 [STEPS]");
            // Without STEPS the stroke makes 10 moves, which takes 100 ms of device time.
            Stroke(Point(w[1], w[2]), Point(w[3], w[4]),
                   w.size() > 5 ? int(Number(w[5], "STEPS", 1, kMaxStrokeSteps)) : 10);
        } else if (cmd == "key") {
            Expect(w, 3, 3, "key VK down|up|press");
            auto vk = VirtualKeyByName(w[1]);
            if (!vk) throw LineError("unknown virtual key '" + w[1] + "'");
            // "press" matches both conditions and so sends down, then up. A word that matches
            // neither has injected nothing by the time the check below rejects it.
            if (w[2] == "down" || w[2] == "press") Key(*vk, true);
            if (w[2] == "up" || w[2] == "press") Key(*vk, false);
            if (w[2] != "down" && w[2] != "up" && w[2] != "press")
                throw LineError("key: '" + w[2] + "' is none of down, up, press");
        } else if (cmd == "type") {
            // Takes the raw rest of the line instead of the split words, so runs of blanks and
            // quotation marks are typed as written.
            Type(RestAfter(line, 1));
        } else if (cmd == "button") {
            Expect(w, 2, 2, "button N");
            int n = int(Number(w[1], "button", 1, shell::kHardwareButtons));
            shell::ButtonPress press;
            // The press is carried out inside a device process; its result comes back through the
            // captured local, which is read after Run has returned.
            Run(u"hwbutton.exe", [&] { press = shell::CarryOutButtonPress(n); });
            out_ << "button " << n << ": " << shell::DescribeButtonPress(press) << "\n";
            Check(device_.RunUntilIdle(kStartMs));
        } else if (cmd == "wait") {
            Expect(w, 2, 2, "wait MS");
            Advance(uint64_t(Number(w[1], "MS", 0, int64_t(kMaxWaitMs))));
        } else if (cmd == "screenshot") {
            Expect(w, 2, 2, "screenshot FILE.png");
            Screenshot(w[1]);
        } else if (cmd == "text") {
            Expect(w, 2, 3, "text CLASS [TITLE]");
            Text(w[1], w.size() > 2 ? std::optional<std::string>(w[2]) : std::nullopt);
        } else if (cmd == "clipboard") {
            Expect(w, 1, 1, "clipboard");
            Clipboard();
        } else if (cmd == "windows") {
            Expect(w, 1, 1, "windows");
            std::string tree = user::DumpWindows(device_);
            // Ends the dump with a line break unless it has one already; an empty dump prints
            // nothing.
            out_ << tree << (tree.empty() || tree.back() == '\n' ? "" : "\n");
        } else if (cmd == "dialog") {
            Expect(w, 1, 1, "dialog");
            Dialog();
        } else if (cmd == "menu") {
            Expect(w, 1, 1, "menu");
            Menu();
        } else if (cmd == "choose") {
            Expect(w, 2, SIZE_MAX, "choose TEXT");
            // Quotation marks are part of the text looked for here, so a label with spaces is
            // written without them: `choose Save As`.
            Choose(FromUtf8(RestAfter(line, 1)));
        } else if (cmd == "sounds") {
            Expect(w, 1, 1, "sounds");
            Sounds();
        } else if (cmd == "answer") {
            Expect(w, 2, 2, "answer BUTTON");
            shell::AnswerNextMessageBox(device_, FromUtf8(w[1]));
            Settle();
        } else {
            throw LineError("unknown command '" + cmd + "'");
        }
    }

  private:
    // The sounds played since the last `sounds` (or the session's start): one line each, with the device
    // time it started, its source and its length.
    void Sounds() {
        // Runs what is due first, so that a sound about to start is in the list before it is read.
        Settle();
        std::vector<shell::PlayedSound> played = shell::PlayedSounds(device_);
        // soundsSeen_ is an index into the device's list of played sounds, which works as long as
        // that list only grows at its end. With 3 reported before and 5 played now, entries 3 and
        // 4 are printed.
        for (size_t i = soundsSeen_; i < played.size(); ++i) {
            const shell::PlayedSound& p = played[i];
            out_ << "sound at " << p.startedAt << " ms: " << p.source << " (" << p.durationMs << " ms, "
                 << p.format.channels << "x" << p.format.bitsPerSample << " bit at " << p.format.sampleRate
                 << " Hz)\n";
        }
        if (played.size() == soundsSeen_) out_ << "no sound\n";
        soundsSeen_ = played.size();
    }

    // Reads a screen position and rejects one outside the screen. The upper limits come from the
    // current screen surface: at a width of 240, X may be 0 to 239.
    POINT Point(const std::string& xs, const std::string& ys) {
        auto screen = user::ScreenSurface(device_);
        int64_t x = Number(xs, "X", 0, screen->Width() - 1);
        int64_t y = Number(ys, "Y", 0, screen->Height() - 1);
        return POINT{LONG(x), LONG(y)};
    }

    // Only a deadlock fails the line; other outcomes, such as a program still busy when its time
    // is up, are accepted.
    void Check(const RunStatus& status) {
        if (status.kind == RunStatus::Deadlock) throw LineError("the device deadlocked: " + status.detail);
    }
    // Runs what is due now, without moving the clock.
    void Settle() { Check(device_.RunUntilIdle(0)); }
    // Lets exactly ms of device time pass, running everything that falls due meanwhile.
    void Advance(uint64_t ms) {
        // With no time to pass there is nothing to sleep for, but work that is already due still
        // has to run, so `wait 0` acts as a plain settle.
        if (ms == 0) return Settle();
        RunStatus status;
        // The clock moves because a device process sleeps for ms. The limit of ms + 1 gives that
        // process one millisecond more than it sleeps, so it can wake and return before the limit
        // is reached.
        device_.RunInProcess(
            u"session.exe",
            [ms]() -> DWORD {
                Sleep(DWORD(ms));
                return 0;
            },
            ms + 1, &status);
        Check(status);
    }
    // Runs fn in a short-lived device process and waits for it.
    void Run(const std::u16string& name, const std::function<void()>& fn) {
        // The lambda and its callers capture locals by reference, which relies on the process
        // having finished when RunInProcess returns. Text, Dialog and Clipboard therefore only
        // record what they found inside fn and throw their LineError after Run is back on the
        // session's side.
        RunStatus status;
        device_.RunInProcess(
            name,
            [&]() -> DWORD {
                fn();
                return 0;
            },
            kStartMs, &status);
        Check(status);
    }

    // A start can fail in two ways, by a DeviceError or by an empty pointer with the reason in the
    // last error; both end as a LineError naming the program. On success the device runs for up to
    // kStartMs, so the next line meets a program that has had time to open its window.
    void Start(const std::string& program, const std::string& args) {
        std::shared_ptr<Process> process;
        try {
            process = device_.Start(FromUtf8(program), FromUtf8(args));
        } catch (const DeviceError& e) {
            throw LineError("cannot start " + program + ": " + e.what());
        }
        if (!process) {
            // Read before the message is put together, since later calls could overwrite the last
            // error.
            const DWORD error = GetLastError();
            throw LineError("cannot start " + program +
                            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                                 ? std::string(": it does not exist on the device")
                                 : " (error " + std::to_string(error) + ")"));
        }
        Check(device_.RunUntilIdle(kStartMs));
    }

    // Draws a straight line: pen down at `from`, `steps` evenly spaced moves, pen up at `to`.
    // Device time passes before each move, so programs can follow the pen along the way.
    void Stroke(POINT from, POINT to, int steps) {
        user::InjectPen(device_, from.x, from.y, user::PenAction::Down);
        Settle();
        for (int i = 1; i <= steps; ++i) {
            Advance(kStrokeStepMs);
            // Multiplying before dividing keeps the rounding from adding up, and the last move
            // lands exactly on the target. From x = 10 to 20 in 4 steps the moves go to 12, 15, 17
            // and 20.
            int x = int(from.x + (int64_t(to.x) - from.x) * i / steps);
            int y = int(from.y + (int64_t(to.y) - from.y) * i / steps);
            user::InjectPen(device_, x, y, user::PenAction::Move);
        }
        // Lets programs handle the last move before the pen is lifted at the same point.
        Settle();
        user::InjectPen(device_, to.x, to.y, user::PenAction::Up);
        Settle();
    }

    // Sends one key transition and lets the device react to it before the next, so a press arrives
    // as two separate events in order.
    void Key(BYTE vk, bool down) {
        KeyStroke k = StrokeOf(vk);
        user::InjectKey(device_, k.vk, k.scan, down, k.extended);
        Settle();
    }

    // Types through key events, one char at a time. Shift is pressed before the key and released
    // after it: "a" takes two events, "A" four. A character without a key stops the command, but
    // those before it have been typed by then. Text outside ASCII arrives as UTF-8 bytes, for
    // which KeyForChar has no key.
    void Type(const std::string& text) {
        for (char c : text) {
            auto key = KeyForChar(c);
            if (!key) throw LineError("type: only plain ASCII text can be typed (use key for other keys)");
            if (key->shift) Key(VK_SHIFT, true);
            Key(key->vk, true);
            Key(key->vk, false);
            if (key->shift) Key(VK_SHIFT, false);
        }
    }

    // A takeScreenshot callback in the options replaces the built-in PNG writer; it receives a
    // snapshot and the file name as written in the script. Without one, a relative name is placed
    // under options_.baseDir and an absolute one is used as it is.
    void Screenshot(const std::string& file) {
        if (options_.takeScreenshot) {
            if (!options_.takeScreenshot(*user::ScreenSnapshot(device_), file))
                throw LineError("cannot take the screenshot");
            return;
        }
        std::filesystem::path path(file);
        if (path.is_relative()) path = options_.baseDir / path;
        auto screen = user::ScreenSurface(device_);
        if (!gdi::WritePng(*screen, path.string())) throw LineError("cannot write " + path.string());
    }

    // The first window of the class (and title): top-level windows first, as FindWindow finds them, then the
    // children of each top-level window depth first, so that controls such as an Edit can be read too.
    static HWND FindAnyWindow(const std::u16string& cls, const std::u16string* title) {
        // The class "*" stands for any class and becomes a null class name for FindWindowW; a null
        // title likewise leaves the title open.
        if (HWND w = FindWindowW(cls == u"*" ? nullptr : cls.c_str(), title ? title->c_str() : nullptr))
            return w;
        struct Search {
            const std::u16string& cls;
            const std::u16string* title;
            HWND found = nullptr;
            // Compares the class without regard to case but the title exactly. Text cut at
            // kMaxWindowText is compared as cut, so a longer title does not match.
            bool Matches(HWND w) const {
                WCHAR name[256] = {};
                GetClassNameW(w, name, 256);
                if (cls != u"*" && !EqualsNoCase(name, cls)) return false;
                if (!title) return true;
                std::u16string text(kMaxWindowText, u'\0');
                text.resize(size_t(std::max(0, GetWindowTextW(w, text.data(), kMaxWindowText))));
                return text == *title;
            }
            // Tests a window before going into its children, so a parent wins over a match inside
            // it. `found` ends the loops on every level, and the depth limit bounds the recursion.
            void Children(HWND parent, int depth) {
                for (HWND c = GetWindow(parent, GW_CHILD); c && !found && depth < 32;
                     c = GetWindow(c, GW_HWNDNEXT)) {
                    if (Matches(c))
                        found = c;
                    else
                        Children(c, depth + 1);
                }
            }
        } search{cls, title};
        // The callback is a plain function without captures, so the search state travels through
        // the LPARAM; returning FALSE ends the enumeration at the first match.
        EnumWindows(
            [](HWND top, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                s->Children(top, 0);
                return s->found ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    void Text(const std::string& cls, const std::optional<std::string>& title) {
        std::u16string c = FromUtf8(cls), t = title ? FromUtf8(*title) : u"";
        // Stays empty when no window matches, which keeps that case apart from a window whose text
        // is empty: the latter prints an empty line, the former is an error.
        std::optional<std::u16string> text;
        Run(u"session.exe", [&] {
            HWND w = FindAnyWindow(c, title ? &t : nullptr);
            if (!w) return;
            std::u16string buf(kMaxWindowText, u'\0');
            int n = GetWindowTextW(w, buf.data(), kMaxWindowText);
            buf.resize(size_t(std::max(n, 0)));
            text = std::move(buf);
        });
        if (!text)
            throw LineError("no window of class '" + cls + "'" + (title ? " titled '" + *title + "'" : ""));
        out_ << ToUtf8(*text) << "\n";
    }

    static std::string ClassOf(HWND w) {
        WCHAR name[256] = {};
        GetClassNameW(w, name, 256);
        return ToUtf8(name);
    }
    // A window's text in double quotes, with quotes, backslashes and control characters escaped so that
    // each control stays on one line.
    static std::string QuotedText(HWND w) {
        std::u16string text(kMaxWindowText, u'\0');
        text.resize(size_t(std::max(0, GetWindowTextW(w, text.data(), kMaxWindowText))));
        std::string out = "\"";
        // Goes through the UTF-8 bytes. The cast to unsigned char below matters where char is
        // signed: bytes from 0x80 up would otherwise be negative, count as less than 0x20 and be
        // escaped. Byte 0x07 comes out as \x07, while an accented letter passes unchanged.
        for (char c : ToUtf8(text)) {
            if (c == '"' || c == '\\')
                out += {'\\', c};
            else if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
                out += hex;
            } else {
                out += c;
            }
        }
        return out + "\"";
    }
    // One line per visible control under parent, depth first in window order (a dialog's tab order),
    // indented by depth: ID CLASS "TEXT", and a button's check state or a list's selected item.
    static void ListControls(HWND parent, int depth, std::string& out, int& count) {
        for (HWND c = GetWindow(parent, GW_CHILD); c && count < kMaxControls; c = GetWindow(c, GW_HWNDNEXT)) {
            // Skips the children of a hidden window along with it, so the hidden pages of a sheet
            // add nothing to the listing.
            if (!IsWindowVisible(c)) continue;
            ++count;
            std::string cls = ClassOf(c);
            out += std::string(size_t(depth) * 2, ' ') + std::to_string(GetWindowLongW(c, GWL_ID)) + " " +
                   cls + " " + QuotedText(c);
            if (EqualsNoCase(FromUtf8(cls), u"Button")) {
                // Asked of every window of class Button; whatever answers neither checked nor
                // indeterminate, such as a plain push button, is listed as unchecked.
                LRESULT state = SendMessageW(c, kBmGetCheck, 0, 0);
                out += state == kBstChecked         ? " checked"
                       : state == kBstIndeterminate ? " indeterminate"
                                                    : " unchecked";
            } else if (EqualsNoCase(FromUtf8(cls), u"ListBox") || EqualsNoCase(FromUtf8(cls), u"ComboBox")) {
                bool list = EqualsNoCase(FromUtf8(cls), u"ListBox");
                // The index counts from 0; a negative answer means that nothing is selected.
                LRESULT sel = SendMessageW(c, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
                out += sel < 0 ? " selected none" : " selected " + std::to_string(sel);
            }
            out += "\n";
            if (depth < kMaxControlDepth) ListControls(c, depth + 1, out, count);
        }
    }

    // The open popup menus, outermost first: each item's id and text as the user sees them, and its state.
    void Menu() {
        // Lets a menu that is about to open appear before the open ones are read.
        Settle();
        std::vector<user::OpenMenu> menus = user::OpenPopupMenus(device_);
        if (menus.empty()) throw LineError("no popup menu is open");
        for (size_t level = 0; level < menus.size(); ++level) {
            out_ << "menu " << level + 1 << "\n";
            for (const user::OpenMenuItem& item : menus[level].items) {
                if (item.separator) {
                    out_ << "  ----\n";
                    continue;
                }
                out_ << "  " << item.id << " \"" << ToUtf8(item.text) << "\"" << (item.popup ? " popup" : "")
                     << (item.checked ? " checked" : "") << (item.grayed ? " grayed" : "")
                     << (item.hot ? " hot" : "") << "\n";
            }
        }
    }

    // The text a person reads on a control: '&' marks dropped (a doubled one is one '&').
    static std::u16string Shown(std::u16string_view text) {
        // An '&' is skipped and the character after it copied without another look, so "&File"
        // gives "File" and "A && B" gives "A & B". An '&' at the very end has nothing to mark and
        // is kept.
        std::u16string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'&' && i + 1 < text.size()) ++i;
            out += text[i];
        }
        return out;
    }

    // Whether an item showing `shown` is the one a `choose` line names: to the letter, or, when `loose`,
    // with the blanks around both left out, as trees and lists pad their items.
    static bool Names(std::u16string_view shown, std::u16string_view text, bool loose) {
        if (!loose) return shown == text;
        // Text made of blanks alone trims to an empty view, so two such texts count as equal here;
        // Choose does not ask for a loose match in that case.
        auto trim = [](std::u16string_view t) {
            size_t first = t.find_first_not_of(u" \t");
            if (first == std::u16string_view::npos) return std::u16string_view();
            return t.substr(first, t.find_last_not_of(u" \t") - first + 1);
        };
        return trim(shown) == trim(text);
    }

    // Where on the screen the centre of a client rectangle of w lies.
    static POINT CentreOnScreen(HWND w, RECT r) {
        // A client rectangle from (0, 0) to (75, 23) has its centre at (37, 11), which
        // ClientToScreen then moves by the position of the client area on the screen.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(w, &p);
        return p;
    }

    // Where the visible item of a list box showing `text` lies on the screen.
    static std::optional<POINT> ListItemPoint(HWND c, const std::u16string& text, bool loose) {
        RECT client{};
        GetClientRect(c, &client);
        LRESULT n = SendMessageW(c, LB_GETCOUNT, 0, 0);
        // Looks for the first match that lies wholly within the list's height. An item scrolled
        // out of view is passed over, since a tap on its place would miss it; nothing here
        // scrolls. The limits on items and text length bound the work.
        for (LRESULT i = 0; i < n && i < 4096; ++i) {
            LRESULT len = SendMessageW(c, LB_GETTEXTLEN, WPARAM(i), 0);
            if (len < 0 || len > 1024) continue;
            // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, so the buffer needs
            // one more character, which is cut off again before the comparison.
            std::u16string item(size_t(len) + 1, u'\0');
            SendMessageW(c, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item.data()));
            item.resize(size_t(len));
            RECT r{};
            if (Names(item, text, loose) &&
                SendMessageW(c, LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r)) != LB_ERR &&
                r.top >= client.top && r.bottom <= client.bottom)
                return CentreOnScreen(c, r);
        }
        return std::nullopt;
    }

    // A combo box's list that is down lies over everything: its items come first.
    static std::optional<POINT> FindInDroppedList(const std::u16string& text, bool loose) {
        struct Search {
            const std::u16string& text;
            bool loose;
            std::optional<POINT> at;
        } search{text, loose, std::nullopt};
        // Looks among the top-level windows, not under the window in front, for a visible one of
        // class ComboLBox, and stops once one of them holds the item.
        EnumWindows(
            [](HWND top, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                WCHAR name[64] = {};
                GetClassNameW(top, name, 64);
                if (IsWindowVisible(top) && EqualsNoCase(name, u"ComboLBox"))
                    s->at = ListItemPoint(top, s->text, s->loose);
                return s->at ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.at;
    }

    // Finds, under the window in front, a visible button, list or combo item, list-view row or tree item
    // whose text is `text`; the screen point to tap.
    static std::optional<POINT> FindChoice(HWND parent, const std::u16string& text, bool loose, int depth) {
        // Walks depth first in window order and returns the first match. A hidden or disabled
        // window is left out together with everything inside it, as a tap there would choose
        // nothing.
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c) || !IsWindowEnabled(c)) continue;
            std::u16string cls(64, u'\0');
            cls.resize(size_t(std::max(0, GetClassNameW(c, cls.data(), int(cls.size())))));
            RECT client{};
            GetClientRect(c, &client);
            if (EqualsNoCase(cls, u"Button")) {
                WCHAR own[256] = {};
                GetWindowTextW(c, own, 256);
                // Button text carries '&' marks, so it is compared as shown: "&Yes" is found as
                // "Yes". List, row and tree texts below are compared without that step.
                if (Names(Shown(own), text, loose)) return CentreOnScreen(c, client);
            } else if (EqualsNoCase(cls, u"ListBox") || EqualsNoCase(cls, u"ComboLBox")) {
                if (auto at = ListItemPoint(c, text, loose)) return at;
            } else if (EqualsNoCase(cls, WC_LISTVIEW)) {
                LRESULT n = SendMessageW(c, LVM_GETITEMCOUNT, 0, 0);
                for (LRESULT i = 0; i < n && i < 65536; ++i) {
                    WCHAR buffer[256] = {};
                    LVITEMW item{};
                    // The zeroed iSubItem asks for the text of the first column, so a row is found
                    // by its label and not by its other columns.
                    item.pszText = buffer;
                    item.cchTextMax = 256;
                    SendMessageW(c, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
                    RECT r{};
                    // LVM_GETITEMRECT reads from `left` which part of the item is wanted before it
                    // overwrites the rectangle, so this has to be set before the call. The label
                    // is what gets tapped.
                    r.left = LVIR_LABEL;
                    if (Names(buffer, text, loose) &&
                        SendMessageW(c, LVM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r)) &&
                        r.top >= client.top && r.bottom <= client.bottom)
                        return CentreOnScreen(c, r);
                }
            } else if (EqualsNoCase(cls, WC_TREEVIEW)) {
                auto next = [&](LPARAM from, WPARAM how) {
                    return SendMessageW(c, TVM_GETNEXTITEM, how, from);
                };
                int guard = 0;
                // Starts at the topmost item in view and follows the expanded items downwards;
                // items in collapsed branches are not reached. The walk may run past the lower
                // edge, which the rectangle check below sorts out, and guard bounds it.
                for (LRESULT h = next(0, TVGN_FIRSTVISIBLE); h && guard < 4096;
                     h = next(h, TVGN_NEXTVISIBLE), ++guard) {
                    WCHAR buffer[256] = {};
                    TVITEMW item{};
                    item.mask = TVIF_TEXT;
                    item.hItem = reinterpret_cast<HTREEITEM>(h);
                    item.pszText = buffer;
                    item.cchTextMax = 256;
                    SendMessageW(c, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
                    if (!Names(buffer, text, loose)) continue;
                    // TVM_GETITEMRECT takes the item's handle in the first bytes of the rectangle
                    // and then writes the result over it. TRUE asks for the rectangle of the text
                    // alone, so the tap lands on the label and not on the expand button.
                    RECT r{};
                    *reinterpret_cast<HTREEITEM*>(&r) = item.hItem;
                    if (SendMessageW(c, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)) &&
                        r.top >= client.top && r.bottom <= client.bottom)
                        return CentreOnScreen(c, r);
                }
            }
            // Controls can sit inside other windows, such as the page of a sheet, so the search
            // goes on below a window that did not match itself.
            if (depth < kMaxControlDepth)
                if (auto found = FindChoice(c, text, loose, depth + 1)) return found;
        }
        return std::nullopt;
    }

    // Where what shows `text` lies: an item of the open popup menu first, then a control of the window in
    // front.
    std::optional<POINT> FindShown(const std::u16string& text, bool loose) {
        std::optional<POINT> at;
        std::vector<user::OpenMenu> menus = user::OpenPopupMenus(device_);
        // Goes from the innermost menu outwards, so an open submenu wins over its parent.
        // Separators and grayed items cannot be chosen. The text is compared up to a tab, which
        // sets off the shortcut: "Copy\tCtrl+C" is found as "Copy".
        for (auto m = menus.rbegin(); m != menus.rend() && !at; ++m)
            for (const user::OpenMenuItem& item : m->items)
                if (!item.separator && !item.grayed &&
                    Names(std::u16string_view(item.text).substr(0, item.text.find(u'\t')), text, loose))
                    at =
                        POINT{(item.rect.left + item.rect.right) / 2, (item.rect.top + item.rect.bottom) / 2};
        // While a menu is open only its items count; a text that is missing there is not looked
        // for in the windows behind it.
        if (!at && menus.empty()) {
            Run(u"session.exe", [&] {
                if ((at = FindInDroppedList(text, loose))) return;
                HWND front = GetForegroundWindow();
                if (!front) return;
                // A property sheet draws its tabs itself: it says where each one lies.
                const UINT tabMessage = RegisterWindowMessageW(LXPSHEETTAB_MESSAGE);
                // Asks for the tabs by index until one is not valid. The zeroed struct makes this
                // end at once for a window that does not know the message and leaves it untouched.
                for (WPARAM i = 0; i < 100 && !at; ++i) {
                    LXPSHEETTAB tab{};
                    SendMessageW(front, tabMessage, i, reinterpret_cast<LPARAM>(&tab));
                    if (!tab.valid) break;
                    if (Names(Shown(tab.title), text, loose) && tab.rect.right > tab.rect.left)
                        at = CentreOnScreen(front, tab.rect);
                }
                if (!at) at = FindChoice(front, text, loose, 1);
            });
        }
        return at;
    }

    // Taps what shows `text`; an item that shows it only with blanks around it counts when nothing shows
    // it to the letter.
    void Choose(const std::u16string& text) {
        // Menus and windows still due to open must be up before the search.
        Settle();
        std::optional<POINT> at = FindShown(text, false);
        // The loose search starts only after the exact one has failed everywhere, so an exact
        // match further down wins over a padded one further up. Text of blanks alone is kept out,
        // as trimmed it would match any item without text.
        if (!at && text.find_first_not_of(u" \t") != std::u16string::npos) at = FindShown(text, true);
        if (!at) throw LineError("nothing shows \"" + ToUtf8(text) + "\" to choose");
        // A window may reach past the edge of the screen, so a control can be found at a point the
        // pen cannot reach.
        auto screen = user::ScreenSurface(device_);
        if (at->x < 0 || at->y < 0 || at->x >= screen->Width() || at->y >= screen->Height())
            throw LineError("\"" + ToUtf8(text) + "\" lies off the screen");
        user::InjectPen(device_, at->x, at->y, user::PenAction::Down);
        Advance(kTapMs);
        user::InjectPen(device_, at->x, at->y, user::PenAction::Up);
        Settle();
    }

    // Prints the class and text of the window in front, then its visible controls indented below
    // it. The listing is built in full inside the device process and written afterwards, so a
    // missing front window prints nothing but raises an error.
    void Dialog() {
        std::optional<std::string> listing;
        Run(u"session.exe", [&] {
            HWND front = GetForegroundWindow();
            if (!front) return;
            std::string out = ClassOf(front) + " " + QuotedText(front) + "\n";
            int count = 0;
            ListControls(front, 1, out, count);
            listing = std::move(out);
        });
        if (!listing) throw LineError("no window is in front");
        out_ << *listing;
    }

    void Clipboard() {
        // Three outcomes are kept apart: a clipboard that could not be opened is an error, one
        // without Unicode text prints "(no text)", and empty text prints an empty line.
        std::optional<std::u16string> text;
        bool opened = false;
        Run(u"session.exe", [&] {
            if (!OpenClipboard(nullptr)) return;
            opened = true;
            HANDLE h = GetClipboardData(CF_UNICODETEXT);
            if (h) {
                const auto* p = static_cast<const WCHAR*>(h);
                // Bounds the search for the terminator by the size of the block: 10 bytes hold at
                // most 5 characters, even if none of them is zero.
                size_t max = LocalSize(h) / sizeof(WCHAR);
                size_t n = 0;
                while (n < max && p[n]) ++n;
                // Copied before CloseClipboard, because the clipboard's memory belongs to the
                // clipboard and must not be used after closing.
                text = std::u16string(p, n);
            }
            CloseClipboard();
        });
        if (!opened) throw LineError("the clipboard is held by a device program");
        out_ << (text ? ToUtf8(*text) : "(no text)") << "\n";
    }

    Device& device_;
    std::ostream& out_;
    // The number of entries of the device's sound list already reported by `sounds`.
    size_t soundsSeen_ = 0;
    const SessionOptions& options_;
};

}  // namespace

// Owns the options that runner refers to. The runner must be given the member and not the
// constructor's parameter, which is gone once construction ends; being held by pointer, Impl keeps
// that reference valid at a fixed address.
struct Session::Impl {
    Impl(Device& device, std::ostream& out, SessionOptions opts) : options(std::move(opts)), runner(device, out, options) {}
    SessionOptions options;
    Runner runner;
};

Session::Session(Device& device, std::ostream& out, SessionOptions options)
    : impl_(std::make_unique<Impl>(device, out, std::move(options))), out_(out) {}

// Defined here, where Impl is complete, as deleting it through its owning pointer requires.
Session::~Session() = default;

// Runs one line and reports failure in its result instead of letting a std::exception through. A
// failed line does not close the session; whether to go on is up to the caller.
SessionResult Session::RunLine(std::string_view line) {
    // Counted before blank lines and comments are dropped, so the number in an error matches the
    // line in the script, starting at 1.
    const int number = ++number_;
    // Scripts with CRLF line ends are cut at '\n', which leaves the '\r' on the line; it would
    // otherwise become part of the last argument.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') return SessionResult{};
    SessionResult result;
    try {
        impl_->runner.Line(line.substr(first));
    } catch (const LineError& e) {
        result = SessionResult{false, number, e.what()};
    } catch (const std::exception& e) {
        result = SessionResult{false, number, std::string("internal error: ") + e.what()};
    }
    // Flushed after failures too, so the output is complete up to this line when the caller reads
    // it.
    out_.flush();
    return result;
}

// Runs a whole script in one session and stops at the first line that fails, returning its number
// and message; the lines after it are not run.
SessionResult RunSession(Device& device, std::string_view script, std::ostream& out,
                         const SessionOptions& options) {
    Session session(device, out, options);
    size_t pos = 0;
    // The `<=` lets the empty piece after a final line break through as one more blank line: for
    // "a\n" the pieces are "a" and "", and the second ends the loop because its end is the
    // script's end. An empty script passes once in the same way and succeeds.
    while (pos <= script.size()) {
        size_t end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        SessionResult result = session.RunLine(script.substr(pos, end - pos));
        if (!result.ok) return result;
        if (end == script.size()) break;
        pos = end + 1;
    }
    return SessionResult{};
}

}  // namespace lx::display
