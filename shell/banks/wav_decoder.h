#pragma once
// The bank loader's WAV decoder: a RIFF/WAVE byte buffer into mono samples.
//
// Decoded are 16- and 24-bit integer PCM and 32-bit float, one or two channels.
// Every frame becomes one mono sample: the mean of its channels, scaled by 32767,
// rounded half away from zero, clamped to [-32768, 32767] and divided by 32768,
// so every sample is a multiple of 1/32768 in [-1, 32767/32768]. A NaN float
// sample stays NaN (it is never converted to an integer on the way).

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

}  // namespace halvo
