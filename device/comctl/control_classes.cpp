/*
 * Gathers class descriptions from objects constructed during program start, then, for a given set
 * of flags, registers the matching ones that the process does not have yet. A description has to
 * be constructed before the InitCommonControls call that asks for it.
 */
#include "comctl/control_classes.h"

#include <vector>

namespace lx::comctl {

namespace {
// Built on first use, so declarations can arrive in whatever order the static constructors run.
std::vector<ControlClass>& Declared() {
    static std::vector<ControlClass> list;
    return list;
}
}  // namespace

ClassRegistration::ClassRegistration(ControlClass info) {
    Declared().push_back(std::move(info));
}

bool RegisterClasses(DWORD icc) {
    for (const ControlClass& c : Declared()) {
        if (!(c.icc & icc)) continue;
        WNDCLASSW existing{};
        if (GetClassInfoW(nullptr, c.name.c_str(), &existing)) continue;
        WNDCLASSW wc{};
        wc.style = c.style;
        wc.lpfnWndProc = c.proc;
        wc.cbWndExtra = c.wndExtra;
        wc.lpszClassName = c.name.c_str();
        if (!RegisterClassW(&wc)) return false;
    }
    return true;
}

}  // namespace lx::comctl

LX_API BOOL InitCommonControlsEx(LPINITCOMMONCONTROLSEX lpInitCtrls) {
    if (!lpInitCtrls || lpInitCtrls->dwSize < sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return lx::comctl::RegisterClasses(lpInitCtrls->dwICC) ? TRUE : FALSE;
}

LX_API void InitCommonControls(void) {
    lx::comctl::RegisterClasses(ICC_WIN95_CLASSES);
}
