/*
 * Runs the device's processes and threads on the scheduler and implements the platform calls that
 * act on them. Starting a process registers it and spawns its main thread, whose body first sets
 * the thread-local device and thread that later calls read. However a process ends, it passes once
 * through ReapProcess, which frees its modules, per-process data and handles and then drops it
 * from the process map. The platform calls turn handles into shared objects first, so an object
 * stays alive during the call even if its handle is closed, and waits go through WaitObjects to
 * the scheduler.
 */
#include "kernel/kernel.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "kernel/modules.h"
#include "kernel/text.h"
#include "lx/kernel.h"

namespace lx {

namespace {
// Set when a spawned body starts. ReapProcess also swaps the device for the length of a clean-up,
// but leaves currentThread alone, so there the current thread and current process may not belong
// together.
thread_local Device* currentDevice = nullptr;
thread_local Thread* currentThread = nullptr;
// The process whose clean-up runs on this thread: its per-process objects and modules see it as theirs,
// whichever thread (the host's at shutdown, another process's ending it) reaps it.
thread_local const std::shared_ptr<Process>* reapedHere = nullptr;

// GetCurrentProcess and GetCurrentThread return pseudo handles, as the platform does.
HANDLE const kCurrentProcessPseudo = reinterpret_cast<HANDLE>(uintptr_t(0x42));
// Neither pseudo handle is a multiple of four (they are 66 and 67), so neither can equal a value
// from HandleTable::Add, which goes from 64 to 68.
HANDLE const kCurrentThreadPseudo = reinterpret_cast<HANDLE>(uintptr_t(0x43));
}  // namespace

Device& Dev() {
    if (!currentDevice) {
        std::cerr << "lexora: a platform call was made on a thread that is not a device thread\n";
        std::abort();
    }
    return *currentDevice;
}
Device* DevOrNull() { return currentDevice; }

HandleTable& Handles() { return Dev().Kern().Handles(); }
uint32_t CurrentPid() {
    auto p = CurrentProcess();
    return p ? p->pid : 0;
}

Thread* CurrentThread() { return currentThread; }
// The process being reaped wins over the thread's own. If a thread of process 12 ends process 8,
// CurrentPid() gives 8 during the clean-up and 12 again afterwards.
std::shared_ptr<Process> CurrentProcess() {
    if (reapedHere) return *reapedHere;
    return currentThread ? currentThread->process.lock() : nullptr;
}

// Frees the entries whose key address lies in [lo, hi); hi itself is left out. Passing 0 and
// UINTPTR_MAX clears the process.
void Process::DestroyPerProcess(uintptr_t lo, uintptr_t hi) {
    // One object's clean-up may use another that is already gone, which makes it anew; the search starts over
    // each time so that whatever a clean-up made is freed too.
    for (;;) {
        auto it = perProcess.lower_bound(reinterpret_cast<const void*>(lo));
        if (it == perProcess.end() || reinterpret_cast<uintptr_t>(it->first) >= hi) return;
        // The entry is copied and erased before destroy runs, so the callback cannot find the
        // dying data under its key and may add to the map without upsetting an iterator.
        auto entry = it->second;
        perProcess.erase(it);
        entry.destroy(entry.data);
    }
}

Kernel::Kernel(Device& device) : device_(device) {}
Kernel::~Kernel() = default;

// Returns null only when prepare refuses. The process is already in the map when prepare runs, so
// it can be found by pid, and no thread exists yet, so a refusal has only the modules and the map
// entry to undo.
std::shared_ptr<Process> Kernel::StartProcess(std::u16string name, std::u16string imagePath, std::u16string cmdLine,
                                              std::function<DWORD()> main,
                                              const std::function<bool(Process&)>& prepare) {
    auto p = std::make_shared<Process>();
    p->pid = nextPid_;
    nextPid_ += 4;
    // Slot 0 is the kernel's; processes take the lowest free slot so that permission bits stay distinct.
    std::vector<bool> used(33, false);
    for (auto& [pid, other] : processes_)
        if (!other->ended) used[other->slotIndex] = true;
    // Ended processes do not count as users of a slot. With slots 1 and 3 taken, the search stops
    // at 2.
    p->slotIndex = 1;
    while (p->slotIndex < 32 && used[p->slotIndex]) ++p->slotIndex;
    p->name = std::move(name);
    p->imagePath = std::move(imagePath);
    p->cmdLine = std::move(cmdLine);
    processes_[p->pid] = p;
    if (prepare && !prepare(*p)) {
        device_.Mods().ProcessGone(*p);
        processes_.erase(p->pid);
        return nullptr;
    }
    // Held weakly so that the thread's closure does not itself keep the process alive.
    std::weak_ptr<Process> weak = p;
    StartThread(p, [this, weak, main = std::move(main)]() -> DWORD {
        DWORD code = main();
        // Returning from main ends the whole process, other threads included. EndProcessOnReturn
        // is used because this body must still return; it marks this thread ended, so the
        // FinishThread call that follows does nothing.
        if (auto proc = weak.lock()) EndProcessOnReturn(proc, code);
        return code;
    });
    return p;
}

std::shared_ptr<Thread> Kernel::StartThread(const std::shared_ptr<Process>& process, std::function<DWORD()> body,
                                            bool suspended) {
    auto t = std::make_shared<Thread>();
    t->tid = nextTid_;
    nextTid_ += 4;
    // The process owns its threads through the list below, and the thread points back weakly; two
    // strong pointers would keep both alive forever.
    t->process = process;
    // A new thread starts with just its own process's bit, so CrossProcessCopy refuses it other
    // processes until SetProcPermissions widens the mask.
    t->permissions = process->PermissionBit();
    t->suspended = suspended;
    process->threads.push_back(t);
    std::string name = ToUtf8(process->name) + ":" + std::to_string(t->tid);
    Device* dev = &device_;
    std::weak_ptr<Thread> weak = t;
    auto slot = device_.Sched().Spawn(name, [this, dev, weak, body = std::move(body)]() {
        auto self = weak.lock();
        if (!self) return;
        currentDevice = dev;
        currentThread = self.get();
        // A suspended thread is spawned like any other but waits here, without a deadline, until
        // ResumeThread clears the flag. Modules hear of the thread only after that. The raw
        // pointer stays good because self is held on this stack.
        if (self->suspended) {
            Thread* raw = self.get();
            device_.Sched().Block([raw] { return !raw->suspended; }, nullptr, std::nullopt, WaitKind::Object,
                                  "ResumeThread");
        }
        auto proc = self->process.lock();
        if (proc) device_.Mods().ThreadAttach(*proc);
        DWORD code = body();
        FinishThread(self, code);
    });
    Scheduler::SetOwner(*slot, t.get());
    t->slot = slot;
    return t;
}

// Ends one thread, and the process with it when no other thread is left; the process then takes
// this last thread's exit code. The detach comes before the ended mark, while the thread still
// counts as running. A second call for the same thread returns at once.
void Kernel::FinishThread(const std::shared_ptr<Thread>& thread, DWORD exitCode) {
    if (thread->ended) return;
    auto proc = thread->process.lock();
    if (proc && !proc->ended) device_.Mods().ThreadDetach(*proc);
    thread->ended = true;
    thread->exitCode = exitCode;
    if (proc && !proc->ended) {
        bool allEnded = std::all_of(proc->threads.begin(), proc->threads.end(), [](auto& t) { return t->ended; });
        if (allEnded) {
            ReapProcess(proc);
            proc->exitCode = exitCode;
        }
    }
}

// The ended flag is set before any clean-up, so a clean-up that leads back here returns instead of
// running everything twice. Handles are closed after the modules and per-process objects have
// gone, which lets their clean-up still use them.
void Kernel::ReapProcess(const std::shared_ptr<Process>& process) {
    if (process->ended) return;
    process->ended = true;
    // The modules' and per-process objects' clean-up may call the platform; whoever reaps (the host thread
    // of a device shutting down, another process ending this one), those calls are the device's and are made
    // for the process that is ending.
    struct AsTheEndingProcess {
        // The previous values are saved rather than reset to null, so a reap started inside
        // another reap hands back the outer one's process.
        Device* outerDevice = currentDevice;
        const std::shared_ptr<Process>* outerProcess = reapedHere;
        AsTheEndingProcess(Device* d, const std::shared_ptr<Process>& p) {
            currentDevice = d;
            // Keeps a pointer to the caller's shared_ptr, not a copy, so the caller must hold that
            // pointer until the scope ends.
            reapedHere = &p;
        }
        ~AsTheEndingProcess() {
            currentDevice = outerDevice;
            reapedHere = outerProcess;
        }
    } scope(&device_, process);
    device_.Mods().ProcessGone(*process);
    process->DestroyPerProcess(0, UINTPTR_MAX);
    handles_.CloseAllOf(process->pid);
    for (auto& hook : processEndHooks_) hook(process->pid);
    // The parts' hooks may have made per-process state anew.
    process->DestroyPerProcess(0, UINTPTR_MAX);
    processes_.erase(process->pid);
}

// Does not return when the calling thread belongs to the process being ended; a caller from
// elsewhere gets control back after the clean-up.
void Kernel::EndProcess(const std::shared_ptr<Process>& process, DWORD exitCode) {
    if (process->ended) return;
    bool mine = currentThread && currentThread->process.lock() == process;
    EndProcessOnReturn(process, exitCode);
    if (mine) device_.Sched().ExitCurrent();
}

// The other threads are killed first, so the modules' detach and the clean-up run with no sibling
// thread still working on the same state. The calling thread is spared because it has to carry out
// that work.
void Kernel::EndProcessOnReturn(const std::shared_ptr<Process>& process, DWORD exitCode) {
    if (process->ended) return;
    Thread* me = currentThread;
    bool mine = me && me->process.lock() == process;
    for (auto& t : process->threads) {
        if (t.get() == me || t->ended) continue;
        device_.Sched().Kill(t->slot);
        t->ended = true;
        t->exitCode = exitCode;
    }
    // Modules see their detach only when the process ends itself, not when another process ends it.
    if (mine) device_.Mods().ProcessDetach(*process);
    // Stored before the reap so that code run by the clean-up already reads the final exit code.
    process->exitCode = exitCode;
    if (mine) {
        me->ended = true;
        me->exitCode = exitCode;
    }
    ReapProcess(process);
    process->exitCode = exitCode;
}

// FinishThread needs the shared pointer, which the process's list holds; StartThread put every
// thread there. ExitCurrent then leaves the thread, so the body's own FinishThread call is not
// reached.
void Kernel::EndCurrentThread(DWORD exitCode) {
    Thread* me = currentThread;
    auto proc = me->process.lock();
    auto self = std::find_if(proc->threads.begin(), proc->threads.end(), [&](auto& t) { return t.get() == me; });
    FinishThread(*self, exitCode);
    device_.Sched().ExitCurrent();
}

void Kernel::KillAll() {
    // ReapProcess erases from processes_, so the loop walks a copy; it also keeps each process
    // alive until its turn is over.
    auto all = processes_;
    for (auto& [pid, p] : all) {
        for (auto& t : p->threads) {
            if (t->ended) continue;
            device_.Sched().Kill(t->slot);
            t->ended = true;
            t->exitCode = 0;
        }
        p->exitCode = 0;
        ReapProcess(p);
    }
}

void Kernel::OnProcessEnd(std::function<void(uint32_t)> hook) { processEndHooks_.push_back(std::move(hook)); }

std::shared_ptr<Process> Kernel::FindProcess(uint32_t pid) const {
    auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Process>> Kernel::Processes() const {
    std::vector<std::shared_ptr<Process>> out;
    for (auto& [pid, p] : processes_) out.push_back(p);
    return out;
}

// Accepts three kinds of value, tried in this order: the pseudo handle, a table handle to a
// process, and a module instance that the module list can match to a process.
std::shared_ptr<Process> Kernel::ProcessFromHandle(HANDLE h) const {
    if (h == kCurrentProcessPseudo) return CurrentProcess();
    if (auto p = handles_.Get<Process>(h)) return p;
    if (auto p = device_.Mods().ProcessOfInstance(reinterpret_cast<HINSTANCE>(h))) return p;
    return nullptr;
}

DWORD WaitObjects(const std::vector<std::shared_ptr<KObject>>& objects, bool all, DWORD ms, WaitKind kind,
                  const char* what) {
    Scheduler& sched = Dev().Sched();
    // The index that satisfied the wait; written by the wake callback under the scheduler's lock.
    auto hit = std::make_shared<DWORD>(WAIT_TIMEOUT);
    // Both callbacks refer to objects by reference, which holds because this frame stays in place
    // while Block waits.
    auto ready = [&objects, all]() {
        if (all) return std::all_of(objects.begin(), objects.end(), [](auto& o) { return o->IsSignaled(); });
        return std::any_of(objects.begin(), objects.end(), [](auto& o) { return o->IsSignaled(); });
    };
    // A wait for any takes the lowest signaled index and acquires that object alone: with 1 and 2
    // signaled, the result is WAIT_OBJECT_0 + 1 and object 2 stays signaled. A wait for all
    // acquires each one and reports WAIT_OBJECT_0. The signal is tested again per object because
    // the same one may be listed twice and have reset itself at its first Acquire.
    auto wake = [&objects, all, hit]() {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->IsSignaled()) {
                if (*hit == WAIT_TIMEOUT) *hit = WAIT_OBJECT_0 + DWORD(i);
                objects[i]->Acquire();
                if (!all) break;
            }
        }
    };
    // Tested before the timeout is looked at, so a call with ms 0 can still succeed and consume an
    // event; it only never blocks.
    if (ready()) {
        wake();
        return *hit;
    }
    if (ms == 0) return WAIT_TIMEOUT;
    // Stays empty for INFINITE, which means no time limit. Otherwise, at time 1000 a wait of 250
    // gets deadline 1250.
    std::optional<uint64_t> deadline;
    if (ms != INFINITE) deadline = sched.Now() + ms;
    if (!sched.Block(ready, wake, deadline, kind, what)) return WAIT_TIMEOUT;
    return *hit;
}

}  // namespace lx

