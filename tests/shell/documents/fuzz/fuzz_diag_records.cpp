// Renders arbitrary raw records (host facts, transport facts, a lifecycle event, a
// runtime-diagnostic ring, manifest texts) through every diagnostics writer and checks
// that each output is exactly one value to the dialect's own reader.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_host_facts.h"
#include "shell/documents/halvo_identity_blocks.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_lifecycle_log.h"
#include "shell/documents/halvo_runtime_health.h"
#include "shell/documents/halvo_transport_feed.h"
#include "tests/shell/documents/fuzz/fuzz_checks.h"

using namespace halvo;
using fuzzcheck::require;

namespace {

// Takes the next `size` input bytes over `record` (what is missing stays as it was).
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    void take(void* record, std::size_t recordSize) {
        // The position can already be past the end, and size - at would then wrap, so that case
        // takes nothing.
        const std::size_t n = at < size ? std::min(recordSize, size - at) : 0;
        if (n > 0) std::memcpy(record, data + at, n);
        // The position moves by the full record size even when fewer bytes were left. With 10
        // input bytes and two 8-byte records, the first gets 8, the second 2, and the position
        // ends at 16, so later records get none.
        at += recordSize;
    }
};

void requireOneValue(const std::string& text, const char* what) {
    Reader r = makeReader(text.data(), text.size());
    // A truncated value fails here; a second value or stray text after the first fails in the next
    // check.
    require(skipValue(r, 0), what);
    require(atEndAfterWhitespace(r), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    HostFacts before;
    HostFacts after;
    TransportFact transport;
    DiagnosticLifecycleEvent event;
    auto ring = std::make_unique<halvo_runtime_diagnostic_ring>();
    std::memset(ring.get(), 0, sizeof *ring);
    // The bytes go in without validation, so texts may lack a NUL and enumerated fields may hold
    // any value. The order of these calls decides which input bytes reach which record.
    in.take(&before, sizeof before);
    in.take(&after, sizeof after);
    in.take(&transport, sizeof transport);
    in.take(&event, sizeof event);
    in.take(ring.get(), sizeof *ring);

    std::string out;
    writeDiagnosticHostJson(out, after);
    requireOneValue(out, "host block");

    out.clear();
    const bool changed = writeDiagnosticHostDeltaJson(out, before, after);
    // The result must say exactly whether something was appended, which can be tested because the
    // text was cleared first.
    require(changed == !out.empty(), "delta result");
    if (changed) requireOneValue(out, "host delta");

    out.clear();
    // The full message must exist exactly when the delta does, since both compare the same two
    // records.
    require(writeDiagnosticHostChangedJson(out, before, after, event.seq, event.timeMs) == changed,
            "changed message result");
    if (changed) requireOneValue(out, "host changed message");
    const char* kind = diagnosticHostChangeKind(before, after);
    std::uint8_t k = 0;
    // The kind is not tied to the delta result: a value that disappears can give a kind without a
    // delta. Only the name must be one the lifecycle table knows.
    require(kind == nullptr || diagnosticLifecycleKindFromName(kind, k), "change kind is a lifecycle kind");

    out.clear();
    writeDiagnosticTransportJson(out, transport);
    requireOneValue(out, "transport message");

    out.clear();
    writeDiagnosticLifecycleEventJson(out, event);
    requireOneValue(out, "lifecycle event");
    out.clear();
    require(writeDiagnosticLifecycleJson(out, &event, 1, ring->dropped), "lifecycle message result");
    requireOneValue(out, "lifecycle message");

    // The host texts may fill their fields without a NUL. Reading them through fieldText and
    // copying them into strings gives the terminated texts that c_str() passes on.
    const std::string moduleId(fieldText(after.hostName));
    const std::string version(fieldText(after.hostVersion));
    const std::string health = writeRuntimeHealthJson(*ring, moduleId.c_str(), version.c_str(), after.sampleRate,
                                                      after.maxBlockFrames, (event.kind & 1) != 0);
    requireOneValue(health, "runtime health");

    // Hello blocks with facts made of the same bytes; the texts go in through the
    // field setter, the flags as bits.
    UiBundleFacts ui;
    // This copy relies on UiBundleFacts being no larger than the hostPath field and on it being
    // plain data.
    std::memcpy(&ui, before.hostPath, sizeof ui);
    PresetStateFacts preset;
    preset.factoryCount = before.busCount;
    setFieldText(preset.currentId, fieldText(before.hostName));
    setFieldText(preset.currentName, fieldText(before.hostVersion));
    // Masking one bit turns any byte into a proper bool; copying the raw byte into a bool could
    // give it an invalid value.
    preset.dirty = (before.bypassed & 1) != 0;
    preset.userPresetsSupported = (before.bypassKnown & 1) != 0;
    preset.lastStateBytes = before.latencySamples;
    preset.bank.valid = (before.validatorHost & 1) != 0;
    setFieldText(preset.bank.id, fieldText(after.hostName));
    setFieldText(preset.bank.sha256, fieldText(after.hostPath));
    preset.bank.index = after.tailSamples;
    preset.bank.padCount = after.lastBlockFrames;
    // The blocks are appended to an object that is already open and has a member, so they must
    // bring their own leading comma. The closing brace is added afterwards.
    out = "{\"type\":\"halvo.hello\"";
    appendDiagnosticHelloBlocks(out, static_cast<DiagnosticTarget>(before.processMode), after, preset, ui);
    out += '}';
    requireOneValue(out, "hello blocks");

    // The manifest scanner over the whole input as text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"buildTime", "sha256"}) {
        // The buffer is left uninitialised on purpose of the checks below: the scanner must write
        // to it whether it succeeds or fails.
        char field[64];
        if (uiManifestString(text, key, field, sizeof field)) {
            const std::size_t n = std::strlen(field);
            // At most 62 characters pass, one fewer than 64 bytes could hold with the NUL.
            require(n + 1 < sizeof field, "manifest value length");
            // A value with a quote or backslash must not come through, so an accepted text
            // contains no escape sequence.
            require(std::string_view(field, n).find_first_of("\"\\") == std::string_view::npos,
                    "manifest value bytes");
        } else {
            require(field[0] == '\0', "manifest field left empty");
        }
    }
    return 0;
}
