/*
 * Turns the editor's bank messages into host calls and answers with JSON documents built by string
 * appending. A load request is recorded in the source, locator, sha256 and requested instrument
 * members, then passed to the host. The processor's reply comes back through
 * adoptRuntimeBankReply, which either fills the instrument, positioning and preset facts or clears
 * them. bankStateJson reads those same members, so they must be updated before sendBankState is
 * called.
 */
#include "shell/banks/bank_control.h"

#include <charconv>

#include "shell/banks/bank_texts.h"
#include "shell/banks/hosted_bank.h"
#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"
#include "shell/params/halvo_params.h"

namespace halvo {

namespace {

// Writes the quoted key and its colon only. Commas and the value are the caller's job, which is
// why the builders below append separators by hand.
void appendKey(std::string& out, const char* key) {
    jsonAppendQuoted(out, key);
    out += ':';
}

void appendText(std::string& out, const char* key, std::string_view text) {
    appendKey(out, key);
    jsonAppendQuotedView(out, text);
}

// A preset value as "%.17g" would write it, whatever the process locale.
void appendG17(std::string& out, double value) {
    // With 17 significant digits the longest finite text is 24 characters, as in
    // -1.2345678901234567e-308, so 40 bytes are enough. Trailing zeros are dropped: 0.5 gives
    // "0.5", while 0.1 gives "0.10000000000000001".
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    if (result.ec != std::errc()) {
        out += "null";
        return;
    }
    // to_chars writes no terminating NUL, so the end pointer sets the length.
    out.append(buffer, result.ptr);
}

// A line split at tabs into `n` fields; the last takes the rest, tabs included.
void splitFields(std::string_view line, std::string_view* fields, int n) {
    // Needs n of at least 1. The fields are views into line's text and live no longer than it
    // does. Clearing them first leaves missing fields empty: with n = 3, "a\tb" gives "a", "b" and
    // "", while "a\tb\tc\td" gives "a", "b" and "c\td".
    for (int i = 0; i < n; ++i) fields[i] = {};
    for (int i = 0; i < n - 1; ++i) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            fields[i] = line;
            return;
        }
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields[n - 1] = line;
}

}  // namespace

// False means either an unknown type or a bank message lacking its required field. A request that
// was understood but failed still returns true, and its failure is reported in the state document.
bool BankControl::handleMessage(const BridgeMessage& message) {
    const std::string& type = message.type;
    if (type == "halvo.setPadOverrides") {
        if (!message.hasPads) return false;
        // The copy is kept and announced only once the host has sent the overrides, so a refused
        // change leaves pads_ as it was and no state goes out.
        if (host_->applyPadOverrides(message.pads)) {
            pads_ = message.pads;
            sendBankState("setPadOverrides");
        }
        return true;
    }
    if (type == "halvo.loadBankPreset") {
        if (message.id.empty()) return false;
        handleBankPreset(message.id);
        return true;
    }
    if (type == "halvo.loadBank") {
        // An empty source counts as "embedded" and is looked up by id. Any other source goes the
        // runtime way, where the id is not used.
        if (!message.source.empty() && message.source != "embedded") {
            handleRuntimeBank(message.source, message.bankPath, message.instrument, message.url, message.sha256);
            return true;
        }
        if (message.id.empty()) return false;
        handleCompiledBank(message.id);
        return true;
    }
    if (type == "halvo.pickFolder") {
        handlePickFolder();
        return true;
    }
    if (type == "halvo.getBankState") {
        sendBankState("query");
        return true;
    }
    return false;
}

void BankControl::handleCompiledBank(const std::string& id) {
    // No bank is compiled into this module.
    sendBankState("loadBank", "bank-missing", id.c_str());
}

void BankControl::handleRuntimeBank(const std::string& source, const std::string& path, const std::string& instrument,
                                    const std::string& url, const std::string& sha256) {
    // For a hosted bank the fetch supplies the folder; every other source uses the path as given.
    std::string folder = path;
    if (source == "hosted") {
        std::string error;
        if (!fetchHostedBank(url, sha256, folder, error)) {
            sendBankState("loadBank", "bank-fetch-failed", url.c_str());
            return;
        }
    }
    if (folder.empty()) {
        sendBankState("loadBank", "bank-missing", source.c_str());
        return;
    }
    // Recorded only after the checks above, so a failed fetch or an empty folder leaves the
    // earlier bank's facts untouched.
    source_ = source;
    // A hosted bank keeps its URL rather than the fetched folder, so that a later reload can pass
    // through the fetch again with the same sha256.
    locator_ = source == "hosted" ? url : folder;
    sha256_ = sha256;
    requestedInstrument_ = instrument;
    host_->requestRuntimeBank(source, folder, sha256, instrument);
}