using namespace lx;

namespace {
// The current thread is looked up in its process's list to get a shared pointer to it. The result
// is null while this thread reaps another process, since CurrentProcess is then that process and
// its list does not hold this thread.
std::shared_ptr<Thread> ThreadFromHandle(HANDLE h) {
    if (h == kCurrentThreadPseudo) {
        Thread* me = CurrentThread();
        auto p = CurrentProcess();
        if (!me || !p) return nullptr;
        for (auto& t : p->threads)
            if (t.get() == me) return t;
        return nullptr;
    }
    return Handles().Get<Thread>(h);
}
}  // namespace

// The cast keeps the low 32 bits, so the count starts again from 0 after 4294967296 milliseconds,
// about 49.7 days.
LX_API DWORD GetTickCount(void) { return DWORD(Dev().Sched().Now()); }

LX_API void Sleep(DWORD dwMilliseconds) {
    Scheduler& sched = Dev().Sched();
    if (dwMilliseconds == 0) {
        sched.Yield();
        return;
    }
    // INFINITE leaves the deadline empty, and with no condition either, Block is given nothing
    // that would wake the thread.
    std::optional<uint64_t> deadline;
    if (dwMilliseconds != INFINITE) deadline = sched.Now() + dwMilliseconds;
    sched.Block(nullptr, nullptr, deadline, WaitKind::Timer, "Sleep");
}

