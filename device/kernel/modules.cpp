/*
 * Maps device modules into the one host process and gives each device process its own view of
 * them. A name is resolved to a host file, the file is checked for the module marker, and only
 * then does dlopen map it. The mapping is held once in an Image shared by the processes that use
 * it, while a Loaded record per process counts that process's references. DllMain is called on the
 * way in and out, and the Image goes when its last process releases it. Resource look-ups go from
 * handle to Image to a chain of resource sets. The exported functions at the end check arguments,
 * set last errors and forward to the manager.
 */
#include "kernel/modules.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>

#include "kernel/files.h"
#include "kernel/kernel.h"
#include "kernel/module_resources.h"
#include "kernel/regutil.h"
#include "kernel/resources.h"
#include "kernel/text.h"
#include "lx/modules.h"
#include "lx/registry.h"

namespace lx {

namespace {

// How modules are mapped. libFuzzer keeps the coverage counters of every instrumented library it has seen,
// so a fuzzing build keeps an unloaded module mapped rather than leave them pointing at nothing.
#ifdef LX_KEEP_MODULES_MAPPED
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
// RTLD_NOW makes an unresolved symbol fail the load instead of a later call. RTLD_LOCAL keeps a
// module's exports out of the global scope, so that each module can have its own DllMain.
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL;
#endif

// What tells one version of a translation file from the next: a copy over it or a new file in its place
// changes the inode, the size or the change time.
struct MuiStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    // A copy that preserves the modification time still moves the change time, so both are
    // compared.
    timespec ctime{};
    bool operator==(const MuiStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct MuiFile {
    MuiStamp stamp;
    std::shared_ptr<const ResourceSet> set;  // null: the file was refused
};

// A translation is used whole or not at all: a cut file or one whose string tables do not hold their 16
// counted strings would show blanks in place of the module's own texts.
bool IsWholeTranslation(const ResourceSet& set) {
    // An empty set is refused too: it would parse without error and yet translate nothing.
    if (!set.Complete() || set.IsEmpty()) return false;
    for (const ResourceEntry& e : set.Entries()) {
        if (!(e.type.IsOrdinal() && e.type.Ordinal() == 6)) continue;  // RT_STRING
        size_t pos = 0;
        for (int slot = 0; slot < 16; ++slot) {
            // Each slot is a 16-bit little-endian count of UTF-16 units followed by the units.
            // Sixteen empty strings take 32 bytes. A first count of 5 moves pos to 2 + 10 = 12, so
            // a table of 10 bytes is refused. Bytes after the sixteenth string are ignored.
            if (pos + 2 > e.data.size()) return false;
            size_t length = size_t(e.data[pos]) | size_t(e.data[pos + 1]) << 8;
            pos += 2 + length * 2;
            if (pos > e.data.size()) return false;
        }
    }
    return true;
}

// The platform's translation of a module: \Windows\<module file name>.<language>.mui.
std::shared_ptr<const ResourceSet> PlatformTranslation(
    Device& device, std::u16string_view devicePath, std::map<std::filesystem::path, MuiFile>& cache,
    std::vector<std::shared_ptr<const ResourceSet>>& retired) {
    // Translations are on when the machine (MUI devices ship so) or the user (the init file's language
    // switch) turns them on; CurLang picks the language, and one without a file leaves the module's own.
    auto machine = RegReadDword(HKEY_LOCAL_MACHINE, u"MUI", u"Enable");
    auto user = RegReadDword(HKEY_CURRENT_USER, u"MUI", u"Enable");
    auto lang = RegReadDword(HKEY_CURRENT_USER, u"MUI", u"CurLang");
    // One of the two switches is enough, but CurLang must be set as well. A language id has 16
    // bits, so zero and larger values mean no translation.
    if (!((machine && *machine) || (user && *user)) || !lang || *lang == 0 || *lang > 0xFFFF) return nullptr;
    std::u16string name = u"\\Windows\\" + DeviceBaseName(devicePath) + u"." + Hex4(*lang) + u".mui";
    auto r = device.Files().Resolve(name);
    if (!r || r->isDirectory) return nullptr;
    // The stamp is taken before the file is read. If the file changes in between, the new content
    // is kept under the old stamp, and the next call sees a difference and reads it again.
    struct stat st {};
    if (stat(r->hostPath.c_str(), &st) != 0) return nullptr;
    MuiStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    auto [it, added] = cache.try_emplace(r->hostPath);
    // A refused file is remembered as a null set under its stamp, so it is not parsed again on
    // every look-up until it changes.
    if (added || !(it->second.stamp == stamp)) {
        // The replaced set moves to the retired list instead of being freed, because strings and
        // resources already handed out point into it.
        if (it->second.set) retired.push_back(std::move(it->second.set));
        auto set = ResourceSet::FromResFile(r->hostPath);
        it->second = {stamp, set && IsWholeTranslation(*set) ? std::move(set) : nullptr};
    }
    return it->second.set;
}

}  // namespace

// One mapped file, one data file or one platform library, owned by images_ and shared by the
// processes using it. Loaded records and instances_ hold bare pointers to it, so both must be
// cleared of it before it is erased.
struct ModuleManager::Image {
    std::filesystem::path host;
    std::u16string devicePath;
    dev_t dev = 0;
    ino_t ino = 0;
    void* dl = nullptr;  // null for data files and platform libraries
    bool dataFile = false;
    bool program = false;
    bool platform = false;
    // A handle is a number counted up from nextModule_, not an address. An Image created by
    // LoadProgram leaves this null and its instances are found through instances_.
    HMODULE handle = nullptr;  // shared by every process, as on the platform; programs use per-process ones
    uintptr_t lo = 0, hi = 0;  // mapped address range, which tells whose PerProcess state is whose
    std::shared_ptr<const ResourceSet> resources;
    std::vector<std::shared_ptr<const ResourceSet>> translations;
    // Platform-loaded translations by file, read again when the file changes; every set read stays while the
    // module does, since what look-ups hand out points into them.
    std::map<std::filesystem::path, MuiFile> muiCache;
    std::vector<std::shared_ptr<const ResourceSet>> muiRetired;
    // Counts Loaded records, not LoadLibrary calls: a process that loads a module three times adds
    // one here and three to its own refs.
    int users = 0;  // processes holding it
    // What PinModule returned, handed back to Unpin when the image goes; zero means there is
    // nothing to hand back.
    uint64_t pin = 0;
};

// The hold of one process on one Image. It is created by the first load in that process and
// destroyed when refs reaches zero, when DllMain refuses the attach, or when the process is gone.
// noThreadCalls lives here, so one process's choice does not affect another.
struct ModuleManager::Loaded {
    Image* image;
    HMODULE handle;
    int refs = 0;
    bool noThreadCalls = false;
};

namespace {

// Compared without regard to case against names that StripDll has shortened, so entries must be
// written without ".dll".
constexpr std::u16string_view kPlatformLibraries[] = {u"coredll", u"aygshell", u"commctrl", u"commdlg",
                                                      u"imaging", u"zlib",     u"htmlview", u"ceshell",
                                                      u"ole32",   u"oleaut32", u"toolhelp", u"note_prj"};

// Drops the folder and a ".dll" ending in any case: "\Windows\CoreDll.DLL" gives "CoreDll". Other
// endings stay, and so does a name that is nothing but ".dll".
std::u16string StripDll(std::u16string_view name) {
    std::u16string base = DeviceBaseName(name);
    if (base.size() > 4 && EqualsNoCase(std::u16string_view(base).substr(base.size() - 4), u".dll"))
        base.resize(base.size() - 4);
    return base;
}

// Any dot in the last component counts, so "tools.v2" is taken as complete and gets no ".dll",
// while a dot in a folder name does not matter.
bool HasExtension(std::u16string_view name) {
    std::u16string base = DeviceBaseName(name);
    return base.find(u'.') != std::u16string::npos;
}

// The result keeps its closing backslash, so a file name can be appended directly; a path without
// any backslash gives the root.
std::u16string Folder(std::u16string_view path) {
    auto pos = path.find_last_of(u'\\');
    return pos == std::u16string_view::npos ? std::u16string(u"\\") : std::u16string(path.substr(0, pos + 1));
}

// The device layer's own shared object, which stands for the platform's libraries.
void* DeviceLibrary() {
    // The address of a function defined here leads to the file that contains it. RTLD_NOLOAD then
    // only returns a handle to what is already mapped, never a second copy. The static makes this
    // happen once, and the handle is never closed.
    static void* handle = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info);
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }();
    return handle;
}

// Starts out inverted, so the first segment sets both ends. If no mapped object matches the name
// it stays inverted, and the hi > lo test in Release and the range test in Symbol both treat it as
// holding nothing.
struct Range {
    const char* name;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
};

// Callback for dl_iterate_phdr that joins the PT_LOAD segments of the named object into one span.
// Segments at offsets 0 (size 0x1000) and 0x2000 (size 0x500) give base to base + 0x2500, with hi
// exclusive. The name must be spelled as it was passed to dlopen. Returning 1 ends the walk.
int FindRange(dl_phdr_info* info, size_t, void* data) {
    auto* r = static_cast<Range*>(data);
    if (!info->dlpi_name || std::strcmp(info->dlpi_name, r->name) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t a = info->dlpi_addr + ph.p_vaddr;
        r->lo = std::min(r->lo, a);
        r->hi = std::max(r->hi, uintptr_t(a + ph.p_memsz));
    }
    return 1;
}

// The device module marker (see lx_mark_module in cmake/LexoraModule.cmake): a note named "Lexora" of
// type 0x4C58 whose descriptor holds the format version.
constexpr char kModuleNoteName[] = "Lexora";
constexpr uint32_t kModuleNoteType = 0x4C58;
constexpr uint32_t kModuleNoteVersion = 1;
// A note segment larger than this is not one of ours (ours holds a build id and the marker).
constexpr uint64_t kMaxNoteSegment = 64 * 1024;
constexpr uint16_t kMaxProgramHeaders = 256;

// Copying avoids unaligned access into the byte buffers. The bytes are not swapped, so the value
// is the little-endian one only on a little-endian host.
template <typename T>
T ReadLe(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Fills the whole buffer or fails. pread may return less than asked, hence the loop; both end of
// file and an error end it with false. The descriptor's own position is not moved.
bool ReadAt(int fd, uint64_t offset, void* out, size_t n) {
    auto* dst = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t got = pread(fd, dst, n, off_t(offset));
        if (got <= 0) return false;
        dst += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

// Whether one note segment holds the marker; notes are walked with the segment's own alignment.
bool NotesHoldMarker(const std::vector<uint8_t>& notes, uint64_t align) {
    const uint64_t a = align == 8 ? 8 : 4;
    // Rounds up to a multiple of a, which must be a power of two: with a = 4, 19 becomes 20 and 20
    // stays 20.
    auto up = [a](uint64_t v) { return (v + a - 1) & ~(a - 1); };
    uint64_t pos = 0;
    // A note header is three 32-bit words. pos never passes the end of the buffer, because next is
    // checked below, so the subtraction cannot wrap.
    while (notes.size() - pos >= 12) {
        // Sizes are widened to 64 bits so that adding two of them to a position cannot overflow.
        const uint64_t nameSize = ReadLe<uint32_t>(notes.data() + pos);
        const uint64_t descSize = ReadLe<uint32_t>(notes.data() + pos + 4);
        const uint32_t type = ReadLe<uint32_t>(notes.data() + pos + 8);
        const uint64_t name = pos + 12;
        if (nameSize > notes.size() - name) return false;
        const uint64_t desc = up(name + nameSize);
        if (desc > notes.size() || descSize > notes.size() - desc) return false;
        // The name size counts the closing zero, so it is 7 here. With 4-byte alignment and the
        // note at 0, the name starts at 12 and ends at 19, the descriptor starts at 20 and the
        // next note at 24. With 8-byte alignment the descriptor starts at 24 and the next note at
        // 32. The test comes before the step to the next note, so a last note without trailing
        // padding still counts.
        if (type == kModuleNoteType && nameSize == sizeof kModuleNoteName && descSize == 4 &&
            std::memcmp(notes.data() + name, kModuleNoteName, sizeof kModuleNoteName) == 0 &&
            ReadLe<uint32_t>(notes.data() + desc) == kModuleNoteVersion) {
            return true;
        }
        const uint64_t next = up(desc + descSize);
        if (next <= pos || next > notes.size()) return false;
        pos = next;
    }
    return false;
}

}  // namespace

// Reads the file as plain bytes, without mapping it, and answers true only if every program header
// describes data inside the file and a note segment holds the marker. A file that can't be opened
// or read gives false. Load and LoadProgram both call this before dlopen.
bool IsDeviceModuleFile(const std::filesystem::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const uint64_t fileSize = uint64_t(st.st_size);
    uint8_t ehdr[sizeof(Elf64_Ehdr)];
    if (!ReadAt(fd, 0, ehdr, sizeof ehdr)) return false;
    // Only a shared object of the host's own class and byte order can be a module of this device.
    if (std::memcmp(ehdr, ELFMAG, SELFMAG) != 0 || ehdr[EI_CLASS] != ELFCLASS64 || ehdr[EI_DATA] != ELFDATA2LSB ||
        ReadLe<uint16_t>(ehdr + offsetof(Elf64_Ehdr, e_type)) != ET_DYN) {
        return false;
    }
    const uint64_t phoff = ReadLe<uint64_t>(ehdr + offsetof(Elf64_Ehdr, e_phoff));
    const uint16_t phentsize = ReadLe<uint16_t>(ehdr + offsetof(Elf64_Ehdr, e_phentsize));
    const uint16_t phnum = ReadLe<uint16_t>(ehdr + offsetof(Elf64_Ehdr, e_phnum));
    // An entry size larger than Elf64_Phdr is accepted, because the loop steps by the size the
    // file states and reads only the part it knows.
    if (phoff == 0 || phentsize < sizeof(Elf64_Phdr) || phnum == 0 || phnum > kMaxProgramHeaders) return false;
    bool marked = false;
    for (uint16_t i = 0; i < phnum; ++i) {
        uint8_t phdr[sizeof(Elf64_Phdr)];
        if (phoff > UINT64_MAX - uint64_t(i) * phentsize) return false;
        if (!ReadAt(fd, phoff + uint64_t(i) * phentsize, phdr, sizeof phdr)) return false;
        const uint32_t type = ReadLe<uint32_t>(phdr + offsetof(Elf64_Phdr, p_type));
        const uint64_t offset = ReadLe<uint64_t>(phdr + offsetof(Elf64_Phdr, p_offset));
        const uint64_t size = ReadLe<uint64_t>(phdr + offsetof(Elf64_Phdr, p_filesz));
        // The dynamic loader maps segments without looking at the file's size, and touching a page past
        // its end raises SIGBUS: a cut file must be refused here.
        if (offset > fileSize || size > fileSize - offset) return false;
        // Finding the marker does not end the loop, since the bounds of the later segments must
        // still be checked. A note segment that is too large is skipped, not treated as an error.
        if (marked || type != PT_NOTE || size == 0 || size > kMaxNoteSegment) continue;
        std::vector<uint8_t> notes(size);
        if (!ReadAt(fd, offset, notes.data(), notes.size())) return false;
        marked = NotesHoldMarker(notes, ReadLe<uint64_t>(phdr + offsetof(Elf64_Phdr, p_align)));
    }
    return marked;
}

// Accepts both separators. A path that ends in one gives an empty name.
std::u16string DeviceBaseName(std::u16string_view path) {
    auto pos = path.find_last_of(u"\\/");
    return std::u16string(pos == std::u16string_view::npos ? path : path.substr(pos + 1));
}

// Only the last component counts: "\Temp\ole32.dll" is taken for the platform library just as
// "OLE32" is.
bool IsPlatformLibrary(std::u16string_view name) {
    std::u16string base = StripDll(name);
    return std::any_of(std::begin(kPlatformLibraries), std::end(kPlatformLibraries),
                       [&](std::u16string_view p) { return EqualsNoCase(p, base); });
}

ModuleManager::ModuleManager(Device& device) : device_(device) {}

// Closes what is still mapped and nothing more: no DllMain is called and no per-process state is
// destroyed here.
ModuleManager::~ModuleManager() {
    for (auto& img : images_)
        if (img->dl) dlclose(img->dl);
}

// Builds full device paths in search order and returns the first that is an existing file, as host
// path and device path. For "maps" in a program at \Apps\a.exe these are \Apps\maps.dll,
// \Windows\maps.dll, then each SystemPath folder. A rooted name is tried only as it stands.
// Without a process the program's folder is left out.
std::optional<std::pair<std::filesystem::path, std::u16string>> ModuleManager::Resolve(Process* process,
                                                                                        std::u16string_view name,
                                                                                        bool program) {
    std::u16string n(name);
    if (!HasExtension(n)) n += program ? u".exe" : u".dll";
    std::vector<std::u16string> candidates;
    if (!n.empty() && (n[0] == u'\\' || n[0] == u'/')) {
        candidates.push_back(n);
    } else {
        if (process && !process->imagePath.empty()) candidates.push_back(Folder(process->imagePath) + n);
        candidates.push_back(u"\\Windows\\" + n);
        // The loader's extra search folders, as the platform keeps them.
        for (auto& folder : RegReadMultiString(HKEY_LOCAL_MACHINE, u"Loader", u"SystemPath")) {
            std::u16string f = folder;
            if (f.empty()) continue;
            if (f.back() != u'\\') f += u'\\';
            candidates.push_back(f + n);
        }
    }
    for (auto& c : candidates) {
        auto r = device_.Files().Resolve(c);
        if (r && !r->isDirectory) return std::make_pair(r->hostPath, r->devicePath);
    }
    return std::nullopt;
}

// Finds or creates the shared Image, then the process's own record of it. Only the first load in a
// process calls DllMain; later ones just count. An Image joins images_ only after every check has
// passed, so the early returns have nothing to undo.
HMODULE ModuleManager::Load(Process& process, std::u16string_view name, DWORD flags) {
    bool dataFile = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
    auto& list = loaded_[process.pid];
    Image* image = nullptr;
    // Platform libraries are not mapped from a file. They get an Image with only a name and a
    // handle, and Symbol answers for them from the device layer itself. Asked for as a data file,
    // the same name goes through the file search instead.
    if (IsPlatformLibrary(name) && !dataFile) {
        std::u16string base = StripDll(name);
        for (auto& img : images_)
            if (img->platform && EqualsNoCase(StripDll(img->devicePath), base)) image = img.get();
        if (!image) {
            auto img = std::make_unique<Image>();
            img->platform = true;
            img->devicePath = u"\\Windows\\" + FoldCase(base) + u".dll";
            img->dl = nullptr;
            img->handle = reinterpret_cast<HMODULE>(nextModule_);
            nextModule_ += 4;
            image = img.get();
            images_.push_back(std::move(img));
        }
    } else {
        auto found = Resolve(&process, name, false);
        if (!found) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        struct stat st {};
        if (stat(found->first.c_str(), &st) != 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // Files are matched by device and inode, so two paths to one file share an Image. The
        // dataFile flag is part of the match: a file opened both as data and as code has two
        // Images with two handles.
        for (auto& img : images_)
            if (!img->platform && img->dev == st.st_dev && img->ino == st.st_ino && img->dataFile == dataFile)
                image = img.get();
        if (!image) {
            auto img = std::make_unique<Image>();
            img->host = found->first;
            img->devicePath = found->second;
            img->dev = st.st_dev;
            img->ino = st.st_ino;
            img->dataFile = dataFile;
            // A data file may be a module or a plain translated resource file.
            img->resources = dataFile ? ResourceSet::FromFile(img->host) : ResourceSet::FromModuleFile(img->host);
            if (!dataFile) {
                // The marker is checked before dlopen runs any of the file's code.
                if (!IsDeviceModuleFile(img->host)) {
                    SetLastError(ERROR_BAD_EXE_FORMAT);
                    return nullptr;
                }
                img->dl = dlopen(img->host.c_str(), kDlopenFlags);
                if (!img->dl) {
                    if (std::getenv("LEXORA_DEBUG")) std::cerr << "lexora: " << dlerror() << "\n";
                    SetLastError(ERROR_BAD_EXE_FORMAT);
                    return nullptr;
                }
                // The range can only be taken once the object is mapped. Symbol and Release depend
                // on it.
                Range r{img->host.c_str()};
                dl_iterate_phdr(FindRange, &r);
                img->lo = r.lo;
                img->hi = r.hi;
            }
            img->handle = reinterpret_cast<HMODULE>(nextModule_);
            nextModule_ += 4;
            if (auto pin = device_.Files().PinModule(img->host)) img->pin = *pin;
            image = img.get();
            images_.push_back(std::move(img));
        }
    }
    for (auto& l : list) {
        if (l->image == image) {
            ++l->refs;
            return l->handle;
        }
    }
    auto l = std::make_unique<Loaded>();
    l->image = image;
    l->handle = image->handle;
    l->refs = 1;
    ++image->users;
    Loaded* raw = l.get();
    // The record is listed before DllMain runs, so that the module can already be found by name
    // from inside its own entry. The raw pointer stays valid if that entry loads more modules and
    // the list grows, since the list holds pointers.
    list.push_back(std::move(l));
    if (!dataFile && image->dl) {
        using Entry = BOOL (*)(HINSTANCE, DWORD, LPVOID);
        if (auto entry = reinterpret_cast<Entry>(dlsym(image->dl, "DllMain"))) {
            if (!entry(raw->handle, DLL_PROCESS_ATTACH, nullptr)) {
                // A refused attach drops the record without a detach call. The last error is set
                // afterwards, so that nothing done while releasing replaces it.
                Release(process, *raw, false);
                SetLastError(ERROR_DLL_INIT_FAILED);
                return nullptr;
            }
        }
    }
    return raw->handle;
}

// Data files and platform libraries have no dl, and programs get no DllMain calls, so all three
// are passed over. The result is ignored here; only the attach in Load heeds it.
void ModuleManager::CallEntry(Image& image, HMODULE module, DWORD reason) {
    if (!image.dl || image.program) return;
    using Entry = BOOL (*)(HINSTANCE, DWORD, LPVOID);
    if (auto entry = reinterpret_cast<Entry>(dlsym(image.dl, "DllMain"))) entry(module, reason, nullptr);
}

// Drops one process's record whatever its refs, and the Image with it if no other process is left.
// The order matters: DllMain and the destruction of per-process state may run code in the mapping,
// so both come before dlclose.
void ModuleManager::Release(Process& process, Loaded& loaded, bool callDetach) {
    Image* image = loaded.image;
    if (callDetach) CallEntry(*image, loaded.handle, DLL_PROCESS_DETACH);
    if (image->hi > image->lo) process.DestroyPerProcess(image->lo, image->hi);
    auto& list = loaded_[process.pid];
    // Destroys the Loaded object, so the loaded reference must not be used after this; image was
    // copied out for that reason.
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &loaded; }), list.end());
    // A platform library's Image is kept with no users, so its handle stays the same when it is
    // loaded again.
    if (--image->users > 0 || image->platform) return;
    // Instance entries point to the Image, so they have to go before it is erased, or ImageFor
    // would return a dangling pointer.
    for (auto it = instances_.begin(); it != instances_.end();)
        it = it->second.first == image ? instances_.erase(it) : std::next(it);
    if (image->dl) dlclose(image->dl);
    if (image->pin) device_.Files().Unpin(image->pin);
    images_.erase(std::remove_if(images_.begin(), images_.end(), [&](auto& p) { return p.get() == image; }),
                  images_.end());
}

