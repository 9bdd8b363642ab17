// sndPlaySoundW and PlaySoundW: RIFF/WAVE PCM from a file or from memory, recorded by the device and heard
// through the window's audio output when there is one.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shell/audio.h"
#include "shell/wav.h"
#include "kernel/device.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/sound.h"

namespace lx {
namespace {

using shell::WaveSound;

// Plays wave sounds from a path or a memory block and optionally waits for them to end. Both
// exported calls go to Play, which settles stop requests and refusals first, then has LoadFile or
// LoadMemory produce a Loaded, and passes a record and the parsed sound to PlaySoundNow. Loaders
// hand back their error through a parameter, and Play makes it the last error if no default sound
// replaces the missing one.
struct Loaded {
    std::string source;
    size_t bytes = 0;
    WaveSound sound;
};

// A whole device file, refused when it is larger than any sound played.
std::optional<std::vector<uint8_t>> ReadDeviceFile(const std::u16string& path, DWORD& error) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return std::nullopt;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(h, &high);
    // A nonzero high part means 4 GB or more. The test comes before the allocation, so the file
    // cannot dictate an oversized buffer.
    if (high != 0 || size > shell::kMaxWaveBytes) {
        CloseHandle(h);
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    std::vector<uint8_t> data(size);
    DWORD got = 0;
    // An empty file counts as read, without calling ReadFile.
    BOOL ok = size == 0 || ReadFile(h, data.data(), size, &got, nullptr);
    CloseHandle(h);
    if (!ok) {
        error = GetLastError();
        return std::nullopt;
    }
    // After a short read the parser sees just the bytes that arrived.
    data.resize(got);
    return data;
}

// A bare name is looked for in \Windows, where the system's sounds live.
std::optional<Loaded> LoadFile(std::u16string name, DWORD& error) {
    // With no such file in either place, "ding" becomes "\Windows\ding" here and
    // "\Windows\ding.wav" below.
    if (name.find(u'\\') == std::u16string::npos && GetFileAttributesW(name.c_str()) == 0xFFFFFFFF)
        name = u"\\Windows\\" + name;
    auto bytes = ReadDeviceFile(name, error);
    // Only a missing file earns the second try. The length test keeps size() - 4 from wrapping.
    if (!bytes && error == ERROR_FILE_NOT_FOUND && name.size() > 4 &&
        !EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".wav")) {
        name += u".wav";
        bytes = ReadDeviceFile(name, error);
    }
    if (!bytes) return std::nullopt;
    auto sound = shell::ParseWave(*bytes);
    if (!sound) {
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    return Loaded{ToUtf8(name), bytes->size(), std::move(*sound)};
}

// A memory sound comes without its size: the RIFF header says how many bytes follow.
std::optional<Loaded> LoadMemory(const void* address, DWORD& error) {
    const auto* p = static_cast<const uint8_t*>(address);
    size_t size = shell::WaveFileSize(p);
    if (size == 0) {
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    auto sound = shell::ParseWave(std::span<const uint8_t>(p, size));
    if (!sound) {
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    return Loaded{"memory", size, std::move(*sound)};
}

BOOL Play(const void* sound, DWORD flags) {
    Device& device = Dev();
    // Null stops the current sound and succeeds whatever the flags, even with SND_NOSTOP.
    if (!sound) {
        shell::StopSound(device);
        return TRUE;
    }
    if ((flags & SND_NOSTOP) && shell::SoundPlaying(device)) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // SND_RESOURCE shares a bit with SND_MEMORY, so the whole mask is compared; a plain bit test
    // would refuse memory sounds too. It must precede the SND_MEMORY test, which a resource
    // request would also pass.
    if ((flags & SND_RESOURCE) == SND_RESOURCE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    std::optional<Loaded> loaded = (flags & SND_MEMORY)
                                       ? LoadMemory(sound, error)
                                       : LoadFile(static_cast<const WCHAR*>(sound), error);
    bool async = flags & SND_ASYNC;
    // Looping needs SND_ASYNC, because a synchronous call waits for just one duration.
    bool loop = async && (flags & SND_LOOP);
    if (!loaded) {
        if (flags & SND_NODEFAULT) {
            SetLastError(error);
            return FALSE;
        }
        // The system's default sound stands in, when the ROM has one.
        DWORD ignored = 0;
        auto fallback = LoadFile(u"\\Windows\\Default.wav", ignored);
        if (!fallback) {
            // Reports why the requested sound failed, not why the default one did.
            SetLastError(error);
            return FALSE;
        }
        shell::PlayedSound record{"default", fallback->bytes, fallback->sound.format,
                                    fallback->sound.DurationMs(), 0, async};
        // Read before the record is moved away in the next statement.
        uint32_t duration = record.durationMs;
        // The default sound plays once, even if looping was requested.
        shell::PlaySoundNow(device, std::move(record), fallback->sound, false);
        if (!async) Sleep(duration);
        return TRUE;
    }
    shell::PlayedSound record{loaded->source, loaded->bytes, loaded->sound.format, loaded->sound.DurationMs(),
                                0, async};
    uint32_t duration = record.durationMs;
    shell::PlaySoundNow(device, std::move(record), loaded->sound, loop);
    // A synchronous call returns after the sound's length has passed, whether or not there is an
    // audio output.
    if (!async) Sleep(duration);
    return TRUE;
}

}  // namespace
}  // namespace lx

LX_API BOOL sndPlaySoundW(LPCWSTR lpszSound, UINT fuSound) {
    try {
        return lx::Play(lpszSound, fuSound);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// The module handle is ignored, since Play refuses resource sounds.
LX_API BOOL PlaySoundW(LPCWSTR pszSound, HMODULE, DWORD fdwSound) {
    try {
        return lx::Play(pszSound, fdwSound);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
