#pragma once
// RateAdapter: the kernel's 48 kHz output resampled to the host's rate.
//
// Used when the kernel instance had to be created at 48 kHz while the host runs at
// another rate. The host rate is the exact fraction n / d Hz. Per host block of B
// frames the adapter
//   - keeps a host-rate input FIFO whose fill paces the kernel: a kernel frame is
//     rendered only once the input holds ADAPTER_HOST_MARGIN host frames beyond it;
//   - collects the rendered 48 kHz stereo frames in an output FIFO;
//   - produces every host output frame by windowed-sinc interpolation from a table
//     of ADAPTER_PHASES phases of ADAPTER_TAPS taps.
// Host output frame m plays kernel position (m - 16) x 48000 / rate - 20: the
// adapter delays by 16 host frames plus 20 kernel frames.
//
// Layout: each FIFO holds `capacity` frames per channel, channel 0 at [0, Q) and
// channel 1 at [Q, 2Q); the first held input frame is absolute host frame G, the
// first held output frame absolute kernel frame U. Counters grow for the life of
// the setup (64-bit); every product and quotient on them is exact 128-bit integer
// arithmetic, quotients floored towards minus infinity.
//
// Allocation happens only in configure (main thread, setup); every other call is
// allocation-free and runs on the audio thread.

#include <cstdint>
#include <vector>

namespace halvo {

inline constexpr int ADAPTER_PHASES = 1024;
inline constexpr int ADAPTER_TAPS = 32;
inline constexpr int ADAPTER_CENTER_TAP = 15;
// Host frames of input held beyond the host frame a kernel frame falls on before
// that kernel frame may render; also the host-side part of the delay.
inline constexpr std::uint64_t ADAPTER_HOST_MARGIN = 16;
// Kernel frames of delay on the kernel side, so the interpolation window never
// reaches past the rendered output.
inline constexpr std::uint64_t ADAPTER_KERNEL_DELAY = 20;
inline constexpr std::uint64_t ADAPTER_KERNEL_RATE = 48000;
// Frames per channel of the largest FIFO a setup may ask for.
inline constexpr std::uint64_t ADAPTER_MAX_CAPACITY = 1048576;

class RateAdapter {
public:
    // Frames per channel each FIFO needs for blocks of up to maxBlockFrames at
    // n / d Hz: max(ceil(maxBlockFrames x 48000 x d / n) + 64, 3 x maxBlockFrames + 8),
    // saturated at UINT64_MAX.
    static std::uint64_t fifoCapacity(std::int32_t maxBlockFrames, std::uint64_t n, std::uint64_t d);

    // Sizes both FIFOs for `capacity` frames, builds the interpolation table for
    // n / d Hz and resets every counter. Main thread only; allocates.
    void configure(std::uint64_t n, std::uint64_t d, std::uint64_t capacity);

    // Empties both FIFOs and zeroes every counter.
    void reset();

    // The start of a run for a host block of `frames` frames: trims both FIFOs,
    // appends the block's input (zeros for missing channels) and returns in
    // `kernelFrames` how many kernel frames this run may render. False (nothing
    // appended) when the input FIFO cannot take the block.
    bool takeInput(const float* const* inputs, std::int32_t inputChannels, std::int32_t frames,
                   std::uint64_t& kernelFrames);

    // The nearest kernel frame of absolute host frame `hostFrame`.
    std::uint64_t kernelFrameOf(std::uint64_t hostFrame) const;

    // A rendered chunk of `frames` kernel frames: channel 0 from view[0..frames),
    // channel 1 from view[128..128+frames). False when the output FIFO is full.
    bool appendOutput(const float* view, std::int32_t frames);
    // A chunk whose rendering failed: counted as rendered, nothing collected.
    void skipOutput(std::int32_t frames) { renderedKernel_ += static_cast<std::uint64_t>(frames); }
    // The block's input frames are consumed (stamps of later events start there).
    void finishInput(std::int32_t frames) { consumedHost_ += static_cast<std::uint64_t>(frames); }

    // Writes `frames` host frames into every non-null output channel (channels 2 and
    // up from FIFO channel 0), then advances and trims the output.
    void produceOutput(float* const* outputs, std::int32_t outputChannels, std::int32_t frames);

    // Drops output frames that no later host frame can reach.
    void trimOutput();

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t inputFill() const { return inputFill_; }
    std::uint64_t outputFill() const { return outputFill_; }
    std::uint64_t kernelFramesRendered() const { return renderedKernel_; }
    std::uint64_t hostFramesConsumed() const { return consumedHost_; }
    std::uint64_t hostFramesProduced() const { return producedHost_; }
    std::uint64_t numerator() const { return n_; }
    std::uint64_t denominator() const { return d_; }
    const float* taps(int phase) const { return &table_[static_cast<std::size_t>(phase) * ADAPTER_TAPS]; }

private:
    std::uint64_t n_ = ADAPTER_KERNEL_RATE;  // host rate = n_ / d_ Hz
    std::uint64_t d_ = 1;
    std::uint64_t capacity_ = 0;              // Q
    std::vector<float> input_;                // 2 x Q
    std::vector<float> output_;               // 2 x Q
    std::vector<float> table_;                // ADAPTER_PHASES x ADAPTER_TAPS
    std::vector<double> rowSum_;              // per phase: its taps summed as doubles
    std::uint64_t inputFill_ = 0;             // I
    std::uint64_t inputBase_ = 0;             // G
    std::uint64_t outputFill_ = 0;            // X
    std::uint64_t outputBase_ = 0;            // U
    std::uint64_t nextPaced_ = 0;             // D
    std::uint64_t renderedKernel_ = 0;        // K
    std::uint64_t consumedHost_ = 0;          // H
    std::uint64_t producedHost_ = 0;          // L
};

}  // namespace halvo
