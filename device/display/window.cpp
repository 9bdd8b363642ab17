/*
 * Shows a running device's screen in an SDL2 window and turns host mouse and key events into pen,
 * key and button input for the device. SDL2 is loaded at run time through a table of function
 * pointers, and every SDL call goes through that table. RunWindow owns the event loop: it waits
 * for events, injects input, uploads the screen into a texture when its generation number moves
 * on, and draws it scaled and centred. Meanwhile a Driver thread keeps the device running, and a
 * callback wakes the loop when the screen changes. The picture rectangle of the last drawing is
 * shared state: clicks are converted through it, so the drawing has to come before the input that
 * relies on it.
 */
#include "display/window.h"

#include <SDL.h>
#include <dlfcn.h>
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Defined only in AddressSanitizer builds that also have the leak checker's header; RunWindow
// tests it before using the scope object.
#define LX_LSAN_SCOPE 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <optional>
#include <sstream>
#include <thread>

#include "shell/audio.h"
#include "display/keys.h"
#include "gdi/surface.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/process.h"
#include "kernel/scheduler.h"
#include "lx/display.h"
#include "lx/user.h"
#include "shell/buttons.h"
#include "user/user.h"

namespace lx::display {

namespace {

// SDL2 and the X11, Wayland and sound libraries below it are loaded when a window first opens, so that the
// commands that never open one start without them.
#define LX_SDL2_CALLS(X) \
    X(SDL_BuildAudioCVT) \
    X(SDL_ClearQueuedAudio) \
    X(SDL_CloseAudioDevice) \
    X(SDL_ConvertAudio) \
    X(SDL_CreateRenderer) \
    X(SDL_CreateTexture) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyRenderer) \
    X(SDL_DestroyTexture) \
    X(SDL_DestroyWindow) \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetError) \
    X(SDL_GetWindowPosition) \
    X(SDL_GetWindowSize) \
    X(SDL_GetKeyFromName) \
    X(SDL_GetQueuedAudioSize) \
    X(SDL_GetRendererOutputSize) \
    X(SDL_InitSubSystem) \
    X(SDL_LockTexture) \
    X(SDL_OpenAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_PollEvent) \
    X(SDL_PushEvent) \
    X(SDL_QueueAudio) \
    X(SDL_Quit) \
    X(SDL_QuitSubSystem) \
    X(SDL_RegisterEvents) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_RenderPresent) \
    X(SDL_RenderReadPixels) \
    X(SDL_SetHint) \
    X(SDL_SetRenderDrawColor) \
    X(SDL_SetWindowPosition) \
    X(SDL_SetWindowSize) \
    X(SDL_UnlockTexture) \
    X(SDL_WaitEventTimeout) \
    X(SDL_WasInit)

// Holds one pointer for each call in the list, typed from SDL's own header by decltype. A call
// missing from the list has no member here, so using it through Sdl() fails to compile rather than
// at run time.
struct Sdl2Api {
#define LX_SDL2_MEMBER(f) decltype(&::f) f = nullptr;
    LX_SDL2_CALLS(LX_SDL2_MEMBER)
#undef LX_SDL2_MEMBER
    std::string error;  // why SDL2 could not be loaded; empty when every call is there
};

