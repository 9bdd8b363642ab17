/*
 * Draws a keyboard skin by running the keyboard itself on simulated devices and saving what their
 * screens show. Preview checks its inputs, gets the list of shots from the profile's screen size
 * and calls Shoot once for each. Shoot builds a device from nothing, copies the files in, writes
 * the settings, and only then starts the host, taps a modifier if one is asked for and saves the
 * screen. The shots share the options, the module folder and one temporary folder, but each has
 * its own device image. An error travels up as text: Shoot returns it, and Preview stores it in
 * the result and stops with ok still false.
 */
#include "preview.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "gdi/surface.h"
#include "image/profile.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "keygrid.h"
#include "layout_names.h"
#include "lx/display.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "orientation.h"
#include "user/user.h"

namespace skinpack {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kWindows = u"\\Windows";
constexpr const char16_t* kHostPath = u"\\Windows\\LXFullKbd.exe";
constexpr const char16_t* kSkinPath = u"\\Windows\\lxfkbdth.lxt";
constexpr const char16_t* kLexoraKey = u"SOFTWARE\\Talvero\\Lexora";
constexpr const char16_t* kLxFullKey = u"SOFTWARE\\Talvero\\Lexora\\LXFull";
constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";
constexpr const char16_t* kActiveKey = u"SOFTWARE\\Talvero\\Lexora\\Active";
// Ends in a backslash because a layout's id is appended directly to name its subkey.
constexpr const char16_t* kLayoutsKey = u"SOFTWARE\\Talvero\\Lexora\\Layouts\\";
// The modules the keyboard runs on: its host, the keyboard module beside it (the host loads it by name)
// and the skin reader it loads from \Windows.
constexpr const char* kModules[] = {"LXFullKbd.exe", "lxkfull.dll", "lxthm.dll"};
// Long enough for the host's first paint, its posted load and the module's first drawing.
constexpr DWORD kSettleMs = 1500;

// A temporary folder removed with the object.
class TempFolder {
  public:
    // mkdtemp fills in the X's in place. If it fails, path_ stays empty, which is what Preview
    // tests and what keeps the destructor from removing anything.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "skinpack-preview-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        // The error_code form reports a failed removal through ec instead of throwing out of the
        // destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Lets ms pass on the device by sleeping in a device process, then runs whatever work is left
// until the device is idle.
void Settle(lx::Device& device, DWORD ms) {
    device.RunInProcess(u"preview.exe", [ms]() -> DWORD {
        Sleep(ms);
        return 0;
    });
    device.RunUntilIdle();
}

// The pressed modifier's key, by the flag it toggles.
std::optional<lxkfull::KeyPos> StateKey(const lxkfull::KeyGrid& grid, PreviewState state) {
    // kNormal maps to 0 and so to no position, which makes Shoot skip the tap.
    uint32_t bit = state == PreviewState::kShift  ? lxkfull::kModShift
                   : state == PreviewState::kCaps ? lxkfull::kModCaps
                   : state == PreviewState::kAlt  ? lxkfull::kModAltGr
                                                  : 0;
    if (!bit) return std::nullopt;
    for (int row = 0; row < int(lxkfull::kRowCount); ++row) {
        for (int index = 0; index < int(grid.rows[row].size()); ++index) {
            const lxkfull::Key& key = grid.rows[row][index];
            // Comparing under the whole mask finds a key whose modifier bits are exactly this one.
            // The first match wins, going row by row. The result is a position and not a pointer,
            // so Shoot can look it up in another grid that it has scaled.
            if ((key.flags & lxkfull::kKeyModifier) && (key.flags & lxkfull::kKeyModifierMask) == bit)
                return lxkfull::KeyPos{row, index};
        }
    }
    return std::nullopt;
}

struct LayoutFile {
    std::u16string id;
    std::u16string text;
};

// The layout's identifier and display text as the keyboard's name reader gives them.
// A layout file holds at most 24 records of under 64 words and two short names: far below this.
constexpr std::uintmax_t kMaxLayoutBytes = 64u << 10;

std::optional<LayoutFile> ReadLayout(const fs::path& file) {
    std::error_code ec;
    // The size is checked before the whole file is read into memory. A file_size that fails also
    // ends here, through ec.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxLayoutBytes || ec)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto id = lxlayout::ReadLayoutName(lxlayout::SpanReader(bytes), 0);
    auto text = lxlayout::ReadLayoutName(lxlayout::SpanReader(bytes), 1);
    // The id becomes both a file name and a registry subkey name in Shoot. A backslash in it would
    // add a level to either path, and an empty id would name neither; an empty display text is
    // accepted.
    if (!id || !text || id->empty() || id->find(u'\\') != std::u16string::npos) return std::nullopt;
    return LayoutFile{*id, *text};
}

// One picture: a fresh device, the skin in place, the keyboard started, the modifier tapped.
std::optional<std::string> Shoot(const PreviewOptions& options, const fs::path& modules,
                                 const fs::path& image, const PreviewShot& shot, PreviewPicture& picture) {
    lx::Device::CreateImage(image, options.profile, true);
    lx::Device device(lx::DeviceOptions{image, lx::ClockMode::Simulated});
    const lx::RunStatus boot = device.Boot();
    if (boot.kind != lx::RunStatus::Done && boot.kind != lx::RunStatus::Idle)
        return "the device of profile " + options.profile + " did not boot";
    for (const char* name : kModules) {
        auto r = device.Files().PutFile(modules / name, std::u16string(kWindows) + u"\\" + lx::FromUtf8(name),
                                        false);
        if (!r.Ok()) return std::string("cannot copy ") + (modules / name).string() + " into the device";
    }
    if (!device.Files().PutFile(options.package, kSkinPath, false).Ok())
        return "cannot copy " + options.package.string() + " into the device";
    std::optional<LayoutFile> layout;
    if (!options.layout.empty()) {
        layout = ReadLayout(options.layout);
        if (!layout) return options.layout.string() + " is not a layout file the keyboard can name";
        // Parents come before children, since each folder is made inside the one before it. The
        // results are dropped; only the copy that follows is checked.
        for (const char16_t* folder : {u"\\Program Files", u"\\Program Files\\Talvero", kInstallDir})
            (void)device.Files().CreateFolder(folder);
        // The file is stored under the id read from inside it, not under its name on the host: a
        // file x.ppk whose id is Czech arrives as Czech.ppk, the same name that FName gets below.
        if (!device.Files()
                 .PutFile(options.layout, std::u16string(kInstallDir) + u"\\" + layout->id + u".ppk", false)
                 .Ok())
            return "cannot copy " + options.layout.string() + " into the device";
    }
    // The settings are written in a device process that finishes before Start is called, so the
    // host finds them from its first moment.
    device.RunInProcess(u"preview.exe", [&]() -> DWORD {
        lx::RegWriteString(HKEY_CURRENT_USER, kLexoraKey, u"", kInstallDir);
        if (layout) {
            // The one active layout, as the control panel lists it.
            lx::RegWriteDword(HKEY_CURRENT_USER, kActiveKey, u"Active", 1);
            lx::RegWriteString(HKEY_CURRENT_USER, kActiveKey, u"1", layout->id);
            lx::RegWriteString(HKEY_CURRENT_USER, kLayoutsKey + layout->id, u"FName", layout->id + u".ppk");
            lx::RegWriteString(HKEY_CURRENT_USER, kLayoutsKey + layout->id, u"Text", layout->text);
        }
        // Any value but 1 turns the keyboard the other way on a portrait screen.
        lx::RegWriteDword(HKEY_CURRENT_USER, kLxFullKey, u"Orientation", shot.orientation == 3 ? 3 : 1);
        if (shot.displayTurned) {
            DEVMODEW mode{};
            mode.dmSize = sizeof mode;
            // dmFields names the one member that is to be applied, so the rest of the zeroed
            // structure is not taken as a request.
            mode.dmFields = DM_DISPLAYORIENTATION;
            mode.dmDisplayOrientation = DMDO_90;
            ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_RESET, nullptr);
        }
        return 0;
    });
    device.RunUntilIdle();
    if (!device.Start(kHostPath, u"")) return "the keyboard's host did not start";
    Settle(device, kSettleMs);

