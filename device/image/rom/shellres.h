// String ids of the shell's resource library shellres.dll, shared by its .rc files (English and the
// translations) and by the shell code that loads them. Folder names among them are what the shell shows for
// those folders; the folders themselves keep their English names, so no path is ever made from them.
#pragma once

#define IDS_SHELL_START 100
#define IDS_SHELL_TODAY 101
#define IDS_SHELL_PROGRAMS 102
#define IDS_SHELL_SETTINGS 103
#define IDS_SHELL_HELP 104
#define IDS_SHELL_FIND 105
#define IDS_SHELL_MY_DOCUMENTS 106
#define IDS_SHELL_START_MENU 107
#define IDS_SHELL_STARTUP 108
#define IDS_SHELL_PROGRAM_FILES 109
#define IDS_SHELL_TEMP 110
#define IDS_SHELL_OK 120
#define IDS_SHELL_CANCEL 121
// The Today screen's owner line: the label before the name, and what shows when no owner is set.
#define IDS_SHELL_OWNER 122
#define IDS_SHELL_NO_OWNER 123
// The Start menu's entry for the control panel, and its line when a folder holds nothing.
#define IDS_SHELL_CONTROL_PANEL 124
#define IDS_SHELL_EMPTY 125
// The buttons of the shell's message boxes besides OK and Cancel.
#define IDS_SHELL_YES 126
#define IDS_SHELL_NO 127
#define IDS_SHELL_RETRY 128
#define IDS_SHELL_ABORT 129
#define IDS_SHELL_IGNORE 130
// What the Start menu says when a shortcut's program cannot be started.
#define IDS_SHELL_CANNOT_OPEN 131
