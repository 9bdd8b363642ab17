// Fuzz target for the manager's preload list (loc\preload.txt): the bytes are the mapped file. Every entry
// read must name a library, every field must fit 259 characters, every resource format must hold one %s and
// no other '%', and a path made from it with any locale of the driver key must fit 260 with its terminator
// or be refused.
//
// libFuzzer: the fuzz preset (scripts/fuzz preload).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "preload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    for (const lx::intl::PreloadEntry& e : lx::intl::ReadPreload(file)) {
        if (e.library.empty() || e.library.size() > lx::intl::kMaxPreloadField) std::abort();
        if (!e.resourceFormat) continue;
        const std::u16string& f = *e.resourceFormat;
        if (f.size() > lx::intl::kMaxPreloadField) std::abort();
        size_t pct = f.find(u'%');
        if (pct == std::u16string::npos || f.compare(pct, 2, u"%s") != 0 || f.find(u'%', pct + 1) != std::u16string::npos)
            std::abort();
        for (std::u16string_view locale : {u"", u"0405", u"1234567"}) {
            auto path = lx::intl::FormatResourcePath(f, locale);
            if (path && (path->size() > lx::intl::kMaxPreloadField || path->size() != f.size() - 2 + locale.size()))
                std::abort();
            if (!path && f.size() - 2 + locale.size() <= lx::intl::kMaxPreloadField) std::abort();
        }
    }
    return 0;
}
