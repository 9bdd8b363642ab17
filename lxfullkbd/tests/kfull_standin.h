// What the stand-in for the keyboard module lxkfull.dll records, shared with the host's tests.
#pragma once

// The device file the stand-in appends to (UTF-16, one event a line): "init <reserved> <word> <edit>" for
// MOD_Init (word 1 when the out-slot was given, edit the binding's first field as found), "msg <id> <wParam>
// <lParam>" in hexadecimal for each message MOD_WindowProc sees except the noise of painting and the pen,
// and "deinit" for MOD_Deinit.
#define KFULL_STANDIN_LOG u"\\kfull_standin.log"

// The colour the stand-in paints the whole host window with, in place of a keyboard.
#define KFULL_STANDIN_COLOR 0x00008000u
