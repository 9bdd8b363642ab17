// The state objects of one kind of standard control, per device and by window. A process that ends without
// destroying its windows (the window manager then drops them without running their code) takes its
// controls' states with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "kernel/device.h"
#include "kernel/kernel.h"
#include "lx/base.h"

namespace lx::user {

template <class T>
struct ControlStates {
    std::map<HWND, std::pair<uint32_t, std::unique_ptr<T>>> byWindow;  // window -> owning pid, state
};

// The calling device's states of the control kind that `key` (the address of a static of its source) names.
template <class T>
ControlStates<T>& StatesOf(const void* key) {
    Device& dev = lx::Dev();
    auto& slot = dev.Kern().PartState(key);
    if (!slot) {
        auto state = std::make_shared<ControlStates<T>>();
        ControlStates<T>* raw = state.get();
        slot = state;
        dev.Kern().OnProcessEnd([raw](uint32_t pid) {
            std::erase_if(raw->byWindow, [pid](const auto& e) { return e.second.first == pid; });
        });
    }
    return *static_cast<ControlStates<T>*>(slot.get());
}

}  // namespace lx::user
