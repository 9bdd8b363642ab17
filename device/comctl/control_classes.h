// How the common controls register their window classes: each control's source declares its class with the
// InitCommonControlsEx flag that brings it in, and InitCommonControlsEx registers the asked-for ones for the
// calling process through RegisterClassW, as any program would.
#pragma once

#include <string>

#include "lx/commctrl.h"

namespace lx::comctl {

struct ControlClass {
    std::u16string name;  // WC_LISTVIEW, TRACKBAR_CLASS, ...
    WNDPROC proc = nullptr;
    UINT style = 0;
    int wndExtra = 0;
    DWORD icc = 0;  // the ICC_* flag that registers it
};

// Declared once in each control's source:
//   static const lx::comctl::ClassRegistration kListView{{WC_LISTVIEW, ListViewProc, CS_DBLCLKS, 4,
//   ICC_LISTVIEW_CLASSES}};
struct ClassRegistration {
    explicit ClassRegistration(ControlClass info);
};

// Registers, for the calling process, every declared class whose flag is in icc (a class the process has
// already is left alone). False with the last error set when a registration failed.
bool RegisterClasses(DWORD icc);

}  // namespace lx::comctl
