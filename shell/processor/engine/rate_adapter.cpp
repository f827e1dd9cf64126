/*
 * Lets a kernel fixed at 48 kHz serve a host running at n/d Hz. For a block, takeInput queues the
 * host's frames and grants a number of kernel frames to render; the caller adds those with
 * appendOutput, and produceOutput interpolates host frames from them through the windowed-sinc
 * table that configure builds. Both FIFOs hold channel 0 in the first half of their vector and
 * channel 1 from capacity_ on. Positions are absolute frame counts in integer arithmetic, so no
 * rounding error builds up between blocks.
 */
#include "shell/processor/engine/rate_adapter.h"

#include <cmath>
#include <cstring>

namespace halvo {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr double PI = 3.14159265358979323846;

// floor(a / b) for b > 0.
i128 floorDiv(i128 a, i128 b) {
    // Division truncates toward zero, so a negative inexact quotient is one too high: -7 / 2 gives
    // -3 and is lowered to -4.
    i128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

u128 ceilDiv(u128 a, u128 b) { return a / b + (a % b != 0 ? 1 : 0); }

// Drops the first m frames of both channels of a FIFO holding `fill` frames.
void dropFront(std::vector<float>& fifo, std::uint64_t capacity, std::uint64_t fill, std::uint64_t m) {
    if (m == 0 || fill == 0) return;
    // m may not exceed fill, or this unsigned difference wraps; the callers clamp it, and adjust
    // fill and base themselves.
    const std::size_t keep = static_cast<std::size_t>(fill - m);
    float* c0 = fifo.data();
    float* c1 = fifo.data() + capacity;
    if (keep > 0) {
        std::memmove(c0, c0 + m, keep * sizeof(float));
        std::memmove(c1, c1 + m, keep * sizeof(float));
    }
}

}  // namespace

std::uint64_t RateAdapter::fifoCapacity(std::int32_t maxBlockFrames, std::uint64_t n, std::uint64_t d) {
    if (maxBlockFrames <= 0 || n == 0) return 0;
    const u128 b = static_cast<u128>(maxBlockFrames);
    // For 512-frame blocks at 8000 Hz this is 3072 + 64 = 3136 frames per channel, above the floor
    // of 3 x 512 + 8 = 1544. At 44100 Hz it is 558 + 64 = 622, so the floor wins.
    const u128 paced = ceilDiv(b * ADAPTER_KERNEL_RATE * d, n) + 64;
    const u128 floorQ = 3 * b + 8;
    const u128 q = paced > floorQ ? paced : floorQ;
    return q > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(q);
}

void RateAdapter::configure(std::uint64_t n, std::uint64_t d, std::uint64_t capacity) {
    n_ = n;
    d_ = d;
    capacity_ = capacity;
    input_.assign(static_cast<std::size_t>(2 * capacity), 0.0f);
    output_.assign(static_cast<std::size_t>(2 * capacity), 0.0f);
    table_.assign(static_cast<std::size_t>(ADAPTER_PHASES) * ADAPTER_TAPS, 0.0f);
    rowSum_.assign(ADAPTER_PHASES, 0.0);

    // Below 48 kHz the sinc is widened to the host's band (F < 1), so the 48 kHz
    // material is band-limited before it is resampled; above it F is 1.
    const double rate = static_cast<double>(n) / static_cast<double>(d);
    const double f = rate / static_cast<double>(ADAPTER_KERNEL_RATE) < 1.0 ? rate / static_cast<double>(ADAPTER_KERNEL_RATE) : 1.0;
    // Hann window over 31 intervals: zero at both end taps.
    double window[ADAPTER_TAPS];
    for (int t = 0; t < ADAPTER_TAPS; ++t) window[t] = 0.5 - 0.5 * std::cos(2.0 * PI * t / 31.0);
    for (int p = 0; p < ADAPTER_PHASES; ++p) {
        float* row = &table_[static_cast<std::size_t>(p) * ADAPTER_TAPS];
        double sum = 0.0;
        for (int t = 0; t < ADAPTER_TAPS; ++t) {
            // Row p serves a read position p / ADAPTER_PHASES of a kernel frame past the centre
            // tap; x is the tap's distance from it, scaled by f (0.5 for a 24000 Hz host).
            const double x = f * (static_cast<double>(p) / ADAPTER_PHASES - (t - ADAPTER_CENTER_TAP));
            const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(PI * x) / (PI * x);
            const double tap = window[t] * f * s;
            sum += tap;
            row[t] = static_cast<float>(tap);
        }
        // Each row sums to 1, so a constant passes unchanged at every phase.
        if (sum != 0.0) {
            for (int t = 0; t < ADAPTER_TAPS; ++t) row[t] = static_cast<float>(static_cast<double>(row[t]) / sum);
        }
        // Summed again from the stored floats, because rounding can move the sum slightly off 1;
        // produceOutput divides by this value.
        double rowSum = 0.0;
        for (int t = 0; t < ADAPTER_TAPS; ++t) rowSum += static_cast<double>(row[t]);
        rowSum_[static_cast<std::size_t>(p)] = rowSum;
    }
    reset();
}

// Clears counters only. Old samples stay in the vectors but lie beyond the fill, so they are not
// read. Kernel frame numbering starts again at 0.
void RateAdapter::reset() {
    inputFill_ = inputBase_ = outputFill_ = outputBase_ = 0;
    nextPaced_ = renderedKernel_ = consumedHost_ = producedHost_ = 0;
}

// Rounds to the nearest kernel frame: at 44100 Hz, host frame 10 is 10.88 and maps to 11. The
// result never falls as hostFrame grows, which lets the engine take events sorted by host frame in
// one forward pass.
std::uint64_t RateAdapter::kernelFrameOf(std::uint64_t hostFrame) const {
    const u128 num = static_cast<u128>(hostFrame) * d_ * ADAPTER_KERNEL_RATE + n_ / 2;
    const u128 k = num / n_;
    return k > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(k);
}

void RateAdapter::trimOutput() {
    // The earliest kernel frame a later host frame can still read, less the window's
    // reach back (16).
    i128 s = floorDiv((static_cast<i128>(producedHost_) - static_cast<i128>(ADAPTER_HOST_MARGIN)) *
                              static_cast<i128>(ADAPTER_KERNEL_RATE * d_) -
                          static_cast<i128>(ADAPTER_KERNEL_DELAY) * static_cast<i128>(n_),
                      static_cast<i128>(n_));
    if (s < 0) s = 0;
    // At 96000 Hz with 1016 host frames produced, the next read is at 1000 / 2 - 20 = 480, so
    // frames from 464 on are kept.
    s = s >= 17 ? s - 16 : 0;
    if (s > static_cast<i128>(outputBase_)) {
        const i128 ahead = s - static_cast<i128>(outputBase_);
        const std::uint64_t m = ahead < static_cast<i128>(outputFill_) ? static_cast<std::uint64_t>(ahead) : outputFill_;
        dropFront(output_, capacity_, outputFill_, m);
        // Base and fill change by the same amount, so their sum, the position of the next appended
        // frame, stays put.
        outputFill_ -= m;
        outputBase_ += m;
    }
}

// False means the block did not fit and was not queued; the engine then resets the adapter. On
// success nextPaced_ already counts the granted frames, so short of a reset the caller has to pass
// every one to appendOutput or skipOutput.
bool RateAdapter::takeInput(const float* const* inputs, std::int32_t inputChannels, std::int32_t frames,
                            std::uint64_t& kernelFrames) {
    kernelFrames = 0;
    const u128 hostPerKernel = static_cast<u128>(d_) * ADAPTER_KERNEL_RATE;
    // Input trim: keep 16 host frames before the host frame of the next kernel frame.
    std::uint64_t e = static_cast<std::uint64_t>(static_cast<u128>(nextPaced_) * n_ / hostPerKernel);
    e = e >= ADAPTER_HOST_MARGIN ? e - ADAPTER_HOST_MARGIN : 0;
    if (e > inputBase_) {
        const std::uint64_t m = e - inputBase_ < inputFill_ ? e - inputBase_ : inputFill_;
        dropFront(input_, capacity_, inputFill_, m);
        inputFill_ -= m;
        inputBase_ += m;
    }
    trimOutput();

    const std::uint64_t b = static_cast<std::uint64_t>(frames);
    if (inputFill_ + b > capacity_) return false;
    float* c0 = input_.data() + inputFill_;
    float* c1 = input_.data() + capacity_ + inputFill_;
    const float* in0 = inputs != nullptr && inputChannels >= 1 ? inputs[0] : nullptr;
    const float* in1 = inputs != nullptr && inputChannels >= 2 ? inputs[1] : nullptr;
    if (in0 != nullptr) std::memcpy(c0, in0, b * sizeof(float)); else std::memset(c0, 0, b * sizeof(float));
    if (in1 != nullptr) std::memcpy(c1, in1, b * sizeof(float)); else std::memset(c1, 0, b * sizeof(float));
    inputFill_ += b;

    // Pace: kernel frame D may render while floor(D x n / (48000 d)) + 16 < G + I,
    // i.e. while D < ceil((G + I - 16) x 48000 d / n); at most Q frames per run.
    const i128 limitHost = static_cast<i128>(inputBase_) + static_cast<i128>(inputFill_) - static_cast<i128>(ADAPTER_HOST_MARGIN);
    if (limitHost > 0) {
        // At 44100 Hz the first 512-frame block gives ceil(496 x 48000 / 44100) = 540 frames. The
        // second brings the total to 1024 host frames, so stop is 1098 and 558 are granted.
        const u128 stop = ceilDiv(static_cast<u128>(limitHost) * hostPerKernel, n_);
        if (stop > nextPaced_) {
            u128 p = stop - nextPaced_;
            // Frames over the cap are not lost: nextPaced_ advances only by what is granted, so
            // later runs can catch up.
            if (p > capacity_) p = capacity_;
            kernelFrames = static_cast<std::uint64_t>(p);
            nextPaced_ += kernelFrames;
        }
    }
    return true;
}

// On false nothing has been stored or counted. view holds the left channel first and the right one
// 128 floats later, so frames may be at most 128.
bool RateAdapter::appendOutput(const float* view, std::int32_t frames) {
    const std::uint64_t c = static_cast<std::uint64_t>(frames);
    if (outputFill_ + c > capacity_) return false;
    std::memcpy(output_.data() + outputFill_, view, c * sizeof(float));
    std::memcpy(output_.data() + capacity_ + outputFill_, view + 128, c * sizeof(float));
    outputFill_ += c;
    renderedKernel_ += c;
    return true;
}

void RateAdapter::produceOutput(float* const* outputs, std::int32_t outputChannels, std::int32_t frames) {
    if (outputs != nullptr && outputChannels > 0 && frames > 0) {
        // v = ((L + j) x 48000 - 768000) x d - 20 n; q = floor(v / n), rho = v - q n.
        // v grows by 48000 d per frame, so q and rho advance by that step's quotient
        // and remainder instead of a division per frame.
        const i128 n = static_cast<i128>(n_);
        const i128 step = static_cast<i128>(ADAPTER_KERNEL_RATE) * static_cast<i128>(d_);
        const i128 v0 = (static_cast<i128>(producedHost_) * static_cast<i128>(ADAPTER_KERNEL_RATE) -
                         static_cast<i128>(ADAPTER_HOST_MARGIN * ADAPTER_KERNEL_RATE)) *
                            static_cast<i128>(d_) -
                        static_cast<i128>(ADAPTER_KERNEL_DELAY) * n;
        // With 512 host frames already produced at 44100 Hz, v0 is 22926000, so q is 519 and rho
        // 38100. Rounding down keeps rho within 0..n - 1 even for a negative v0, which the
        // unsigned cast needs.
        i128 q = floorDiv(v0, n);
        std::uint64_t rho = static_cast<std::uint64_t>(v0 - q * n);
        const i128 stepQ = step / n;
        const std::uint64_t stepR = static_cast<std::uint64_t>(step % n);
        const i128 base = static_cast<i128>(outputBase_);
        const i128 end = base + static_cast<i128>(outputFill_);
        const std::int64_t lastIndex = static_cast<std::int64_t>(outputFill_) - 1;
        const float* src[2] = {output_.data(), output_.data() + capacity_};
        for (std::int32_t j = 0; j < frames; ++j) {
            double value[2] = {0.0, 0.0};
            // v < 0 exactly when q < 0; before the window has rendered output, or
            // once it runs past it, the frame is silent.
            if (q >= 0 && q >= base && q + 16 < end) {
                std::uint64_t phase = (rho * ADAPTER_PHASES + n_ / 2) / n_;
                // A rho just under n_ can round up to ADAPTER_PHASES, one row past the table.
                if (phase > ADAPTER_PHASES - 1) phase = ADAPTER_PHASES - 1;
                const float* tap = &table_[static_cast<std::size_t>(phase) * ADAPTER_TAPS];
                const double sumTaps = rowSum_[static_cast<std::size_t>(phase)];
                const std::int64_t centre = static_cast<std::int64_t>(q - base);
                const std::int64_t first = centre - ADAPTER_CENTER_TAP;
                // Both channels in one pass over the taps: two independent sums.
                const float* f0 = src[0];
                const float* f1 = src[1];
                double acc0 = 0.0, acc1 = 0.0;
                if (first >= 0) {
                    const float* w0 = f0 + first;
                    const float* w1 = f1 + first;
                    for (int t = 0; t < ADAPTER_TAPS; ++t) {
                        const double k = static_cast<double>(tap[t]);
                        acc0 += k * static_cast<double>(w0[t]);
                        acc1 += k * static_cast<double>(w1[t]);
                    }
                } else {
                    // Near the start of the stream the window reaches back before the first frame;
                    // the missing taps read that frame again.
                    for (int t = 0; t < ADAPTER_TAPS; ++t) {
                        std::int64_t i = first + t;
                        if (i < 0) i = 0;
                        if (i > lastIndex) i = lastIndex;
                        const double k = static_cast<double>(tap[t]);
                        acc0 += k * static_cast<double>(f0[i]);
                        acc1 += k * static_cast<double>(f1[i]);
                    }
                }
                if (sumTaps != 0.0) {
                    value[0] = acc0 / sumTaps;
                    value[1] = acc1 / sumTaps;
                } else {
                    value[0] = static_cast<double>(f0[centre]);
                    value[1] = static_cast<double>(f1[centre]);
                }
            }
            for (std::int32_t c = 0; c < outputChannels; ++c) {
                float* out = outputs[c];
                if (out != nullptr) out[j] = static_cast<float>(c == 1 ? value[1] : value[0]);
            }
            q += stepQ;
            rho += stepR;
            // At 44100 Hz the step is 1 with remainder 3900: q 519, rho 38100 becomes 520, 42000;
            // the next sum, 45900, carries over and gives 522, 1800.
            if (rho >= n_) {
                rho -= n_;
                ++q;
            }
        }
    }
    // Counted even when there is no output to write, so the read position keeps pace with the
    // host.
    producedHost_ += static_cast<std::uint64_t>(frames > 0 ? frames : 0);
    trimOutput();
}

}  // namespace halvo
