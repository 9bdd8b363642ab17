/*
 * Runs each device thread on a host thread of its own but lets one at a time proceed, by passing a
 * single holder role, `running`, between them. A thread gives the role up in Block, Yield,
 * ExitCurrent or at the end of its body; Reschedule then picks the next holder, and AwaitGrant
 * keeps the others asleep. Host threads enter through WithDevice and go before device threads. In
 * simulated mode threads advance only during Run, which also moves the clock; in real mode a timer
 * thread wakes for deadlines. The hand-over happens under `mu`.
 */
#include "kernel/scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace lx {

struct ThreadSlot {
    enum class State { New, Ready, Blocked, Running, Ended };
    std::string name;
    uint64_t seq = 0;  // order of arrival among waiting threads: first come, first served
    State state = State::New;
    // Set by Reschedule and cleared before the thread queues again, so a spurious wake-up is not
    // taken for a turn.
    bool granted = false;
    bool killed = false;
    bool timedOut = false;
    std::function<bool()> ready;
    std::function<void()> onWake;
    std::optional<uint64_t> deadline;
    WaitKind kind = WaitKind::Object;
    // Not copied; the text must stay valid while the thread waits, since Run puts it into the
    // deadlock report.
    const char* what = "";
    void* owner = nullptr;
    std::condition_variable cv;
    // Keeps the core alive for the detached thread even after the Scheduler is gone.
    std::shared_ptr<SchedCore> core;
};

namespace {
thread_local ThreadSlot* currentSlot = nullptr;
// The scheduler whose device the calling host thread holds inside WithDevice, so that nested calls run at once.
thread_local SchedCore* hostHolding = nullptr;

// A thread that ended mid-stack or was killed waits here forever. The objects live for the whole host
// process so that parked threads never touch freed memory.
[[noreturn]] void Park() {
    static auto* m = new std::mutex;
    static auto* cv = new std::condition_variable;
    std::unique_lock lock(*m);
    for (;;) cv->wait(lock);
}
}  // namespace

struct SchedCore {
    ClockMode mode;
    mutable std::mutex mu;
    // Run and WithDevice wait here for different conditions, hence notify_all on every signal.
    std::condition_variable hostCv;
    std::condition_variable timerCv;
    std::vector<std::shared_ptr<ThreadSlot>> slots;  // live (not ended) threads
    ThreadSlot* running = nullptr;
    ThreadSlot hostSlot;  // stands for a host thread inside WithDevice
    // Also counts the host thread now inside WithDevice, until it leaves.
    int hostWaiting = 0;
    bool hostBusy = false;  // one host thread at a time holds the device
    uint64_t nextSeq = 1;
    std::atomic<uint64_t> simNow{0};
    std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
    bool driving = false;
    uint64_t horizon = 0;
    std::function<bool()> until;
    bool untilMet = false;
    bool quiet = false;
    bool shutdown = false;
    std::thread timer;

