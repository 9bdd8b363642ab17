// Localization engine speed. Goals (release build): a `registry` script's cost grows linearly (100 000 lines
// at most 11x 10 000); 100 000 lines with their log take at most 1.5x importing a .reg file that sets the
// same values as `lxdev reg import` does (parse, merge, write the hives); `registry_rename_keys` over 10 000
// keys stays linear.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_device.h"
#include "kernel/device.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "script.h"

namespace {

namespace fs = std::filesystem;
using lxbench::BenchDevice;

bool PutScript(const std::u16string& path, const std::u16string& text) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.data(), DWORD(text.size() * 2), &written, nullptr);
    CloseHandle(h);
    return ok;
}

std::string Number(int n) {
    return std::to_string(n);
}

// n lines, 100 values in each of n/100 keys: HKCU\Bench\K<k>[V<i>] := "localized text <i>".
std::u16string RegistryScript(int lines) {
    std::string text = "@registry\r\n";
    for (int i = 0; i < lines; ++i)
        text += "HKCU;Bench\\K" + Number(i / 100) + ";V" + Number(i) + ";base text " + Number(i) +
                ";localized text " + Number(i) + "\r\n";
    return lx::FromUtf8(text);
}

std::string RegFile(int lines) {
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (int i = 0; i < lines; ++i) {
        if (i % 100 == 0) text += "\r\n[HKEY_CURRENT_USER\\Bench\\K" + Number(i / 100) + "]\r\n";
        text += "\"V" + Number(i) + "\"=\"localized text " + Number(i) + "\"\r\n";
    }
    return text;
}

HRESULT RunWithLog(int on, const WCHAR* script) {
    lxloc::ScriptContext ctx;
    ctx.log.Open(u"\\Temp\\bench.log");
    HRESULT rc = lxloc::RunScript(ctx, on, script);
    ctx.log.Close();
    return rc;
}

void BM_RegistryScript(benchmark::State& state) {
    BenchDevice device;
    const int lines = int(state.range(0));
    std::u16string text = RegistryScript(lines);
    device.Run([&] {
        CreateDirectoryW(u"\\Temp", nullptr);
        PutScript(u"\\Temp\\bench.scr", text);
    });
    for (auto _ : state) device.Run([] { benchmark::DoNotOptimize(RunWithLog(1, u"\\Temp\\bench.scr")); });
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_RegistryScript)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same values through the .reg import of `lxdev reg import`, in the same kind of device: the file is
// read and parsed, merged, and the registry written out, as the command does (a script run flushes the
// registry at its end as well).
void BM_RegImport(benchmark::State& state) {
    BenchDevice device;
    const int lines = int(state.range(0));
    fs::path file = device.Folder() / "bench.reg";
    std::ofstream(file, std::ios::binary) << RegFile(lines);
    for (auto _ : state) {
        benchmark::DoNotOptimize(device.Dev().Reg().ApplyRegFile(file));
        benchmark::DoNotOptimize(device.Dev().Reg().FlushAll());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_RegImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The merge alone, without writing the registry out: not the goal's measure, but it shows how much of
// both sides the hive write takes.
void BM_RegImportNoFlush(benchmark::State& state) {
    BenchDevice device;
    const int lines = int(state.range(0));
    fs::path file = device.Folder() / "bench.reg";
    std::ofstream(file, std::ios::binary) << RegFile(lines);
    for (auto _ : state) benchmark::DoNotOptimize(device.Dev().Reg().ApplyRegFile(file));
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_RegImportNoFlush)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renames every key of a flat tree of n keys and back again: Old<n> -> New<n> when on, back when off.
void BM_RenameKeys(benchmark::State& state) {
    BenchDevice device;
    const int keys = int(state.range(0));
    device.Run([&] {
        CreateDirectoryW(u"\\Temp", nullptr);
        for (int i = 0; i < keys; ++i) {
            HKEY key = nullptr;
            std::u16string path = lx::FromUtf8("Tree\\Old" + Number(i));
            RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr);
            DWORD v = DWORD(i);
            RegSetValueExW(key, u"Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
            RegCloseKey(key);
        }
        PutScript(u"\\Temp\\rename.scr", u"@registry_rename_keys;HKCU;Tree\r\nOld*;New*\r\n");
    });
    for (auto _ : state)
        device.Run([] {
            benchmark::DoNotOptimize(RunWithLog(1, u"\\Temp\\rename.scr"));
            benchmark::DoNotOptimize(RunWithLog(0, u"\\Temp\\rename.scr"));
        });
    state.SetItemsProcessed(state.iterations() * keys * 2);
}
BENCHMARK(BM_RenameKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
