/* Resource numbers of LXFullKbd.exe, shared by its resource script and its code. */
#ifndef LXFULLKBD_RES_H
#define LXFULLKBD_RES_H

/* Shown centred in the host window until the keyboard module is loaded. */
#define IDS_INITIALIZING 3

#endif
