#include "shell/documents/halvo_cc_engine.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace halvo {
namespace {

std::int32_t clampCcValue(std::int32_t value) {
    return value < 0 ? 0 : (value > kCcValueMax ? kCcValueMax : value);
}

// Limits x to 0..1; NaN gives 0.
double clampUnit(double x) {
    if (!(x > 0)) return 0;
    return x > 1 ? 1 : x;
}

// Limits x to lo..hi (lo <= hi); NaN gives lo.
double clampRange(double x, double lo, double hi) {
    if (!(x > lo)) return lo;
    return x > hi ? hi : x;
}

// A 0..1 position to the nearest controller value, halves away from zero; below 0
// (and NaN) gives 0, above 1 gives 127.
std::int32_t unitToCcValue(double y) {
    const double scaled = std::round(clampUnit(y) * kCcValueMax);
    if (!(scaled > 0)) return 0;
    if (scaled >= kCcValueMax) return kCcValueMax;
    return static_cast<std::int32_t>(scaled);
}

double shapeByCurve(std::uint8_t curve, double x) {
    switch (curve) {
    case kCcCurveExp: return x * x;
    case kCcCurveLog: return std::sqrt(x);
    case kCcCurveSCurve: return x * x * (3 - 2 * x);
    default: return x;
    }
}

double bindingLow(const CcBinding& b, const halvo_param_desc& row) { return b.hasMin ? b.min : row.minValue; }
double bindingHigh(const CcBinding& b, const halvo_param_desc& row) { return b.hasMax ? b.max : row.maxValue; }

// A plain value in the row's units to its normalized value, by the row's kind.
double normalizePlain(const halvo_param_desc& row, double plain) {
    if (std::isnan(plain)) return 0;
    switch (row.kind) {
    case HALVO_PARAM_LIST: {
        if (row.optionCount < 2) return 0;
        const double last = row.optionCount - 1;
        return clampRange(plain, 0, last) / last;
    }
    case HALVO_PARAM_TOGGLE: {
        return clampRange(plain, row.minValue, row.maxValue) >= 0.5 ? 1 : 0;
    }
    default:
        if (row.minValue == row.maxValue) return 0;
        return clampUnit((plain - row.minValue) / (row.maxValue - row.minValue));
    }
}

// The controller value whose mapped result is nearest to `target`; the lowest wins
// a tie. 128 evaluations.
std::int32_t nearestPosition(const CcBinding& b, const halvo_param_desc& row, double target) {
    std::int32_t best = 0;
    double bestDistance = std::fabs(ccApplyNormalized(b, row, 0) - target);
    for (std::int32_t k = 1; k <= kCcValueMax; ++k) {
        const double distance = std::fabs(ccApplyNormalized(b, row, k) - target);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

}  // namespace

void CcRouterState::reset(const CcMap* m) {
    map = m;
    std::memset(lastValue, 0, sizeof lastValue);
    std::memset(hasLast, 0, sizeof hasLast);
    std::memset(pickedUp, 0, sizeof pickedUp);
    for (double& v : lastNormalized) v = 0;
    std::memset(hasNormalized, 0, sizeof hasNormalized);
}

double ccApplyNormalized(const CcBinding& binding, const halvo_param_desc& row, std::int32_t value) {
    const double x = static_cast<double>(clampCcValue(value)) / kCcValueMax;
    const double shaped = shapeByCurve(binding.curve, x);
    const double lo = bindingLow(binding, row);
    const double hi = bindingHigh(binding, row);
    return normalizePlain(row, lo + shaped * (hi - lo));
}

std::uint32_t ccResolve(const CcMap& map, std::int32_t cc, std::int32_t channel, std::int32_t value,
                        CcRouterState* state, CcCurrentValueFn current, void* context, CcResolution* out,
                        std::uint32_t maxOut) {
    if (out == nullptr || maxOut == 0) return 0;
    if (state != nullptr && state->map != &map) state->reset(&map);

    const std::int32_t v = clampCcValue(value);
    const std::uint32_t count = map.count < kCcMapCapacity ? map.count : kCcMapCapacity;
    std::uint32_t written = 0;

    for (std::uint32_t i = 0; i < count && written < maxOut; ++i) {
        const CcBinding& b = map.bindings[i];
        if (b.enabled != 1 || b.cc != cc) continue;
        if (b.channel != 0 && b.channel != channel) continue;
        if (b.paramIndex < 0 || b.paramIndex >= HALVO_PARAM_COUNT) continue;
        const halvo_param_desc& row = HALVO_PARAMS[b.paramIndex];

        // What this binding saw last, then remember this value.
        std::int32_t prev = 0;
        bool hadLast = false;
        if (state != nullptr) {
            hadLast = state->hasLast[i] != 0;
            if (hadLast) prev = state->lastValue[i];
            state->lastValue[i] = static_cast<std::uint8_t>(v);
            state->hasLast[i] = 1;
        }

        // The parameter's present value: the caller's word first, else what we last set.
        double present = 0;
        bool havePresent = false;
        if (current != nullptr) {
            present = clampUnit(current(context, static_cast<std::uint32_t>(b.paramIndex)));
            havePresent = true;
        } else if (state != nullptr && state->hasNormalized[i]) {
            present = state->lastNormalized[i];
            havePresent = true;
        }

        bool produce = false;
        double result = 0;
        std::int32_t delta = 0;
        bool relative = false;

        switch (b.valueMode) {
        case kCcValueAbsolute:
            if (b.takeover == kCcTakeoverPickup && state != nullptr && havePresent) {
                // The control acts only once it meets the parameter's present position.
                if (!state->pickedUp[i]) {
                    const std::int32_t k = nearestPosition(b, row, present);
                    const bool crossed = hadLast && ((prev < k && k < v) || (prev > k && k > v));
                    if (v == k || crossed) state->pickedUp[i] = 1;
                }
                if (state->pickedUp[i]) {
                    result = ccApplyNormalized(b, row, v);
                    produce = true;
                }
            } else if (b.takeover == kCcTakeoverScaled && havePresent) {
                // Movement is scaled so that the control and the parameter meet at the end
                // of the travel the control has left in the direction it moves.
                if (!hadLast) break;
                const std::int32_t k = nearestPosition(b, row, present);
                const std::int32_t d = v - prev;
                const std::int32_t room = v > prev ? kCcValueMax - prev : prev;
                if (d == 0 || room == 0) break;
                const std::int32_t span = d > 0 ? kCcValueMax - k : k;
                const double y = (k + static_cast<double>(span) / room * d) / kCcValueMax;
                result = ccApplyNormalized(b, row, unitToCcValue(y));
                produce = true;
            } else {
                // A pickup control that sets the parameter with nothing known to meet
                // has the parameter where it is; left disengaged it would then wait
                // for a crossing of its own position and ignore a slow turn away.
                if (b.takeover == kCcTakeoverPickup && state != nullptr) state->pickedUp[i] = 1;
                result = ccApplyNormalized(b, row, v);
                produce = true;
            }
            break;
        case kCcValueRelativeSignedBit:
            if (v % kCcCentre == 0) break;
            delta = v > kCcCentre ? v - kCcCentre : -v;
            relative = true;
            break;
        case kCcValueRelativeBinaryOffset:
            delta = v - kCcCentre;
            relative = delta != 0;
            break;
        case kCcValueRelativeTwosComplement:
            if (v % kCcCentre == 0) break;
            delta = v < kCcCentre ? v : v - 2 * kCcCentre;
            relative = true;
            break;
        case kCcValueToggle: {
            // Toggles on the rising edge through 64; the control must fall below 64
            // before it toggles again.
            if (value < kCcCentre || (hadLast && prev >= kCcCentre)) break;
            const double off = normalizePlain(row, bindingLow(b, row));
            const double on = normalizePlain(row, bindingHigh(b, row));
            result = (havePresent && std::fabs(present - on) < std::fabs(present - off)) ? off : on;
            produce = true;
            break;
        }
        default:
            break;
        }

        if (relative) {
            const std::int32_t k = nearestPosition(b, row, havePresent ? present : 0);
            result = ccApplyNormalized(b, row, clampCcValue(k + delta));
            produce = true;
        }
        if (!produce) continue;

        out[written].paramIndex = static_cast<std::uint32_t>(b.paramIndex);
        out[written].normalized = result;
        ++written;
        if (state != nullptr) {
            state->lastNormalized[i] = result;
            state->hasNormalized[i] = 1;
        }
    }
    return written;
}

// ---- CcMapStore -------------------------------------------------------------
// The epoch is advanced and read with sequential consistency on both sides: once the
// writer has read epoch e after swapping the map, the reader's next beginRead after
// it moves the epoch past e is ordered after the swap and sees the new map. So a
// replaced copy can be held only by the use in flight when it was replaced, which
// ends with the epoch at e + 1; freeing at e + 2 leaves one step to spare.

CcMapStore::CcMapStore() : current_(&map_) {}

CcMapStore::~CcMapStore() {
    for (const Retired& r : retired_) delete r.copy;
    CcMap* last = current_.load(std::memory_order_acquire);
    if (last != &map_) delete last;
}

bool CcMapStore::publish(const CcMap& map) {
    CcMap* copy = new (std::nothrow) CcMap(map);
    if (copy == nullptr) return false;
    // Room for the replaced copy is made before anything changes, so a failure here
    // leaves the store as it was.
    try {
        if (retired_.size() == retired_.capacity()) retired_.reserve(retired_.empty() ? 4 : 2 * retired_.size());
    } catch (...) {
        delete copy;
        return false;
    }
    CcMap* previous = current_.exchange(copy, std::memory_order_seq_cst);
    if (previous != &map_) {
        retired_.push_back(Retired{previous, readerEpoch_.load(std::memory_order_seq_cst)});
    }
    collect();
    changed_.store(true, std::memory_order_release);
    return true;
}

void CcMapStore::collect() {
    const std::uint64_t e = readerEpoch_.load(std::memory_order_seq_cst);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < retired_.size(); ++i) {
        if (retired_[i].epoch + 2 > e) {
            retired_[kept++] = retired_[i];
        } else {
            delete retired_[i].copy;
        }
    }
    retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(kept), retired_.end());
}