// The security attributes and stack size are ignored, and CREATE_SUSPENDED is the one flag looked
// at. The process's list also holds the thread, so closing the returned handle does not end it.
LX_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
    auto proc = CurrentProcess();
    if (!proc || !lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = Dev().Kern().StartThread(
        proc, [lpStartAddress, lpParameter]() { return lpStartAddress(lpParameter); },
        (dwCreationFlags & CREATE_SUSPENDED) != 0);
    if (lpThreadId) *lpThreadId = t->tid;
    return Handles().Add(t, proc->pid);
}

LX_API void ExitThread(DWORD dwExitCode) { Dev().Kern().EndCurrentThread(dwExitCode); }

LX_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto t = ThreadFromHandle(hThread);
    if (!t || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = t->exitCode;
    return TRUE;
}

LX_API DWORD ResumeThread(HANDLE hThread) {
    auto t = ThreadFromHandle(hThread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFF;
    }
    // Suspension is a flag, not a count: the first call on a suspended thread returns 1 and the
    // next returns 0.
    DWORD was = t->suspended ? 1 : 0;
    t->suspended = false;
    return was;
}

LX_API HANDLE GetCurrentThread(void) { return kCurrentThreadPseudo; }
LX_API DWORD GetCurrentThreadId(void) {
    Thread* t = CurrentThread();
    return t ? t->tid : 0;
}

