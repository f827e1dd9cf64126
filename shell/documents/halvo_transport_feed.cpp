/*
 * Carries transport snapshots from a producer thread to a consumer thread and renders a snapshot
 * as JSON. A pushed fact is split into 64-bit atomic words in a stamped slot, then made visible by
 * advancing writeIndex_; draining copies the newest slot, checks its stamp twice and moves
 * readIndex_ up to the write index it saw. Both threads may move readIndex_, so each does it by
 * compare-and-swap. Raw-record reading, comparison and JSON writing are independent of the ring
 * and keep no state.
 */
#include "shell/documents/halvo_transport_feed.h"

#include <cmath>
#include <cstring>

#include "shell/documents/halvo_json.h"

namespace halvo {

bool TransportFact::differsFrom(const TransportFact& o) const {
    return source != o.source || playing != o.playing || recording != o.recording || looping != o.looping ||
           capabilityTempo != o.capabilityTempo || capabilityTimeSignature != o.capabilityTimeSignature ||
           capabilityPosition != o.capabilityPosition || capabilityLoop != o.capabilityLoop ||
           canSetTempo != o.canSetTempo || tempo != o.tempo || numerator != o.numerator ||
           denominator != o.denominator || loopStartPpq != o.loopStartPpq || loopEndPpq != o.loopEndPpq ||
           sampleRate != o.sampleRate;
}

bool readTransportFact(const void* bytes, std::size_t size, TransportFact& out) {
    // The size must match exactly, so a longer record is refused too. Only the size is checked:
    // flag and source bytes arrive as sent, and `bytes` needs no particular alignment.
    if (bytes == nullptr || size != kTransportFactBytes) return false;
    std::memcpy(static_cast<void*>(&out), bytes, kTransportFactBytes);
    return true;
}

// ---- ring ---------------------------------------------------------------------

DiagnosticTransportRing::DiagnosticTransportRing() {
    // Gives the word atomics defined contents before any push. Stamps stay 0, which matches no
    // fact, since the smallest whole stamp is 2 (index 0).
    const TransportFact initial;
    std::uint64_t words[kWords];
    std::memcpy(words, &initial, sizeof words);
    for (Slot& slot : slots_) {
        for (std::size_t i = 0; i < kWords; ++i) slot.words[i].store(words[i], std::memory_order_relaxed);
    }
}

void DiagnosticTransportRing::store(Slot& slot, std::uint32_t index, const TransportFact& fact) {
    std::uint64_t words[kWords];
    std::memcpy(words, &fact, sizeof words);
    // Fact 5 gets stamp 11 here and 12 at the end; the odd value makes a consumer reject the slot
    // while its words are mixed.
    slot.stamp.store(writingStamp(index), std::memory_order_relaxed);
    // Release on every word: a consumer that reads any new word also sees the
    // "being written" stamp stored before it.
    for (std::size_t i = 0; i < kWords; ++i) slot.words[i].store(words[i], std::memory_order_release);
    slot.stamp.store(wholeStamp(index), std::memory_order_release);
}

void DiagnosticTransportRing::advanceRead(std::uint32_t expected, std::uint32_t to) {
    // Forward only: the distance from the current index to `to` must be positive in
    // wrapping u32 arithmetic.
    while (static_cast<std::int32_t>(to - expected) > 0) {
        // A failed exchange reloads `expected`, so the loop condition is tested again and stops
        // once the other side has moved far enough. Across the wrap, from 0xFFFFFFFE to 1 is a
        // distance of 3, still forward.
        if (readIndex_.compare_exchange_weak(expected, to, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return;
        }
    }
}

void DiagnosticTransportRing::push(const TransportFact& fact) {
    // Relaxed is enough because only this thread writes writeIndex_.
    const std::uint32_t w = writeIndex_.load(std::memory_order_relaxed);
    std::uint32_t r = readIndex_.load(std::memory_order_acquire);
    if (w - r >= kSlots) {
        // Full: slot w overwrites the oldest pending fact, so discard it. When the
        // exchange fails the consumer has just drained, and nothing is lost.
        if (readIndex_.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // The slot must be complete before writeIndex_ is released, because the consumer goes straight
    // to slot w - 1. With w = 40 and r = 8 the ring is full, and fact 40 reuses slot 8, where fact
    // 8 was.
    store(slots_[w % kSlots], w, fact);
    writeIndex_.store(w + 1, std::memory_order_release);
}

bool DiagnosticTransportRing::drainLatest(TransportFact& out) {
    for (int attempt = 0; attempt < kDrainAttempts; ++attempt) {
        const std::uint32_t w = writeIndex_.load(std::memory_order_acquire);
        const std::uint32_t r = readIndex_.load(std::memory_order_acquire);
        if (w == r) return false;
        // Right after the index wraps, w = 0 gives 0xFFFFFFFF, which lands in slot 31; the
        // sequence stays unbroken because kSlots divides 2^32.
        const std::uint32_t newest = w - 1;
        Slot& slot = slots_[newest % kSlots];
        const std::uint64_t want = wholeStamp(newest);
        if (slot.stamp.load(std::memory_order_acquire) != want) continue;  // already overtaken
        std::uint64_t words[kWords];
        // Acquire on every word keeps the second stamp read after all of them.
        for (std::size_t i = 0; i < kWords; ++i) words[i] = slot.words[i].load(std::memory_order_acquire);
        if (slot.stamp.load(std::memory_order_relaxed) != want) continue;  // torn: take the newer one
        std::memcpy(static_cast<void*>(&out), words, sizeof words);
        // Done only after a good copy. With r = 3 and w = 7, fact 6 is returned and facts 3 to 5
        // are skipped without counting as dropped.
        advanceRead(r, w);
        return true;
    }
    // Every attempt was spoiled by the producer; `out` and readIndex_ are unchanged, so a later
    // drain can still pick up the pending facts.
    return false;
}

// ---- message ------------------------------------------------------------------

namespace {

const char* sourceName(std::uint8_t source) {
    if (source == kTransportSourceHost) return "host";
    if (source == kTransportSourceInternal) return "internal";
    return "none";
}

void appendFlag(std::string& out, const char* quotedName, std::uint8_t flag) {
    // The caller's text supplies the quotes, the colon and any leading comma.
    out += quotedName;
    jsonAppendBool(out, flag != 0);
}

}  // namespace

void writeDiagnosticTransportJson(std::string& out, const TransportFact& f) {
    // Appends to whatever `out` already holds, without clearing it.
    out += "{\"type\":\"halvo.transport\",\"frame\":{\"atFrame\":";
    jsonAppendNumber(out, static_cast<double>(f.atFrame));
    out += ",\"source\":";
    jsonAppendQuoted(out, sourceName(f.source));
    out += ",\"state\":{";
    appendFlag(out, "\"playing\":", f.playing);
    appendFlag(out, ",\"recording\":", f.recording);
    appendFlag(out, ",\"looping\":", f.looping);
    out += ",\"tempo\":";
    jsonAppendNumber(out, f.tempo);
    out += ",\"timeSignature\":{\"numerator\":";
    jsonAppendNumber(out, f.numerator);
    out += ",\"denominator\":";
    jsonAppendNumber(out, f.denominator);
    out += "},\"ppqPosition\":";
    jsonAppendNumber(out, f.ppqPosition);
    out += ",\"barPositionPpq\":";
    jsonAppendNumber(out, f.barPositionPpq);
    // Loop points mean something only when the host reports them.
    const bool loopKnown = f.capabilityLoop == 1;
    out += ",\"loopStartPpq\":";
    if (loopKnown && std::isfinite(f.loopStartPpq)) jsonAppendNumber(out, f.loopStartPpq); else out += "null";
    out += ",\"loopEndPpq\":";
    if (loopKnown && std::isfinite(f.loopEndPpq)) jsonAppendNumber(out, f.loopEndPpq); else out += "null";
    out += ",\"sampleRate\":";
    // JSON has no NaN or infinity, and a rate of 0 means unknown, so these become null, as does a
    // negative rate.
    if (f.sampleRate > 0 && std::isfinite(f.sampleRate)) jsonAppendNumber(out, f.sampleRate); else out += "null";
    out += ",\"projectTimeSamples\":";
    jsonAppendNumber(out, static_cast<double>(f.projectTimeSamples));
    out += "},\"capabilities\":{";
    appendFlag(out, "\"tempo\":", f.capabilityTempo);
    appendFlag(out, ",\"timeSignature\":", f.capabilityTimeSignature);
    appendFlag(out, ",\"position\":", f.capabilityPosition);
    appendFlag(out, ",\"loop\":", f.capabilityLoop);
    appendFlag(out, ",\"canSetTempo\":", f.canSetTempo);
    out += "}}}";
}

}  // namespace halvo
