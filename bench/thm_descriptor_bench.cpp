// Peak memory and time of the skin descriptor reader on hostile and on real descriptors. Goal: a package of
// about 16 KB whose lxtheme.ini is 8 million short lines (1.1 GB when the reader kept every line) stays
// within a few megabytes, refused at the entry limit; a real skin's descriptor reads as fast as before.
// Memory is counted as the bytes allocated through operator new at their peak above the start of a round,
// over every thread (the device's included), so the figure does not depend on what the allocator keeps.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <zip.h>

#include "bench_device.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/files.h"
#include "thm.h"

namespace {

// Live and peak bytes of operator new; each block carries its size in front of it.
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    const int64_t live = gLive.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return block + kHeader;
}

void Release(void* p) {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    gLive.fetch_sub(int64_t(*reinterpret_cast<size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace {

namespace fs = std::filesystem;

// Starts a round's count: the peak from here on, above what is live now.
int64_t StartCount() {
    const int64_t live = gLive.load();
    gPeak.store(live);
    return live;
}

std::string Repeat(const std::string& line, size_t times) {
    std::string s;
    s.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) s += line;
    return s;
}

// A descriptor like the product's skins: the name, a dozen pictures with their pushed forms, the colours and
// the Extended settings.
std::string RealDescriptor() {
    std::string s = "# skin\r\n[Head]\r\nName=Night\r\n[Standard]\r\n";
    for (const char* key : {"background", "display", "sym", "1", "2", "3", "4", "5", "6", "7", "8", "more"}) {
        s += std::string(key) + "=" + key + ".png\r\n";
        s += std::string(key) + "p=" + key + "p.png\r\n";
    }
    s += "[Standard_Colors]\r\nfont=16777215\r\nfont_push=0\r\nfont_shadow=4210752\r\nfont_spec=255\r\n";
    s += "[Extended]\r\nface=Tahoma\r\nchar_align=center\r\nchar_valign=center\r\nindent_horizontal=4\r\n";
    return s;
}

std::string Descriptor(int which) {
    switch (which) {
        case 0:
            return RealDescriptor();
        case 1:
            // Eight million lines of one character: 16 MB of text that deflates to about 16 KB.
            return "[Standard]\n" + Repeat("k\n", 8000000);
        default:
            // A long section name over many short lines, inside the size limit.
            return "[" + std::string(1000, 's') + "]\n" + Repeat("k\n", 400000);
    }
}

const char* const kCaseNames[] = {"real skin", "8 million short lines", "long section over short lines"};

void Report(benchmark::State& state, int64_t peakBytes, int result, size_t entries) {
    state.counters["peak_alloc_kb"] = double(peakBytes) / 1024.0;
    state.counters["entries"] = double(entries);
    state.counters["result"] = result;
    state.SetLabel(std::string(kCaseNames[state.range(0)]) + ": " +
                   lx::thm::DescribeDescriptorResult(result));
}

// The grammar alone, from memory.
void BM_ThmDescriptorParse(benchmark::State& state) {
    const std::string text = Descriptor(int(state.range(0)));
    int64_t peak = 0;
    int result = 0;
    size_t entries = 0;
    for (auto _ : state) {
        const int64_t start = StartCount();
        lx::thm::MemoryPieceSource source(text);
        lx::thm::DescriptorTable table;
        result = lx::thm::ParseDescriptor(source, table);
        entries = table.entries.size();
        benchmark::DoNotOptimize(table);
        peak = std::max(peak, gPeak.load() - start);
    }
    Report(state, peak, result, entries);
}
BENCHMARK(BM_ThmDescriptorParse)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// As the keyboard meets a package: extracted into the device, the descriptor read through the device's text
// mode and handed out entry by entry, the folder cleaned up.
// Counted on the device's thread, read on the benchmark's.
std::atomic<size_t> gDelivered{0};
void CountEntry(const WCHAR*, const WCHAR*, const WCHAR*) {
    ++gDelivered;
}

void BM_ThmPackageDescriptor(benchmark::State& state) {
    lxbench::BenchDevice bench;
    const fs::path package = bench.Folder() / "skin.lxt";
    {
        const std::string text = Descriptor(int(state.range(0)));
        zipFile zip = zipOpen64(package.string().c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, "lxtheme.ini", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0);
        zipWriteInFileInZip(zip, text.data(), unsigned(text.size()));
        zipCloseFileInZip(zip);
        zipClose(zip, nullptr);
    }
    (void)bench.Dev().Files().CreateFolder(u"\\Temp");
    (void)bench.Dev().Files().PutFile(package, u"\\Temp\\skin.lxt", false);
    int64_t peak = 0;
    int result = 0;
    for (auto _ : state) {
        bench.Run([&] {
            lx::thm::ExtractionState reader;
            lx::thm::Extract(reader, u"\\Temp\\skin.lxt", nullptr);
            // The count starts once the descriptor is on disk: the extraction streams through one block.
            const int64_t start = StartCount();
            gDelivered = 0;
            lx::thm::GetIni(reader, CountEntry);
            peak = std::max(peak, gPeak.load() - start);
            lx::thm::DescriptorTable table;
            result = lx::thm::ReadDescriptor(
                (std::u16string(reader.folder) + lx::thm::kDescriptorName).c_str(), table);
            lx::thm::CleanUp(reader);
        });
    }
    state.counters["package_kb"] = double(fs::file_size(package)) / 1024.0;
    Report(state, peak, result, gDelivered.load());
}
BENCHMARK(BM_ThmPackageDescriptor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