// Returns the table with error set when either the library or one of the calls is missing. Callers
// must look at error before using a pointer, since an unresolved one stays null.
Sdl2Api LoadSdl2() {
    Sdl2Api api;
    void* lib = nullptr;
    // The versioned name is what a plain runtime install provides; the bare name usually comes
    // with the development package, so it is tried second.
    for (const char* name : {"libSDL2-2.0.so.0", "libSDL2.so"})
        if ((lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) {
        // dlerror describes the latest failure, so the message speaks of the second name tried. It
        // may return null, and building a std::string from null is undefined, hence the fallback
        // text.
        const char* why = ::dlerror();
        api.error = std::string("SDL2 is not installed (") + (why ? why : "libSDL2-2.0.so.0 not found") + ")";
        return api;
    }
    // The library stays loaded for the process's life: SDL keeps threads and handlers of its own.
#define LX_SDL2_RESOLVE(f)                                        \
    api.f = reinterpret_cast<decltype(&::f)>(::dlsym(lib, #f));   \
    if (!api.f && api.error.empty()) api.error = "SDL2 has no " #f;
    // Expands to one lookup per call. A missing call doesn't stop the rest, and error keeps the
    // name of the first one missing.
    LX_SDL2_CALLS(LX_SDL2_RESOLVE)
#undef LX_SDL2_RESOLVE
    return api;
}

// Set once SDL2 is loaded; a signal's thread reads it, and must not load the library itself.
std::atomic<bool> sdl2Loaded{false};

// The loaded calls; the first use loads the library, once for all threads.
const Sdl2Api& Sdl() {
    // A function-local static is initialised once, and other threads arriving meanwhile wait for
    // it. The flag is set inside the initialiser, so it turns true only after every pointer has
    // been resolved.
    static const Sdl2Api api = [] {
        Sdl2Api loaded = LoadSdl2();
        sdl2Loaded.store(loaded.error.empty());
        return loaded;
    }();
    return api;
}

}  // namespace

// Rows are packed without padding, so pixel (x, y) is at y * width + x. The stored 0xAARRGGBB
// becomes a COLORREF with red lowest: 0xFF102030 gives 0x00302010. Outside the frame the answer is
// 0xFFFFFFFF, which no pixel can produce because RGB leaves the top byte zero.
COLORREF WindowFrame::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    uint32_t p = argb[size_t(y) * width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Uses the largest whole multiple that fits both ways, so that device pixels stay equal in size,
// and centres it. A 240x320 screen in a 500x700 window gets min(500/240, 700/320) = 2, so 480x640
// at left 10, top 30. Any size that is zero or negative gives an empty rectangle.
RECT FitScreen(int screenW, int screenH, int windowW, int windowH) {
    if (screenW <= 0 || screenH <= 0 || windowW <= 0 || windowH <= 0) return RECT{0, 0, 0, 0};
    int scale = std::min(windowW / screenW, windowH / screenH);
    int w, h;
    if (scale >= 1) {
        w = screenW * scale;
        h = screenH * scale;
    } else if (int64_t(windowW) * screenH <= int64_t(windowH) * screenW) {
        // Smaller than the device: scale down to the width, keeping the aspect ratio.
        w = windowW;
        // For 240x320 in a 200x300 window the width is the tighter side: 200 wide and 320 * 200 /
        // 240 = 266 high, at top 17. The 64-bit product avoids overflow, and the minimum of 1
        // keeps a very flat screen from vanishing.
        h = std::max(1, int(int64_t(screenH) * windowW / screenW));
    } else {
        h = windowH;
        w = std::max(1, int(int64_t(screenW) * windowH / screenH));
    }
    int left = (windowW - w) / 2, top = (windowH - h) / 2;
    return RECT{left, top, left + w, top + h};
}

// Maps a pixel of the turned view back to the device pixel shown there; screenW and screenH are
// the unturned sizes. With one clockwise quarter turn a 240x320 screen is seen as 320x240: view
// (0, 0) shows device (0, 319), the bottom left corner, and view (319, 0) shows device (0, 0).
// Upload and the pen conversion both use this, so what is drawn and what is tapped agree.
POINT ScreenPointOfView(int quarters, int screenW, int screenH, POINT v) {
    switch (quarters & 3) {
        case 1: return POINT{v.y, screenH - 1 - v.x};
        case 2: return POINT{screenW - 1 - v.x, screenH - 1 - v.y};
        case 3: return POINT{screenW - 1 - v.y, v.x};
        default: return v;
    }
}

// Turns the device's own display setting, unlike the view turn in RunWindow, which leaves the
// device alone. The work is done by a small process started on the device; its body copies
// quarters, so it doesn't depend on this call's stack frame.
void TurnDeviceScreen(Device& device, int quarters) {
    auto start = [&device, quarters] {
        device.Kern().StartProcess(u"rotate.exe", u"", u"", [quarters]() -> DWORD {
            static constexpr DWORD kTurns[] = {DMDO_0, DMDO_90, DMDO_180, DMDO_270};
            DEVMODEW mode{};
            mode.dmSize = sizeof mode;
            mode.dmFields = DM_DISPLAYORIENTATION;
            // With CDS_TEST and only the orientation field named, the call changes nothing and
            // fills in the current orientation, which the search below relies on.
            if (ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL)
                return 1;
            int at = 0;
            while (at < 4 && kTurns[at] != mode.dmDisplayOrientation) ++at;
            // An orientation not in the table leaves at as 4, which the inner remainder treats as
            // 0. Adding 4 keeps a backward turn from going negative: from DMDO_0 with quarters -1,
            // (0 - 1 + 4) % 4 = 3 selects DMDO_270.
            mode.dmDisplayOrientation = kTurns[((at % 4) + quarters + 4) % 4];
            mode.dmFields = DM_DISPLAYORIENTATION;
            return DWORD(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_UPDATEREGISTRY, nullptr));
        });
    };
    device.Sched().WithDevice(start);
}

// Returns 0 for a key that is not a device button. RunWindow asks this before MapSdlKey, so F1 to
// F5 act as buttons and are not injected as keys.
int ButtonOfSdlKey(int key) {
    switch (key) {
        case SDLK_F1: return 1;
        case SDLK_F2: return 2;
        case SDLK_F3: return 3;
        case SDLK_F4: return 4;
        case SDLK_F5: return 5;
        default: return 0;
    }
}

// Tries the key code first, then the physical position, and returns an empty HostKey (vk 0) when
// neither is known; RunWindow ignores such keys.
HostKey MapSdlKey(int key, int scancode) {
    BYTE vk = 0;
    // These runs are contiguous in both numberings, so an offset is enough: SDLK_c is two past
    // SDLK_a and becomes 'C'. Keypad 0 needs its own case further down because SDL numbers it
    // after keypad 9, while VK_NUMPAD0 comes before VK_NUMPAD1.
    if (key >= SDLK_a && key <= SDLK_z) vk = BYTE('A' + (key - SDLK_a));
    else if (key >= SDLK_0 && key <= SDLK_9) vk = BYTE('0' + (key - SDLK_0));
    else if (key >= SDLK_KP_1 && key <= SDLK_KP_9) vk = BYTE(VK_NUMPAD1 + (key - SDLK_KP_1));
    else if (key >= SDLK_F6 && key <= SDLK_F12) vk = BYTE(VK_F6 + (key - SDLK_F6));
    else {
        switch (key) {
            case SDLK_RETURN: vk = VK_RETURN; break;
            case SDLK_KP_ENTER: vk = VK_RETURN; break;
            case SDLK_BACKSPACE: vk = VK_BACK; break;
            case SDLK_TAB: vk = VK_TAB; break;
            case SDLK_ESCAPE: vk = VK_ESCAPE; break;
            case SDLK_SPACE: vk = VK_SPACE; break;
            case SDLK_LEFT: vk = VK_LEFT; break;
            case SDLK_RIGHT: vk = VK_RIGHT; break;
            case SDLK_UP: vk = VK_UP; break;
            case SDLK_DOWN: vk = VK_DOWN; break;
            case SDLK_HOME: vk = VK_HOME; break;
            case SDLK_END: vk = VK_END; break;
            case SDLK_PAGEUP: vk = VK_PRIOR; break;
            case SDLK_PAGEDOWN: vk = VK_NEXT; break;
            case SDLK_INSERT: vk = VK_INSERT; break;
            case SDLK_DELETE: vk = VK_DELETE; break;
            case SDLK_LSHIFT: vk = VK_LSHIFT; break;
            case SDLK_RSHIFT: vk = VK_RSHIFT; break;
            case SDLK_LCTRL: vk = VK_LCONTROL; break;
            case SDLK_RCTRL: vk = VK_RCONTROL; break;
            case SDLK_LALT: vk = VK_LMENU; break;
            case SDLK_RALT: vk = VK_RMENU; break;  // AltGr
            case SDLK_MODE: vk = VK_RMENU; break;
            case SDLK_CAPSLOCK: vk = VK_CAPITAL; break;
            case SDLK_KP_0: vk = VK_NUMPAD0; break;
            case SDLK_KP_PLUS: vk = VK_ADD; break;
            case SDLK_KP_MINUS: vk = VK_SUBTRACT; break;
            case SDLK_KP_MULTIPLY: vk = VK_MULTIPLY; break;
            case SDLK_KP_DIVIDE: vk = VK_DIVIDE; break;
            case SDLK_KP_PERIOD: vk = VK_DECIMAL; break;
            default: break;
        }
    }
    // Reached only when the key code matched nothing, so letters win over position. On a French
    // layout the key right of L types m and becomes 'M', while on a German layout the same key
    // types ö and becomes VK_OEM_1.
    if (!vk) {
        // Punctuation goes by the key's position on a US keyboard, whatever the host's layout prints on it.
        switch (scancode) {
            case SDL_SCANCODE_GRAVE: vk = VK_OEM_3; break;
            case SDL_SCANCODE_MINUS: vk = VK_OEM_MINUS; break;
            case SDL_SCANCODE_EQUALS: vk = VK_OEM_PLUS; break;
            case SDL_SCANCODE_LEFTBRACKET: vk = VK_OEM_4; break;
            case SDL_SCANCODE_RIGHTBRACKET: vk = VK_OEM_6; break;
            case SDL_SCANCODE_BACKSLASH: vk = VK_OEM_5; break;
            case SDL_SCANCODE_SEMICOLON: vk = VK_OEM_1; break;
            case SDL_SCANCODE_APOSTROPHE: vk = VK_OEM_7; break;
            case SDL_SCANCODE_COMMA: vk = VK_OEM_COMMA; break;
            case SDL_SCANCODE_PERIOD: vk = VK_OEM_PERIOD; break;
            case SDL_SCANCODE_SLASH: vk = VK_OEM_2; break;
            // The extra key beside the left Shift on ISO keyboards; it shares its code with the
            // backslash key.
            case SDL_SCANCODE_NONUSBACKSLASH: vk = VK_OEM_5; break;
            default: break;
        }
    }
    if (!vk) return {};
    // The scan code and extended flag come from the virtual key, not from the host's scancode, so
    // they fit the key the device is told about.
    KeyStroke s = StrokeOf(vk);
    return HostKey{vk, s.scan, s.extended};
}

namespace {

// SDL audio: the device's sounds converted to the opened format and queued; a looping sound is queued again
// by the window loop when the queue runs dry.
class SdlAudio : public shell::AudioOutput {
public:
    // Opens the default playback device. Leaving want's callback null puts SDL in queue mode,
    // which SDL_QueueAudio requires. With no changes allowed SDL converts to the hardware's format
    // itself, and spec_ keeps the format that Convert has to produce.
    bool Open() {
        SDL_AudioSpec want{}, have{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        device_ = Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        spec_ = have;
        // SDL opens a device paused; without this call queued sound would never be heard.
        Sdl().SDL_PauseAudioDevice(device_, 0);
        return true;
    }
    ~SdlAudio() override {
        if (device_) Sdl().SDL_CloseAudioDevice(device_);
    }
    // Replaces whatever is playing. Conversion happens before the lock is taken so that the window
    // loop's Refill isn't held up by it. A sound that can't be converted gives no bytes, which
    // leaves silence and no loop.
    void Play(const shell::WaveSound& sound, bool loop) override {
        std::vector<uint8_t> pcm = Convert(sound);
        std::lock_guard lock(mu_);
        Sdl().SDL_ClearQueuedAudio(device_);
        if (!pcm.empty()) Sdl().SDL_QueueAudio(device_, pcm.data(), Uint32(pcm.size()));
        // SDL_QueueAudio has copied the data by now, so the buffer can be moved into loop_. A
        // sound that doesn't loop clears loop_, or Refill would bring back the previous looping
        // one.
        loop_ = loop ? std::move(pcm) : std::vector<uint8_t>();
    }
    // Both steps share one lock: if Refill could run between them with loop_ still set, the sound
    // would start again after being stopped.
    void Stop() override {
        std::lock_guard lock(mu_);
        loop_.clear();
        Sdl().SDL_ClearQueuedAudio(device_);
    }
    // Called on each pass of the window loop. It tops up while sound is still queued, so the
    // repeat follows without a gap: a loop of 80000 bytes is queued again once fewer than 40000
    // are left.
    void Refill() {
        std::lock_guard lock(mu_);
        if (!loop_.empty() && Sdl().SDL_GetQueuedAudioSize(device_) < loop_.size() / 2)
            Sdl().SDL_QueueAudio(device_, loop_.data(), Uint32(loop_.size()));
    }

private:
    std::vector<uint8_t> Convert(const shell::WaveSound& sound) {
        SDL_AudioCVT cvt;
        // Wave data holds 8-bit samples unsigned and 16-bit ones signed little-endian; any width
        // other than 8 is read as the latter.
        SDL_AudioFormat from = sound.format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        if (Sdl().SDL_BuildAudioCVT(&cvt, from, Uint8(sound.format.channels), int(sound.format.sampleRate),
                                    spec_.format, spec_.channels, spec_.freq) < 0)
            return {};
        // SDL converts in place, so the buffer must have room for the largest intermediate size,
        // the input length times len_mult. Going from 8-bit mono at 22050 Hz to 16-bit stereo at
        // 44100 Hz makes the data about eight times as long.
        std::vector<uint8_t> buf(sound.samples.size() * size_t(std::max(cvt.len_mult, 1)));
        std::copy(sound.samples.begin(), sound.samples.end(), buf.begin());
        cvt.buf = buf.data();
        cvt.len = int(sound.samples.size());
        if (cvt.needed && Sdl().SDL_ConvertAudio(&cvt) < 0) return {};
        // len_cvt is the length really produced, which may be less than the room reserved. When no
        // conversion was needed it is not used and the input length stands.
        buf.resize(cvt.needed ? size_t(cvt.len_cvt) : sound.samples.size());
        return buf;
    }

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::mutex mu_;
    std::vector<uint8_t> loop_;
};

// Owns the SDL objects of one window, so that each early return in RunWindow releases just what
// was made so far. The two flags record which subsystems were started, since SDL counts starts and
// each quit must match a successful one.
struct SdlSession {
    bool videoUp = false, audioUp = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Goes from the dependent object to the one it depends on: a texture belongs to its renderer
    // and the renderer to its window, and the subsystems must outlive all three.
    ~SdlSession() {
        if (texture) Sdl().SDL_DestroyTexture(texture);
        if (renderer) Sdl().SDL_DestroyRenderer(renderer);
        if (window) Sdl().SDL_DestroyWindow(window);
        if (audioUp) Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (videoUp) Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        // The last user shuts SDL down as a whole, which also lets go of its session-bus connection.
        if (Sdl().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) Sdl().SDL_Quit();
    }
};

// Keeps the device driven on a host thread: on the real clock the device threads run by themselves, but a
// soft reset that device code asks for is carried out by whoever drives.
class Driver {
public:
    // The thread starts inside the initialiser list and at once reads the other members, so
    // thread_ must stay the last one declared: members are initialised in declaration order.
    Driver(Device& device, std::function<void()> between)
        : device_(device), between_(std::move(between)), thread_([this] {
              while (!stop_) {
                  // Short slices when there is work between them, so that it is picked up at once.
                  device_.RunUntilIdle(between_ ? 10 : 100);
                  if (between_) between_();
              }
          }) {}
    // The thread looks at stop_ only between rounds, so this waits for the current slice and any
    // call to between_ to finish. A callback that never returns would hang it here.
    ~Driver() {
        stop_ = true;
        thread_.join();
    }

private:
    Device& device_;
    std::function<void()> between_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The device screen turned by the view's quarter turns, uploaded into the texture (re-made when the view's
// size changed); texW x texH is the view's size.
bool Upload(SdlSession& sdl, const gdi::Surface& screen, int quarters, int& texW, int& texH) {
    const int screenW = screen.Width(), screenH = screen.Height();
    // An odd number of quarter turns swaps the sides: a 240x320 screen is seen as 320x240.
    const int viewW = quarters & 1 ? screenH : screenW, viewH = quarters & 1 ? screenW : screenH;
    if (!sdl.texture || texW != viewW || texH != viewH) {
        if (sdl.texture) Sdl().SDL_DestroyTexture(sdl.texture);
        sdl.texture = Sdl().SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, viewW, viewH);
        if (!sdl.texture) return false;
        texW = viewW;
        texH = viewH;
    }
    void* pixels = nullptr;
    int pitch = 0;
    // A locked texture's memory is for writing only and its old contents are not kept, so the
    // loops below must fill every pixel.
    if (Sdl().SDL_LockTexture(sdl.texture, nullptr, &pixels, &pitch) != 0) return false;
    const bool rgb565 = screen.Format() == gdi::PixelFormat::Rgb565;
    auto argb = [&](int x, int y) -> uint32_t {
        if (rgb565) {
            uint32_t p = reinterpret_cast<const uint16_t*>(screen.Row(y))[x];
            uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // Copies the top bits into the low ones so that the full range is reached: 31 becomes
            // 248 | 7 = 255, where a plain shift would stop at 248. A five-bit 16 becomes 128 | 4
            // = 132.
            return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
        // A COLORREF keeps red in its lowest byte, the texture in bits 16 to 23, so red and blue
        // change places.
        COLORREF c = screen.GetPixel(x, y);
        return 0xFF000000u | (uint32_t(c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    for (int y = 0; y < texH; ++y) {
        // The pitch is in bytes and may be more than four times the width, so each row is found
        // through it.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
        for (int x = 0; x < texW; ++x) {
            // Walking the view and asking for its source pixel fills each view pixel exactly once,
            // whatever the turn.
            POINT p = ScreenPointOfView(quarters, screenW, screenH, POINT{x, y});
            row[x] = argb(p.x, p.y);
        }
    }
    Sdl().SDL_UnlockTexture(sdl.texture);
    return true;
}

// The window's size for a view of viewW x viewH at the given scale, or (scale 0) at twice its size when
// that fits the usable part of the host screen, else the largest that fits, below 1x if it must.
void WindowSizeFor(int viewW, int viewH, int scale, const SDL_Rect& usable, int& w, int& h) {
    // A positive scale is applied as it is, without checking that it fits. With scale 0 and
    // 1024x768 usable, a 240x320 view gets 480x640, while a 480x640 view would be 1280 high at
    // twice its size and so stays at 1x.
    if (scale <= 0) {
        scale = 2;
        while (scale > 1 && (viewW * scale > usable.w || viewH * scale > usable.h)) --scale;
        // Even 1x is too large here, so FitScreen shrinks the view: 800x1000 in 1024x768 becomes
        // 614x768.
        if (viewW > usable.w || viewH > usable.h) {
            RECT fit = FitScreen(viewW, viewH, usable.w, usable.h);
            w = std::max<int>(1, fit.right - fit.left);
            h = std::max<int>(1, fit.bottom - fit.top);
            return;
        }
    }
    w = viewW * scale;
    h = viewH * scale;
}

// Keeps the sound library's own complaints (a missing sound card is a dozen lines of them) off the
// terminal: the window says in one line that there is no sound.
void IgnoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

// Must run before SDL starts its audio, as the complaints appear while devices are being opened.
// The handle is kept for good, so the library that holds the handler setting stays loaded. Without
// the library or the setter there is nothing to do.
void QuietSoundLibrary() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    static void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(IgnoreSoundLibraryError);
}

// One step of host input given to the window (WindowOptions::replay).
struct ReplayStep {
    // Kind decides which fields count: key and mod for Key, x and y in window coordinates for
    // Click, x as milliseconds for Wait, and file for Frame.
    enum class Kind { Key, Click, Wait, Frame } kind = Kind::Wait;
    SDL_Keycode key = SDLK_UNKNOWN;
    Uint16 mod = KMOD_NONE;
    int x = 0, y = 0;
    std::string file;
};

// Reads every line before the window is made, so a mistake in a later line is reported before any
// step runs. Blank and # lines are skipped but still counted in the reported line number. It needs
// SDL2 loaded, because key names are looked up there.
bool ParseReplay(const std::vector<std::string>& lines, std::deque<ReplayStep>& steps, std::string& error) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string word, arg;
        if (!(in >> word) || word[0] == '#') continue;
        ReplayStep step;
        auto fail = [&](const std::string& why) {
            error = "window input line " + std::to_string(i + 1) + ": " + why;
            return false;
        };
        if (word == "key" && in >> arg) {
            step.kind = ReplayStep::Kind::Key;
            // Takes modifiers off the front one by one: ctrl+shift+F11 leaves F11 with both set. A
            // plus sign at the very end is not a separator, so ctrl++ means Ctrl with the + key.
            for (size_t plus; (plus = arg.find('+')) != std::string::npos && plus + 1 < arg.size();) {
                std::string m = arg.substr(0, plus);
                if (m == "ctrl") step.mod |= KMOD_LCTRL;
                else if (m == "shift") step.mod |= KMOD_LSHIFT;
                else return fail("unknown modifier '" + m + "'");
                arg.erase(0, plus + 1);
            }
            step.key = Sdl().SDL_GetKeyFromName(arg.c_str());
            if (step.key == SDLK_UNKNOWN) return fail("unknown key '" + arg + "'");
        } else if (word == "click" && in >> step.x >> step.y) {
            step.kind = ReplayStep::Kind::Click;
        } else if (word == "wait" && in >> step.x && step.x >= 0) {
            step.kind = ReplayStep::Kind::Wait;
        } else if (word == "frame" && in >> step.file) {
            step.kind = ReplayStep::Kind::Frame;
        } else {
            // A known word with missing or bad arguments also ends up here, such as a click with
            // one number or a negative wait.
            return fail("expected key, click X Y, wait MS or frame FILE.png");
        }
        steps.push_back(step);
    }
    return true;
}

// Queues the event as if it came from the keyboard, so replay goes through the same handling in
// RunWindow. Scancode and repeat stay zero: MapSdlKey has just the key code to go by, and the
// press counts as a fresh one.
void PushKey(Uint32 type, SDL_Keycode key, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    Sdl().SDL_PushEvent(&e);
}

// The position is in window coordinates, as for a real mouse, so a replayed click outside the
// picture is ignored in the same way.
void PushButton(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    Sdl().SDL_PushEvent(&e);
}

}  // namespace

// One process runs the device manager and a second one blocks until the manager sets the shared
// flag. The flag is held by shared_ptr because the manager's process keeps its own copy, which
// must not depend on this function's frame.
void BootForWindow(Device& device) {
    auto done = std::make_shared<bool>(false);
    Device* dev = &device;
    device.Sched().WithDevice([&] {
        device.Kern().StartProcess(u"device.exe", u"", u"", [dev, done]() {
            return DeviceManagerMain(*dev, BootOptions{}, done.get());
        });
    });
    device.RunInProcess(u"boot.exe", [dev, done]() -> DWORD {
        dev->Sched().Block([done] { return *done; }, nullptr, std::nullopt, WaitKind::Object, "boot");
        return 0;
    });
}

// Queues the same event as a close asked for by the host, and RunWindow's loop ends when it reads
// it. The flag has to be tested first, since calling Sdl() would itself load the library.
void RequestWindowClose() {
    // No window was ever opened when SDL2 is not loaded.
    if (!sdl2Loaded.load() || Sdl().SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    Sdl().SDL_PushEvent(&e);
}

// Runs the window on the calling thread until it is closed, by the user, a callback, the time
// limit or an error. Failures before the loop return with result.error set, and sdl's destructor
// undoes whatever had been opened.
WindowResult RunWindow(Device& device, const WindowOptions& options) {
    WindowResult result;
    // The Driver relies on device threads that run by themselves, which they do on the real clock.
    if (device.Sched().Mode() != ClockMode::Real) {
        result.error = "the window needs a device on the real clock";
        return result;
    }
#ifdef LX_LSAN_SCOPE
    // SDL and the X, GL and bus libraries below it keep allocations for the process's life, some of them in
    // libraries that are unloaded again; what this host thread allocates for the window is not ours to
    // report. Device code runs on device threads and stays checked.
    __lsan::ScopedDisabler lsanOff;
#endif
    // This first use of Sdl() loads the library; no other SDL call may come before the check.
    if (const std::string& missing = Sdl().error; !missing.empty()) {
        result.error = "cannot open a window: " + missing;
        return result;
    }
    SdlSession sdl;
    Sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour: device pixels stay crisp
    // Asks SDL not to have the X11 window manager switch off desktop compositing for this window,
    // which SDL requests by default. It must be set before the window is created.
    Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        result.error = std::string("cannot open a window: ") + Sdl().SDL_GetError();
        return result;
    }
    sdl.videoUp = true;
    std::deque<ReplayStep> replay;
    if (!ParseReplay(options.replay, replay, result.error)) return result;
    // Declared after sdl and therefore destroyed before it, so the audio device is closed while
    // SDL's audio subsystem is still up.
    std::shared_ptr<SdlAudio> audio;
    if (options.sound) {
        QuietSoundLibrary();
        if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            sdl.audioUp = true;
            audio = std::make_shared<SdlAudio>();
            // Dropping the object lets the later tests of audio cover every way that sound can
            // fail. The window opens without sound in that case.
            if (!audio->Open()) audio.reset();
        }
        if (!audio && options.note)
            options.note(std::string("no sound (") + Sdl().SDL_GetError() + "); --mute leaves it out");
    }

    SDL_Rect usable{0, 0, 1024, 768};
    if (Sdl().SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        usable = SDL_Rect{0, 0, 1024, 768};
    auto first = user::ScreenSnapshot(device);
    int winW = 0, winH = 0;
    WindowSizeFor(first->Width(), first->Height(), options.scale, usable, winW, winH);
    sdl.window = Sdl().SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        winW, winH, SDL_WINDOW_RESIZABLE);
    if (!sdl.window) {
        result.error = std::string("cannot open a window: ") + Sdl().SDL_GetError();
        return result;
    }
    // Falls back to drawing in software where no accelerated renderer can be made, such as on a
    // host without a usable graphics driver.
    sdl.renderer = Sdl().SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
    if (!sdl.renderer) sdl.renderer = Sdl().SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl.renderer) {
        result.error = std::string("cannot draw in the window: ") + Sdl().SDL_GetError();
        return result;
    }

    const Uint32 wakeEvent = Sdl().SDL_RegisterEvents(1);
    // Limits the queue to one waiting wake event however often the screen changes. The callback
    // holds its own reference to the flag.
    auto wakePending = std::make_shared<std::atomic<bool>>(false);
    user::SetScreenChangedCallback(device, [wakeEvent, wakePending] {
        // A true result means that a wake is already queued and will cover this change too.
        if (wakePending->exchange(true)) return;
        SDL_Event e{};
        e.type = wakeEvent;
        Sdl().SDL_PushEvent(&e);
    });
    if (audio) shell::SetAudioOutput(device, audio);

    {
        // The inner scope ends the Driver, and joins its thread, before the callback and audio
        // output are detached and SDL is taken down.
        Driver driver(device, options.betweenDrives);
        int texW = 0, texH = 0;           // the view: the device screen as turned in the window
        int screenW = first->Width(), screenH = first->Height();
        int quarters = 0;                 // the view's quarter turns clockwise
        // A value the first real generation won't match, so the first pass uploads the screen.
        uint64_t shownGeneration = UINT64_MAX;
        bool redraw = true, reupload = false, penDown = false, running = true;
        std::optional<std::string> frameFile;  // a replayed `frame` waiting for the next drawing
        // A key is remembered from its press, so its release is kept from the device even when
        // Ctrl was let go first.
        std::set<SDL_Keycode> ownKeys;          // the window's own keys that are down
        auto nextStep = std::chrono::steady_clock::now();
        RECT dest{};
        auto started = std::chrono::steady_clock::now();
        // Undoes the drawing's scaling, then the view's turn. With the picture at (10, 30) to
        // (490, 670) for a 240x320 screen, window point (250, 350) gives (240 * 240 / 480, 320 *
        // 320 / 640) = (120, 160). Clamping holds a stroke that leaves the picture at its edge.
        auto toDevice = [&](int x, int y) {
            int w = std::max<int>(1, dest.right - dest.left), h = std::max<int>(1, dest.bottom - dest.top);
            int vx = int(int64_t(x - dest.left) * texW / w), vy = int(int64_t(y - dest.top) * texH / h);
            POINT v{std::clamp(vx, 0, std::max(texW - 1, 0)), std::clamp(vy, 0, std::max(texH - 1, 0))};
            return ScreenPointOfView(quarters, screenW, screenH, v);
        };
        // When the view changes shape (either turn), the window takes the new shape at the scale it had.
        auto reshape = [&](int oldW, int oldH, int newW, int newH) {
            // Compares the proportions by cross-multiplying, so nothing happens when the shape
            // stays the same. The first upload, which has no old size, is skipped too.
            if (oldW <= 0 || oldH <= 0 || (int64_t(oldW) * newH == int64_t(oldH) * newW)) return;
            int shownW = dest.right - dest.left;
            // dest still describes the last drawing of the old view. A picture 480 wide for a 240
            // wide view was at scale 2, which is kept; a width that is no whole multiple gives 0,
            // which lets WindowSizeFor choose.
            int scale = shownW > 0 && shownW % oldW == 0 ? shownW / oldW : 0;
            int w = 0, h = 0;
            WindowSizeFor(newW, newH, scale, usable, w, h);
            if (w > usable.w || h > usable.h) WindowSizeFor(newW, newH, 0, usable, w, h);
            // Turned about its middle, as a handheld turns in the hands, and kept on the screen.
            int x = 0, y = 0, oldWinW = 0, oldWinH = 0;
            Sdl().SDL_GetWindowPosition(sdl.window, &x, &y);
            Sdl().SDL_GetWindowSize(sdl.window, &oldWinW, &oldWinH);
            // A 480x640 window at (100, 50) that becomes 640x480 moves to (20, 130), with the same
            // middle. The max keeps the upper bound from falling below the lower one when the
            // window is larger than the usable area, as std::clamp requires.
            x = std::clamp(x + (oldWinW - w) / 2, usable.x, std::max(usable.x, usable.x + usable.w - w));
            y = std::clamp(y + (oldWinH - h) / 2, usable.y, std::max(usable.y, usable.y + usable.h - h));
            Sdl().SDL_SetWindowSize(sdl.window, w, h);
            Sdl().SDL_SetWindowPosition(sdl.window, x, y);
        };
        auto writeFrame = [](const WindowFrame& frame, const std::string& file) {
            gdi::Surface picture(frame.width, frame.height, 32);
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) picture.SetPixel(x, y, frame.At(x, y));
            return gdi::WritePng(picture, file);
        };
        while (running) {
            SDL_Event ev;
            // The timeout bounds how long sound refills, the time limit and replay steps can be
            // left waiting when no events come. The inner loop then empties the queue, so a burst
            // of events leads to a single drawing.
            bool got = Sdl().SDL_WaitEventTimeout(&ev, replay.empty() ? 30 : 5);
            while (got) {
                if (ev.type == wakeEvent) {
                    // Cleared before the screen is read, so a change that comes during the drawing
                    // queues a new wake and isn't lost.
                    wakePending->store(false);
                    redraw = true;
                } else if (ev.type == SDL_QUIT ||
                           (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    running = false;
                } else if (ev.type == SDL_WINDOWEVENT) {
                    redraw = true;
                } else if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
                    // A press on the border around the picture is not passed on. Since penDown is
                    // set just here, the device gets moves and a release only after a press.
                    if (ev.button.x >= dest.left && ev.button.x < dest.right && ev.button.y >= dest.top &&
                        ev.button.y < dest.bottom) {
                        POINT p = toDevice(ev.button.x, ev.button.y);
                        user::InjectPen(device, p.x, p.y, user::PenAction::Down);
                        penDown = true;
                    }
                } else if (ev.type == SDL_MOUSEMOTION && penDown) {
                    POINT p = toDevice(ev.motion.x, ev.motion.y);
                    user::InjectPen(device, p.x, p.y, user::PenAction::Move);
                } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT && penDown) {
                    POINT p = toDevice(ev.button.x, ev.button.y);
                    user::InjectPen(device, p.x, p.y, user::PenAction::Up);
                    penDown = false;
                } else if ((ev.type == SDL_KEYDOWN && (ev.key.keysym.mod & KMOD_CTRL) &&
                            (ev.key.keysym.sym == SDLK_F11 || ev.key.keysym.sym == SDLK_F12)) ||
                           (ev.type == SDL_KEYUP && ownKeys.count(ev.key.keysym.sym))) {
                    // The window's own keys: the device never sees them, nor their release.
                    int way = ev.key.keysym.mod & KMOD_SHIFT ? -1 : 1;
                    if (ev.type == SDL_KEYUP) ownKeys.erase(ev.key.keysym.sym);
                    else ownKeys.insert(ev.key.keysym.sym);
                    // A held key keeps sending presses; they are swallowed like the first but must
                    // not turn the screen again.
                    if (ev.type == SDL_KEYDOWN && !ev.key.repeat) {
                        if (ev.key.keysym.sym == SDLK_F11) {
                            // The device's screen hasn't changed, so its generation won't ask for
                            // an upload; reupload does.
                            quarters = (quarters + way + 4) % 4;
                            reupload = redraw = true;
                        } else {
                            TurnDeviceScreen(device, way);
                        }
                    }
                } else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
                    bool down = ev.type == SDL_KEYDOWN;
                    // A button acts once, on the press. Its repeats and its release stop here and
                    // don't go on to MapSdlKey.
                    if (int button = ButtonOfSdlKey(ev.key.keysym.sym)) {
                        if (down && !ev.key.repeat) shell::PressButton(device, button);
                    } else if (HostKey k = MapSdlKey(ev.key.keysym.sym, ev.key.keysym.scancode); k.vk) {
                        user::InjectKey(device, k.vk, k.scan, down, k.extended);
                    }
                }
                got = Sdl().SDL_PollEvent(&ev);
            }
            if (audio) audio->Refill();
            auto now = std::chrono::steady_clock::now();
            if (options.closeAfterMs && now - started >= std::chrono::milliseconds(options.closeAfterMs))
                running = false;
            // The next replayed step, once what the last one did was taken in and drawn.
            if (running && !replay.empty() && !frameFile && !redraw && !reupload && now >= nextStep) {
                // One step for each pass: going back to the top lets the events it pushed be
                // handled and drawn before the next step is taken.
                ReplayStep step = replay.front();
                replay.pop_front();
                switch (step.kind) {
                    case ReplayStep::Kind::Key:
                        // Sends the modifier keys around the main key as a keyboard would, because
                        // the device follows the separate presses and releases, while the window's
                        // own keys look at mod.
                        if (step.mod & KMOD_LCTRL) PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
                        if (step.mod & KMOD_LSHIFT) PushKey(SDL_KEYDOWN, SDLK_LSHIFT, step.mod);
                        PushKey(SDL_KEYDOWN, step.key, step.mod);
                        PushKey(SDL_KEYUP, step.key, step.mod);
                        if (step.mod & KMOD_LSHIFT) PushKey(SDL_KEYUP, SDLK_LSHIFT, step.mod & ~KMOD_LSHIFT);
                        if (step.mod & KMOD_LCTRL) PushKey(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE);
                        break;
                    case ReplayStep::Kind::Click:
                        PushButton(SDL_MOUSEBUTTONDOWN, step.x, step.y);
                        PushButton(SDL_MOUSEBUTTONUP, step.x, step.y);
                        break;
                    case ReplayStep::Kind::Wait:
                        // Holds back just the replay; the loop goes on handling events and drawing
                        // meanwhile.
                        nextStep = now + std::chrono::milliseconds(step.x);
                        break;
                    case ReplayStep::Kind::Frame:
                        // While frameFile is set no further step runs, so the picture is taken
                        // before later input can change it.
                        frameFile = step.file;
                        redraw = true;
                        break;
                }
                continue;
            }
            // Read before the snapshot is taken. If the screen changes in between, the snapshot is
            // newer than the number and the next pass simply uploads again; the other order could
            // miss a change.
            uint64_t generation = user::ScreenGeneration(device);
            // Nothing new means no drawing, except that with onFrame set every pass draws, so the
            // callback is called even for a still screen.
            if (!running || (!redraw && !reupload && generation == shownGeneration && !options.onFrame))
                continue;
            redraw = false;
            if (generation != shownGeneration || !sdl.texture || reupload) {
                auto screen = user::ScreenSnapshot(device);
                int oldW = texW, oldH = texH;
                if (!Upload(sdl, *screen, quarters, texW, texH)) {
                    result.error = std::string("cannot show the screen: ") + Sdl().SDL_GetError();
                    break;
                }
                screenW = screen->Width();
                screenH = screen->Height();
                shownGeneration = generation;
                reupload = false;
                // Must come before dest is worked out anew, since reshape reads the old scale from
                // it.
                reshape(oldW, oldH, texW, texH);
            }
            int outW = 0, outH = 0;
            // Asks for the size in pixels, which on a scaled desktop can differ from the window's
            // size.
            Sdl().SDL_GetRendererOutputSize(sdl.renderer, &outW, &outH);
            dest = FitScreen(texW, texH, outW, outH);
            Sdl().SDL_SetRenderDrawColor(sdl.renderer, 32, 32, 32, 255);
            Sdl().SDL_RenderClear(sdl.renderer);
            SDL_Rect d{dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top};
            Sdl().SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &d);
            if (options.onFrame || frameFile) {
                WindowFrame frame;
                frame.width = outW;
                frame.height = outH;
                frame.screen = dest;
                // Four bytes a pixel with no padding, matching the outW * 4 pitch passed below and
                // the indexing in WindowFrame::At.
                frame.argb.resize(size_t(outW) * outH);
                // Has to happen before SDL_RenderPresent, after which the contents of the back
                // buffer are undefined.
                if (Sdl().SDL_RenderReadPixels(sdl.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                               frame.argb.data(), outW * 4) == 0) {
                    if (frameFile && !writeFrame(frame, *frameFile)) {
                        result.error = "cannot write " + *frameFile;
                        running = false;
                    }
                    // The callback closes the window by returning false; this frame is still
                    // presented and counted.
                    if (options.onFrame && !options.onFrame(frame)) running = false;
                }
                frameFile.reset();
            }
            Sdl().SDL_RenderPresent(sdl.renderer);
            ++result.frames;
        }
    }
    // The Driver has stopped by now. Detaching the callback before sdl is destroyed keeps a later
    // screen change from pushing events into an SDL that is shut down.
    user::SetScreenChangedCallback(device, nullptr);
    if (audio) shell::SetAudioOutput(device, nullptr);
    // Closing the window in any ordinary way counts as success; only a recorded error makes the
    // result fail.
    result.ok = result.error.empty();
    return result;
}

}  // namespace lx::display
