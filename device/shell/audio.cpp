/*
 * Keeps a log of each device's played sounds and passes each new one to an output, if one is
 * installed. The log, the output and the current sound's end time share one AudioState per device,
 * made on first use. PlayedSounds, ClearPlayedSounds and SetAudioOutput reach it through Held; the
 * other calls touch it directly, so their caller must already hold the device.
 */
#include "shell/audio.h"

#include <functional>

#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace lx::shell {
namespace {

const char kAudioKey = 0;

struct AudioState {
    std::vector<PlayedSound> played;
    std::shared_ptr<AudioOutput> output;
    uint64_t endsAt = 0;  // device time the current sound ends; UINT64_MAX while one loops
};

// The calling thread must hold the device.
AudioState& StateOf(Device& device) {
    auto& slot = device.Kern().PartState(&kAudioKey);
    if (!slot) slot = std::make_shared<AudioState>();
    return *static_cast<AudioState*>(slot.get());
}

void Held(Device& device, const std::function<void()>& f) {
    // A thread already running on this device calls f directly instead of asking the scheduler for
    // the device again.
    if (DevOrNull() == &device)
        f();
    else
        device.Sched().WithDevice(f);
}

}  // namespace

std::vector<PlayedSound> PlayedSounds(Device& device) {
    std::vector<PlayedSound> out;
    Held(device, [&] { out = StateOf(device).played; });
    return out;
}

void ClearPlayedSounds(Device& device) {
    Held(device, [&] { StateOf(device).played.clear(); });
}

void SetAudioOutput(Device& device, std::shared_ptr<AudioOutput> output) {
    Held(device, [&] { StateOf(device).output = std::move(output); });
}

void PlaySoundNow(Device& device, PlayedSound record, const WaveSound& sound, bool loop) {
    AudioState& s = StateOf(device);
    uint64_t now = device.Sched().Now();
    record.startedAt = now;
    // Started at 1000 with 250 ms, a sound counts as playing through 1249 and has ended at 1250.
    s.endsAt = loop ? UINT64_MAX : now + record.durationMs;
    s.played.push_back(std::move(record));
    if (s.output) s.output->Play(sound, loop);
}

void StopSound(Device& device) {
    AudioState& s = StateOf(device);
    s.endsAt = 0;
    if (s.output) s.output->Stop();
}

bool SoundPlaying(Device& device) {
    return StateOf(device).endsAt > device.Sched().Now();
}

}  // namespace lx::shell
