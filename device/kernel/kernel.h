// Device processes and threads, events and waits.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/device.h"
#include "kernel/handles.h"
#include "kernel/scheduler.h"
#include "lx/base.h"

namespace lx {

class Process;

class Thread : public KObject {
public:
    const char* Kind() const override { return "thread"; }
    bool Waitable() const override { return true; }
    bool IsSignaled() const override { return ended; }

    uint32_t tid = 0;
    std::weak_ptr<Process> process;
    std::shared_ptr<ThreadSlot> slot;
    bool ended = false;
    bool suspended = false;
    DWORD exitCode = STILL_ACTIVE_CODE;
    DWORD permissions = 0;
    static constexpr DWORD STILL_ACTIVE_CODE = 0x103;
};

class Process : public KObject {
public:
    const char* Kind() const override { return "process"; }
    bool Waitable() const override { return true; }
    bool IsSignaled() const override { return ended; }
    // The permission bit of this process for cross-process memory access.
    DWORD PermissionBit() const { return DWORD(1) << (slotIndex % 32); }

    uint32_t pid = 0;
    uint32_t slotIndex = 0;
    std::u16string name;       // program file name, e.g. "lxdev.exe"
    std::u16string imagePath;  // device path of the program, empty for built-in processes
    std::u16string cmdLine;
    HINSTANCE instance = nullptr;  // the program module's handle in this process
    bool ended = false;
    DWORD exitCode = Thread::STILL_ACTIVE_CODE;
    std::vector<std::shared_ptr<Thread>> threads;
    // State of PerProcess<T> objects, keyed by the object's address; destroyed with the module or process.
    struct PerProcessEntry {
        void* data;
        void (*destroy)(void*);
    };
    std::map<const void*, PerProcessEntry> perProcess;
    void DestroyPerProcess(uintptr_t lo, uintptr_t hi);
};

class Event : public KObject {
public:
    Event(bool manual, bool initial) : manual(manual), signaled(initial) {}
    const char* Kind() const override { return "event"; }
    bool Waitable() const override { return true; }
    bool IsSignaled() const override { return signaled; }
    void Acquire() override {
        if (!manual) signaled = false;
    }
    std::u16string name;
    bool manual;
    bool signaled;
};

class Kernel {
public:
    explicit Kernel(Device& device);
    ~Kernel();

    Device& Dev() { return device_; }
    HandleTable& Handles() { return handles_; }

    // Creates a device process whose main thread runs `main`; the return value is the exit code.
    // `prepare` runs first, before any thread of the process exists; when it fails, no process is made.
    std::shared_ptr<Process> StartProcess(std::u16string name, std::u16string imagePath, std::u16string cmdLine,
                                          std::function<DWORD()> main,
                                          const std::function<bool(Process&)>& prepare = nullptr);
    std::shared_ptr<Thread> StartThread(const std::shared_ptr<Process>& process, std::function<DWORD()> body,
                                        bool suspended = false);
    // Ends a process: its other threads are killed, its modules freed, its handles closed.
    // Called on a device thread; when the caller belongs to the process it does not return.
    void EndProcess(const std::shared_ptr<Process>& process, DWORD exitCode);
    // Ends the process whose main function on the calling thread has just returned: as EndProcess, but the
    // thread then returns normally so that its host thread ends instead of parking.
    void EndProcessOnReturn(const std::shared_ptr<Process>& process, DWORD exitCode);
    // Ends the calling thread; never returns.
    [[noreturn]] void EndCurrentThread(DWORD exitCode);
    // Kills every device process without running their code (soft reset, shutdown). Host side.
    void KillAll();

    std::shared_ptr<Process> FindProcess(uint32_t pid) const;
    std::vector<std::shared_ptr<Process>> Processes() const;
    // Runs when a process has ended, for the parts of the device that keep per-process handles.
    void OnProcessEnd(std::function<void(uint32_t pid)> hook);
    // A process named by a process handle, a pseudo handle, a pid or its program's module handle.
    std::shared_ptr<Process> ProcessFromHandle(HANDLE h) const;
    // State of a device part outside the kernel (the window manager), keyed by an address the part owns;
    // empty until the part makes it, destroyed with the kernel so that it never outlives its device.
    std::shared_ptr<void>& PartState(const void* key) { return parts_[key]; }

private:
    void FinishThread(const std::shared_ptr<Thread>& thread, DWORD exitCode);
    void ReapProcess(const std::shared_ptr<Process>& process);

    Device& device_;
    HandleTable handles_;
    std::vector<std::function<void(uint32_t)>> processEndHooks_;
    std::map<uint32_t, std::shared_ptr<Process>> processes_;
    uint32_t nextPid_ = 0x10;
    uint32_t nextTid_ = 0x100;
    std::map<const void*, std::shared_ptr<void>> parts_;
};

// The calling device thread's kernel objects (null on a host thread).
Thread* CurrentThread();
std::shared_ptr<Process> CurrentProcess();

// Blocks the calling device thread on kernel objects; the platform's wait result.
DWORD WaitObjects(const std::vector<std::shared_ptr<KObject>>& objects, bool all, DWORD ms, WaitKind kind,
                  const char* what);

}  // namespace lx
