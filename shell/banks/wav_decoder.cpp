/*
 * Walks the chunks of a RIFF/WAVE buffer, noting the format fields and the extent of the sample
 * data, then picks a frame loop by format tag and bit depth and writes one mono float per frame.
 * The readers put samples together byte by byte as little-endian, so neither the host's byte order
 * nor the buffer's alignment matters. They check no bounds: the chunk walk and the frame count
 * keep them inside the buffer.
 */
#include "shell/banks/wav_decoder.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace halvo {

namespace {

// The canonical header (RIFF, size, WAVE, a 16-byte fmt chunk, the data header).
constexpr std::size_t kMinimumFileBytes = 44;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr double kDefaultSampleRate = 48000.0;

std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char* p) {
    // Widened before shifting, because a top byte of 0x80 or more shifted left by 24 would not fit
    // a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string decimal(std::uint64_t value) {
    char digits[24];
    // The largest 64-bit value has 20 digits, so 24 characters are enough and the conversion
    // cannot run out of room.
    char* stop = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, stop);
}

double pcm16(const unsigned char* p) { return static_cast<std::int16_t>(u16(p)) / 32768.0; }

double pcm24(const unsigned char* p) {
    std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    // Sign extension by hand: bytes FF FF FF read as 16777215, and subtracting 16777216 gives -1.
    if ((p[2] & 0x80) != 0) v -= 0x1000000;
    return v / 8388608.0;
}

double float32(const unsigned char* p) {
    std::uint32_t bits = u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// One frame's channel mean to a mono sample on the 1/32768 grid, all in doubles;
// NaN passes through untouched rather than reaching any integer conversion.
float monoSample(double mean) {
    if (std::isnan(mean)) return static_cast<float>(mean);
    // 16-bit input does not pass through unchanged at the loud end: 32767 reads as 32767/32768,
    // scales to about 32766.00003 and comes out as 32766/32768. Integer input at -1.0 scales to
    // -32767, so the lower clamp matters for float input beyond full scale.
    double scaled = std::round(mean * 32767.0);
    if (scaled > 32767.0) scaled = 32767.0;
    if (scaled < -32768.0) scaled = -32768.0;
    return static_cast<float>(scaled * (1.0 / 32768.0));
}

// One loop per encoding, so the sample reader is inlined into it.
template <double (*Read)(const unsigned char*)>
void decodeFrames(const unsigned char* p, std::size_t frames, std::size_t channels, std::size_t sampleBytes,
                  float* out) {
    const std::size_t frameBytes = channels * sampleBytes;
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes) out[i] = monoSample(Read(p));
    } else {
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes) {
            out[i] = monoSample((Read(p) + Read(p + sampleBytes)) / 2.0);
        }
    }
}

}  // namespace

bool decodeWav(const std::vector<unsigned char>& bytes, WavAudio& out, std::string& error) {
    const unsigned char* b = bytes.data();
    const std::size_t size = bytes.size();
    if (size < kMinimumFileBytes || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t dataStart = 0, dataLength = 0;
    bool haveData = false;
    std::size_t at = 12;
    // at never exceeds size, so the subtraction cannot wrap; a tail shorter than a chunk header
    // ends the walk.
    while (size - at >= 8) {
        const unsigned char* header = b + at;
        std::uint64_t chunk = u32(header + 4);
        std::size_t body = at + 8;
        // A data chunk that claims more than the file holds is cut to the bytes left; another
        // chunk that does so ends the walk with what was found before it.
        if (chunk > size - body) {
            if (std::memcmp(header, "data", 4) == 0 && body < size) {
                dataStart = body;
                dataLength = size - body;
                haveData = true;
            }
            break;
        }
        if (std::memcmp(header, "fmt ", 4) == 0 && chunk >= 16) {
            tag = u16(b + body);
            channels = u16(b + body + 2);
            rate = u32(b + body + 4);
            bits = u16(b + body + 14);
            // In the extensible form the real tag is the first two bytes of the sub-format, 24
            // bytes into the chunk body.
            if (chunk >= 40 && tag == kTagExtensible) tag = u16(b + body + 24);
        } else if (std::memcmp(header, "data", 4) == 0) {
            dataStart = body;
            dataLength = static_cast<std::size_t>(chunk);
            haveData = true;
        }
        // Odd chunks carry a pad byte: a body of 5 bytes moves the walk on by 8 + 5 + 1 = 14.
        std::uint64_t next = body + chunk + (chunk & 1);
        if (next > size) break;
        at = static_cast<std::size_t>(next);
    }
    if (!haveData || dataLength == 0) {
        error = "no data chunk";
        return false;
    }
    // A file without a usable fmt chunk still has 0 channels here and is refused by this test.
    if (channels != 1 && channels != 2) {
        error = "unsupported channel count " + decimal(channels);
        return false;
    }
    out.sampleRate = rate == 0 ? kDefaultSampleRate : static_cast<double>(rate);
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
    // With bits below 8, frameBytes would be 0 and the division below would fail.
    if (bits < 8 || dataLength < frameBytes) {
        error = "empty or unreadable data chunk";
        return false;
    }
    void (*decode)(const unsigned char*, std::size_t, std::size_t, std::size_t, float*) = nullptr;
    if (tag == kTagPcm && bits == 16) decode = decodeFrames<pcm16>;
    else if (tag == kTagPcm && bits == 24) decode = decodeFrames<pcm24>;
    else if (tag == kTagFloat && bits == 32) decode = decodeFrames<float32>;
    if (decode == nullptr) {
        error = "unsupported WAV format tag " + decimal(tag) + " / " + decimal(bits) + "-bit";
        return false;
    }
    // A partial last frame is dropped: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames.
    const std::size_t frames = dataLength / frameBytes;
    out.samples.resize(frames);
    decode(b + dataStart, frames, channels, bits / 8, out.samples.data());
    return true;
}

}  // namespace halvo
