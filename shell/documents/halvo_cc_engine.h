#pragma once
// The CC mapping engine: turns MIDI controller values into normalized parameter
// values through a CcMap, holds the current map for a reading thread, and collects
// controller activity for the editor page at a limited rate.
//
// Values: controller values are 0..127 (anything outside is limited to that range),
// channels use the bindings' numbering (1..16), and every produced value is a
// normalized parameter value in 0..1 of the row HALVO_PARAMS[paramIndex].
//
// Threads: ccResolve and a CcRouterState belong to one resolving thread. A
// CcMapStore has one publishing thread and one reading thread. A CcActivityFeed has
// one recording thread (the audio thread may record) and one draining thread.
//
// Ownership: ccResolve borrows the map, the state and the output array for the call.
// A CcRouterState remembers its map by address only and never owns it. A CcMapStore
// owns every copy it publishes and frees each one once the reader can no longer hold
// it. Nothing here allocates but CcMapStore::publish.

#include <atomic>
#include <cstdint>
#include <vector>

#include "shell/documents/halvo_cc_map.h"
#include "shell/params/halvo_params.h"

namespace halvo {

// Controller values run 0..127; a relative control's centre is 64.
inline constexpr std::int32_t kCcValueMax = 127;
inline constexpr std::int32_t kCcCentre = 64;
// One activity slot per controller number.
inline constexpr std::uint32_t kCcControllerCount = 128;
// The page is told about one controller at most once per 33 ms (about 30 times a
// second, the editor's own cadence).
inline constexpr std::int64_t kCcActivityIntervalMs = 33;

// One output of the resolver: the parameter and its new normalized value.
struct CcResolution {
    std::uint32_t paramIndex = 0;
    double normalized = 0;
};

// The resolver's memory for one map, indexed by binding position. Single-threaded.
struct CcRouterState {
    const CcMap* map = nullptr;                 // the map this memory belongs to (borrowed)
    std::uint8_t lastValue[kCcMapCapacity] = {};  // last controller value seen per binding
    std::uint8_t hasLast[kCcMapCapacity] = {};
    std::uint8_t pickedUp[kCcMapCapacity] = {};   // pickup takeover engaged
    double lastNormalized[kCcMapCapacity] = {};   // last value produced per binding
    std::uint8_t hasNormalized[kCcMapCapacity] = {};

    // Binds the state to `map` (borrowed, may be null) and forgets everything.
    void reset(const CcMap* map);
};

// The normalized value `value` gives under `binding` for the parameter `row`: the
// value limited to 0..127 and scaled to 0..1, shaped by the curve, mapped onto the
// binding's range (the row's where the binding sets none), then normalized by the
// row's kind. A list row is not snapped to a whole option. A plain value that is not
// a number gives 0.
double ccApplyNormalized(const CcBinding& binding, const halvo_param_desc& row, std::int32_t value);

// Reports a parameter's current normalized value (`paramId` is 0..19).
using CcCurrentValueFn = double (*)(void* context, std::uint32_t paramId);

// Resolves one controller message against `map`: every enabled binding of `cc` on
// `channel` (or on any channel) writes {paramIndex, normalized} in map order, at most
// `maxOut` of them. `state` (may be null) is reset first when it belongs to another
// map, and keeps history for takeover, relative and toggle modes; `current` (may be
// null) reports the parameters' present values. Returns the number written; 0 for a
// null `out` or `maxOut` 0. Allocates nothing.
std::uint32_t ccResolve(const CcMap& map, std::int32_t cc, std::int32_t channel, std::int32_t value,
                        CcRouterState* state, CcCurrentValueFn current, void* context, CcResolution* out,
                        std::uint32_t maxOut);

// The current CC map for ONE reading thread, without locks. The writer publishes
// immutable copies; the reader brackets every use of a map between beginRead and
// endRead, and each endRead advances the reader epoch. A replaced copy is freed only
// once the epoch has advanced twice since it was replaced. The scheme holds for a
// single reader only: a second reader could advance the shared epoch while the first
// still holds an old map.
//
// publish and collect run on the writer thread only; beginRead, endRead and
// takeChanged on the reader thread only. A new store reads the empty map.
class CcMapStore {
public:
    CcMapStore();
    ~CcMapStore();
    CcMapStore(const CcMapStore&) = delete;
    CcMapStore& operator=(const CcMapStore&) = delete;

    // Writer. Publishes a copy of `map`; false (and nothing changed) when memory for
    // it cannot be had.
    bool publish(const CcMap& map);
    // Writer. Frees the replaced copies the reader can no longer hold.
    void collect();
    // Writer. Replaced copies not yet freed.
    std::size_t retiredCount() const { return retired_.size(); }

    // Reader. The map in use, valid until the matching endRead.
    const CcMap* beginRead() const { return current_.load(std::memory_order_seq_cst); }
    // Reader. Ends the use of the map beginRead gave.
    void endRead() { readerEpoch_.fetch_add(1, std::memory_order_seq_cst); }
    // Reader. Whether a map was published since the last call.
    bool takeChanged() { return changed_.exchange(false, std::memory_order_acquire); }

private:
    struct Retired {
        CcMap* copy;
        std::uint64_t epoch;  // the reader epoch when the copy was replaced
    };

    CcMap map_;                         // the starting map (empty); never freed
    std::atomic<CcMap*> current_;       // map_ or an owned copy
    std::atomic<std::uint64_t> readerEpoch_{0};
    std::atomic<bool> changed_{false};
    std::vector<Retired> retired_;      // owned copies awaiting release, oldest first
};

// The latest value per controller for the editor page. One recording thread, one
// draining thread; allocates nothing. A slot word holds bit 16 while a value is
// pending, the channel in bits 8..15 and the value in bits 0..6.
struct CcActivityFeed {
    std::atomic<std::uint32_t> slots[kCcControllerCount] = {};
    std::atomic<std::uint8_t> dirty{0};            // something may be pending
    std::int64_t lastEmitMs[kCcControllerCount] = {};  // drainer only: time of the last report

    static constexpr std::uint32_t kPending = 0x10000;

    // The steady (monotonic) clock in whole milliseconds.
    static std::int64_t nowMs();

    // Recorder. Keeps the latest value of `cc` (0..127; others are ignored), replacing
    // one still pending. Two stores; never blocks.
    void record(std::int32_t cc, std::int32_t channel, std::int32_t value);

    // Drainer. Writes, in controller order, the pending values of controllers not
    // reported in the last 33 ms, at most `maxOut`; the others stay pending. Returns
    // the number written (0 for a null `out` or `maxOut` 0).
    std::uint32_t drain(std::int64_t nowMs, CcActivityRecord* out, std::uint32_t maxOut);
};

}  // namespace halvo
