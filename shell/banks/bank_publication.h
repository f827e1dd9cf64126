#pragma once
// Loading a bank folder and offering it to the audio side; reloading the bank a
// restored state names; describing the live bank for the state document.
//
// These steps keep no state. They act on a RuntimeBankTarget, the audio side's
// bank slot (the processor's engine banks), which owns the live bank and records
// bank failures as diagnostics. The processor's message and state handling and the
// bank control both use these, so a load behaves the same whoever asks for it.
//
// Everything here runs on the host's main thread. A load reads files and blocks
// that thread for its duration.

#include <memory>
#include <string>
#include <string_view>

#include "shell/banks/staged_bank.h"
#include "shell/documents/halvo_state_chunk.h"

namespace halvo {

class RuntimeBankTarget {
public:
    // Offers a staged bank, immutable from now on. True when the target took it as
    // its live bank. `bank` is taken over (the caller keeps no reference it needs).
    virtual bool publishRuntimeBank(std::shared_ptr<const StagedBank> bank) = 0;
    // Records a failed load; outcome ok records nothing. Borrowed: error, source.
    virtual void recordRuntimeBankFailure(RuntimeBankOutcome outcome, std::string_view error,
                                          std::string_view source) = 0;
    // A new shared reference to the live bank, or empty.
    virtual std::shared_ptr<const StagedBank> liveBank() const = 0;

protected:
    ~RuntimeBankTarget() = default;
};

// The error of a staged bank the target refused; it comes with outcome bankTooLarge.
inline constexpr char kBankRefusedError[] = "the engine refused the staged bank (arena capacity)";
// The error of a saved hosted reference whose digest cannot name a cache folder.
inline constexpr char kBankDigestRefusedError[] =
    "the saved bank digest is not 64 lowercase hexadecimal digits";

struct RuntimeBankPublication {
    RuntimeBankOutcome outcome = RuntimeBankOutcome::bankMissing;
    std::string error;  // empty on success
};

// Loads `path` (no arena limit), offers the staged bank to `target`, and records any
// failure on it: the loader's own, or bankTooLarge with kBankRefusedError.
RuntimeBankPublication publishRuntimeBankFolder(RuntimeBankTarget& target, const std::string& path,
                                                std::string_view source, const std::string& instrument);

// publishRuntimeBankFolder, answered as a reply text (bank lines from the live bank
// when the target took it).
std::string loadAndPublishRuntimeBank(RuntimeBankTarget& target, const std::string& path,
                                      std::string_view source, const std::string& instrument);

// Exactly 64 lowercase hexadecimal digits: the only text that may name a cache
// folder, since it is joined to the cache path.
bool isBankDigestText(std::string_view text);

// Whether the chunk's bank reference asks for a folder load: a reference with a
// non-empty locator whose source is not "embedded".
bool chunkNamesBankFolder(const StateChunk& chunk);

// Loads the folder the chunk names (call only when chunkNamesBankFolder). A "hosted"
// reference whose digest is not empty and not isBankDigestText is bankMissing with
// kBankDigestRefusedError, recorded on the target, without touching the file
// system. Otherwise the path is the locator, or for a "hosted" source with a cache
// root and a digest, the root, "/" and the digest.
RuntimeBankPublication recallRuntimeBankFolder(RuntimeBankTarget& target, const StateChunk& chunk,
                                               const std::string& cacheRoot);

// The user's hosted-bank cache folder when the chunk's reference is "hosted" with a
// digest that may name a folder in it (the folder is made when missing); else empty.
std::string bankRecallCacheRoot(const StateChunk& chunk);

// Reloads the chunk's bank with the user's hosted-bank cache as the root. On success
// the four texts take the chunk's reference and the result is true; on a failed load
// all four are emptied; a chunk that names no folder touches nothing. Both false.
bool recallRuntimeBankFromChunk(RuntimeBankTarget& target, const StateChunk& chunk, std::string& source,
                                std::string& locator, std::string& sha256, std::string& instrument);

// Describes the live bank for the state writer. False, leaving `out` untouched,
// when there is no live bank or `source` is empty. Otherwise `out` points at the
// live bank's id, version and digest, at `source` and `locator`, at `instrument`
// (set to the bank's instrument id) when that is not empty, and at `presetId` when
// it is not empty. `out` borrows: valid while the target keeps the bank and the
// caller keeps the strings.
bool fillBankStateRef(const RuntimeBankTarget& target, const std::string& source, const std::string& locator,
                      const std::string& presetId, BankStateRefOut& out, std::string& instrument);

}  // namespace halvo
