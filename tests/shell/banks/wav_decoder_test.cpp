/*
 * Builds small WAV images in memory and checks what the decoder makes of them: error text, sample
 * values, rate and layout. Bodies come from pcm16, float32 or literal bytes; putChunk wraps a body
 * in a chunk, riff adds the outer header, and wav builds a plain file in one call. The earlier
 * tests go through decodeWav alone, while the last takes its result as the reference for
 * WavScanner and WavFrameDecoder. Those two must run in that order, because the frame decoder
 * needs the layout that a finished scan fills in.
 */
#include "shell/banks/wav_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/shell/banks/wav_writer.h"

namespace halvo {
namespace {

using namespace banktest;

// The texts pin the order of the checks as well as their wording. The 4-bit case has a width no
// format accepts, yet it reports the data chunk, so the frame check comes before the format tag
// check.
TEST(WavDecoder, FailsWithTheFirstFailingCheck) {
    std::vector<unsigned char> zeroData;
    putChunk(zeroData, "fmt ", fmtBody(1, 1, 44100, 16));
    putChunk(zeroData, "data", {});
    std::vector<unsigned char> noData;
    putChunk(noData, "fmt ", fmtBody(1, 1, 44100, 16));
    putChunk(noData, "LIST", std::vector<unsigned char>(8, 0));
    // A 14-byte body is too small for a fmt chunk, which needs 16, so it is passed over and the
    // channel count is still 0 when it is checked.
    std::vector<unsigned char> shortFmt;
    putChunk(shortFmt, "fmt ", std::vector<unsigned char>(14, 0));
    putChunk(shortFmt, "data", {1, 2, 3, 4});
    std::vector<unsigned char> notWave = wav(1, 1, 44100, 16, pcm16({1, 2}));
    // Bytes 8 to 11 hold the WAVE tag. The image stays 48 bytes long and still starts with RIFF,
    // so only the tag can be what fails.
    notWave[8] = 'X';

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* error;
    } cases[] = {
        {"too short", std::vector<unsigned char>(43, 0), "not a RIFF/WAVE file"},
        {"not WAVE", notWave, "not a RIFF/WAVE file"},
        {"44 bytes, empty data", riff(zeroData), "no data chunk"},
        {"no data chunk", riff(noData), "no data chunk"},
        {"short fmt skipped", riff(shortFmt), "unsupported channel count 0"},
        {"three channels", wav(1, 3, 44100, 16, pcm16({1, 2, 3})), "unsupported channel count 3"},
        {"less than a frame", wav(1, 2, 44100, 16, {1, 2}), "empty or unreadable data chunk"},
        {"4-bit", wav(1, 1, 44100, 4, {1, 2}), "empty or unreadable data chunk"},
        {"8-bit PCM", wav(1, 1, 44100, 8, {1, 2}), "unsupported WAV format tag 1 / 8-bit"},
        {"32-bit PCM", wav(1, 1, 44100, 32, {1, 2, 3, 4}), "unsupported WAV format tag 1 / 32-bit"},
        {"64-bit float", wav(3, 1, 44100, 64, std::vector<unsigned char>(8, 0)),
         "unsupported WAV format tag 3 / 64-bit"},
        {"A-law", wav(6, 1, 8000, 16, {1, 2}), "unsupported WAV format tag 6 / 16-bit"},
    };
    // 12 bytes of RIFF header, 8 + 16 for fmt and 8 for the empty data chunk make 44. At that
    // length the image gets past the first check and fails on its data instead.
    EXPECT_EQ(riff(zeroData).size(), 44u);
    for (const Case& c : cases) {
        WavAudio out;
        std::string error;
        EXPECT_FALSE(decodeWav(c.bytes, out, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The expected numbers follow from scaling to 32767, rounding and then dividing by 32768. 16-bit
// 32767 gives 32767 / 32768 * 32767 = 32766.00003, so 32766; 16384 gives 16383.5, which rounds
// away from zero to 16384. Stereo is averaged first, so 16384 and -16384 give 0. Float input may
// exceed 1: 2.0 is held at 32767 and -2.0 at -32768, one step below what -1.0 reaches.
TEST(WavDecoder, SamplesLandOnTheGridOf1Over32768) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<double> expected;  // in units of 1/32768; NaN expected as NaN
    } cases[] = {
        {"16-bit mono", wav(1, 1, 44100, 16, pcm16({32767, -32768, 16384, 0, -1})),
         {32766, -32767, 16384, 0, -1}},
        {"16-bit stereo", wav(1, 2, 44100, 16, pcm16({16384, -16384, 32767, 32767})), {0, 32766}},
        {"24-bit mono", wav(1, 1, 44100, 24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40}),
         {32767, -32767, 16384}},
        {"float mono", wav(3, 1, 44100, 32, float32({1.0f, 2.0f, -2.0f, -1.0f, 0.25f, nan})),
         {32767, 32767, -32768, -32767, 8192, NAN}},
    };
    for (const Case& c : cases) {
        WavAudio out;
        std::string error;
        ASSERT_TRUE(decodeWav(c.bytes, out, error)) << c.name << ": " << error;
        ASSERT_EQ(out.samples.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // NaN compares unequal to itself, so it needs its own check.
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(out.samples[i])) << c.name << " #" << i;
            } else {
                // Exact equality is fair here: a whole number of 1/32768 steps in this range fits
                // a float without rounding.
                EXPECT_EQ(out.samples[i], static_cast<float>(c.expected[i] / 32768.0)) << c.name << " #" << i;
            }
        }
    }
}