void BankControl::adoptRuntimeBankReply(const std::string& text) {
    RuntimeBankReply reply = readRuntimeBankReply(text);
    if (!reply.ok) {
        // Copied before clearRuntimeFacts empties locator_, which is the fallback when no
        // instrument was asked for.
        const std::string requestedId = requestedInstrument_.empty() ? locator_ : requestedInstrument_;
        clearRuntimeFacts();
        sendBankState("loadBank", reply.code.c_str(), requestedId.c_str());
        return;
    }
    runtimeLoaded_ = true;
    instrumentId_ = std::move(reply.instrumentId);
    instrumentName_ = std::move(reply.instrumentName);
    instrumentKind_ = std::move(reply.instrumentKind);
    positioningLines_ = std::move(reply.positionings);
    presets_.clear();
    for (StagedPreset& p : reply.presets) {
        presets_.push_back(BankControlPreset{std::move(p.id), std::move(p.name), std::move(p.instrument),
                                             std::move(p.params)});
    }
    sendBankState("loadBank");
}

// Leaves requestedInstrument_, selectedPresetId_ and pads_ alone.
void BankControl::clearRuntimeFacts() {
    runtimeLoaded_ = false;
    source_.clear();
    locator_.clear();
    sha256_.clear();
    instrumentId_.clear();
    instrumentName_.clear();
    instrumentKind_.clear();
    positioningLines_.clear();
    presets_.clear();
}

// Only stores the reference: nothing is requested or sent, and bankStateJson shows no runtime
// section until a successful reply sets runtimeLoaded_.
void BankControl::adoptRestoredRef(const std::string& source, const std::string& locator, const std::string& sha256,
                                   const std::string& instrument, const std::string& presetId) {
    source_ = source;
    locator_ = locator;
    sha256_ = sha256;
    requestedInstrument_ = instrument;
    selectedPresetId_ = presetId;
}

// Searches the loaded bank's presets only, and the first match wins. With no bank presets loaded,
// each id is answered with "bank-missing".
void BankControl::handleBankPreset(const std::string& id) {
    const BankControlPreset* found = nullptr;
    for (const BankControlPreset& p : presets_) {
        if (p.id == id) {
            found = &p;
            break;
        }
    }
    if (!found) {
        sendBankState("loadBank", "bank-missing", id.c_str());
        return;
    }
    // A reload below replaces presets_, so work on a copy.
    const BankControlPreset preset = *found;
    // A reload needs a preset that names another instrument and a recorded bank to load it from. A
    // preset without an instrument applies to whatever is loaded.
    if (!preset.instrument.empty() && preset.instrument != instrumentId_ && !source_.empty() && !locator_.empty()) {
        // The locator serves as path and URL: a hosted bank is found again in the
        // cache, a folder bank in its folder.
        const std::string source = source_, locator = locator_, sha256 = sha256_;
        handleRuntimeBank(source, locator, preset.instrument, locator, sha256);
    }
    for (const auto& [name, value] : preset.params) {
        const int index = halvo_param_index(name);
        // Names without a parameter index are skipped, and the remaining values are still applied.
        if (index >= 0) host_->editParam(static_cast<std::uint32_t>(index), value);
    }
    selectedPresetId_ = preset.id;
    host_->notePresetSelected(preset.id, preset.name);
    // While a reload for another instrument is unanswered, instrumentId_ does not match yet;
    // adoptRuntimeBankReply sends the state when the reply comes.
    if (preset.instrument.empty() || preset.instrument == instrumentId_) sendBankState("loadBank");
}