LX_API void ExitProcess(UINT uExitCode) {
    auto p = CurrentProcess();
    Dev().Kern().EndProcess(p, uExitCode);
    std::abort();  // EndProcess does not return to a thread of the ending process
}

LX_API BOOL TerminateProcess(HANDLE hProcess, DWORD uExitCode) {
    auto p = Dev().Kern().ProcessFromHandle(hProcess);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // For the caller's own process this does not come back, so TRUE is seen only after ending
    // another one.
    Dev().Kern().EndProcess(p, uExitCode);
    return TRUE;
}

// A process that has ended is gone from the process map, but a handle held by another process
// keeps the object, so its exit code can still be read.
LX_API BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto p = Dev().Kern().ProcessFromHandle(hProcess);
    if (!p || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = p->exitCode;
    return TRUE;
}

LX_API HANDLE GetCurrentProcess(void) { return kCurrentProcessPseudo; }
LX_API DWORD GetCurrentProcessId(void) { return CurrentPid(); }

LX_API HANDLE OpenProcess(DWORD, BOOL, DWORD IDProcess) {
    auto p = Dev().Kern().FindProcess(IDProcess);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Handles().Add(p, CurrentPid());
}

LX_API BOOL CloseHandle(HANDLE hObject) {
    // Pseudo handles are not in the table, so without this test closing one would fail as invalid.
    if (hObject == kCurrentProcessPseudo || hObject == kCurrentThreadPseudo) return TRUE;
    if (!Handles().Close(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LX_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    auto e = std::make_shared<Event>(bManualReset != 0, bInitialState != 0);
    if (lpName) e->name = lpName;
    SetLastError(0);
    return Handles().Add(e, CurrentPid());
}

namespace {
// Get casts by type, so a handle to a thread or process fails here like an unknown one. The local
// pointer keeps the event alive while f runs, which PulseEvent needs because it yields and another
// thread may close the handle meanwhile.
template <class F>
BOOL WithEvent(HANDLE h, F f) {
    auto e = Handles().Get<Event>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    f(*e);
    return TRUE;
}
}  // namespace

LX_API BOOL SetEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](Event& e) { e.signaled = true; });
}
LX_API BOOL ResetEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](Event& e) { e.signaled = false; });
}
LX_API BOOL PulseEvent(HANDLE hEvent) {
    // Waiters that can run now are released by a yield while the event is set.
    return WithEvent(hEvent, [](Event& e) {
        e.signaled = true;
        Dev().Sched().Yield();
        e.signaled = false;
    });
}

