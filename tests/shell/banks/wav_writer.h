/*
 * Small inline builders that append little-endian numbers to a byte vector and nest them into fmt
 * bodies, chunks and whole files, with sizes that a caller can falsify.
 */
#pragma once
// Builds WAV files byte by byte for the decoder and loader tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace banktest {

// Writes the low byte first and drops everything above bit 15, so 0x1234 becomes 34 12.
inline void put16(std::vector<unsigned char>& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

inline void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The declared size is written unchecked, while the padding follows the real body, which lets a
// test lie about the length. id must have at least four characters, and body must not be the same
// vector as b.
inline void putChunk(std::vector<unsigned char>& b, const char* id, const std::vector<unsigned char>& body,
                     std::uint32_t declared) {
    b.insert(b.end(), id, id + 4);
    put32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) b.push_back(0);
}

// The pad byte is not counted: a 3-byte body declares 3 but takes 12 bytes with its header.
inline void putChunk(std::vector<unsigned char>& b, const char* id, const std::vector<unsigned char>& body) {
    putChunk(b, id, body, static_cast<std::uint32_t>(body.size()));
}

inline std::vector<unsigned char> fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                          std::uint16_t bits) {
    std::vector<unsigned char> f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    // Byte rate, then frame size: 44100 Hz, 2 channels and 16 bits give 176400 and 4. Depths below
    // 8 bits give 0 for both.
    put32(f, rate * channels * (bits / 8));
    put16(f, channels * (bits / 8));
    put16(f, bits);
    return f;
}

inline std::vector<unsigned char> riff(const std::vector<unsigned char>& chunks) {
    std::vector<unsigned char> b = {'R', 'I', 'F', 'F'};
    // The size leaves out "RIFF" and itself: 32 bytes of chunks give 36 in a 44-byte file.
    put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// A whole file: fmt chunk then data chunk.
inline std::vector<unsigned char> wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                      std::uint16_t bits, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> chunks;
    putChunk(chunks, "fmt ", fmtBody(tag, channels, rate, bits));
    putChunk(chunks, "data", data);
    return riff(chunks);
}

inline std::vector<unsigned char> pcm16(const std::vector<std::int16_t>& values) {
    std::vector<unsigned char> d;
    for (std::int16_t v : values) put16(d, static_cast<std::uint16_t>(v));
    return d;
}

inline std::vector<unsigned char> float32(const std::vector<float>& values) {
    std::vector<unsigned char> d;
    for (float v : values) {
        std::uint32_t bits;
        // Copies the bit pattern, so NaN and infinities survive; 1.0f is written as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        put32(d, bits);
    }
    return d;
}

// A mono 16-bit file of frames samples counting up from 0, at 44100 Hz.
inline std::vector<unsigned char> rampWav(std::size_t frames, std::uint32_t rate = 44100) {
    std::vector<std::int16_t> values(frames);
    // Values wrap past 32767, so frame 32768 holds -32768.
    for (std::size_t i = 0; i < frames; ++i) values[i] = static_cast<std::int16_t>(i);
    return wav(1, 1, rate, 16, pcm16(values));
}

}  // namespace banktest
