// Message boxes: the modal box that MessageBox puts up, and the host-side way to answer it.
#pragma once

#include <string>

#include "lx/base.h"

namespace lx {
class Device;
}

namespace lx::shell {

// Answers the message box that is up on the device, or the next one that opens if none is. button names a
// button ("OK", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore", case-insensitive), its IDOK..IDNO name
// ("IDYES") or its number ("6"). An answer naming a button the box lacks is kept until a box that has it
// opens. Safe to call from a host thread or a device thread.
void AnswerNextMessageBox(lx::Device& device, std::u16string button);

// How many answers are waiting for a box (for sessions that report unused answers).
size_t PendingMessageBoxAnswers(lx::Device& device);

}  // namespace lx::shell
