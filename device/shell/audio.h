// Where the device's sounds go: the device's audio sink, beside its screen. What was played is always kept
// (tests and sessions ask for it); a display backend that can be heard installs an output (the SDL window's),
// the headless one installs none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/wav.h"

namespace lx {
class Device;
}

namespace lx::shell {

// One sound the device played.
struct PlayedSound {
    std::string source;   // the device path, "memory" for SND_MEMORY, "default" for the system's default sound
    size_t bytes = 0;     // size of the RIFF file played
    SoundFormat format;
    uint32_t durationMs = 0;
    uint64_t startedAt = 0;  // device time (ms)
    bool async = false;
};

// A real sound output (the SDL window's); Play replaces whatever plays. Called with the device held, so an
// implementation only queues the samples.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void Play(const WaveSound& sound, bool loop) = 0;
    virtual void Stop() = 0;
};

// Everything played since the device started (or the last clear), in order. Host side or device thread.
std::vector<PlayedSound> PlayedSounds(Device& device);
void ClearPlayedSounds(Device& device);
// Installs (or, with null, removes) the real output. Host side.
void SetAudioOutput(Device& device, std::shared_ptr<AudioOutput> output);

// ---- for the sound calls (device side) ----
// Records a sound and hands it to the output; `endsAt` (device time) tells later SND_NOSTOP calls whether
// it still plays.
void PlaySoundNow(Device& device, PlayedSound record, const WaveSound& sound, bool loop);
// Stops what plays (a null sound).
void StopSound(Device& device);
// True while the last sound played has not reached its end in device time.
bool SoundPlaying(Device& device);

}  // namespace lx::shell
