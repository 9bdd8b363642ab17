// Fuzz target for the layout compiler: any bytes are dumped as a layout file and compiled as a source; a
// source that compiles must come back to the same bytes through dump and compile again.
//
// libFuzzer: clang++ -fsanitize=fuzzer,address,undefined with the lxppk_core sources.

#include <cstddef>
#include <cstdint>

#include "dump.h"
#include "source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)lxppk::DumpPpk({data, size});
    auto compiled = lxppk::CompileSource({reinterpret_cast<const char*>(data), size});
    if (compiled.file) {
        auto bytes = lxppk::WritePpk(*compiled.file);
        auto again = lxppk::CompileSource(lxppk::DumpPpk(bytes));
        if (!again.file || lxppk::WritePpk(*again.file) != bytes) __builtin_trap();
    }
    return 0;
}
