// Fuzzes the CAB installer's reader of _setup.xml: whatever a document holds, an accepted one names only
// device folders and plain file names, and every registry key has a known root.
// Build (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice/programs/wceload -Idevice/api
//       fuzz/setupxml_fuzz.cpp device/programs/wceload/setup_doc.cpp -lexpat -licuuc
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "setup_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto result = wceload::ParseSetupDoc(xml);
    const auto* doc = std::get_if<wceload::SetupDoc>(&result);
    if (!doc) return 0;
    if (!wceload::IsSafeDevicePath(doc->installDir) || !wceload::IsSafeFileName(doc->appName))
        __builtin_trap();
    for (const auto& folder : doc->folders) {
        if (!wceload::IsSafeDevicePath(folder.path)) __builtin_trap();
        for (const auto& file : folder.files) {
            if (!wceload::IsSafeFileName(file.name) || file.source.empty()) __builtin_trap();
            if (folder.path.size() + 1 + file.name.size() >= MAX_PATH) __builtin_trap();
        }
    }
    for (const auto& key : doc->keys) {
        if (!key.root || key.path.empty()) __builtin_trap();
        for (const auto& value : key.values)
            if (value.type == REG_DWORD && value.data.size() != 4) __builtin_trap();
    }
    // The cabinet check accepts exactly the names the document asks for.
    std::vector<std::u16string> names;
    if (!doc->setupDll.empty()) names.push_back(doc->setupDll);
    for (const auto& folder : doc->folders)
        for (const auto& file : folder.files) names.push_back(file.source);
    if (wceload::CheckSources(*doc, names)) __builtin_trap();
    return 0;
}
