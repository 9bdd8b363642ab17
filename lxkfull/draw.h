// The skin and the keyboard's drawing: loading the skin package through lxthm.dll, the fonts, the cached
// keyboard picture of each modifier view, single keys for pen feedback and the key labels.
#pragma once

#include <string>
#include <string_view>

#include "module_state.h"

namespace lxkfull {

// Loads the package at `packagePath` into state.skin (descriptor lists, pictures, colours, Extended);
// the extraction folder is cleaned up and lxthm.dll unloaded again before it returns. A missing package,
// reader or descriptor leaves the corresponding parts empty; the result says whether a descriptor was read.
bool LoadSkin(ModuleState& state, const WCHAR* packagePath);
// Frees the skin's pictures and lists.
void FreeSkin(Skin& skin);

// Descriptor values as the keyboard reads them.
// A decimal 0xRRGGBB to a colour reference (red in the low byte).
COLORREF ColorFromDescriptor(std::u16string_view decimal);
// The label format from char_align and char_valign; 0 (left, top) keeps the given default.
UINT LabelFormatFrom(std::u16string_view align, std::u16string_view valign, UINT current);
// The first value of `key` in `list`, compared case-sensitively.
const std::u16string* LookUp(const DescriptorList& list, std::u16string_view key);

// Makes the key font and the edit font again from the settings, the dpi and the skin's face.
void MakeFonts(ModuleState& state);
void FreeFonts(ModuleState& state);

// The view of a modifier state: Shift, Caps (without Shift), AltGr (without both), plain.
View ViewOf(uint32_t modifiers);
// Drops every cached keyboard picture.
void DropViews(ModuleState& state);

// Paints the whole host window: the current view's cached picture, built first when missing. With dc
// null the window's own DC is used.
void DrawKeyboard(ModuleState& state, HDC dc = nullptr);
// Paints one key straight onto the host window, pushed or released.
void DrawKey(ModuleState& state, KeyPos key, bool pushed);

// Builds (again) the cached picture of one view for the current orientation, client size, modifier state
// and layout; false when no picture could be made (an empty client rectangle, no memory).
bool BuildView(ModuleState& state, View view);
// How many views this process has built, for tests that check what the cache saves.
size_t ViewBuildCount();
// Draws a key label in the skin's colours and format with the key font: a shadow unless pushed, the pushed
// colour moved by the shadow offset when pushed; special keys take the font_spec colours when set.
void DrawLabel(const ModuleState& state, HDC dc, std::u16string_view text, const RECT& rect, bool pushed,
               bool special);

}  // namespace lxkfull
