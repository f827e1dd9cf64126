// Fuzzes the bank request and reply readers. A request that reads back is written
// and read again unchanged; a reply rebuilt into a bank and written reaches a fixed
// point after one more round, so no field can change how the text splits.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/banks/bank_texts.h"

namespace {

// Aborts instead of returning an error, because the fuzzer records an input as a finding only when
// the process dies. Unlike assert, the check also stays active in builds that define NDEBUG.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "bank texts fuzz: %s\n", what);
    std::abort();
}

// Turns a parsed reply back into the writer's input. The reply keeps positionings as raw lines, so
// each is split here at its first two tabs: "kit\tKit\tk1\tk2" gives id "kit", name "Kit" and kind
// "k1\tk2". With fewer tabs the later fields stay empty.
halvo::StagedBank rebuild(const halvo::RuntimeBankReply& reply) {
    halvo::StagedBank bank;
    bank.instrumentId = reply.instrumentId;
    bank.instrumentName = reply.instrumentName;
    bank.instrumentKind = reply.instrumentKind;
    for (const std::string& line : reply.positionings) {
        halvo::StagedPositioning p;
        const std::size_t a = line.find('\t');
        p.id = line.substr(0, a);
        if (a != std::string::npos) {
            const std::size_t b = line.find('\t', a + 1);
            p.name = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            if (b != std::string::npos) p.kind = line.substr(b + 1);
        }
        bank.positionings.push_back(std::move(p));
    }
    bank.presets = reply.presets;
    return bank;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    halvo::RuntimeBankRequest request;
    if (halvo::readRuntimeBankRequest(text, request)) {
        require(!request.source.empty(), "empty source kept");
        std::string written;
        require(halvo::writeRuntimeBankRequest(request, written), "read request not writable");
        halvo::RuntimeBankRequest back;
        require(halvo::readRuntimeBankRequest(written, back), "written request unreadable");
        require(back.source == request.source && back.path == request.path && back.sha256 == request.sha256 &&
                    back.instrument == request.instrument,
                "request fields changed");
    }

    // The same raw bytes now go to the reply reader, whether or not they passed as a request.
    const halvo::RuntimeBankReply reply = halvo::readRuntimeBankReply(text);
    if (!reply.ok) {
        const std::string failed = halvo::encodeRuntimeBankReply(reply.code.c_str(), text, nullptr);
        const halvo::RuntimeBankReply again = halvo::readRuntimeBankReply(failed);
        // Equal positions mean there is no second line feed, even though the raw input served as
        // the error text.
        require(failed.find('\n') == failed.rfind('\n'), "failure reply is not two lines");
        require(again.positionings.empty() && again.presets.empty(), "failure reply carries a bank");
        return 0;
    }
    for (const halvo::StagedPreset& p : reply.presets) {
        require(!p.id.empty() && !p.params.empty(), "empty preset taken");
    }
    // The first write may replace separator bytes and reprint numbers, so its text is not compared
    // with the input. Only the second write has to match the first.
    const halvo::StagedBank first = rebuild(reply);
    const std::string once = halvo::encodeRuntimeBankReply("ok", "", &first);
    const halvo::RuntimeBankReply read = halvo::readRuntimeBankReply(once);
    // This holds even if the input had no instrument line: the rebuilt bank then has three empty
    // fields, and their line must still read as an instrument.
    require(read.ok && read.hasInstrument, "written bank not read as one");
    require(read.presets.size() == reply.presets.size(), "presets lost");
    require(read.positionings.size() == reply.positionings.size(), "positionings lost");
    const halvo::StagedBank second = rebuild(read);
    require(halvo::encodeRuntimeBankReply("ok", "", &second) == once, "no fixed point");
    return 0;
}
