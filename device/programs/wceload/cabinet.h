// A cabinet file on the device, read with libmspack through the device's own file calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wceload {

class Cabinet {
  public:
    enum class OpenError { NoFile, NotCabinet };

    // Opens the cabinet at a device path; NoFile when the file cannot be opened, NotCabinet when it is not
    // a readable cabinet (bad signature, truncated header, more than one volume).
    static std::unique_ptr<Cabinet> Open(const std::u16string& devicePath, OpenError* error);
    ~Cabinet();
    Cabinet(const Cabinet&) = delete;
    Cabinet& operator=(const Cabinet&) = delete;

    // Names of the files the cabinet holds, in cabinet order.
    std::vector<std::u16string> Names() const;
    bool Has(const std::u16string& name) const;
    // The length the cabinet gives for one of its files; nullopt when it holds no such file.
    std::optional<uint64_t> Size(const std::u16string& name) const;
    // Where a file stands in the cabinet's data (its folder, then its offset there); extracting files in
    // this order decodes each folder once, while going back restarts the folder's decoding from its start.
    // Files the cabinet does not hold come last.
    std::pair<uint64_t, uint64_t> Position(const std::u16string& name) const;
    // Extracts one file to a device file (created or replaced); false when the data is damaged or the
    // target cannot be written (the partial target is then deleted).
    bool ExtractTo(const std::u16string& name, const std::u16string& devicePath);
    // Extracts one file into memory, at most maxBytes long.
    std::optional<std::string> ExtractToMemory(const std::u16string& name, size_t maxBytes);

  private:
    struct Impl;
    explicit Cabinet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace wceload
