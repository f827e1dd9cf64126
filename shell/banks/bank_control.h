#pragma once
// BankControl: the controller's half of the bank feature. It speaks the editor's
// bank messages, remembers the last request it passed on and what the processor's
// last reply said, keeps the pad overrides the editor sees, and answers with the
// "halvo.bankState" and "halvo.folderPicked" documents.
//
// It reaches the rest of the controller only through BankControlHost (the page, the
// parameters, the processor, the folder picker). Main thread only; no locks. A hosted
// download blocks that thread inside handleRuntimeBank.
//
// Ownership: the host is borrowed and outlives the control; every text and record
// handed in is borrowed for the call and copied where it is kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/documents/halvo_bridge_message.h"
#include "shell/banks/staged_bank.h"
#include "shell/documents/halvo_pad_overrides.h"

namespace halvo {

class BankControlHost {
public:
    virtual ~BankControlHost() = default;
    // Delivers one JSON document to the editor page.
    virtual void sendBankJson(const std::string& json) = 0;
    // Edits parameter `index` (0..19) to the plain value `plain` as a user edit.
    virtual void editParam(std::uint32_t index, double plain) = 0;
    // The plain value of parameter `index`.
    virtual double readParam(std::uint32_t index) = 0;
    // Asks the processor to load a bank.
    virtual void requestRuntimeBank(const std::string& source, const std::string& path, const std::string& sha256,
                                    const std::string& instrument) = 0;
    // Hands pad overrides to the processor; true when they were sent.
    virtual bool applyPadOverrides(const SamplerPadOverrides& pads) = 0;
    // Lets the user pick a bank folder: true with `path`, or false with a reason in
    // `error` (empty for a cancelled choice).
    virtual bool pickFolder(std::string& path, std::string& error) = 0;
    // Records that a bank preset was applied.
    virtual void notePresetSelected(const std::string& id, const std::string& name) = 0;
};

struct BankControlPreset {
    std::string id;
    std::string name;
    std::string instrument;
    std::vector<std::pair<std::string, double>> params;  // parameter name, plain value
};

class BankControl {
public:
    explicit BankControl(BankControlHost* host) : host_(host) {}

    // One parsed editor message; true when it was a bank message and was handled.
    bool handleMessage(const BridgeMessage& message);

    void handleBankPreset(const std::string& id);
    void handleRuntimeBank(const std::string& source, const std::string& path, const std::string& instrument,
                           const std::string& url, const std::string& sha256);
    void handlePickFolder();
    void handleCompiledBank(const std::string& id);

    // Writes "halvo.bankState" and passes it to the host. Each text may be null:
    // reason "query", no error, requestedId "".
    void sendBankState(const char* reason, const char* errorCode = nullptr, const char* requestedId = nullptr);
    // The document sendBankState would send.
    std::string bankStateJson(const char* reason, const char* errorCode, const char* requestedId) const;

    // Reads the processor's bank reply and tells the page its outcome.
    void adoptRuntimeBankReply(const std::string& reply);
    void clearRuntimeFacts();
    void adoptRestoredRef(const std::string& source, const std::string& locator, const std::string& sha256,
                          const std::string& instrument, const std::string& presetId);
    // Replaces the pad overrides with a copy; sends nothing.
    void adoptRestoredPadOverrides(const SamplerPadOverrides& pads) { pads_ = pads; }
    // The reply text the processor sends for a bank request (the free function of
    // shell/banks/bank_texts.h): outcomeName NUL-terminated or null ("missing"),
    // bank borrowed or null; the bank's lines only with the outcome "ok".
    static std::string encodeRuntimeBankReply(const char* outcomeName, std::string_view error,
                                              const StagedBank* bank);

    bool runtimeLoaded() const { return runtimeLoaded_; }
    const std::string& source() const { return source_; }
    const std::string& locator() const { return locator_; }
    const std::string& sha256() const { return sha256_; }
    const std::string& requestedInstrument() const { return requestedInstrument_; }
    const std::string& instrumentId() const { return instrumentId_; }
    const std::vector<BankControlPreset>& presets() const { return presets_; }
    const std::string& selectedPresetId() const { return selectedPresetId_; }
    const SamplerPadOverrides& pads() const { return pads_; }

private:
    BankControlHost* host_;
    bool runtimeLoaded_ = false;
    std::string source_, locator_, sha256_;
    std::string requestedInstrument_;
    std::string instrumentId_, instrumentName_, instrumentKind_;
    std::vector<std::string> positioningLines_;
    std::vector<BankControlPreset> presets_;
    std::string selectedPresetId_;
    SamplerPadOverrides pads_;
};

}  // namespace halvo
