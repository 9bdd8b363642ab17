// libFuzzer target over the device's printf-style engine: the format comes from the input, and so do the
// arguments, drawn from the bytes after it. Strings handed out are always valid, so any fault found is the
// engine's own.
//
// Build (not part of the default build):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice -Idevice/api
//     fuzz/wsprintf_fuzz.cpp
//     -Lbuild/dev/out/lib -llxdevice $(pkg-config --libs icu-uc icu-i18n) -o wsprintf_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/text.h"

namespace {

// Each entry ends in two zero bytes, so it reads as a terminated wide and a terminated narrow string.
alignas(char16_t) const char16_t kWide[] = u"fuzz \u00e9\u20ac\U0001F600";
alignas(char16_t) const char16_t kEmpty[] = u"";
alignas(char16_t) const char kNarrow[] = "caf\xE9 \x80\x81\x00\x00";  // ten bytes with the terminator

class InputArgs final : public lx::FormatArgs {
  public:
    InputArgs(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t NextInt() override { return int32_t(Take(4)); }
    int64_t NextInt64() override { return int64_t(Take(8)); }
    const void* NextPointer() override {
        switch (Take(1) % 4) {
            case 0:
                return nullptr;
            case 1:
                return kWide;
            case 2:
                return kEmpty;
            default:
                return kNarrow;
        }
    }
    double NextDouble() override {
        uint64_t bits = Take(8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

  private:
    uint64_t Take(size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n && pos_ < size_; ++i) v |= uint64_t(data_[pos_++]) << (8 * i);
        return v;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First byte: flavor and limit; then a format of up to 256 units, zero-terminated; the rest: arguments.
    uint8_t control = data[0];
    ++data;
    --size;
    size_t fmtUnits = std::min<size_t>(size / 2, 256);
    std::u16string fmt(fmtUnits, u'\0');
    std::memcpy(fmt.data(), data, fmtUnits * 2);
    InputArgs args(data + fmtUnits * 2, size - fmtUnits * 2);

    auto flavor = (control & 1) ? lx::FormatFlavor::Crt : lx::FormatFlavor::Window;
    size_t limit = (control & 2) ? 1023 : size_t(control >> 2) * 16;
    std::u16string out;
    bool whole = lx::FormatW(out, fmt.c_str(), args, flavor, limit);
    if (out.size() > limit) std::abort();
    if (!whole && out.size() != limit) std::abort();  // a cut always fills the room it had
    return 0;
}