    uint64_t Now() const {
        if (mode == ClockMode::Simulated) return simNow.load();
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              realStart)
                            .count());
    }

    // Hands the device to the next thread. Called with mu held whenever no thread holds the device.
    void Reschedule() {
        quiet = false;
        for (;;) {
            if (hostWaiting > 0) {
                running = &hostSlot;
                hostCv.notify_all();
                return;
            }
            // `until`, `ready` and `onWake` are called with mu held, so they must not call Spawn,
            // Kill, LiveThreads or anything else that locks it.
            if (until && !untilMet && until()) {
                untilMet = true;
                hostCv.notify_all();
            }
            // Outside Run, or once its condition holds, the simulated device stands still:
            // `running` stays null and runnable threads keep their places.
            if (mode == ClockMode::Simulated && (!driving || untilMet)) {
                quiet = true;
                hostCv.notify_all();
                return;
            }
            uint64_t now = Now();
            ThreadSlot* best = nullptr;
            bool bestReady = false;
            for (auto& s : slots) {
                if (s->killed) continue;
                bool isReady = false;
                if (s->state == ThreadSlot::State::Ready || s->state == ThreadSlot::State::New) {
                    isReady = true;
                } else if (s->state == ThreadSlot::State::Blocked) {
                    // `ready` is asked before the deadline, so a thread whose condition comes true
                    // just as its time runs out counts as woken, not timed out.
                    if (s->ready && s->ready()) {
                        isReady = true;
                    } else if (!(s->deadline && *s->deadline <= now)) {
                        continue;
                    }
                } else {
                    continue;
                }
                // Of the threads that could run, the longest queued wins: with seq 4 and 7 both
                // able, 4 goes first.
                if (!best || s->seq < best->seq) {
                    best = s.get();
                    bestReady = isReady;
                }
            }
            if (best) {
                if (best->state == ThreadSlot::State::Blocked) {
                    best->timedOut = !bestReady;
                    // Runs before any other thread gets the device, so what `ready` saw still
                    // holds; a timeout skips it.
                    if (bestReady && best->onWake) best->onWake();
                }
                best->ready = nullptr;
                best->onWake = nullptr;
                best->state = ThreadSlot::State::Running;
                best->granted = true;
                running = best;
                best->cv.notify_one();
                return;
            }
            std::optional<uint64_t> earliest;
            for (auto& s : slots)
                if (!s->killed && s->state == ThreadSlot::State::Blocked && s->deadline)
                    earliest = earliest ? std::min(*earliest, *s->deadline) : *s->deadline;
            // With nothing able to run, the simulated clock jumps to the next deadline and the
            // search starts over. At 100 with deadlines 250 and 400 and a horizon of 300, it moves
            // to 250 and wakes that thread; if the thread then ends, the clock stays at 250, since
            // nothing moves it on to the horizon.
            if (mode == ClockMode::Simulated && earliest && *earliest <= horizon) {
                simNow.store(std::max(*earliest, simNow.load()));
                continue;
            }
            quiet = true;
            hostCv.notify_all();
            // The timer thread may be sleeping towards a later deadline than one just added, so it
            // looks again.
            timerCv.notify_all();
            return;
        }
    }

    // Waits, with mu held through `lock`, until the slot is given the device.
    void AwaitGrant(std::unique_lock<std::mutex>& lock, ThreadSlot* s) {
        // The flags are tested before sleeping, so a grant given before the thread gets here is
        // not lost.
        s->cv.wait(lock, [&] { return s->granted || s->killed; });
        if (s->killed) {
            lock.unlock();
            Park();
        }
    }

    void RemoveSlot(ThreadSlot* s) {
        auto it = std::find_if(slots.begin(), slots.end(), [&](auto& p) { return p.get() == s; });
        if (it != slots.end()) slots.erase(it);
    }

    void TimerLoop() {
        std::unique_lock lock(mu);
        while (!shutdown) {
            std::optional<uint64_t> earliest;
            for (auto& s : slots)
                if (!s->killed && s->state == ThreadSlot::State::Blocked && s->deadline)
                    earliest = earliest ? std::min(*earliest, *s->deadline) : *s->deadline;
            if (earliest) {
                timerCv.wait_until(lock, realStart + std::chrono::milliseconds(*earliest));
            } else {
                timerCv.wait(lock);
            }
            if (!shutdown && running == nullptr) Reschedule();
        }
    }
};

Scheduler::Scheduler(ClockMode mode) : core_(std::make_shared<SchedCore>()) {
    core_->mode = mode;
    core_->hostSlot.name = "host";
    if (mode == ClockMode::Real) {
        core_->driving = true;
        core_->horizon = UINT64_MAX;
        core_->timer = std::thread([c = core_] { c->TimerLoop(); });
    }
}

