#pragma once
// EngineBanks: where a staged sample bank and the user's pad overrides would reach
// the audio thread, beside the processor's kernel engine.
//
// The kernel plays no samples, so every staged bank is refused (the live bank stays
// empty), a restored state that names a bank is recorded as a recall failure, and
// pad overrides are published as immutable sets that no real-time reader takes yet.
// Failures go into the engine's diagnostic list.
//
// Pad-override publication (one producer, the main thread): the current set is an
// immutable copy owned by `current_`; its address is stored into `published_` with a
// sequentially consistent store and the generation advances (never 0 after the
// first publication). A reader would take `published_` and acknowledge the set it
// holds in `acknowledged_`; replaced sets stay in `retired_` while a reader may
// still hold them and are released on the next publication otherwise.
//
// Threads: everything here but the two atomic pointers and the generation belongs
// to the main thread. Ownership: the engine is borrowed and outlives this object.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/banks/bank_publication.h"
#include "shell/banks/staged_bank.h"
#include "shell/documents/halvo_bank_recall.h"
#include "shell/documents/halvo_pad_overrides.h"
#include "shell/documents/halvo_state_chunk.h"
#include "shell/processor/engine/kernel_engine.h"

namespace halvo {

inline constexpr std::uint32_t DIAG_BANK_MISSING = 27;
inline constexpr std::uint32_t DIAG_BANK_HASH_MISMATCH = 28;
inline constexpr std::uint8_t PHASE_LOAD = 4;
inline constexpr std::uint8_t PHASE_STATE = 9;

class EngineBanks final : public RuntimeBankTarget {
public:
    explicit EngineBanks(KernelEngine& engine) : engine_(engine) {}
    ~EngineBanks();
    EngineBanks(const EngineBanks&) = delete;
    EngineBanks& operator=(const EngineBanks&) = delete;

    // ---- banks (main thread) ----
    // Always false: the engine takes no staged bank; `bank` is released.
    bool publishRuntimeBank(std::shared_ptr<const StagedBank> bank) override;
    std::shared_ptr<const StagedBank> liveBank() const override { return live_; }
    bool requestSampleBankIndex(std::uint32_t) { return false; }
    void unloadSampleBankContent() {}
    // NotContained (recorded) when the chunk names a bank by id, else NoBank.
    BankRecallOutcome recallSampleBank(const StateChunk& chunk);

    // Code 28 for bankHashMismatch, 27 for any other failing outcome; severity 2,
    // phase 4. The detail is JSON with the texts escaped.
    void recordRuntimeBankFailure(RuntimeBankOutcome outcome, std::string_view error,
                                  std::string_view source) override;
    // Records NotContained (27) and DigestMismatch (28) with phase 9; nothing else.
    void recordBankRecallFailure(BankRecallOutcome outcome, std::string_view bankId);

    // ---- pad overrides ----
    // Main thread. Refuses (false, nothing changes) more than 256 pads, or a pad with
    // an empty name, a name over 160 bytes or no field set; otherwise publishes a
    // copy of `set` (the empty set too).
    bool publishSamplerPadOverrides(const SamplerPadOverrides& set);
    // Main thread: a new shared reference to the current set, or empty.
    std::shared_ptr<const SamplerPadOverrides> padOverrides() const { return current_; }
    // Any thread: the published set, borrowed while it stays current or acknowledged.
    const SamplerPadOverrides* publishedPadOverrides() const { return published_.load(std::memory_order_acquire); }
    std::uint32_t padOverridesGeneration() const { return generation_.load(std::memory_order_acquire); }
    std::size_t retiredPadOverrideCount() const { return retired_.size(); }

private:
    KernelEngine& engine_;
    std::shared_ptr<const StagedBank> live_;
    std::atomic<const SamplerPadOverrides*> published_{nullptr};
    std::atomic<const SamplerPadOverrides*> acknowledged_{nullptr};
    std::atomic<std::uint32_t> generation_{0};
    std::shared_ptr<const SamplerPadOverrides> current_;
    std::vector<std::shared_ptr<const SamplerPadOverrides>> retired_;
};

// Appends `text` as the inside of a JSON string: quote, backslash and control bytes
// escaped. When `cuts` is given, the end of every whole unit (a byte copied as is, a
// whole UTF-8 character or a whole escape) is appended to it as an offset in `out`.
void appendJsonStringBody(std::string& out, std::string_view text, std::vector<std::size_t>* cuts);

}  // namespace halvo
