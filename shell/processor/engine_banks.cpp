#include "shell/processor/engine_banks.h"

#include <algorithm>
#include <string>
#include <utility>

namespace halvo {
namespace {

// The widths the diagnostic ring keeps (without the NUL).
constexpr std::size_t kDetailLimit = 127;
constexpr std::size_t kMessageLimit = 191;

// Length of the UTF-8 character that starts with `lead`, 1 for a byte that
// starts none (a stray continuation or an invalid lead is a unit of its own).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// A detail document assembled piece by piece, remembering where it may be cut.
class DetailText {
public:
    void literal(std::string_view text) {
        for (char c : text) {
            out_.push_back(c);
            cuts_.push_back(out_.size());
        }
    }
    void string(std::string_view text) { appendJsonStringBody(out_, text, &cuts_); }
    // The text cut at the last whole unit that fits the limit.
    std::string finish() {
        std::size_t keep = 0;
        for (std::size_t cut : cuts_) {
            if (cut <= kDetailLimit) keep = cut;
        }
        out_.resize(std::min(out_.size(), keep));
        return std::move(out_);
    }

private:
    std::string out_;
    std::vector<std::size_t> cuts_;
};

}  // namespace

void appendJsonStringBody(std::string& out, std::string_view text, std::vector<std::size_t>* cuts) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
            ++i;
        } else {
            std::size_t n = utf8Length(c);
            // A character cut short by the end or by a byte that does not continue it
            // is copied byte by byte, each its own unit.
            bool whole = i + n <= text.size();
            for (std::size_t k = 1; whole && k < n; ++k) {
                whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            }
            if (!whole) n = 1;
            out.append(text.substr(i, n));
            i += n;
        }
        if (cuts != nullptr) cuts->push_back(out.size());
    }
}

EngineBanks::~EngineBanks() {
    published_.store(nullptr, std::memory_order_seq_cst);
}

bool EngineBanks::publishRuntimeBank(std::shared_ptr<const StagedBank> bank) {
    // The kernel plays no samples; the offered bank goes with the argument.
    bank.reset();
    return false;
}

BankRecallOutcome EngineBanks::recallSampleBank(const StateChunk& chunk) {
    if (!chunk.hasBankRef || chunk.bankId[0] == '\0') return BankRecallOutcome::NoBank;
    recordBankRecallFailure(BankRecallOutcome::NotContained, chunk.bankId);
    return BankRecallOutcome::NotContained;
}

void EngineBanks::recordRuntimeBankFailure(RuntimeBankOutcome outcome, std::string_view error,
                                           std::string_view source) {
    if (outcome == RuntimeBankOutcome::ok) return;
    const char* name = runtimeBankOutcomeName(outcome);
    DetailText detail;
    detail.literal("{\"reason\":\"");
    detail.string(name);
    detail.literal("\",\"source\":\"");
    detail.string(source);
    detail.literal("\"}");
    std::string message = "runtime bank load refused (";
    message += name;
    message += "): ";
    // recordDiagnostic cuts at a UTF-8 boundary; keep the copy no longer than needed.
    message.append(error.substr(0, std::min(error.size(), kMessageLimit)));
    const std::uint32_t code =
        outcome == RuntimeBankOutcome::bankHashMismatch ? DIAG_BANK_HASH_MISMATCH : DIAG_BANK_MISSING;
    engine_.recordDiagnostic(code, SEVERITY_ERROR, PHASE_LOAD, message.c_str(), detail.finish().c_str());
}

void EngineBanks::recordBankRecallFailure(BankRecallOutcome outcome, std::string_view bankId) {
    const char* message = nullptr;
    std::uint32_t code = 0;
    if (outcome == BankRecallOutcome::NotContained) {
        code = DIAG_BANK_MISSING;
        message =
            "state recall named a bank this build does not contain; parameters kept, output silent, no bank "
            "substituted";
    } else if (outcome == BankRecallOutcome::DigestMismatch) {
        code = DIAG_BANK_HASH_MISMATCH;
        message =
            "state recall named a bank whose manifest hash differs from the one compiled in; parameters kept, "
            "output silent";
    } else {
        return;
    }
    DetailText detail;
    detail.literal("{\"bank\":\"");
    detail.string(bankId);
    // No bank is compiled into this module.
    detail.literal("\",\"banks\":0}");
    engine_.recordDiagnostic(code, SEVERITY_ERROR, PHASE_STATE, message, detail.finish().c_str());
}

bool EngineBanks::publishSamplerPadOverrides(const SamplerPadOverrides& set) {
    if (set.size() > kPadOverrideMaxPads) return false;
    for (const SamplerPadOverride& pad : set) {
        if (pad.name.empty() || pad.name.size() > kPadOverrideMaxNameBytes || pad.mask == 0) return false;
    }
    std::shared_ptr<const SamplerPadOverrides> copy = std::make_shared<const SamplerPadOverrides>(set);
    retired_.reserve(retired_.size() + 1);
    if (current_) retired_.push_back(std::move(current_));
    current_ = std::move(copy);
    published_.store(current_.get(), std::memory_order_seq_cst);
    const SamplerPadOverrides* held = acknowledged_.load(std::memory_order_acquire);
    std::erase_if(retired_, [held](const std::shared_ptr<const SamplerPadOverrides>& old) {
        return old.get() != held;
    });
    std::uint32_t next = generation_.load(std::memory_order_relaxed) + 1;
    if (next == 0) next = 1;
    generation_.store(next, std::memory_order_release);
    return true;
}

}  // namespace halvo
