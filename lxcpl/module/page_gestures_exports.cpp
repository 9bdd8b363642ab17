// Strong references that make the linker take the Suggest words, Keyboard options and Gestures pages from
// the core library. The sheet names their procedures weakly, which alone pulls nothing in, so this file
// declares them itself (without pages.h, whose declarations are weak).
#include "lx/dialogs.h"

namespace lxcpl {
BOOL SuggestPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
BOOL OptionsPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
BOOL GesturesPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
}  // namespace lxcpl

[[gnu::used]] static BOOL (*const kSuggestPageObject)(HWND, UINT, WPARAM, LPARAM) = lxcpl::SuggestPageProc;
[[gnu::used]] static BOOL (*const kOptionsPageObject)(HWND, UINT, WPARAM, LPARAM) = lxcpl::OptionsPageProc;
[[gnu::used]] static BOOL (*const kGesturesPageObject)(HWND, UINT, WPARAM, LPARAM) = lxcpl::GesturesPageProc;
