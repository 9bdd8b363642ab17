/*
 * Keeps the device's handles in one hash map from number to object and owning pid, with each
 * method taking the same mutex. The table shares ownership, so closing a handle drops one
 * reference and the object may live on elsewhere. The pid matters only to the bulk close when a
 * process ends; lookup and single close ignore it.
 */
#include "kernel/handles.h"

#include <vector>

namespace lx {

HANDLE HandleTable::Add(std::shared_ptr<KObject> object, uint32_t ownerPid) {
    std::lock_guard lock(mutex_);
    uintptr_t h;
    do {
        h = next_;
        next_ += 4;
        if (next_ >= 0x7FFFFFF0) next_ = 4;  // stay within 32 bits and short decimals
    } while (entries_.count(h) != 0);
    entries_.emplace(h, Entry{std::move(object), ownerPid});
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KObject> HandleTable::Lookup(HANDLE h) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(h));
    return it == entries_.end() ? nullptr : it->second.object;
}

bool HandleTable::Close(HANDLE h) {
    std::shared_ptr<KObject> keep;  // released outside the lock: destructors may close files
    std::lock_guard lock(mutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(h));
    if (it == entries_.end()) return false;
    keep = std::move(it->second.object);
    entries_.erase(it);
    return true;
}

// The moved objects gather in a vector declared before the lock, so their destructors run after
// the mutex is released and may use the table.
void HandleTable::CloseAllOf(uint32_t pid) {
    std::vector<std::shared_ptr<KObject>> keep;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.owner == pid) {
            keep.push_back(std::move(it->second.object));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t HandleTable::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace lx
