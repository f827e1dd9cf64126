/*
 * Renders a ring of runtime diagnostics as one health document with an overall verdict. A first
 * pass over the stored entries derives the status, then a second embeds each entry as a complete
 * document of its own, and the first error is written again under its own member when it is found.
 * Numeric codes, severities and phases go through name tables with fallbacks, so unexpected
 * numbers still give valid text. Nothing here changes the ring.
 */
#include "shell/documents/halvo_runtime_health.h"

#include <charconv>
#include <cstddef>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"

namespace halvo {

namespace {

// The position is the code number, so new names belong at the end, with the asserted count raised
// to match. "runtime.unknown" stands at both 0 and 26, so that name does not lead back to a single
// code.
constexpr const char* kCodeNames[] = {
    "runtime.unknown",  // code 0 is not a code; written as the unknown one
    "runtime.kernel-create-failed",
    "runtime.rate-adapter-init-failed",
    "runtime.unsupported-processing-configuration",
    "runtime.process-failed",
    "runtime.suspicious-silence",
    "preset.bank-mismatch",
    "preset.processor-apply-failed",
    "state.decode-failed",
    "state.restore-failed",
    "editor.bundle-identity-mismatch",
    "editor.bridge-timeout",
    "install.artifact-stale",
    "install.duplicate-scan-candidate",
    "runtime.invalid-configuration",
    "runtime.engine-unavailable",
    "build.dependency-missing",
    "build.artifact-missing",
    "host.validator-missing",
    "runtime.realtime-violation",
    "runtime.nonfinite-audio",
    "runtime.callback-missing",
    "runtime.event-rejected",
    "runtime.host-connection-failed",
    "runtime.closed",
    "runtime.diagnostics-overflow",
    "runtime.unknown",
    "bank.missing",
    "bank.hash-mismatch",
};
constexpr std::size_t kCodeCount = sizeof(kCodeNames) / sizeof(kCodeNames[0]);
static_assert(kCodeCount == 29);

constexpr const char* kSeverityNames[] = {"info", "warning", "error", "fatal"};
constexpr const char* kPhaseNames[] = {"build",  "package", "install", "scan",   "load",   "configure",
                                       "activate", "process", "preset", "state", "editor", "shutdown"};

// The health documents are the only ones that write integers as decimal text.
void appendDecimal(std::string& out, long long value) {
    // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
    // room. to_chars writes no NUL, hence the append by pointer range.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

const char* orUnknown(const char* text) { return (text == nullptr || *text == '\0') ? "unknown" : text; }

// Bounds the loops over entries: a count of 40 is read as 32.
std::uint32_t storedCount(const halvo_runtime_diagnostic_ring& ring) {
    return ring.count < kRuntimeDiagnosticCapacity ? ring.count : kRuntimeDiagnosticCapacity;
}

}  // namespace

const char* runtimeDiagnosticCodeName(std::uint32_t code) {
    return code < kCodeCount ? kCodeNames[code] : "runtime.unknown";
}

const char* runtimeDiagnosticSeverityName(std::uint8_t severity) {
    // The bound is the length of kSeverityNames and must move with it. Falling back to "error"
    // agrees with the tests elsewhere that treat severities of 2 and above as errors.
    return severity < 4 ? kSeverityNames[severity] : "error";
}

const char* runtimeDiagnosticPhaseName(std::uint8_t phase) {
    // The bound is the length of kPhaseNames and must move with it.
    return phase < 12 ? kPhaseNames[phase] : "process";
}

void appendRuntimeDiagnosticJson(std::string& out, const halvo_runtime_diagnostic& entry, const char* moduleId,
                                 const char* version, double sampleRate, std::int32_t maxBlockFrames) {
    out += "{\"format\":\"halvo-plugin-runtime-diagnostic/v1\",\"schemaVersion\":1,\"sequence\":";
    appendDecimal(out, entry.sequence);
    out += ",\"code\":";
    jsonAppendQuoted(out, runtimeDiagnosticCodeName(entry.code));
    out += ",\"severity\":";
    jsonAppendQuoted(out, runtimeDiagnosticSeverityName(entry.severity));
    out += ",\"phase\":";
    jsonAppendQuoted(out, runtimeDiagnosticPhaseName(entry.phase));
    out += ",\"component\":\"shell\",\"message\":";
    jsonAppendQuotedField(out, entry.message);
    out += ",\"recoverable\":";
    // Derived from severity alone: info and warning are recoverable, everything above is not. A
    // severity outside the table, such as 7, is thus named "error" and marked not recoverable.
    jsonAppendBool(out, entry.severity <= 1);
    out += ",\"identity\":{\"moduleId\":";
    jsonAppendQuoted(out, orUnknown(moduleId));
    out += ",\"version\":";
    jsonAppendQuoted(out, orUnknown(version));
    out += ",\"target\":\"vst3\"},\"configuration\":{\"sampleRate\":";
    jsonAppendNumber(out, sampleRate);
    out += ",\"maxBlockFrames\":";
    appendDecimal(out, maxBlockFrames);
    // Each stored entry stands for a single occurrence; equal diagnostics are not merged.
    out += "},\"occurrence\":{\"count\":1}";
    // A view bounded by the field, so it must not outlive `entry`. An empty detail leaves out the
    // whole context object.
    const std::string_view detail = fieldText(entry.detail);
    if (!detail.empty()) {
        // A detail that holds JSON text is still one string to the reader.
        out += ",\"context\":{\"detail\":";
        jsonAppendQuotedView(out, detail);
        out += '}';
    }
    out += '}';
}

std::string writeRuntimeHealthJson(const halvo_runtime_diagnostic_ring& ring, const char* moduleId,
                                   const char* version, double sampleRate, std::int32_t maxBlockFrames,
                                   bool failed) {
    const std::uint32_t count = storedCount(ring);
    // Both flags are collected over all entries, because a later error must outrank an earlier
    // warning.
    bool anyError = false;
    bool anyWarning = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ring.entries[i].severity >= 2) anyError = true;
        if (ring.entries[i].severity == 1) anyWarning = true;
    }
    const char* status = "healthy";
    // The caller's flag or one stored error is enough, whatever else the ring holds.
    if (failed || anyError) {
        status = "failed";
    } else if (ring.dropped != 0 || anyWarning) {
        // Dropped diagnostics have no stored severity to judge by, so their loss alone only
        // degrades. One warning with nothing dropped also gives "degraded".
        status = "degraded";
    }

