// `skinpack preview`: a keyboard skin package drawn by the full-screen keyboard itself (LXFullKbd.exe with
// lxkfull.dll and lxthm.dll) on a throwaway device of a factory profile, one picture per orientation the
// keyboard can take on that device.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skinpack {

// The modifier the keyboard shows pressed: none, Shift, Caps Lock, or AltGr (the slot layouts fill).
enum class PreviewState { kNormal, kShift, kCaps, kAlt };

struct PreviewOptions {
    std::filesystem::path package;  // the .lxt skin package
    std::string profile = "qvga";   // a factory profile name
    PreviewState state = PreviewState::kNormal;
    std::filesystem::path out;      // FILE.png: pictures FILE-<orientation>.png beside it
    std::filesystem::path modules;  // folder of the device modules; empty: found beside the tool
    std::filesystem::path layout;   // a .ppk layout file made the active layout; empty: the grid's labels
};

struct PreviewPicture {
    int orientation = 0;         // the keyboard's orientation: 0 as designed, 1 and 3 a quarter turn each way
    bool displayTurned = false;  // drawn on the screen turned a quarter from the profile's
    int width = 0;
    int height = 0;
    std::filesystem::path file;
};

struct PreviewResult {
    bool ok = false;
    std::string error;
    std::vector<PreviewPicture> pictures;
};

// The orientations the keyboard takes on a profile's screen: on a portrait screen a quarter turn either
// way (the Orientation setting picks 1 or 3), on a landscape one as designed; a square screen keeps its
// first one. The display turns a quarter too, which swaps portrait and landscape.
struct PreviewShot {
    int orientation;
    bool displayTurned;
};
std::vector<PreviewShot> PreviewShots(int width, int height);

// The file of one orientation: FILE.png -> FILE-<orientation>.png.
std::filesystem::path PreviewFile(const std::filesystem::path& out, int orientation);

// The folder of the device modules: $LEXORA_MODULES, else ../modules beside the running executable.
std::filesystem::path DefaultModuleDir();

PreviewResult Preview(const PreviewOptions& options);

}  // namespace skinpack
