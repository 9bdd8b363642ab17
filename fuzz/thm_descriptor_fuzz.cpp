// libFuzzer target over the skin descriptor grammar: any bytes as lxtheme.ini, read in the device's text
// mode. Every entry has a key, neither key nor value holds '=' or a line feed, and the count matches.
// Build: clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice/api -Icommon/thm
//        -I/usr/include/minizip fuzz/thm_descriptor_fuzz.cpp common/thm/thm_{names,extract,descriptor}.cpp
//        -lminizip -lz -Lbuild/dev/out/lib -llxdevice
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "thm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lx::thm::MemoryPieceSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    lx::thm::DescriptorTable table;
    if (lx::thm::ParseDescriptor(source, table) != lx::thm::kDescriptorOk) std::abort();
    if (size_t(table.count) != table.entries.size() || table.capacity <= table.count) std::abort();
    for (const auto& e : table.entries) {
        if (e.key.empty() || e.key.find_first_of(u"=\n") != std::u16string::npos ||
            e.value.find_first_of(u"=\n") != std::u16string::npos ||
            e.section.find(u'\n') != std::u16string::npos)
            std::abort();
        if (e.key.size() > size_t(lx::thm::kDescriptorPiece) ||
            e.value.size() > size_t(lx::thm::kDescriptorPiece))
            std::abort();
    }
    return 0;
}
