// The device's scheduler: device threads are host threads, but only the one holding the device runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/device.h"

namespace lx {

// What a blocked thread waits for; it decides whether a quiet device is idle or deadlocked.
enum class WaitKind {
    Object,  // an object only another device thread can signal
    Input,   // something the host can deliver (messages, pen, keys)
    Timer,   // only the clock (Sleep)
    Service, // a system service parked for the device's lifetime; it neither wakes others nor is stuck
};

struct ThreadSlot;
struct SchedCore;

class Scheduler {
public:
    explicit Scheduler(ClockMode mode);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    ClockMode Mode() const;
    // Milliseconds since the scheduler started (the device's tick count).
    uint64_t Now() const;

    // ---- called by the device thread that holds the device, or by a host inside WithDevice ----

    // Starts a device thread; it runs `body` once it is given the device, first come first served.
    std::shared_ptr<ThreadSlot> Spawn(std::string name, std::function<void()> body);
    // Gives the device up until `ready` holds (then `onWake` runs, atomically with the decision) or the
    // deadline passes. Both callbacks run with the device held by no one, under the scheduler's lock, so
    // they must only look at device state. Returns false on timeout.
    bool Block(std::function<bool()> ready, std::function<void()> onWake, std::optional<uint64_t> deadline,
               WaitKind kind, const char* what);
    // Gives the device to every thread that is ready, then continues.
    void Yield();
    // Ends the calling device thread where it stands; never returns.
    [[noreturn]] void ExitCurrent();
    // Marks another thread killed: it never runs device code again (its host thread parks).
    void Kill(const std::shared_ptr<ThreadSlot>& slot);
    // True when the thread has ended, or waits with no deadline (boot waits for driver threads so).
    bool IsDoneOrWaitingForever(const ThreadSlot& slot) const;
    bool IsEnded(const ThreadSlot& slot) const;
    size_t LiveThreads() const;

    // The slot of the calling host thread, null on a host thread that is no device thread.
    static ThreadSlot* Current();
    static void* CurrentOwner();  // the kernel's thread object of the calling device thread

    // ---- host side ----
    struct RunResult {
        enum Status { Done, Idle, Horizon, Deadlock } status;
        std::string detail;  // for Deadlock: which threads wait on what
    };
    // Drives the device until `until` holds, the device is idle, or (simulated clock) the next deadline
    // lies more than maxAdvanceMs ahead; with the real clock, until maxAdvanceMs of real time passed.
    // `until` is evaluated under the scheduler's lock while no thread runs.
    RunResult Run(std::function<bool()> until, uint64_t maxAdvanceMs);
    // Runs f on the calling host thread while it holds the device (no device thread runs meanwhile).
    void WithDevice(const std::function<void()>& f);
    // Sets the slot's owner (the kernel thread object) before it first runs.
    static void SetOwner(ThreadSlot& slot, void* owner);

private:
    std::shared_ptr<SchedCore> core_;
};

}  // namespace lx
