// The standard edit control's internals for the rest of the device layer: its class registration, the
// caret's state for inspection, and the text layout that the control, its tests and benchmarks share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/device.h"
#include "lx/base.h"

namespace lx::user {

struct UserState;

// Registers the "Edit" class for every process (a system class); calling it again does nothing. The first
// form is for the window manager while it makes its state (it takes no lock and calls no export); the second
// takes the device (host side outside WithDevice, or on a device thread) and answers true.
void RegisterEditClass(UserState& state);
bool RegisterEditClass(Device& device);

// The window procedure of the "Edit" class.
LRESULT EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- the caret (host side outside WithDevice, or on a device thread) ----
struct CaretSnapshot {
    HWND owner = nullptr;
    RECT rect{};           // client coordinates of the owner
    bool visible = false;  // shown (not hidden by HideCaret)
    bool drawn = false;    // inverted on the window at this moment (blink phase)
};
std::optional<CaretSnapshot> ThreadCaret(Device& device, uint32_t tid);

// The text an Edit control holds, for inspection by a caller that holds the device (a password field's as
// its mask characters); nothing for a window that is no Edit control.
std::optional<std::u16string> HeldEditText(Device& device, HWND hwnd);

// ---- text layout ----
// One display line: text[start, end) is drawn; the next line starts at next (after a line break or, for a
// wrapped line, right at end).
struct EditLine {
    size_t start = 0;
    size_t end = 0;
    size_t next = 0;
};

// The advance of the text unit at `index` when it starts at pen position x on its line (tabs depend on x).
using AdvanceFn = std::function<int(size_t index, int x)>;

// Length of the line break at text[i] (CR LF, LF or CR), 0 when there is none.
size_t LineBreakAt(std::u16string_view text, size_t i);

// Breaks text into display lines. With wrapWidth > 0 a line ends at the last space that fits, or, for a word
// longer than the line, at the last unit that fits (at least one unit per line); spaces at a wrap stay at the
// end of the line they follow. With wrapWidth <= 0 only line breaks end lines. There is always one line.
std::vector<EditLine> LayoutLines(std::u16string_view text, int wrapWidth, const AdvanceFn& advance);

// Word boundaries for Ctrl+arrows and double taps (a word is a run of units other than spaces, tabs and line
// breaks): the start of the word before i, and the start of the word after i (or the end of the text).
size_t WordStartBefore(std::u16string_view text, size_t i);
size_t NextWordStart(std::u16string_view text, size_t i);
// The word (or run of spaces) containing unit i, as [first, second).
std::pair<size_t, size_t> WordAt(std::u16string_view text, size_t i);

}  // namespace lx::user
