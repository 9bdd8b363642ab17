// splash.dll holds only resources: the splash dialog and its picture.
#include "lx/base.h"

LX_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) noexcept { return TRUE; }