Scheduler::~Scheduler() {
    std::unique_lock lock(core_->mu);
    for (auto& s : core_->slots) {
        s->killed = true;
        s->cv.notify_all();
    }
    // Breaks the cycle between slots and core, which own each other.
    core_->slots.clear();
    core_->shutdown = true;
    core_->timerCv.notify_all();
    // TimerLoop needs mu to see `shutdown` and return, so joining with it held would hang.
    lock.unlock();
    if (core_->timer.joinable()) core_->timer.join();
}

ClockMode Scheduler::Mode() const { return core_->mode; }
uint64_t Scheduler::Now() const { return core_->Now(); }

ThreadSlot* Scheduler::Current() { return currentSlot; }
void* Scheduler::CurrentOwner() { return currentSlot ? currentSlot->owner : nullptr; }
void Scheduler::SetOwner(ThreadSlot& slot, void* owner) { slot.owner = owner; }

std::shared_ptr<ThreadSlot> Scheduler::Spawn(std::string name, std::function<void()> body) {
    auto slot = std::make_shared<ThreadSlot>();
    slot->name = std::move(name);
    slot->core = core_;
    {
        std::lock_guard lock(core_->mu);
        slot->seq = core_->nextSeq++;
        slot->state = ThreadSlot::State::New;
        core_->slots.push_back(slot);
    }
    std::thread([slot, body = std::move(body)]() mutable {
        SchedCore& c = *slot->core;
        currentSlot = slot.get();
        {
            std::unique_lock lock(c.mu);
            c.AwaitGrant(lock, slot.get());
        }
        body();
        std::unique_lock lock(c.mu);
        slot->state = ThreadSlot::State::Ended;
        c.RemoveSlot(slot.get());
        c.running = nullptr;
        c.Reschedule();
    }).detach();
    // A new thread only runs when the device is free; if nobody holds it, hand it out now.
    std::lock_guard lock(core_->mu);
    if (core_->running == nullptr) core_->Reschedule();
    return slot;
}

// Must be called on a thread made by Spawn, while it holds the device. Returns true when `ready`
// held and false when the deadline passed first. The wait is set up and the device released in one
// locked step, so no other thread gets a turn in between; if `ready` already holds, Reschedule may
// pick this same thread again, and AwaitGrant then returns at once.
bool Scheduler::Block(std::function<bool()> ready, std::function<void()> onWake,
                      std::optional<uint64_t> deadline, WaitKind kind, const char* what) {
    ThreadSlot* s = currentSlot;
    SchedCore& c = *core_;
    std::unique_lock lock(c.mu);
    s->ready = std::move(ready);
    s->onWake = std::move(onWake);
    s->deadline = deadline;
    s->kind = kind;
    s->what = what;
    s->timedOut = false;
    s->granted = false;
    s->state = ThreadSlot::State::Blocked;
    s->seq = c.nextSeq++;
    c.running = nullptr;
    c.Reschedule();
    c.AwaitGrant(lock, s);
    return !s->timedOut;
}

void Scheduler::Yield() {
    ThreadSlot* s = currentSlot;
    SchedCore& c = *core_;
    std::unique_lock lock(c.mu);
    s->granted = false;
    s->state = ThreadSlot::State::Ready;
    // A fresh number puts the thread behind those already queued; if none of them can run, it may
    // go on at once.
    s->seq = c.nextSeq++;
    c.running = nullptr;
    c.Reschedule();
    c.AwaitGrant(lock, s);
}

// Ends the thread without unwinding its stack: destructors of the frames below do not run, and the
// host thread stays parked.
void Scheduler::ExitCurrent() {
    ThreadSlot* s = currentSlot;
    SchedCore& c = *core_;
    std::unique_lock lock(c.mu);
    s->state = ThreadSlot::State::Ended;
    c.RemoveSlot(s);
    c.running = nullptr;
    c.Reschedule();
    lock.unlock();
    Park();
}

void Scheduler::Kill(const std::shared_ptr<ThreadSlot>& slot) {
    std::lock_guard lock(core_->mu);
    slot->killed = true;
    slot->state = ThreadSlot::State::Ended;
    core_->RemoveSlot(slot.get());
    slot->cv.notify_all();
}

