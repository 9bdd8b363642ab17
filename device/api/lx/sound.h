// Playing waveform sounds: sndPlaySoundW and PlaySoundW with the platform's flags.
#pragma once

#include "lx/base.h"

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_NOWAIT 0x00002000
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000
#define SND_RESOURCE 0x00040004

// Plays a RIFF/WAVE PCM sound: a file name, or with SND_MEMORY the address of the whole file's bytes; a null
// sound stops what is playing. SND_SYNC returns when the sound has played (in device time), SND_ASYNC at once;
// SND_NOSTOP fails while a sound still plays; without SND_NODEFAULT a sound that cannot be played is
// replaced by the system's default sound. FALSE when nothing was played.
LX_API BOOL sndPlaySoundW(LPCWSTR lpszSound, UINT fuSound);
// The same for PlaySoundW: SND_FILENAME or SND_MEMORY name the sound; hmod is unused.
LX_API BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
#define sndPlaySound sndPlaySoundW
#define PlaySound PlaySoundW