TEST(WavDecoder, WalksChunksAsDeclared) {
    // An odd-sized chunk is padded; a later fmt and a later data chunk replace earlier ones.
    std::vector<unsigned char> chunks;
    putChunk(chunks, "fmt ", fmtBody(1, 2, 22050, 16));
    putChunk(chunks, "data", pcm16({100, 100}));
    putChunk(chunks, "junk", {1, 2, 3});
    // Going from two channels to one makes the replacement visible: the last data chunk holds
    // three samples, which is three mono frames but only one whole stereo frame.
    putChunk(chunks, "fmt ", fmtBody(1, 1, 0, 16));
    putChunk(chunks, "data", pcm16({16384, 1, 2}));
    WavAudio out;
    std::string error;
    ASSERT_TRUE(decodeWav(riff(chunks), out, error)) << error;
    EXPECT_EQ(out.sampleRate, 48000.0);  // a rate of 0 reads as 48 kHz
    ASSERT_EQ(out.samples.size(), 3u);
    EXPECT_EQ(out.samples[0], 0.5f);

    // A data chunk declaring more than the file holds keeps what is there; a
    // trailing half frame is ignored.
    std::vector<unsigned char> truncated;
    putChunk(truncated, "fmt ", fmtBody(1, 1, 44100, 16));
    std::vector<unsigned char> data = pcm16({1, 2, 3});
    data.push_back(0x7F);
    // The body has 7 bytes, but the header declares 1000.
    putChunk(truncated, "data", data, 1000);
    std::vector<unsigned char> bytes = riff(truncated);
    // With the pad left in, the 8 bytes present would read as four 16-bit frames, not three and a
    // spare byte.
    bytes.pop_back();  // the pad byte putChunk added for the odd body
    ASSERT_TRUE(decodeWav(bytes, out, error)) << error;
    // The same WavAudio held three samples from the decode above, so a decoder that appended would
    // give six here.
    EXPECT_EQ(out.samples.size(), 3u);
    EXPECT_EQ(out.sampleRate, 44100.0);

    // An oversized chunk other than data stops the walk before any data.
    std::vector<unsigned char> lying;
    putChunk(lying, "fmt ", fmtBody(1, 1, 44100, 16));
    // The declared size is close to 2^32. The body starts at offset 44, and 44 + 0xFFFFFFF0 wraps
    // to 28 in 32 bits, which is back inside the file, so the walk must not advance with a wrapped
    // sum.
    putChunk(lying, "LIST", std::vector<unsigned char>(4, 0), 0xFFFFFFF0u);
    putChunk(lying, "data", pcm16({1, 2}));
    EXPECT_FALSE(decodeWav(riff(lying), out, error));
    EXPECT_EQ(error, "no data chunk");
}

TEST(WavDecoder, ExtensibleTakesItsSubFormat) {
    std::vector<unsigned char> fmt = fmtBody(0xFFFE, 2, 96000, 32);
    put16(fmt, 22);           // extension size
    put16(fmt, 32);           // valid bits
    put32(fmt, 3);            // channel mask
    put16(fmt, 3);            // sub-format: IEEE float
    // These bytes complete the 16-byte sub-format id. They are left zero, so decoding succeeds on
    // the leading tag alone.
    fmt.insert(fmt.end(), 14, 0);
    ASSERT_EQ(fmt.size(), 40u);
    std::vector<unsigned char> chunks;
    putChunk(chunks, "fmt ", fmt);
    putChunk(chunks, "data", float32({0.5f, 0.5f}));
    WavAudio out;
    std::string error;
    ASSERT_TRUE(decodeWav(riff(chunks), out, error)) << error;
    ASSERT_EQ(out.samples.size(), 1u);
    EXPECT_EQ(out.samples[0], static_cast<float>(std::round(0.5 * 32767) / 32768.0));
    EXPECT_EQ(out.sampleRate, 96000.0);
}