bool Scheduler::IsDoneOrWaitingForever(const ThreadSlot& slot) const {
    return slot.state == ThreadSlot::State::Ended ||
           (slot.state == ThreadSlot::State::Blocked && !slot.deadline);
}

bool Scheduler::IsEnded(const ThreadSlot& slot) const { return slot.state == ThreadSlot::State::Ended; }

size_t Scheduler::LiveThreads() const {
    std::lock_guard lock(core_->mu);
    return core_->slots.size();
}

Scheduler::RunResult Scheduler::Run(std::function<bool()> until, uint64_t maxAdvanceMs) {
    SchedCore& c = *core_;
    std::unique_lock lock(c.mu);
    c.until = std::move(until);
    c.untilMet = false;
    RunResult result{RunResult::Idle, {}};
    if (c.mode == ClockMode::Simulated) {
        uint64_t now = c.Now();
        // Stops at the maximum instead of wrapping when the caller asks for a practically
        // unlimited advance.
        c.horizon = maxAdvanceMs > UINT64_MAX - now ? UINT64_MAX : now + maxAdvanceMs;
        c.driving = true;
        if (c.running == nullptr) c.Reschedule();
        // Wakes once the device is free and no thread may go on, either because `until` was met or
        // because nothing is left before the horizon.
        c.hostCv.wait(lock, [&] { return c.running == nullptr && c.quiet; });
        c.driving = false;
    } else {
        if (c.running == nullptr) c.Reschedule();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxAdvanceMs);
        c.hostCv.wait_until(lock, end, [&] { return c.untilMet; });
    }
    if (c.untilMet) {
        result.status = RunResult::Done;
    } else {
        bool anyDeadline = false, anyInput = false;
        std::string stuck;
        for (auto& s : c.slots) {
            if (s->killed || s->state != ThreadSlot::State::Blocked) continue;
            if (s->deadline) anyDeadline = true;
            if (s->kind == WaitKind::Input) anyInput = true;
            if (s->kind == WaitKind::Object && !s->deadline)
                stuck += (stuck.empty() ? "" : ", ") + s->name + " waits on " + s->what;
        }
        bool anyRunnable = std::any_of(c.slots.begin(), c.slots.end(), [](auto& s) {
            return !s->killed && (s->state == ThreadSlot::State::Ready || s->state == ThreadSlot::State::New);
        });
        if (anyDeadline || anyRunnable || c.mode == ClockMode::Real) {
            result.status = RunResult::Horizon;
        } else if (!stuck.empty() && !anyInput) {
            // Nothing can run, no clock is pending and nothing the host delivers could wake anyone.
            result.status = RunResult::Deadlock;
            result.detail = stuck;
        }
    }
    // Cleared under mu so that a later Reschedule does not call a condition whose captures may be
    // gone.
    c.until = nullptr;
    return result;
}

void Scheduler::WithDevice(const std::function<void()>& f) {
    SchedCore& c = *core_;
    if (hostHolding == &c) {
        f();
        return;
    }
    std::unique_lock lock(c.mu);
    ++c.hostWaiting;
    if (c.running == nullptr) c.Reschedule();
    // Several host threads can see hostSlot running; hostBusy lets one of them through.
    c.hostCv.wait(lock, [&] { return c.running == &c.hostSlot && !c.hostBusy; });
    c.hostBusy = true;
    // `f` runs without mu, so it can call Spawn or Kill; `running` keeps device threads out
    // meanwhile.
    lock.unlock();
    // Gives the device back even when `f` throws. hostWaiting drops before Reschedule, which would
    // otherwise hand the device to a host thread that has left.
    struct Release {
        SchedCore& c;
        ~Release() {
            hostHolding = nullptr;
            std::lock_guard lock(c.mu);
            c.hostBusy = false;
            --c.hostWaiting;
            c.running = nullptr;
            c.Reschedule();
        }
    } release{c};
    hostHolding = &c;
    f();
}

}  // namespace lx
