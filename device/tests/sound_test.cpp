// Sounds: RIFF/WAVE reading with every size checked, and sndPlaySoundW / PlaySoundW with the flags the
// product uses (memory, asynchronous, no default, no stop), recorded by the device.
#include <cstring>

#include "device_fixture.h"
#include "shell/audio.h"
#include "shell/wav.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/sound.h"

namespace lx::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends in little-endian order, the byte order of RIFF numbers: 1600 (0x640) becomes 40 06 00
// 00.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Copies exactly four characters and no terminator, so a tag must have at least four; "fmt " needs
// its trailing space.
void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The defaults describe a well-formed file, so a test names just the field it bends. Designated
// initializers must follow the declaration order here. The delta fields falsify a declared number
// while the bytes written stay as they are.
struct WavSpec {
    uint16_t tag = 1, channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t dataBytes = 1600;  // 100 ms of 16-bit mono at 8 kHz
    int blockAlignDelta = 0;
    bool dataFirst = false;
    bool oddChunkBefore = false;  // a LIST chunk of odd size (padded) before the format
    int64_t riffSizeDelta = 0;
    int64_t dataSizeDelta = 0;
};

Bytes MakeWav(const WavSpec& s) {
    Bytes fmt;
    PutTag(fmt, "fmt ");
    Put32(fmt, 16);
    Put16(fmt, s.tag);
    Put16(fmt, s.channels);
    Put32(fmt, s.rate);
    // Byte rate and block alignment are derived from the other fields (by default 16000 and 2). A
    // case with 24 bits therefore stays consistent otherwise, and is refused for its sample size,
    // not for a mismatch.
    Put32(fmt, s.rate * s.channels * (s.bits / 8));
    Put16(fmt, uint16_t(s.channels * (s.bits / 8) + s.blockAlignDelta));
    Put16(fmt, s.bits);
    Bytes data;
    PutTag(data, "data");
    // Summed in 64 bits so that a negative delta works too. With a delta of 1000 the chunk
    // declares 2600 bytes while 1600 follow.
    Put32(data, uint32_t(int64_t(s.dataBytes) + s.dataSizeDelta));
    for (uint32_t i = 0; i < s.dataBytes; ++i) data.push_back(uint8_t(i * 7));
    Bytes body;
    PutTag(body, "WAVE");
    if (s.oddChunkBefore) {
        PutTag(body, "LIST");
        Put32(body, 3);
        // RIFF chunks start on even offsets: the size says 3, but four bytes follow. A reader that
        // skips only the declared size would look for the next tag one byte too early.
        body.insert(body.end(), {'a', 'b', 'c', 0});
    }
    const Bytes& first = s.dataFirst ? data : fmt;
    const Bytes& second = s.dataFirst ? fmt : data;
    body.insert(body.end(), first.begin(), first.end());
    body.insert(body.end(), second.begin(), second.end());
    Bytes out;
    PutTag(out, "RIFF");
    // The RIFF size counts everything after its own eight header bytes. By default that is 4 + 24
    // + 1608 = 1636, in a file of 1644 bytes.
    Put32(out, uint32_t(int64_t(body.size()) + s.riffSizeDelta));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(WaveTest, ReadsPcmFormatsAndDuration) {
    auto mono = shell::ParseWave(MakeWav({}));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->format.channels, 1);
    EXPECT_EQ(mono->format.sampleRate, 8000u);
    EXPECT_EQ(mono->format.bitsPerSample, 16);
    EXPECT_EQ(mono->samples.size(), 1600u);
    EXPECT_EQ(mono->DurationMs(), 100u);

    // A stereo 8-bit frame takes 2 bytes, so 22051 bytes hold 11025 frames and one stray byte. At
    // 11025 frames a second that lasts exactly 1000 ms.
    WavSpec stereo8{.channels = 2, .rate = 11025, .bits = 8, .dataBytes = 22051, .oddChunkBefore = true};
    auto s8 = shell::ParseWave(MakeWav(stereo8));
    ASSERT_TRUE(s8);
    EXPECT_EQ(s8->format.channels, 2);
    EXPECT_EQ(s8->samples.size(), 22050u);  // cut to whole frames
    EXPECT_EQ(s8->DurationMs(), 1000u);
}