void BankControl::handlePickFolder() {
    std::string path, error;
    const bool ok = host_->pickFolder(path, error);
    std::string out = "{";
    appendText(out, "type", "halvo.folderPicked");
    out += ',';
    appendKey(out, "ok");
    jsonAppendBool(out, ok);
    out += ',';
    // A false result with an empty error text means the user cancelled, which the page gets as
    // "cancelled" instead of "error".
    if (ok) {
        appendText(out, "path", path);
    } else if (!error.empty()) {
        appendText(out, "error", error);
    } else {
        appendKey(out, "cancelled");
        jsonAppendBool(out, true);
    }
    out += '}';
    host_->sendBankJson(out);
}

std::string BankControl::bankStateJson(const char* reason, const char* errorCode, const char* requestedId) const {
    std::string out = "{";
    appendText(out, "type", "halvo.bankState");
    out += ',';
    appendText(out, "reason", reason ? reason : "query");
    out += ',';
    appendKey(out, "stateVersion");
    jsonAppendNumber(out, 1);
    out += ',';
    appendKey(out, "pads");
    writeSamplerPadOverridesJson(out, pads_);
    out += ',';
    appendKey(out, "banks");
    out += "[]";
    // Both conditions matter: a restored reference has a source but no loaded bank.
    if (runtimeLoaded_ && !source_.empty()) {
        out += ',';
        appendKey(out, "runtime");
        out += '{';
        appendText(out, "source", source_);
        out += ',';
        appendText(out, "locator", locator_);
        if (!instrumentId_.empty()) {
            out += ',';
            appendKey(out, "instrument");
            out += '{';
            appendText(out, "id", instrumentId_);
            out += ',';
            appendText(out, "name", instrumentName_);
            out += ',';
            appendText(out, "list", instrumentKind_);
            out += '}';
        }
        out += ',';
        appendKey(out, "positionings");
        out += '[';
        for (std::size_t i = 0; i < positioningLines_.size(); ++i) {
            if (i) out += ',';
            std::string_view f[3];
            splitFields(positioningLines_[i], f, 3);
            out += '{';
            appendText(out, "id", f[0]);
            out += ',';
            appendText(out, "name", f[1]);
            out += ',';
            appendText(out, "list", f[2]);
            out += '}';
        }
        out += "]}";
    }
    out += ',';
    appendKey(out, "presets");
    // A loaded bank without presets falls back to the factory list, whose items carry only id and
    // name.
    const bool bankScoped = runtimeLoaded_ && !presets_.empty();
    out += '{';
    appendKey(out, "bankScoped");
    jsonAppendBool(out, bankScoped);
    out += ',';
    appendKey(out, "items");
    out += '[';
    if (bankScoped) {
        for (std::size_t i = 0; i < presets_.size(); ++i) {
            const BankControlPreset& p = presets_[i];
            if (i) out += ',';
            out += '{';
            appendText(out, "id", p.id);
            out += ',';
            appendText(out, "name", p.name);
            out += ',';
            appendText(out, "instrument", p.instrument);
            out += ',';
            appendKey(out, "params");
            out += '{';
            for (std::size_t k = 0; k < p.params.size(); ++k) {
                if (k) out += ',';
                jsonAppendQuotedView(out, p.params[k].first);
                out += ':';
                appendG17(out, p.params[k].second);
            }
            // Closes params and then the preset item.
            out += "}}";
        }
    } else {
        for (int i = 0; i < HALVO_FACTORY_PRESET_COUNT; ++i) {
            if (i) out += ',';
            out += '{';
            appendText(out, "id", HALVO_FACTORY_PRESETS[i].id);
            out += ',';
            appendText(out, "name", HALVO_FACTORY_PRESETS[i].name);
            out += '}';
        }
    }
    out += "]}";
    if (errorCode) {
        out += ',';
        appendKey(out, "error");
        out += '{';
        appendText(out, "code", errorCode);
        out += ',';
        appendText(out, "requestedId", requestedId ? requestedId : "");
        out += '}';
    }
    out += '}';
    return out;
}

std::string BankControl::encodeRuntimeBankReply(const char* outcomeName, std::string_view error,
                                                const StagedBank* bank) {
    // The halvo:: qualifier is needed, since the bare name would find this member and recurse.
    return halvo::encodeRuntimeBankReply(outcomeName, error, bank);
}

void BankControl::sendBankState(const char* reason, const char* errorCode, const char* requestedId) {
    host_->sendBankJson(bankStateJson(reason, errorCode, requestedId));
}

}  // namespace halvo