// A file handed in pieces, or scanned from its chunk headers alone, gives what
// the whole buffer gives: the same layout or error, and the same samples.
TEST(WavDecoder, PiecesAndHeaderReadsDecodeAsTheWholeBuffer) {
    // Failing files are in the list on purpose, since both routes must give the same error text as
    // decodeWav. Failure messages name a file by its index here.
    std::vector<std::vector<unsigned char>> files = {
        wav(1, 2, 44100, 16, pcm16({1, -2, 300, -400, 32767, -32768, 5, 6})),
        wav(1, 2, 48000, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
        wav(3, 1, 96000, 32, float32({0.25f, -0.5f, 1.5f, 0.125f})),
        wav(1, 1, 44100, 8, {1, 2, 3}),
        wav(1, 3, 44100, 16, pcm16({1, 2, 3})),
        {'R', 'I', 'F', 'F'},
    };
    // With data ahead of fmt, the frame size is unknown when the data chunk goes by, so the frame
    // count can only be settled later.
    std::vector<unsigned char> chunks;  // data before fmt, odd chunks, later chunks replacing earlier ones
    putChunk(chunks, "data", pcm16({100, 100}));
    putChunk(chunks, "junk", {1, 2, 3});
    putChunk(chunks, "fmt ", fmtBody(1, 1, 0, 16));
    putChunk(chunks, "data", pcm16({16384, 1, 2}));
    files.push_back(riff(chunks));
    std::vector<unsigned char> cut;  // a data chunk longer than the file, ending in half a frame
    putChunk(cut, "fmt ", fmtBody(1, 2, 44100, 16));
    std::vector<unsigned char> data = pcm16({1, 2, 3, 4, 5});
    // Ten bytes at 4 per stereo frame leave two frames and 2 spare bytes.
    putChunk(cut, "data", data, 1000);
    files.push_back(riff(cut));

    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::vector<unsigned char>& bytes = files[f];
        WavAudio whole;
        std::string wholeError;
        const bool ok = decodeWav(bytes, whole, wholeError);

        WavScanner headers(bytes.size());
        std::uint64_t at = 0;
        std::size_t length = 0;
        // The scanner names the next range it needs and is given just that, until it wants no
        // more. It is told the file size up front, as it never sees the whole file.
        while (headers.nextWanted(at, length)) {
            // This must hold before the feed below, which points straight into the buffer.
            ASSERT_LE(at + length, bytes.size()) << f;
            headers.feedAt(at, bytes.data() + at, length);
        }
        WavLayout fromHeaders;
        std::string headerError;
        EXPECT_EQ(headers.finish(fromHeaders, headerError), ok) << f;
        EXPECT_EQ(headerError, wholeError) << f;

        // Pieces of 1, 3 and 5 bytes split chunk headers and samples at shifting places, so both
        // classes must carry partial fields from one feed to the next. 64 takes the shorter files
        // in one go.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
            WavScanner scanner(bytes.size());
            for (std::size_t i = 0; i < bytes.size(); i += piece) {
                scanner.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
            }
            WavLayout layout;
            std::string error;
            ASSERT_EQ(scanner.finish(layout, error), ok) << f << "/" << piece;
            EXPECT_EQ(error, wholeError) << f << "/" << piece;
            // A failed scan gives no layout to decode with, and its error has been compared
            // already.
            if (!ok) continue;
            EXPECT_EQ(layout.frames, whole.samples.size()) << f;
            EXPECT_EQ(layout.frames, fromHeaders.frames) << f;
            EXPECT_EQ(layout.dataStart, fromHeaders.dataStart) << f;
            EXPECT_EQ(layout.sampleRate, whole.sampleRate) << f;
            // -9 lies outside the range a decoded sample can have, so a frame that was never
            // written shows up in the comparison.
            std::vector<float> samples(layout.frames, -9.0f);
            // The second pass starts again at byte 0, headers included; the decoder uses the
            // layout to pick out the data bytes.
            WavFrameDecoder decoder(layout, samples.data());
            for (std::size_t i = 0; i < bytes.size(); i += piece) {
                decoder.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
            }
            EXPECT_EQ(decoder.framesWritten(), layout.frames) << f;
            EXPECT_EQ(samples, whole.samples) << f << "/" << piece;
        }
    }
}

}  // namespace
}  // namespace halvo