TEST(WaveTest, DataSizeThatRunsPastTheFileKeepsTheSamplesThere) {
    // Only the data chunk overstates its size here; the RIFF size still matches the file. That is
    // tolerated, whereas a RIFF size beyond the bytes is an error in MalformedFilesFail.
    auto w = shell::ParseWave(MakeWav({.dataSizeDelta = 1000}));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->samples.size(), 1600u);
}

TEST(WaveTest, MalformedFilesFail) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    Bytes notRiff = MakeWav({});
    std::memcpy(notRiff.data(), "RIFX", 4);
    Bytes truncated = MakeWav({});
    // Thirty bytes end inside the format chunk, after 10 of its 16 bytes. The header still
    // declares 1636, so the RIFF size check is the one expected to report it.
    truncated.resize(30);
    const Case cases[] = {
        {"empty", {}, "shorter"},
        {"not RIFF", notRiff, "no RIFF/WAVE"},
        {"RIFF size beyond the bytes", MakeWav({.riffSizeDelta = 1}), "RIFF size"},
        {"truncated format chunk", truncated, "RIFF size"},
        {"compressed", MakeWav({.tag = 2}), "not PCM"},
        {"no channels", MakeWav({.channels = 0}), "channel"},
        {"24-bit", MakeWav({.bits = 24}), "sample size"},
        {"rate 0", MakeWav({.rate = 0}), "sample rate"},
        {"block align", MakeWav({.blockAlignDelta = 1}), "block alignment"},
        {"data first", MakeWav({.dataFirst = true}), "data before"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(shell::ParseWave(c.bytes, &error)) << c.name;
        // Matching a part of the message proves that the file was refused for the intended reason,
        // not by an earlier check.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // Adding the 8 header bytes to this size in 32 bits would wrap round to 7, a small and
    // plausible length; the expected answer is 0.
    uint8_t header[12] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(shell::WaveFileSize(header), 0u);  // larger than any sound played
}

class SoundTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WriteHostFile("click.wav", MakeWav({}));
        // A header whose size of 4 covers just the WAVE tag: it is valid as RIFF but has neither a
        // format nor a data chunk.
        WriteHostFile("broken.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    }
    void WriteHostFile(const std::string& name, const Bytes& bytes) {
        auto host = temp_.Path() / name;
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before PutFile reads it; a named stream could leave bytes unwritten.
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(Dev().Files().PutFile(host, u"\\Windows\\" + FromUtf8(name), false).Ok());
    }
};

TEST_F(SoundTest, FilePlaysAsynchronouslyAndIsRecorded) {
    DWORD elapsed = OnDevice([] {
        DWORD start = GetTickCount();
        EXPECT_TRUE(sndPlaySoundW(u"\\Windows\\click.wav", SND_ASYNC | SND_NODEFAULT));
        return GetTickCount() - start;
    });
    EXPECT_EQ(elapsed, 0u);
    auto played = shell::PlayedSounds(Dev());
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].source, "\\Windows\\click.wav");
    // The recorded size is that of the whole file, 1644 bytes with its headers, not the 1600 bytes
    // of samples.
    EXPECT_EQ(played[0].bytes, MakeWav({}).size());
    EXPECT_EQ(played[0].format.sampleRate, 8000u);
    EXPECT_EQ(played[0].durationMs, 100u);
    EXPECT_TRUE(played[0].async);
}

TEST_F(SoundTest, SynchronousSoundReturnsWhenItHasPlayed) {
    DWORD elapsed = OnDevice([] {
        DWORD start = GetTickCount();
        EXPECT_TRUE(PlaySoundW(u"click.wav", nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));  // in \Windows
        return GetTickCount() - start;
    });
    // The call takes exactly the sound's length: 1600 bytes at 16000 a second are 100 ms.
    EXPECT_EQ(elapsed, 100u);
    ASSERT_EQ(shell::PlayedSounds(Dev()).size(), 1u);
    EXPECT_FALSE(shell::PlayedSounds(Dev())[0].async);
}