bool ModuleManager::Free(Process& process, HMODULE module) {
    auto& list = loaded_[process.pid];
    for (auto& l : list) {
        // A program's own record is passed over, so freeing the instance handle fails with
        // ERROR_INVALID_HANDLE and cannot unmap the running program.
        if (l->handle != module || l->image->program) continue;
        // Release erases from the list being walked, so the loop must be left straight afterwards.
        if (--l->refs == 0) Release(process, *l, !l->image->dataFile);
        return true;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// Several processes running one file share its Image, but each gets a fresh handle here, which is
// what lets ProcessOfInstance tell them apart. No entry function is called; the caller only
// receives the instance.
HINSTANCE ModuleManager::LoadProgram(Process& process, const std::filesystem::path& host,
                                     std::u16string devicePath) {
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Image* image = nullptr;
    for (auto& img : images_)
        if (!img->platform && !img->dataFile && img->dev == st.st_dev && img->ino == st.st_ino) image = img.get();
    if (!image) {
        auto img = std::make_unique<Image>();
        img->host = host;
        img->devicePath = std::move(devicePath);
        img->dev = st.st_dev;
        img->ino = st.st_ino;
        img->program = true;
        img->resources = ResourceSet::FromModuleFile(host);
        if (!IsDeviceModuleFile(host)) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        img->dl = dlopen(host.c_str(), kDlopenFlags);
        if (!img->dl) {
            if (std::getenv("LEXORA_DEBUG")) std::cerr << "lexora: " << dlerror() << "\n";
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        Range r{img->host.c_str()};
        dl_iterate_phdr(FindRange, &r);
        img->lo = r.lo;
        img->hi = r.hi;
        if (auto pin = device_.Files().PinModule(host)) img->pin = *pin;
        image = img.get();
        images_.push_back(std::move(img));
    }
    // Also reached when Load had mapped the file earlier as an ordinary module; from here on
    // CallEntry and Free treat it as a program.
    image->program = true;
    auto l = std::make_unique<Loaded>();
    l->image = image;
    l->handle = reinterpret_cast<HMODULE>(nextModule_);
    nextModule_ += 4;
    l->refs = 1;
    ++image->users;
    instances_[reinterpret_cast<uintptr_t>(l->handle)] = {image, process.pid};
    HINSTANCE h = l->handle;
    loaded_[process.pid].push_back(std::move(l));
    return h;
}

// Program instances are looked up first because their handles are per process and stand only in
// instances_. Other handles are matched against the shared one in the Image. No process is asked
// about, so a module loaded by another process is found as well.
ModuleManager::Image* ModuleManager::ImageFor(HMODULE module) const {
    auto it = instances_.find(reinterpret_cast<uintptr_t>(module));
    if (it != instances_.end()) return it->second.first;
    for (auto& img : images_)
        if (img->handle == module) return img.get();
    return nullptr;
}

void* ModuleManager::Symbol(HMODULE module, const char* name) {
    Image* image = ImageFor(module);
    if (!image || image->dataFile) return nullptr;
    void* handle = image->platform ? DeviceLibrary() : image->dl;
    if (!handle) return nullptr;
    void* sym = dlsym(handle, name);
    if (!sym) return nullptr;
    // dlsym also searches the object's dependencies; only the module's own exports count.
    Dl_info info{};
    Dl_info own{};
    if (!dladdr(sym, &info)) return nullptr;
    if (image->platform) {
        dladdr(reinterpret_cast<void*>(&LoadLibraryW), &own);
        return info.dli_fbase == own.dli_fbase ? sym : nullptr;
    }
    // Asking a module for "malloc" makes dlsym find the C library's function, whose address lies
    // outside lo to hi, so the answer is null.
    auto addr = reinterpret_cast<uintptr_t>(sym);
    return addr >= image->lo && addr < image->hi ? sym : nullptr;
}

// A name with a backslash must equal the whole device path; otherwise only the last components are
// compared, and the module loaded first wins. Data files are not found this way. No reference is
// added.
HMODULE ModuleManager::Find(Process& process, std::u16string_view name) {
    std::u16string n(name);
    if (!HasExtension(n)) n += u".dll";
    bool byPath = n.find(u'\\') != std::u16string::npos;
    for (auto& l : loaded_[process.pid]) {
        if (l->image->dataFile) continue;
        const std::u16string& path = l->image->devicePath;
        if (byPath ? EqualsNoCase(path, n) : EqualsNoCase(DeviceBaseName(path), DeviceBaseName(n))) return l->handle;
    }
    return nullptr;
}

std::optional<std::u16string> ModuleManager::FileName(Process& process, HMODULE module) {
    for (auto& l : loaded_[process.pid])
        if (l->handle == module) return l->image->devicePath;
    // Falls back to modules this process does not hold itself.
    if (Image* image = ImageFor(module)) return image->devicePath;
    return std::nullopt;
}

// The mark is lost with the record, so a module that is fully freed and loaded again gets thread
// calls again.
bool ModuleManager::DisableThreadCalls(Process& process, HMODULE module) {
    for (auto& l : loaded_[process.pid]) {
        if (l->handle == module) {
            l->noThreadCalls = true;
            return true;
        }
    }
    return false;
}

// Only program instances are listed in instances_. The handle of a library is shared between
// processes, names none of them and gives null.
std::shared_ptr<Process> ModuleManager::ProcessOfInstance(HINSTANCE instance) const {
    auto it = instances_.find(reinterpret_cast<uintptr_t>(instance));
    if (it == instances_.end()) return nullptr;
    return device_.Kern().FindProcess(it->second.second);
}

void ModuleManager::ThreadAttach(Process& process) {
    auto it = loaded_.find(process.pid);
    if (it == loaded_.end()) return;
    // The targets are copied first because a DllMain may load or free modules, which would change
    // the list while it is being walked.
    std::vector<std::pair<Image*, HMODULE>> targets;
    for (auto& l : it->second)
        if (!l->noThreadCalls && !l->image->dataFile) targets.push_back({l->image, l->handle});
    for (auto& [img, h] : targets) CallEntry(*img, h, DLL_THREAD_ATTACH);
}

void ModuleManager::ThreadDetach(Process& process) {
    auto it = loaded_.find(process.pid);
    if (it == loaded_.end()) return;
    std::vector<std::pair<Image*, HMODULE>> targets;
    for (auto& l : it->second)
        if (!l->noThreadCalls && !l->image->dataFile) targets.push_back({l->image, l->handle});
    for (auto& [img, h] : targets) CallEntry(*img, h, DLL_THREAD_DETACH);
}

// Runs in reverse load order, so a module is told before the ones loaded ahead of it. Thread calls
// being disabled makes no difference here. The records stay; ProcessGone drops them later.
void ModuleManager::ProcessDetach(Process& process) {
    auto it = loaded_.find(process.pid);
    if (it == loaded_.end()) return;
    std::vector<std::pair<Image*, HMODULE>> targets;
    for (auto& l : it->second)
        if (!l->image->dataFile) targets.push_back({l->image, l->handle});
    for (auto r = targets.rbegin(); r != targets.rend(); ++r) CallEntry(*r->first, r->second, DLL_PROCESS_DETACH);
}

// Releases from the newest record to the oldest, whatever their counts. DllMain is not called, so
// a process that should send its detach calls needs ProcessDetach first.
void ModuleManager::ProcessGone(Process& process) {
    auto it = loaded_.find(process.pid);
    if (it == loaded_.end()) return;
    while (!it->second.empty()) Release(process, *it->second.back(), false);
    loaded_.erase(process.pid);
}

// The order is the search order: attached translations, the platform's one, then the module's own
// resources. A refused translation is null and is left out. The shared pointers keep the sets
// alive for the caller even if the module goes meanwhile.
std::vector<std::shared_ptr<const ResourceSet>> ModuleManager::ResourceChain(HMODULE module) {
    std::vector<std::shared_ptr<const ResourceSet>> chain;
    Image* image = ImageFor(module);
    if (!image) return chain;
    for (auto& t : image->translations) chain.push_back(t);
    if (auto mui = PlatformTranslation(device_, image->devicePath, image->muiCache, image->muiRetired))
        chain.push_back(std::move(mui));
    if (image->resources) chain.push_back(image->resources);
    return chain;
}

bool ModuleManager::AttachTranslation(HMODULE module, const std::filesystem::path& resFile) {
    Image* image = ImageFor(module);
    if (!image) return false;
    auto set = ResourceSet::FromResFile(resFile);
    if (!set) return false;
    // Inserted at the front, so the translation attached last is searched first. The Image is
    // shared, so every process using the module sees it.
    image->translations.insert(image->translations.begin(), set);
    return true;
}

std::vector<std::shared_ptr<const ResourceSet>> ModuleResourceChain(HMODULE module) {
    Device* d = DevOrNull();
    if (!d) return {};
    if (!module) {
        // A null handle names the calling process's program, as on the platform.
        auto proc = CurrentProcess();
        if (!proc) return {};
        module = proc->instance;
    }
    return d->Mods().ResourceChain(module);
}

std::optional<std::filesystem::path> FindModuleHostFile(std::u16string_view name) {
    Device* d = DevOrNull();
    if (!d) return std::nullopt;
    auto proc = CurrentProcess();
    // The process may be null here, in which case the program's folder is not searched.
    auto r = d->Mods().Resolve(proc.get(), name, false);
    if (!r) return std::nullopt;
    return r->first;
}

}  // namespace lx

using namespace lx;

LX_API HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

// The second parameter is ignored, and LOAD_LIBRARY_AS_DATAFILE is the only flag Load looks at.
LX_API HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD dwFlags) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto proc = CurrentProcess();
    return Dev().Mods().Load(*proc, lpLibFileName, dwFlags);
}

