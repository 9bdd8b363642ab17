// libFuzzer target over the skin descriptor reader: any bytes as lxtheme.ini, read from memory as the
// device's text mode reads a file and from a device file through the runtime's text mode, and then handed
// out by LXTHM_GetIni's routine. Every entry has a key, neither key nor value holds '=' or a line feed, the
// count matches, the limits hold, and the two reads give the same table.
// Build: clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice -Icommon/thm
//        -I/usr/include/minizip fuzz/thm_descriptor_fuzz.cpp common/thm/thm_{names,extract,descriptor}.cpp
//        -lminizip -lz -Lbuild/dev/out/lib -llxdevice
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../common/thm/tests/thm_fuzz_device.h"
#include "thm.h"

namespace {

lx::thm::fuzz::FuzzDevice& TheDevice() {
    static lx::thm::fuzz::FuzzDevice device;
    return device;
}

void CheckTable(int result, const lx::thm::DescriptorTable& table) {
    if (result != lx::thm::kDescriptorOk) {
        if (result != lx::thm::kDescriptorTooLarge && result != lx::thm::kDescriptorTooManyEntries &&
            result != lx::thm::kDescriptorNoMemory)
            std::abort();
        if (!table.entries.empty() || table.count != 0) std::abort();
        return;
    }
    if (size_t(table.count) != table.entries.size() || table.capacity <= table.count) std::abort();
    if (table.count > lx::thm::kMaxDescriptorEntries) std::abort();
    size_t held = 0;
    for (const auto& e : table.entries) {
        if (e.key.empty() || e.key.find_first_of(u"=\n") != std::u16string::npos ||
            e.value.find_first_of(u"=\n") != std::u16string::npos ||
            e.section.find(u'\n') != std::u16string::npos)
            std::abort();
        if (e.key.size() > size_t(lx::thm::kDescriptorPiece) ||
            e.value.size() > size_t(lx::thm::kDescriptorPiece))
            std::abort();
        held += e.section.size() + e.key.size() + e.value.size();
    }
    if (held > lx::thm::kMaxDescriptorHeld) std::abort();
}

bool SameEntries(const lx::thm::DescriptorTable& a, const lx::thm::DescriptorTable& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].section != b.entries[i].section || a.entries[i].key != b.entries[i].key ||
            a.entries[i].value != b.entries[i].value)
            return false;
    return true;
}

thread_local const lx::thm::DescriptorTable* gExpected = nullptr;
thread_local size_t gDelivered = 0;

// LXTHM_GetIni's entries arrive in file order, as the table holds them.
void CheckEntry(const WCHAR* section, const WCHAR* key, const WCHAR* value) {
    if (!gExpected || gDelivered >= gExpected->entries.size()) std::abort();
    const auto& e = gExpected->entries[gDelivered++];
    if (e.section != section || e.key != key || e.value != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lx::thm::MemoryPieceSource source(text);
    lx::thm::DescriptorTable table;
    const int result = lx::thm::ParseDescriptor(source, table);
    CheckTable(result, table);

    TheDevice().Run([&] {
        CreateDirectoryW(u"\\Temp\\LX000001", nullptr);
        if (!lx::thm::fuzz::WriteDeviceFile(u"\\Temp\\LX000001\\lxtheme.ini", data, size)) std::abort();
        lx::thm::DescriptorTable fromFile;
        const int read = lx::thm::ReadDescriptor(u"\\Temp\\LX000001\\lxtheme.ini", fromFile);
        CheckTable(read, fromFile);
        // The memory source promises the device's text mode: both reads agree, entry for entry.
        if (read != result || !SameEntries(table, fromFile)) std::abort();
        if (read == lx::thm::kDescriptorOk && fromFile.path != u"\\Temp\\LX000001\\lxtheme.ini") std::abort();

        lx::thm::ExtractionState state;
        const std::u16string folder = u"\\Temp\\LX000001\\";
        std::copy(folder.begin(), folder.end(), state.folder);
        gExpected = &table;
        gDelivered = 0;
        lx::thm::GetIni(state, CheckEntry);
        if (gDelivered != (read == lx::thm::kDescriptorOk ? table.entries.size() : 0)) std::abort();
        gExpected = nullptr;
    });
    return 0;
}
