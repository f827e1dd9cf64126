/*
 * Turns WAV bytes, delivered in pieces of any size, into mono float samples. Two passes share the
 * work: WavScanner walks the chunk headers and finish() condenses them into a WavLayout, then
 * WavFrameDecoder uses that layout to pick the data bytes out of the same file and convert them
 * frame by frame. The layout must come from a finish() that returned true, because the decoder
 * repeats none of its checks. Both classes carry unfinished items over from one piece to the next;
 * decodeWav runs the two passes over a file held in memory.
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
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string decimal(std::uint64_t value) {
    char digits[24];
    char* stop = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, stop);
}

double pcm16(const unsigned char* p) { return static_cast<std::int16_t>(u16(p)) / 32768.0; }

// Assembles 24 bits little-endian and extends the sign by hand: FF FF FF reads as 16777215, less
// 16777216 gives -1, so the result is -1/8388608.
double pcm24(const unsigned char* p) {
    std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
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
    // Scaling by 32767 but dividing by 32768 keeps full scale below 1: a mean of 1.0 gives
    // 32767/32768, while 0.5 gives 16383.5, rounds to 16384 and comes back as 0.5. The clamps
    // matter for float input beyond full scale, infinities included.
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
        // Any count other than 1 is read as two channels, which holds because finish() admits only
        // 1 and 2.
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes) {
            out[i] = monoSample((Read(p) + Read(p + sampleBytes)) / 2.0);
        }
    }
}

}  // namespace

WavScanner::WavScanner(std::uint64_t fileBytes) : size_(fileBytes) {
    if (size_ < kMinimumFileBytes) want_ = Want::done;
}

// Reports only the part still missing, so a caller that can seek may skip chunk bodies and hand
// the range to feedAt().
bool WavScanner::nextWanted(std::uint64_t& offset, std::size_t& length) const {
    if (want_ == Want::done) return false;
    offset = wantAt_ + heldBytes_;
    length = wantBytes_ - heldBytes_;
    return true;
}

// One piece may complete several items, and one item may span several pieces: with 3 of 8 header
// bytes held, the next copy starts at wantAt_ + 3. Pieces may skip bytes nobody wants, but must
// come in ascending order.
void WavScanner::feedAt(std::uint64_t offset, const unsigned char* bytes, std::size_t length) {
    const std::uint64_t start = offset;
    seen_ = offset + length;
    while (want_ != Want::done) {
        const std::uint64_t from = wantAt_ + heldBytes_;
        if (from >= seen_) return;  // wanted bytes lie beyond this piece
        if (from < start) {
            want_ = Want::done;  // a wanted byte was left out: the walk cannot go on
            return;
        }
        const std::uint64_t room = wantBytes_ - heldBytes_;
        const std::uint64_t n = seen_ - from < room ? seen_ - from : room;
        std::memcpy(held_ + heldBytes_, bytes + (from - start), static_cast<std::size_t>(n));
        heldBytes_ += static_cast<std::size_t>(n);
        if (heldBytes_ < wantBytes_) return;
        take();
    }
}

// Handles one completed item and chooses the next. Every step moves forward by at least a chunk
// header, so even zero-length chunks cannot stall the walk.
void WavScanner::take() {
    heldBytes_ = 0;
    std::uint64_t next = 0;
    if (want_ == Want::riff) {
        riff_ = std::memcmp(held_, "RIFF", 4) == 0 && std::memcmp(held_ + 8, "WAVE", 4) == 0;
        if (!riff_) {
            want_ = Want::done;
            return;
        }
        next = 12;
    } else if (want_ == Want::header) {
        chunkBytes_ = u32(held_ + 4);
        const std::uint64_t body = chunkAt_ + 8;
        // The subtraction cannot wrap: a header is requested only when its 8 bytes fit in the
        // file, so body is at most size_.
        if (chunkBytes_ > size_ - body) {
            // A data chunk cut short by the end of the file holds what there is.
            if (std::memcmp(held_, "data", 4) == 0 && body < size_) {
                dataStart_ = body;
                dataLength_ = size_ - body;
                haveData_ = true;
            }
            want_ = Want::done;
            return;
        }
        if (std::memcmp(held_, "fmt ", 4) == 0 && chunkBytes_ >= 16) {
            want_ = Want::fmt;
            wantAt_ = body;
            // The longer read reaches the two bytes at offset 24, which replace the tag of an
            // extensible format.
            wantBytes_ = chunkBytes_ >= 40 ? 26 : 16;
            return;
        }
        if (std::memcmp(held_, "data", 4) == 0) {
            dataStart_ = body;
            dataLength_ = chunkBytes_;
            haveData_ = true;
        }
        // Chunks are padded to even length: a 5-byte body is followed by one pad byte, so the next
        // header lies 6 bytes on. A later data chunk replaces an earlier one.
        next = body + chunkBytes_ + (chunkBytes_ & 1);
    } else {  // the fmt body
        tag_ = u16(held_);
        channels_ = u16(held_ + 2);
        rate_ = u32(held_ + 4);
        bits_ = u16(held_ + 14);
        if (chunkBytes_ >= 40 && tag_ == kTagExtensible) tag_ = u16(held_ + 24);
        next = chunkAt_ + 8 + chunkBytes_ + (chunkBytes_ & 1);
    }
    if (next > size_ || size_ - next < 8) {
        want_ = Want::done;
        return;
    }
    want_ = Want::header;
    chunkAt_ = next;
    wantAt_ = next;
    wantBytes_ = 8;
}

// Checks run only after the walk, so fmt and data may come in either order.
bool WavScanner::finish(WavLayout& layout, std::string& error) const {
    if (!riff_) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    if (!haveData_ || dataLength_ == 0) {
        error = "no data chunk";
        return false;
    }
    if (channels_ != 1 && channels_ != 2) {
        error = "unsupported channel count " + decimal(channels_);
        return false;
    }
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(channels_) * (bits_ / 8);
    // Requiring 8 bits keeps frameBytes above zero for the division below.
    if (bits_ < 8 || dataLength_ < frameBytes) {
        error = "empty or unreadable data chunk";
        return false;
    }
    const bool known = (tag_ == kTagPcm && (bits_ == 16 || bits_ == 24)) || (tag_ == kTagFloat && bits_ == 32);
    if (!known) {
        error = "unsupported WAV format tag " + decimal(tag_) + " / " + decimal(bits_) + "-bit";
        return false;
    }
    layout.dataStart = dataStart_;
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
    layout.frames = dataLength_ / frameBytes;
    layout.tag = tag_;
    layout.channels = channels_;
    layout.bits = bits_;
    layout.sampleRate = rate_ == 0 ? kDefaultSampleRate : static_cast<double>(rate_);
    return true;
}

// The width alone selects the reader, since finish() has already tied 16 and 24 bits to PCM and 32
// to float. `out` needs room for layout.frames samples.
WavFrameDecoder::WavFrameDecoder(const WavLayout& layout, float* out)
    : decode_(layout.bits == 16   ? decodeFrames<pcm16>
              : layout.bits == 24 ? decodeFrames<pcm24>
                                  : decodeFrames<float32>),
      dataStart_(layout.dataStart),
      frames_(layout.frames),
      channels_(layout.channels),
      sampleBytes_(layout.bits / 8u),
      frameBytes_(layout.channels * (layout.bits / 8u)),
      out_(out) {}

// Pieces must follow one another from the file's first byte, as seen_ is the only record of
// position. With 16-bit stereo data at 44, a 46-byte piece leaves 2 bytes in partial_; the next
// piece completes that frame before whole frames are decoded in place.
void WavFrameDecoder::feed(const unsigned char* bytes, std::size_t length) {
    const std::uint64_t start = seen_;
    seen_ += length;
    const std::uint64_t end = dataStart_ + frames_ * frameBytes_;
    const std::uint64_t next = dataStart_ + written_ * frameBytes_ + partialBytes_;  // the next byte wanted
    const std::uint64_t from = start > next ? start : next;
    // Stopping at the last whole frame keeps later chunks out of the output and writes within
    // frames_.
    const std::uint64_t stop = seen_ < end ? seen_ : end;
    if (from >= stop) return;
    const unsigned char* p = bytes + (from - start);
    std::uint64_t left = stop - from;
    if (partialBytes_ > 0) {
        const std::size_t n = static_cast<std::size_t>(left < frameBytes_ - partialBytes_ ? left : frameBytes_ - partialBytes_);
        std::memcpy(partial_ + partialBytes_, p, n);
        partialBytes_ += n;
        p += n;
        left -= n;
        if (partialBytes_ < frameBytes_) return;
        decode_(partial_, 1, channels_, sampleBytes_, out_ + written_);
        ++written_;
        partialBytes_ = 0;
    }
    const std::uint64_t whole = left / frameBytes_;
    decode_(p, static_cast<std::size_t>(whole), channels_, sampleBytes_, out_ + written_);
    written_ += whole;
    partialBytes_ = static_cast<std::size_t>(left - whole * frameBytes_);
    std::memcpy(partial_, p + whole * frameBytes_, partialBytes_);
}

// On failure `out` is left untouched; on success `error` is. The scan comes first because the
// frame count sizes the output before decoding.
bool decodeWav(const std::vector<unsigned char>& bytes, WavAudio& out, std::string& error) {
    WavScanner scanner(bytes.size());
    scanner.feed(bytes.data(), bytes.size());
    WavLayout layout;
    if (!scanner.finish(layout, error)) return false;
    out.sampleRate = layout.sampleRate;
    out.samples.resize(static_cast<std::size_t>(layout.frames));
    WavFrameDecoder decoder(layout, out.samples.data());
    decoder.feed(bytes.data(), bytes.size());
    return true;
}

}  // namespace halvo
