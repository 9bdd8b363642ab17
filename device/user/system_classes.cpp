/*
 * Collects the window classes that the controls' static objects declare during program start, then
 * turns them into system classes when a window manager state is made.
 */
#include "user/system_classes.h"

#include <memory>
#include <vector>

#include "kernel/text.h"
#include "user/wm.h"

namespace lx::user {

namespace {
std::vector<SystemClassInfo>& Declared() {
    // Being local to the function, the list exists as soon as the first SystemClass constructor
    // needs it, whatever order the source files initialise in.
    static std::vector<SystemClassInfo> list;
    return list;
}
}  // namespace

SystemClass::SystemClass(SystemClassInfo info) {
    Declared().push_back(std::move(info));
}

void RegisterSystemClasses(UserState& s) {
    for (const SystemClassInfo& info : Declared()) {
        bool present = false;
        for (auto& c : s.classes)
            if (c->pid == 0 && FoldCase(c->name) == FoldCase(info.name)) present = true;
        if (present) continue;
        auto c = std::make_shared<WindowClass>();
        c->name = info.name;
        c->atom = s.nextAtom++;
        c->style = info.style;
        c->proc = info.proc;
        c->wndExtra = info.wndExtra;
        c->background = info.background;
        c->pid = 0;  // a system class: every process finds it
        s.classes.push_back(c);
    }
}

}  // namespace lx::user
