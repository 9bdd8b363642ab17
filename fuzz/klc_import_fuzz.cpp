// Fuzz target for the Windows keyboard source importer (`lxppk import-klc`): the bytes are a whole .klc
// file in any encoding. The import either refuses the file with a reason or writes a layout source, and a
// source it writes must compile.
//
// libFuzzer: the fuzz preset (scripts/fuzz klc_import).

#include <cstdint>
#include <span>

#include "klc_import.h"
#include "source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const lxppk::KlcImportResult result = lxppk::ImportKlc(std::span(data, size), {});
    if (!result.source) {
        if (!result.error || result.error->message.empty()) __builtin_trap();
        return 0;
    }
    if (!lxppk::CompileSource(*result.source).file) __builtin_trap();
    return 0;
}
