// Program start and the device manager, shared by CreateProcess, the shell and the boot sequence.
#pragma once

#include <memory>
#include <string_view>

#include "kernel/device.h"
#include "lx/base.h"

namespace lx {

class Process;

// Starts a program for `caller` (null from the emulator); on failure returns null and sets *error.
std::shared_ptr<Process> StartProgram(Process* caller, std::u16string_view program, std::u16string_view cmdLine,
                                      DWORD* error);

// The main thread of the device manager process: drivers, start-up programs, then it waits for good.
DWORD DeviceManagerMain(Device& dev, const BootOptions& options, bool* bootDone);

}  // namespace lx
