// The demo's keyboard scene: a session script that starts the full-screen keyboard over the note through
// its loader, types with the pen in English, switches to the next layout with the layout key, types a
// dead-key accent and a letter of its own there, and sends the text into the note. Key places come from
// the keyboard's own grid, scaled and turned the way the keyboard lays itself onto the screen.
#include "demo_keyboard.h"

#include <algorithm>

#include "keygrid.h"
#include "orientation.h"

namespace lxdev {

namespace {

// The keyboard fills the screen; a portrait screen turns it a quarter turn (index 1 unless the settings
// ask for the other way), a landscape one shows it as designed. `up` moves the point toward the keyboard's
// top row.
std::string ScreenPoint(const lx::Profile& prof, const lxkfull::Key& key, LONG up = 0) {
    const LONG w = prof.width, h = prof.height;
    POINT centre{(key.rect.left + key.rect.right) / 2, (key.rect.top + key.rect.bottom) / 2 - up};
    POINT s = lxkfull::PlaneToScreen(h > w ? 1 : 0, centre, w, h);
    return std::to_string(s.x) + " " + std::to_string(s.y);
}

std::string TapKey(const lx::Profile& prof, const lxkfull::KeyGrid& grid, lxkfull::KeyPos pos) {
    const lxkfull::Key* key = grid.At(pos);
    return key ? "tap " + ScreenPoint(prof, *key) + "\n" : "";
}

// A stroke from the key's centre toward the top row, longer than the gesture length of any screen.
std::string StrokeUp(const lx::Profile& prof, const lxkfull::KeyGrid& grid, lxkfull::KeyPos pos) {
    const lxkfull::Key* key = grid.At(pos);
    const LONG length = 40 * prof.dpi / 96;
    return key ? "stroke " + ScreenPoint(prof, *key) + " " + ScreenPoint(prof, *key, length) + "\n" : "";
}

// Taps for text the English labels can type: a second-label character is a tap on Shift first.
std::string TapText(const lx::Profile& prof, const lxkfull::KeyGrid& grid, std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c == u' ') {
            out += TapKey(prof, grid, {6, 2});
            continue;
        }
        const std::u16string one(1, c);
        for (const lxkfull::KeyPos& pos : lxkfull::CharacterKeys(grid)) {
            const lxkfull::Key* key = grid.At(pos);
            if (key->label == one) {
                out += TapKey(prof, grid, pos);
                break;
            }
            if (key->secondLabel && *key->secondLabel == one) {
                out += TapKey(prof, grid, lxkfull::kShiftKeyPos) + TapKey(prof, grid, pos);
                break;
            }
        }
    }
    return out;
}

}  // namespace

KeyboardScene MakeKeyboardScene(const lx::Profile& prof, const std::u16string& installDir) {
    lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
    lxkfull::ScaleGrid(grid, std::max(prof.width, prof.height), std::min(prof.width, prof.height));
    KeyboardScene scene;
    scene.loader = installDir + u"\\LXFull\\LXFullLoader.exe";
    std::string& s = scene.script;
    s += "start \"" + lx::ToUtf8(scene.loader) + "\"\n";
    s += "wait 1500\n";
    s += "screenshot 4-keyboard.png\n";
    // English: a new sentence after the note's text, its capital by a stroke up (the gesture the demo
    // sets, kGestureUpCapital).
    s += TapText(prof, grid, u" ");
    if (auto p = lxkfull::FindKeyByLabel(grid, u"p")) s += StrokeUp(prof, grid, *p);
    s += TapText(prof, grid, u"en typed, ");
    // The layout key turns to the next layout (Czech in the package's list): the key "=" is its acute
    // dead key, so "=" then "e" writes é, and the key "4" writes č.
    s += TapKey(prof, grid, lxkfull::kLayoutKeyPos);
    s += "wait 300\n";
    s += TapText(prof, grid, u"l=eto 4aj");
    s += "screenshot 5-keyboard-typed.png\n";
    s += TapKey(prof, grid, {6, 3});  // Send
    s += "wait 500\n";
    s += "screenshot 6-note-with-keyboard-text.png\n";
    s += "text " + std::string(kNotesClass) + "\n";
    scene.typed = u" Pen typed, léto čaj";
    return scene;
}

}  // namespace lxdev