LX_API BOOL FreeLibrary(HMODULE hLibModule) {
    auto proc = CurrentProcess();
    return Dev().Mods().Free(*proc, hLibModule) ? TRUE : FALSE;
}

LX_API FARPROC GetProcAddressA(HMODULE hModule, LPCSTR lpProcName) {
    // By the Win32 convention a pointer value below 0x10000 is an ordinal, not a string. Exports
    // are looked up by name only, so it must be refused before it is read as text.
    if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* sym = Dev().Mods().Symbol(hModule, lpProcName);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

LX_API FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
    if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string narrow;
    for (const WCHAR* p = lpProcName; *p; ++p) {
        // Symbol takes a narrow name, and the cast below keeps only the low byte. Without this
        // check a wide character such as 0x0141 would turn into "A" and could match a different
        // export.
        if (*p > 0x7F) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        narrow += char(*p);
    }
    return GetProcAddressA(hModule, narrow.c_str());
}

LX_API HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    auto proc = CurrentProcess();
    // A null name means the calling program itself. Neither path adds a reference.
    if (!lpModuleName) return proc->instance;
    HMODULE h = Dev().Mods().Find(*proc, lpModuleName);
    if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
    return h;
}

LX_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    auto proc = CurrentProcess();
    std::optional<std::u16string> name;
    if (!hModule || hModule == proc->instance)
        name = proc->imagePath;
    else
        name = Dev().Mods().FileName(*proc, hModule);
    // A zero size must be refused before the line below, where nSize - 1 would wrap to the largest
    // value.
    if (!name || !lpFilename || nSize == 0) {
        SetLastError(name ? ERROR_INSUFFICIENT_BUFFER : ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // For a 12-character path, a size of 13 copies everything and returns 12. A size of 5 copies 4
    // characters and the closing zero, sets ERROR_INSUFFICIENT_BUFFER and returns 5, so a result
    // equal to nSize means the path was cut.
    DWORD n = DWORD(std::min<size_t>(name->size(), nSize - 1));
    std::copy_n(name->data(), n, lpFilename);
    lpFilename[n] = 0;
    if (name->size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    return n;
}

LX_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
    auto proc = CurrentProcess();
    if (!Dev().Mods().DisableThreadCalls(*proc, hLibModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Gives each process its own copy of what would otherwise be one static in a shared mapping. The
// key is used only as an address. create runs on a process's first request, and destroy is stored
// with the data so that it can be undone later.
LX_API void* lx_PerProcessGet(const void* key, void* (*create)(), void (*destroy)(void*)) {
    auto proc = CurrentProcess();
    auto it = proc->perProcess.find(key);
    if (it != proc->perProcess.end()) return it->second.data;
    void* data = create();
    proc->perProcess[key] = {data, destroy};
    return data;
}
