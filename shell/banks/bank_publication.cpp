/*
 * Turns a folder path or a saved state chunk into an offer to the target's bank slot, and turns
 * the slot's bank back into a state reference. Loads meet in publishRuntimeBankFolder: the reply
 * path calls it directly, while the recall path first settles which folder to read. A loader
 * error, a refused bank and a rejected digest are each recorded on the target before the result is
 * returned. After a publish the staged bank belongs to the target, so later steps read it back
 * through liveBank().
 */
#include "shell/banks/bank_publication.h"

#include <cstring>
#include <utility>

#include "shell/banks/bank_loader.h"
#include "shell/banks/bank_texts.h"
#include "shell/banks/hosted_bank.h"

namespace halvo {

RuntimeBankPublication publishRuntimeBankFolder(RuntimeBankTarget& target, const std::string& path,
                                                std::string_view source, const std::string& instrument) {
    RuntimeBankLoad load = loadRuntimeBank(path, 0, instrument);
    RuntimeBankPublication result;
    if (load.outcome != RuntimeBankOutcome::ok) {
        result.outcome = load.outcome;
        result.error = std::move(load.error);
        target.recordRuntimeBankFailure(result.outcome, result.error, source);
        return result;
    }
    // The staged bank becomes immutable here; only the target may keep it.
    if (target.publishRuntimeBank(std::make_shared<const StagedBank>(std::move(load.bank)))) {
        // Set explicitly because a fresh RuntimeBankPublication starts as bankMissing.
        result.outcome = RuntimeBankOutcome::ok;
        return result;
    }
    result.outcome = RuntimeBankOutcome::bankTooLarge;
    result.error = kBankRefusedError;
    target.recordRuntimeBankFailure(result.outcome, result.error, source);
    return result;
}

std::string loadAndPublishRuntimeBank(RuntimeBankTarget& target, const std::string& path,
                                      std::string_view source, const std::string& instrument) {
    const RuntimeBankPublication result = publishRuntimeBankFolder(target, path, source, instrument);
    if (result.outcome != RuntimeBankOutcome::ok) {
        return encodeRuntimeBankReply(runtimeBankOutcomeName(result.outcome), result.error, nullptr);
    }
    // load.bank was moved from during the publish, so the reply describes the bank the target now
    // holds.
    const std::shared_ptr<const StagedBank> live = target.liveBank();
    return encodeRuntimeBankReply("ok", std::string_view(), live.get());
}

bool isBankDigestText(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        // Uppercase is refused as well: a download is cached only under a pin equal to the
        // lowercase digest of its bytes.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool chunkNamesBankFolder(const StateChunk& chunk) {
    return chunk.hasBankRef && chunk.hasLocator && chunk.locator[0] != '\0' &&
           std::strcmp(chunk.source, "embedded") != 0;
}

RuntimeBankPublication recallRuntimeBankFolder(RuntimeBankTarget& target, const StateChunk& chunk,
                                               const std::string& cacheRoot) {
    const bool hosted = std::strcmp(chunk.source, "hosted") == 0;
    if (hosted && chunk.sha256[0] != '\0' && !isBankDigestText(chunk.sha256)) {
        // Joined to the cache path, any other text could name a folder outside it.
        RuntimeBankPublication refused;
        // The outcome keeps its default, bankMissing, so only the text tells this case from a
        // folder that is not there.
        refused.error = kBankDigestRefusedError;
        target.recordRuntimeBankFailure(refused.outcome, refused.error, chunk.source);
        return refused;
    }
    std::string path = chunk.locator;
    // With root "/u/Halvo/banks" and digest "3f..." the path is "/u/Halvo/banks/3f...". An empty
    // root or digest leaves the locator as the path.
    if (hosted && !cacheRoot.empty() && chunk.sha256[0] != '\0') path = cacheRoot + "/" + chunk.sha256;
    return publishRuntimeBankFolder(target, path, chunk.source, chunk.instrument);
}

std::string bankRecallCacheRoot(const StateChunk& chunk) {
    // Tested before asking for the root, because hostedBankCacheRoot creates the folder; a
    // reference that cannot use the cache leaves the disk alone.
    if (std::strcmp(chunk.source, "hosted") != 0 || !isBankDigestText(chunk.sha256)) return std::string();
    return hostedBankCacheRoot();
}

bool recallRuntimeBankFromChunk(RuntimeBankTarget& target, const StateChunk& chunk, std::string& source,
                                std::string& locator, std::string& sha256, std::string& instrument) {
    if (!chunkNamesBankFolder(chunk)) return false;
    const RuntimeBankPublication result = recallRuntimeBankFolder(target, chunk, bankRecallCacheRoot(chunk));
    if (result.outcome == RuntimeBankOutcome::ok) {
        // Taken from the chunk, not from the loaded bank, so the reference stays as it was saved,
        // even with an empty instrument.
        source = chunk.source;
        locator = chunk.locator;
        sha256 = chunk.sha256;
        instrument = chunk.instrument;
        return true;
    }
    source.clear();
    locator.clear();
    sha256.clear();
    instrument.clear();
    return false;
}

bool fillBankStateRef(const RuntimeBankTarget& target, const std::string& source, const std::string& locator,
                      const std::string& presetId, BankStateRefOut& out, std::string& instrument) {
    const std::shared_ptr<const StagedBank> live = target.liveBank();
    if (!live || source.empty()) return false;
    // live is released on return, so these pointers rely on the target's own reference. Use out
    // before anything replaces the bank.
    out.id = live->id.c_str();
    out.bankVersion = live->version.c_str();
    out.sha256 = live->manifestSha256.c_str();
    out.source = source.c_str();
    out.locator = locator.c_str();
    if (!live->instrumentId.empty()) {
        // Copied into the caller's string, so out.instrument depends on that string and not on the
        // bank.
        instrument = live->instrumentId;
        out.instrument = instrument.c_str();
    }
    if (!presetId.empty()) out.presetId = presetId.c_str();
    return true;
}

}  // namespace halvo
