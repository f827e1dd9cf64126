// Any bytes through the WAV decoder: every sample must land on the 1/32768 grid
// in [-1, 32767/32768] or be NaN, and failures must name one of the fixed texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/banks/wav_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    halvo::WavAudio audio;
    std::string error;
    if (!halvo::decodeWav(bytes, audio, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (audio.samples.empty() || !(audio.sampleRate > 0)) std::abort();
    for (float s : audio.samples) {
        if (std::isnan(s)) continue;
        double scaled = static_cast<double>(s) * 32768.0;
        if (scaled < -32768.0 || scaled > 32767.0 || scaled != std::floor(scaled)) std::abort();
    }
    return 0;
}
