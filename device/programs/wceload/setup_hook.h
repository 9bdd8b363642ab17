// The device's CAB installer (wceload.exe) and the setup libraries it calls: their interface is the api's
// (lx/setup.h); here are the installer's own exit codes.
#pragma once

#include "lx/base.h"
#include "lx/setup.h"

// Exit codes of wceload.exe: what the caller (a setup library, lxdev) learns about the run.
#define WCELOAD_OK 0
#define WCELOAD_E_USAGE 1         // the command line names no package, or an unknown switch
#define WCELOAD_E_NOFILE 2        // the package file cannot be opened
#define WCELOAD_E_CABINET 3       // not a cabinet, or a file in it cannot be extracted (damaged)
#define WCELOAD_E_SETUPXML 4      // _setup.xml missing, not well-formed, or over the size limit
#define WCELOAD_E_REFUSED 5       // a destination outside the device, a missing file, a module in ROM or use
#define WCELOAD_E_CANCELLED 6     // the setup library cancelled (Install_Init, Install_Exit, Uninstall_Init)
#define WCELOAD_E_COPY 7          // a file or registry value could not be written; the install was undone
#define WCELOAD_E_SETUPDLL 8      // the setup library cannot be loaded or lacks an export
#define WCELOAD_E_NOTINSTALLED 9  // /uninstall names a package without a removal record
#define WCELOAD_E_FILESINUSE 10   // removed, but files in use (or their folders) were left behind
