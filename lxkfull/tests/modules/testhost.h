// What the keyboard's stand-in host and input-method manager record, shared with the keyboard's tests.
#pragma once

// The host's log (8-bit text, appended): "init <MOD_Init result> <edit window>" once, then
// "up <wParam>" for every WM_LBUTTONUP after the module has seen it, and "deinit" when it unloads.
#define KFULLHOST_LOG u"\\kfullhost.log"
// The input-method manager stand-in's record (8-bit text, appended): "run <command line>" per start.
#define KFULLINTL_LOG u"\\kfullintl.log"
