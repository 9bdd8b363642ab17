// lxdev call and run: device code started from the host.

#include <charconv>
#include <cstdio>
#include <deque>

#include "cli.h"
#include "kernel/kernel.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/modules.h"
#include "serve.h"

namespace lxdev {

namespace {

// Runs device code from the host, either one export of a module or a whole program. Both commands
// open the device image, boot it and give up if the boot does not finish; they then run the code
// in a device process and flush the registry before reporting how it went. A call turns its words
// into pointer-sized values before the device is opened, and a small outcome variable carries the
// result out of the device process. A run first looks for a device already running on the image
// and, if there is one, only asks it to start the program, without waiting for the end.
constexpr size_t kMaxCallArgs = 8;

// Every export is called through this one type: on x86-64 the first six integer arguments travel in
// registers and the rest on the stack, so a callee taking fewer integer or pointer arguments ignores the
// extra ones safely.
using Export8 = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// A decimal, 0x hexadecimal or negative integer as a pointer-sized value; nullopt for any other word.
std::optional<intptr_t> ParseInteger(std::string_view word) {
    bool negative = word.starts_with('-');
    if (negative) word.remove_prefix(1);
    int base = 10;
    if (word.starts_with("0x") || word.starts_with("0X")) {
        word.remove_prefix(2);
        base = 16;
    }
    if (word.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    // from_chars takes no sign or 0x prefix here, hence the stripping above. "-0x10" arrives as
    // "10" in base 16 and comes back as -16.
    auto r = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
    // This test comes before the range test: "12ab" stops at the "a" and is left to the caller as
    // text, while a number too long for 64 bits is consumed to its end and reaches the throw
    // below.
    if (r.ptr != word.data() + word.size()) return std::nullopt;
    if (r.ec != std::errc()) throw CommandError("call: integer out of range: " + std::string(word));
    // Unsigned negation wraps, so -0x8000000000000000 and its like need no special case.
    return intptr_t(negative ? 0 - magnitude : magnitude);
}

}  // namespace

int CmdCall(Invocation inv) {
    // The upper bound keeps values[i - 2] inside its eight slots.
    ExpectArgs(inv, inv.args, 2, 2 + kMaxCallArgs, "lxdev call MODULE EXPORT [ARG...] (at most 8 arguments)");
    const std::u16string module = lx::FromUtf8(inv.args[0]);
    const std::string exportName = inv.args[1];
    // Strings live in a deque so that their addresses stay put while more are added.
    std::deque<std::u16string> strings;
    // Slots without a word stay zero, and all eight are passed to the export.
    intptr_t values[kMaxCallArgs] = {};
    for (size_t i = 2; i < inv.args.size(); ++i) {
        const std::string& word = inv.args[i];
        intptr_t& value = values[i - 2];
        if (word == "null") {
            value = 0;
        } else if (word.starts_with("s:")) {
            // The prefix forces text where the word would read as something else: "s:42" passes
            // the string "42", "s:null" the string "null".
            value = reinterpret_cast<intptr_t>(strings.emplace_back(lx::FromUtf8(word.substr(2))).c_str());
        } else if (auto number = ParseInteger(word)) {
            value = *number;
        } else {
            value = reinterpret_cast<intptr_t>(strings.emplace_back(lx::FromUtf8(word)).c_str());
        }
    }

    auto device = OpenDevice(inv);
    lx::RunStatus boot = device->Boot({.drivers = false, .startup = false});
    if (!ReportRun(boot, "boot")) throw CommandError("boot did not finish");

    // Ended is the starting value and is never assigned later, so it survives only when the lambda
    // did not reach one of its own ends, for instance because the export ended the process.
    enum class Outcome { Ended, NoModule, NoExport, Returned } outcome = Outcome::Ended;
    DWORD loadError = 0;
    intptr_t result = 0;
    lx::RunStatus status;
    DWORD exitCode = device->RunInProcess(
        u"lxdev.exe",
        [&]() -> DWORD {
            HMODULE handle = LoadLibraryW(module.c_str());
            if (!handle) {
                // Read at once, before another call can replace the error code.
                loadError = GetLastError();
                outcome = Outcome::NoModule;
                return 1;
            }
            FARPROC proc = GetProcAddressA(handle, exportName.c_str());
            if (!proc) {
                outcome = Outcome::NoExport;
                FreeLibrary(handle);
                return 1;
            }
            result = reinterpret_cast<Export8>(proc)(values[0], values[1], values[2], values[3], values[4],
                                                     values[5], values[6], values[7]);
            outcome = Outcome::Returned;
            FreeLibrary(handle);
            return 0;
        },
        3600000, &status);
    // Done ahead of the switch because its failing cases throw, so registry changes are flushed
    // for them too.
    FlushRegistry(*device);

    switch (outcome) {
        case Outcome::NoModule:
            throw CommandError("call: cannot load " + inv.args[0] + ": " + ErrorText(loadError),
                               kExitMissing);
        case Outcome::NoExport:
            throw CommandError("call: " + inv.args[0] + " has no export " + exportName, kExitMissing);
        case Outcome::Returned:
            // Only the low 32 bits are shown, as a signed number: 0xFFFFFFFF prints as -1, and the
            // upper half of a pointer is lost.
            std::printf("result: %d\n", int32_t(uint32_t(uintptr_t(result))));
            return 0;
        case Outcome::Ended:
            break;
    }
    ReportRun(status, "call");
    if (exitCode == lx::Thread::STILL_ACTIVE_CODE)
        throw CommandError("call: " + exportName + " did not return");
    throw CommandError("call: the process ended inside " + exportName + " with exit code " +
                       std::to_string(int32_t(exitCode)));
}

int CmdRun(Invocation inv) {
    ExpectArgs(inv, inv.args, 1, SIZE_MAX, "lxdev run PROGRAM [CMDLINE...]");
    const std::u16string program = lx::FromUtf8(inv.args[0]);
    std::string cmdLine;
    // Words are joined by single blanks without quoting, so "a b" and "c" become "a b c" and the
    // program cannot tell where the first word ended.
    for (size_t i = 1; i < inv.args.size(); ++i) cmdLine += (i > 1 ? " " : "") + inv.args[i];
    if (auto remote = RemoteDevice::Connect(inv.image)) {
        // A running device keeps running: the program is started there and left to the person using it.
        if ((inv.args[0] + cmdLine).find_first_of("\"\r\n") != std::string::npos)
            throw CommandError("run: a running device takes no double quote or line break in a program line");
        // The program name is quoted so that its blanks stay part of it; the check above keeps a
        // quote or line break from splitting this one-line request.
        std::string line = "start \"" + inv.args[0] + "\"" + (cmdLine.empty() ? "" : " " + cmdLine);
        RemoteReply reply = remote->Request(line);
        if (reply.kind != RemoteReply::Kind::Ok) throw CommandError("run: " + reply.body, kExitMissing);
        std::printf("started %s\n", inv.args[0].c_str());
        return 0;
    }

    auto device = OpenDevice(inv);
    lx::RunStatus boot = device->Boot();
    if (!ReportRun(boot, "boot")) throw CommandError("boot did not finish");
    std::shared_ptr<lx::Process> process;
    // Start can fail in two ways, by exception or by a null process with the reason in
    // GetLastError; both end as kExitMissing.
    try {
        process = device->Start(program, lx::FromUtf8(cmdLine));
    } catch (const lx::DeviceError& e) {
        throw CommandError("run: cannot start " + inv.args[0] + ": " + e.what(), kExitMissing);
    }
    if (!process) {
        const DWORD error = GetLastError();
        throw CommandError("run: cannot start " + inv.args[0] + ": " +
                               (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                                    ? std::string("it does not exist on the device")
                                    : ErrorText(error)),
                           kExitMissing);
    }
    lx::RunStatus status;
    DWORD exitCode = device->Wait(process, 3600000, &status);
    FlushRegistry(*device);
    // The process's own flag decides, not the exit code, which means nothing while the program
    // still runs.
    if (!process->ended) {
        ReportRun(status, "run");
        throw CommandError("run: " + inv.args[0] + " did not end");
    }
    std::printf("exit code: %d\n", int32_t(exitCode));
    return 0;
}

}  // namespace lxdev