namespace {
// A table object that cannot be waited on is not refused at once: the value is still tried as a
// module instance, which stands for its process.
std::shared_ptr<KObject> WaitableFromHandle(HANDLE h) {
    if (h == kCurrentProcessPseudo) return CurrentProcess();
    if (h == kCurrentThreadPseudo) return ThreadFromHandle(h);
    auto o = Handles().Lookup(h);
    if (o && o->Waitable()) return o;
    if (auto p = Dev().Mods().ProcessOfInstance(reinterpret_cast<HINSTANCE>(h))) return p;
    return nullptr;
}
}  // namespace

LX_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

LX_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL fWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // All handles are resolved before the wait begins, so one bad handle fails the call without
    // consuming any signal.
    std::vector<std::shared_ptr<KObject>> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        auto o = WaitableFromHandle(lpHandles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(o));
    }
    return WaitObjects(objects, fWaitAll != 0, dwMilliseconds, WaitKind::Object, "WaitForMultipleObjects");
}

// Replaces the whole mask of the calling thread, not of its process, and returns the old one so
// that the caller can restore it.
LX_API DWORD SetProcPermissions(DWORD newperms) {
    Thread* t = CurrentThread();
    DWORD old = t->permissions;
    t->permissions = newperms;
    return old;
}

LX_API DWORD GetCurrentPermissions(void) { return CurrentThread()->permissions; }

