// Files and folders an installer could not remove because they were in use: it lists them under HKLM\System
// in the multi-string value PendingDeletes, and the next start removes them before any driver or program
// can load them again.
#pragma once

namespace lx {

// On a device thread, early in the boot: deletes the listed files, then removes the listed folders that
// are empty by then (in the order given, so deepest first as the installer writes them), and drops the
// value. What is gone already is skipped; what still cannot go (a ROM file) is not tried again.
void RunPendingDeletes();

}  // namespace lx
