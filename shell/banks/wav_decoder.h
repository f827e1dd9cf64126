#pragma once
// The bank loader's WAV decoder: a RIFF/WAVE byte buffer into mono samples.
//
// Decoded are 16- and 24-bit integer PCM and 32-bit float, one or two channels.
// Every frame becomes one mono sample: the mean of its channels, scaled by 32767,
// rounded half away from zero, clamped to [-32768, 32767] and divided by 32768,
// so every sample is a multiple of 1/32768 in [-1, 32767/32768]. A NaN float
// sample stays NaN (it is never converted to an integer on the way).
//
// A file too large to hold whole is decoded in two passes over its bytes, each
// handed in pieces in file order: WavScanner walks the chunks and gives the
// layout (or the decoder's error), WavFrameDecoder then writes the samples.
// decodeWav is the same two passes over one buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

struct WavAudio {
    std::vector<float> samples;  // one per frame, mono
    double sampleRate = 0.0;     // Hz; 48000 when the header gives 0
};

// Decodes bytes into out. On failure sets error to exactly one of
//   "not a RIFF/WAVE file", "no data chunk", "unsupported channel count N",
//   "empty or unreadable data chunk", "unsupported WAV format tag T / B-bit"
// and returns false; out is then to be discarded.
bool decodeWav(const std::vector<unsigned char>& bytes, WavAudio& out, std::string& error);

// Where a file's samples lie and how they are encoded.
struct WavLayout {
    std::uint64_t dataStart = 0;  // byte offset of the first frame
    std::uint64_t frames = 0;
    std::uint16_t tag = 0;  // 1 integer PCM, 3 float (an extensible header's own tag)
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    double sampleRate = 0.0;  // Hz; 48000 when the header gives 0
};

// The chunk walk of decodeWav over a file of fileBytes bytes handed in pieces.
// Keeps only the header bytes it is waiting for.
class WavScanner {
public:
    explicit WavScanner(std::uint64_t fileBytes);
    // The next piece of the file.
    void feed(const unsigned char* bytes, std::size_t length) { feedAt(seen_, bytes, length); }
    // A piece at `offset`; the bytes between the last piece and this one may be
    // left out when the scanner does not want them (nextWanted).
    void feedAt(std::uint64_t offset, const unsigned char* bytes, std::size_t length);
    // Where the bytes the walk needs next lie; false once the walk is over. A file
    // can be scanned from these alone, without reading the chunks' bodies.
    bool nextWanted(std::uint64_t& offset, std::size_t& length) const;
    // After the last piece: the layout, or false and the error decodeWav gives.
    bool finish(WavLayout& layout, std::string& error) const;

private:
    enum class Want : std::uint8_t { riff, header, fmt, done };
    void take();  // acts on a complete `held_`

    std::uint64_t size_;
    std::uint64_t seen_ = 0;
    Want want_ = Want::riff;
    std::uint64_t wantAt_ = 0;
    std::size_t wantBytes_ = 12;
    std::size_t heldBytes_ = 0;
    unsigned char held_[26] = {};  // the longest wanted piece: an extensible fmt body's first 26 bytes
    std::uint64_t chunkAt_ = 12;
    std::uint64_t chunkBytes_ = 0;
    bool riff_ = false;
    bool haveData_ = false;
    std::uint64_t dataStart_ = 0;
    std::uint64_t dataLength_ = 0;
    std::uint16_t tag_ = 0;
    std::uint16_t channels_ = 0;
    std::uint16_t bits_ = 0;
    std::uint32_t rate_ = 0;
};

// Writes layout.frames mono samples to out from the file's bytes handed in
// pieces, in file order from its first byte. The layout is one a WavScanner
// finished with; out has room for its frames. Borrowed: out.
class WavFrameDecoder {
public:
    WavFrameDecoder(const WavLayout& layout, float* out);
    void feed(const unsigned char* bytes, std::size_t length);
    // Frames written so far; layout.frames once every data byte came.
    std::uint64_t framesWritten() const { return written_; }

private:
    using Decode = void (*)(const unsigned char*, std::size_t, std::size_t, std::size_t, float*);
    Decode decode_;
    std::uint64_t dataStart_;
    std::uint64_t frames_;
    std::size_t channels_;
    std::size_t sampleBytes_;
    std::size_t frameBytes_;
    float* out_;
    std::uint64_t seen_ = 0;
    std::uint64_t written_ = 0;
    unsigned char partial_[8] = {};  // a frame cut by a piece boundary: at most 2 x 4 bytes
    std::size_t partialBytes_ = 0;
};

}  // namespace halvo
