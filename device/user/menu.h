// Menus inside the device layer: the reader of menu templates (shared with its fuzz target) and the view of
// the popup menu that is open, for scripted sessions that read and choose menu items by their text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "lx/menus.h"

namespace lx::user {

// Templates come from modules anyone can put on the device, so their shape is bounded.
constexpr int kMaxMenuDepth = 16;
constexpr size_t kMaxMenuItems = 4096;

// One item of a menu template: a command, a separator or a popup with its own items.
struct MenuTemplateItem {
    UINT type = MFT_STRING;  // MFT_* (MF_SEPARATOR for separators)
    UINT state = 0;          // MFS_* (MF_GRAYED, MF_CHECKED, ...)
    UINT id = 0;
    bool popup = false;
    std::u16string text;
    std::vector<MenuTemplateItem> children;
};

// Reads a MENU (version 0) or MENUEX (version 1) template as windres writes them. Nothing when the data is
// cut short, an item or its text runs past the end, the version is unknown, menus nest deeper than
// kMaxMenuDepth or hold more than kMaxMenuItems items in all. Reads only inside `data`.
std::optional<std::vector<MenuTemplateItem>> ParseMenuTemplate(std::span<const uint8_t> data);

// ---- the open popup menu (host side outside WithDevice, or on a device thread) ----
struct OpenMenuItem {
    std::u16string text;  // as shown: '&' marks removed, an accelerator after a tab kept after the tab
    UINT id = 0;          // 0 for separators and popups
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    bool popup = false;
    bool hot = false;  // the item the pen or the keys are on
    RECT rect{};       // on the screen
};
struct OpenMenu {
    HMENU menu = nullptr;
    HWND window = nullptr;
    RECT rect{};  // the popup's window on the screen
    std::vector<OpenMenuItem> items;
};
// The popup menus that are open, the outermost first (a submenu follows the menu it opened from); empty
// when no popup menu is open.
std::vector<OpenMenu> OpenPopupMenus(Device& device);
// The window of the outermost open popup menu, which takes key input while it is open; null when none is
// open. Device side, with the device held.
HWND TrackedMenuWindow(Device& device);

}  // namespace lx::user
