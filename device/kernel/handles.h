// Kernel objects and the device-wide handle table that CloseHandle and the waits work on.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "lx/base.h"

namespace lx {

// Base of everything a HANDLE can name. Waitable objects override the three wait hooks; they are only
// called while the calling thread holds the device.
class KObject {
public:
    virtual ~KObject() = default;
    virtual const char* Kind() const = 0;
    virtual bool Waitable() const { return false; }
    virtual bool IsSignaled() const { return false; }
    // Called once when a wait is satisfied by this object (an auto-reset event resets itself here).
    virtual void Acquire() {}
};

class HandleTable {
public:
    // Handles are small multiples of four, never 0 and never INVALID_HANDLE_VALUE.
    HANDLE Add(std::shared_ptr<KObject> object, uint32_t ownerPid);
    std::shared_ptr<KObject> Lookup(HANDLE h) const;
    template <class T>
    std::shared_ptr<T> Get(HANDLE h) const {
        return std::dynamic_pointer_cast<T>(Lookup(h));
    }
    // Removes the handle; the object goes when its last reference does. False when h names nothing.
    bool Close(HANDLE h);
    // Closes every handle a device process still holds, when it ends.
    void CloseAllOf(uint32_t pid);
    size_t Count() const;

private:
    struct Entry {
        std::shared_ptr<KObject> object;
        uint32_t owner;
    };
    mutable std::mutex mutex_;  // host tools may inspect the table while the device is paused
    std::unordered_map<uintptr_t, Entry> entries_;
    uintptr_t next_ = 4;
};

// The handle table of the calling thread's device.
HandleTable& Handles();
// The device process id of the calling device thread (0 on a host thread).
uint32_t CurrentPid();

}  // namespace lx
