/* Resource numbers of lxintl.exe, shared by its resource script and its code. */
#pragma once

#define IDI_MANAGER 102      /* the taskbar icon while a layout slot is current */
#define IDD_ABOUT 104        /* the About page's dialog, filled by the HTML view */
#define IDI_MANAGER_NONE 118 /* the taskbar icon with no slot current */
