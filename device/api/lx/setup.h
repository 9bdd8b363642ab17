// The setup-library interface of the CAB installer: the four exports a package's setup library offers
// (Install_Init, Install_Exit, Uninstall_Init, Uninstall_Exit) and the result codes the installer acts on.
// Declarations here are written for this project from the platform's documented convention.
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