// ---- CcActivityFeed ---------------------------------------------------------
// Slot words and the flag are stored with sequential consistency: when the drainer
// clears the flag and then looks at the slots again, a value whose flag store came
// before that clear is one the second look must see, or it would wait unreported with
// the flag down.

std::int64_t CcActivityFeed::nowMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void CcActivityFeed::record(std::int32_t cc, std::int32_t channel, std::int32_t value) {
    if (cc < 0 || cc >= static_cast<std::int32_t>(kCcControllerCount)) return;
    const std::uint32_t word = kPending | ((static_cast<std::uint32_t>(channel) & 0xFFu) << 8) |
                               (static_cast<std::uint32_t>(value) & 0x7Fu);
    slots[cc].store(word, std::memory_order_seq_cst);
    dirty.store(1, std::memory_order_seq_cst);
}

std::uint32_t CcActivityFeed::drain(std::int64_t now, CcActivityRecord* out, std::uint32_t maxOut) {
    if (out == nullptr || maxOut == 0) return 0;
    std::uint32_t written = 0;
    bool more = false;
    for (std::uint32_t cc = 0; cc < kCcControllerCount; ++cc) {
        if ((slots[cc].load(std::memory_order_acquire) & kPending) == 0) continue;
        if (written == maxOut) {
            more = true;
            continue;
        }
        // now - last without overflow; a clock that went back counts as no time.
        const std::int64_t last = lastEmitMs[cc];
        const bool due =
            now >= last && static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(last) >=
                               static_cast<std::uint64_t>(kCcActivityIntervalMs);
        if (!due) {
            more = true;
            continue;
        }
        const std::uint32_t taken = slots[cc].exchange(0, std::memory_order_acquire);
        if ((taken & kPending) == 0) continue;
        out[written].cc = static_cast<std::uint8_t>(cc);
        out[written].channel = static_cast<std::uint8_t>((taken >> 8) & 0xFFu);
        out[written].value = static_cast<std::uint8_t>(taken & 0x7Fu);
        ++written;
        lastEmitMs[cc] = now;
    }
    dirty.store(more ? 1 : 0, std::memory_order_seq_cst);
    if (!more) {
        for (std::uint32_t cc = 0; cc < kCcControllerCount; ++cc) {
            if (slots[cc].load(std::memory_order_seq_cst) & kPending) {
                dirty.store(1, std::memory_order_seq_cst);
                break;
            }
        }
    }
    return written;
}

}  // namespace halvo