namespace {
// Copies through the kernel, so that a bad address fails the call instead of faulting the emulator.
bool SafeCopy(void* dst, const void* src, size_t n) {
    if (n == 0) return true;
    iovec local{dst, n};
    iovec remote{const_cast<void*>(src), n};
    // Device processes share this one host process, so the kernel is asked to copy from our own
    // pid. A bad address gives -1 or a short count, and both differ from n; a failed copy may
    // already have filled part of dst.
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return got == ssize_t(n);
}

BOOL CrossProcessCopy(HANDLE hProcess, void* dst, const void* src, SIZE_T n, SIZE_T* done) {
    // Zeroed first, so each failure below leaves a count of 0 rather than a stale value.
    if (done) *done = 0;
    auto target = Dev().Kern().ProcessFromHandle(hProcess);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto me = CurrentProcess();
    // A process may always reach its own memory. For another, the thread's mask must contain the
    // target's bit.
    if (target != me && (CurrentThread()->permissions & target->PermissionBit()) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!dst || !src || !SafeCopy(dst, src, n)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (done) *done = n;
    return TRUE;
}
}  // namespace

LX_API BOOL ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T* lpNumberOfBytesRead) {
    return CrossProcessCopy(hProcess, lpBuffer, lpBaseAddress, nSize, lpNumberOfBytesRead);
}

LX_API BOOL WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, SIZE_T nSize,
                               SIZE_T* lpNumberOfBytesWritten) {
    return CrossProcessCopy(hProcess, lpBaseAddress, lpBuffer, nSize, lpNumberOfBytesWritten);
}

namespace {
// A local block remembers its size just before the data.
struct LocalHeader {
    size_t size;
    // With an 8-byte size_t this brings the header to 16 bytes, so the data after it keeps
    // malloc's 16-byte alignment: a block at 0x1000 gives the caller 0x1010.
    size_t pad;
};
}  // namespace

LX_API HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    auto* h = static_cast<LocalHeader*>(std::malloc(sizeof(LocalHeader) + uBytes));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    h->size = uBytes;
    if (uFlags & LMEM_ZEROINIT) std::memset(h + 1, 0, uBytes);
    return h + 1;
}

// Steps back over the header to the address malloc gave, so hMem must be exactly what LocalAlloc
// returned. Null is accepted and frees nothing.
LX_API HLOCAL LocalFree(HLOCAL hMem) {
    if (hMem) std::free(static_cast<LocalHeader*>(hMem) - 1);
    return nullptr;
}

// Gives the size that was asked for, not what malloc rounded it up to.
LX_API SIZE_T LocalSize(HLOCAL hMem) { return hMem ? (static_cast<LocalHeader*>(hMem) - 1)->size : 0; }
// The handle is already the data address, so locking keeps no count and has nothing to undo.
LX_API LPVOID LocalLock(HLOCAL hMem) { return hMem; }
LX_API BOOL LocalUnlock(HLOCAL) { return TRUE; }
