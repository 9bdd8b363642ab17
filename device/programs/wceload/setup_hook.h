// The setup-library interface of the device's CAB installer (wceload.exe): the four exports a package's
// setup library offers and the result codes the installer acts on. Written for this project from the
// platform's documented convention.
#pragma once

#include "lx/base.h"

// Results of Install_Init: go on with the copy, or stop before anything is copied.
typedef enum { codeINSTALL_INIT_CONTINUE = 0, codeINSTALL_INIT_CANCEL = 1 } codeINSTALL_INIT;
// Results of Install_Exit: the install is done, or the installer removes what it has just installed.
typedef enum { codeINSTALL_EXIT_DONE = 0, codeINSTALL_EXIT_UNINSTALL = 1 } codeINSTALL_EXIT;
// Results of Uninstall_Init: go on with the removal, or keep the package as it is.
typedef enum { codeUNINSTALL_INIT_CONTINUE = 0, codeUNINSTALL_INIT_CANCEL = 1 } codeUNINSTALL_INIT;
// Uninstall_Exit has one result.
typedef enum { codeUNINSTALL_EXIT_DONE = 0 } codeUNINSTALL_EXIT;

// Called before any file of the package is copied. fFirstCall is TRUE on the first call of an install,
// fPreviouslyInstalled when the package is already recorded as installed.
typedef codeINSTALL_INIT (*PFN_Install_Init)(HWND hwndParent, BOOL fFirstCall, BOOL fPreviouslyInstalled,
                                             LPCWSTR pszInstallDir);
// Called after the copy, with the counts of what could not be made.
typedef codeINSTALL_EXIT (*PFN_Install_Exit)(HWND hwndParent, LPCWSTR pszInstallDir, WORD cFailedDirs,
                                             WORD cFailedFiles, WORD cFailedRegKeys, WORD cFailedRegVals,
                                             WORD cFailedShortcuts);
// Called before any file of the package is removed.
typedef codeUNINSTALL_INIT (*PFN_Uninstall_Init)(HWND hwndParent, LPCWSTR pszInstallDir);
// Called after the package's files, folders and registry values are gone.
typedef codeUNINSTALL_EXIT (*PFN_Uninstall_Exit)(HWND hwndParent);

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