// The keyboard's click: the file's bytes from memory, asynchronous, no default, not over a playing sound.
TEST_F(SoundTest, MemorySoundWithNoStopDoesNotInterrupt) {
    OnDeviceVoid([] {
        Bytes wav = MakeWav({});
        const UINT flags = SND_MEMORY | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP;
        // With SND_MEMORY the name parameter carries the address of the file's bytes, hence the
        // cast.
        const auto* p = reinterpret_cast<LPCWSTR>(wav.data());
        EXPECT_TRUE(sndPlaySoundW(p, flags));
        Sleep(50);
        // A marker value, so that the check below shows that the refused call set an error of its
        // own.
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(sndPlaySoundW(p, flags));  // the first still plays
        EXPECT_NE(GetLastError(), 0xdeadbeefu);
        // Together with the first sleep this makes 100 ms, the sound's full length, so SND_NOSTOP
        // no longer has anything to protect.
        Sleep(50);
        EXPECT_TRUE(sndPlaySoundW(p, flags));  // it has ended
        // Without this stop the next call would be refused, as the sound started just above is
        // still playing.
        EXPECT_TRUE(sndPlaySoundW(nullptr, 0));  // stops it
        EXPECT_TRUE(sndPlaySoundW(p, flags));
    });
    auto played = shell::PlayedSounds(Dev());
    // Three of the five calls leave a record: neither the refused one nor the stop counts as a
    // played sound.
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].source, "memory");
    EXPECT_EQ(played[1].startedAt - played[0].startedAt, 100u);
    shell::ClearPlayedSounds(Dev());
    EXPECT_TRUE(shell::PlayedSounds(Dev()).empty());
}

TEST_F(SoundTest, UnplayableSoundsFailWithoutTheDefault) {
    OnDeviceVoid([] {
        SetLastError(0);
        EXPECT_FALSE(sndPlaySoundW(u"\\Windows\\missing.wav", SND_ASYNC | SND_NODEFAULT));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(sndPlaySoundW(u"\\Windows\\broken.wav", SND_ASYNC | SND_NODEFAULT));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
        // The array's other bytes are zero. No length is passed with a memory sound, so the header
        // alone has to give it away.
        uint8_t junk[16] = {'J', 'U', 'N', 'K'};
        EXPECT_FALSE(sndPlaySoundW(reinterpret_cast<LPCWSTR>(junk), SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
        // Without SND_NODEFAULT the system's default sound would stand in, but this ROM has none.
        EXPECT_FALSE(sndPlaySoundW(u"\\Windows\\missing.wav", SND_ASYNC));
    });
    EXPECT_TRUE(shell::PlayedSounds(Dev()).empty());
}

TEST_F(SoundTest, DefaultSoundStandsInWithoutNoDefault) {
    // Twice the data of click.wav, thus 200 ms, which tells the two sounds apart. It is written
    // here and not in SetUp because UnplayableSoundsFailWithoutTheDefault relies on there being no
    // default.
    WriteHostFile("Default.wav", MakeWav({.dataBytes = 3200}));
    OnDeviceVoid([] { EXPECT_TRUE(sndPlaySoundW(u"\\Windows\\broken.wav", SND_ASYNC)); });
    auto played = shell::PlayedSounds(Dev());
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].source, "default");
    EXPECT_EQ(played[0].durationMs, 200u);
}

// What a real output is handed: the samples of each sound, in order, and a stop.
class FakeOutput : public shell::AudioOutput {
public:
    void Play(const shell::WaveSound& sound, bool loop) override {
        log.push_back("play " + std::to_string(sound.samples.size()) + (loop ? " loop" : ""));
    }
    void Stop() override { log.push_back("stop"); }
    std::vector<std::string> log;
};

TEST_F(SoundTest, OutputGetsTheSamples) {
    // The test keeps its own reference, so the log can still be read after the device has been
    // given a null output.
    auto out = std::make_shared<FakeOutput>();
    shell::SetAudioOutput(Dev(), out);
    OnDeviceVoid([] {
        sndPlaySoundW(u"\\Windows\\click.wav", SND_ASYNC | SND_LOOP | SND_NODEFAULT);
        sndPlaySoundW(nullptr, 0);
    });
    shell::SetAudioOutput(Dev(), nullptr);
    // The exact list also shows that the first sound causes no stop beforehand, and that removing
    // the output adds no entry.
    EXPECT_EQ(out->log, (std::vector<std::string>{"play 1600 loop", "stop"}));
}

}  // namespace
}  // namespace lx::test
