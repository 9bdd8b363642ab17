// The soft input panel inside the device layer: its start at boot and a few looks for the shell and tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lx/base.h"
#include "lx/sip.h"

namespace lx {
class Device;
}

namespace lx::shell {

// Starts the input panel on a thread of the system process (gwes.exe): the hidden panel window
// `SipWndClass` with the current input method (HKCU ControlPanel\Sip "DefaultIm", else the platform's
// keyboard) and the input-panel button `MS_SIPBUTTON` in the bottom menu-bar strip. Returns at once; the
// Sip* calls wait for the panel when they need it. A second call does nothing. Safe on a device thread of
// the device or from a host thread.
void StartSip(lx::Device& device);

// The panel window and the input-panel button, null while the panel has not started.
HWND SipWindow(lx::Device& device);
HWND SipButtonWindow(lx::Device& device);

// Shows or hides the input-panel button, for the shell when the window in front asks SHFullScreen to hide it.
// The panel itself stays as it is. Device side (a device thread of the device).
void ShowSipButton(lx::Device& device, bool show);

// The panel's default rectangle on the current screen: full width, above the bottom menu-bar strip (26 pixels
// at 96 dpi), 80 pixels high at 96 dpi; both scale with the profile's dpi. Device side.
RECT DefaultSipRect(lx::Device& device);

// Class identifiers as the registry names them: "{42429667-ae04-11d0-a4f8-00aa00a749b9}" (lower case out,
// either case in; the braces are required).
std::u16string FormatClsid(const CLSID& clsid);
std::optional<CLSID> ParseClsid(std::u16string_view text);

// The platform's own input methods.
inline constexpr CLSID kClsidKeyboard = {
    0x42429667, 0xae04, 0x11d0, {0xa4, 0xf8, 0x00, 0xaa, 0x00, 0xa7, 0x49, 0xb9}};
inline constexpr CLSID kClsidLetterRecognizer = {
    0x42429690, 0xae04, 0x11d0, {0xa4, 0xf8, 0x00, 0xaa, 0x00, 0xa7, 0x49, 0xb9}};

}  // namespace lx::shell