    std::string out;
    out += "{\"format\":\"halvo-runtime-health/v1\",\"schemaVersion\":1,\"instanceId\":\"vst3\",\"lifecycle\":";
    // Follows only the caller's flag, not the entries. A ring with a stored error and `failed`
    // false therefore reads lifecycle "configured" with status "failed".
    jsonAppendQuoted(out, failed ? "failed" : "configured");
    out += ",\"status\":";
    jsonAppendQuoted(out, status);
    out += ",\"counters\":{\"diagnostics\":";
    appendDecimal(out, ring.count);
    out += ",\"diagnostics.dropped\":";
    appendDecimal(out, ring.dropped);
    out += "},\"diagnostics\":[";
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i != 0) out += ',';
        appendRuntimeDiagnosticJson(out, ring.entries[i], moduleId, version, sampleRate, maxBlockFrames);
    }
    out += ']';
    // Sequence numbers start at 1, so 0 can mean that no error was recorded.
    if (ring.firstErrorSequence != 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // The ring keeps a sequence number, not an index, so the entry has to be searched for.
            // If no stored entry carries that number, the firstError member is left out.
            if (ring.entries[i].sequence != ring.firstErrorSequence) continue;
            out += ",\"firstError\":";
            appendRuntimeDiagnosticJson(out, ring.entries[i], moduleId, version, sampleRate, maxBlockFrames);
            break;
        }
    }
    out += '}';
    return out;
}

}  // namespace halvo