    int width = 0, height = 0;
    HWND host = nullptr;
    device.RunInProcess(u"preview.exe", [&]() -> DWORD {
        // Read after any turn of the display, so these are the sides of the screen as drawn: a
        // 240x320 profile with the display turned gives 320 and 240.
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        host = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd");
        return 0;
    });
    if (!host) return "the keyboard's host window did not open";
    if (auto pos = StateKey(lxkfull::MakeKeyGrid(), options.state)) {
        lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
        // The grid is laid out with the long side across, whatever way the screen stands: a
        // 240x320 screen scales it to 320x240, and PlaneToScreen then carries the key's centre to
        // the point on the screen for this orientation. The grid searched by StateKey needs no
        // scaling, as only its flags are read.
        lxkfull::ScaleGrid(grid, std::max(width, height), std::min(width, height));
        const lxkfull::Key* key = grid.At(*pos);
        POINT centre{(key->rect.left + key->rect.right) / 2, (key->rect.top + key->rect.bottom) / 2};
        POINT p = lxkfull::PlaneToScreen(shot.orientation, centre, width, height);
        lx::user::InjectPen(device, p.x, p.y, lx::user::PenAction::Down);
        lx::user::InjectPen(device, p.x, p.y, lx::user::PenAction::Up);
        device.RunUntilIdle();
        Settle(device, 100);
    }
    picture.orientation = shot.orientation;
    picture.displayTurned = shot.displayTurned;
    picture.width = width;
    picture.height = height;
    picture.file = PreviewFile(options.out, shot.orientation);
    // The picture is written beside its final place and then renamed, so a failed write does not
    // damage a picture from an earlier run.
    fs::path temp = picture.file;
    temp += ".tmp";
    if (!lx::gdi::WritePng(*lx::user::ScreenSnapshot(device), temp.string()))
        return "cannot write " + temp.string();
    std::error_code ec;
    fs::rename(temp, picture.file, ec);
    if (ec) return "cannot write " + picture.file.string() + ": " + ec.message();
    // Close the host so that the module frees what it made before the device goes.
    device.RunInProcess(u"preview.exe", [&]() -> DWORD {
        if (HWND h = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd")) PostMessageW(h, WM_CLOSE, 0, 0);
        return 0;
    });
    device.RunUntilIdle();
    // No value means success; a string is the error text.
    return std::nullopt;
}

}  // namespace

// The shots on the profile's own screen come first. For 240x320 they are 1 and 3, and the turned
// display is 320x240, where the keyboard takes 0. Shoot uses the orientation given here for the
// setting, the tap position and the file name without asking the keyboard, so the list must agree
// with what the keyboard does.
std::vector<PreviewShot> PreviewShots(int width, int height) {
    if (width == height) return {{0, false}};
    if (width < height) return {{1, false}, {3, false}, {0, true}};
    return {{0, false}, {1, true}, {3, true}};
}

fs::path PreviewFile(const fs::path& out, int orientation) {
    fs::path file = out;
    // stem drops only the last extension and the folder is kept: d/a.b.png with orientation 1
    // gives d/a.b-1.png.
    std::string stem = out.stem().string();
    file.replace_filename(stem + "-" + std::to_string(orientation) + ".png");
    return file;
}

fs::path DefaultModuleDir() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("LEXORA_MODULES"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // The build puts the tools in out/bin and the device modules in out/modules.
    return exe.parent_path().parent_path() / "modules";
}

PreviewResult Preview(const PreviewOptions& options) {
    PreviewResult result;
    std::error_code ec;
    if (!fs::is_regular_file(options.package, ec)) {
        result.error = "cannot read " + options.package.string();
        return result;
    }
    // The comparison is exact, so .PNG is refused too; PreviewFile writes .png whatever the
    // extension was.
    if (options.out.extension() != ".png") {
        result.error = "the output " + options.out.string() + " must end in .png";
        return result;
    }
    const fs::path modules = options.modules.empty() ? DefaultModuleDir() : options.modules;
    // Checked once before any device is built, so that a missing module is reported with the
    // option that fixes it.
    for (const char* name : kModules) {
        if (!fs::is_regular_file(modules / name, ec)) {
            result.error =
                "no " + std::string(name) + " in " + modules.string() + " (--modules names the folder)";
            return result;
        }
    }
    // Must outlive the device images inside it. Each Device is local to Shoot and is gone before
    // this folder is removed, on every return path.
    TempFolder temp;
    if (temp.Path().empty()) {
        result.error = "cannot make a temporary folder";
        return result;
    }
    try {
        fs::path factory = lx::Device::FactoryRoot() / options.profile / "profile.ini";
        // The name is joined to the factory root as one folder, so a slash, as in ../qvga, would
        // lead out of it.
        if (options.profile.find('/') != std::string::npos || !fs::is_regular_file(factory, ec)) {
            result.error = "unknown profile '" + options.profile + "' (no " + factory.string() + ")";
            return result;
        }
        lx::Profile profile = lx::Profile::Load(factory);
        size_t n = 0;
        for (const PreviewShot& shot : PreviewShots(profile.width, profile.height)) {
            PreviewPicture picture;
            // device0, device1 and so on: a separate image keeps one shot's registry and files out
            // of the next.
            fs::path image = temp.Path() / ("device" + std::to_string(n++));
            // The first failure ends the run. Pictures already finished stay on disk and in the
            // result, but ok remains false.
            if (auto error = Shoot(options, modules, image, shot, picture)) {
                result.error = *error;
                return result;
            }
            result.pictures.push_back(picture);
        }
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace skinpack
