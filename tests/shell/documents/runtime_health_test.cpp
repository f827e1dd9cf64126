// Runtime-health documents: exact texts, the status rules, name fallbacks, and rings
// that break their own invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_runtime_health.h"

using namespace halvo;

namespace {

constexpr const char* kModule = "com.example.module";

// Sequence numbers start at 1, so the zero that memset leaves in firstErrorSequence can mean that
// no error has been recorded.
std::unique_ptr<halvo_runtime_diagnostic_ring> emptyRing() {
    auto ring = std::make_unique<halvo_runtime_diagnostic_ring>();
    std::memset(ring.get(), 0, sizeof *ring);
    ring->version = 1;
    ring->nextSequence = 1;
    return ring;
}

// Records the way the kernel engine does, so rings in these tests keep the invariants.
void add(halvo_runtime_diagnostic_ring& ring, std::uint32_t code, std::uint8_t severity, std::uint8_t phase,
         const char* message, const char* detail = "") {
    // The number is taken before the test for a full ring, so a dropped record uses one up as
    // well.
    const std::uint32_t seq = ring.nextSequence++;
    // A full ring keeps its oldest entries and only counts the newcomer.
    if (ring.count == kRuntimeDiagnosticCapacity) {
        ++ring.dropped;
        return;
    }
    halvo_runtime_diagnostic& e = ring.entries[ring.count++];
    e.sequence = seq;
    e.code = code;
    e.severity = severity;
    e.phase = phase;
    e.reserved = 0;
    setFieldText(e.message, message);
    setFieldText(e.detail, detail);
    // Only the first stored record of severity 2 or more is remembered. A dropped error never gets
    // here, so the field names an entry that was stored when it was set.
    if (severity >= 2 && ring.firstErrorSequence == 0) ring.firstErrorSequence = seq;
}

// Holds everything but the ring and the setup flag fixed, so differences between the texts come
// from those two alone. The expected texts below contain the 44100 and 512 given here.
std::string health(const halvo_runtime_diagnostic_ring& ring, bool failed = false) {
    return writeRuntimeHealthJson(ring, kModule, "0.0.0", 44100, 512, failed);
}

}  // namespace

TEST(RuntimeHealth, EmptyRingIsHealthy) {
    auto ring = emptyRing();
    // The empty array is still written, whereas "firstError" is left out altogether when there is
    // none.
    EXPECT_EQ(health(*ring),
              "{\"format\":\"halvo-runtime-health/v1\",\"schemaVersion\":1,\"instanceId\":\"vst3\","
              "\"lifecycle\":\"configured\",\"status\":\"healthy\","
              "\"counters\":{\"diagnostics\":0,\"diagnostics.dropped\":0},\"diagnostics\":[]}");
}

TEST(RuntimeHealth, OneErrorWithJsonDetailAndFirstError) {
    auto ring = emptyRing();
    // Code 2, severity 2 and phase 7 become the names "runtime.rate-adapter-init-failed", "error"
    // and "process" in the expected text. The detail is itself JSON, but it is embedded as a
    // string, so its quotes and its backslash are escaped.
    add(*ring, 2, 2, 7, "sample-rate adapter failed; output was cleared", "{\"reason\":\"a\\b\"}");
    const std::string diag =
        "{\"format\":\"halvo-plugin-runtime-diagnostic/v1\",\"schemaVersion\":1,\"sequence\":1,"
        "\"code\":\"runtime.rate-adapter-init-failed\",\"severity\":\"error\",\"phase\":\"process\","
        "\"component\":\"shell\",\"message\":\"sample-rate adapter failed; output was cleared\","
        "\"recoverable\":false,"
        "\"identity\":{\"moduleId\":\"com.example.module\",\"version\":\"0.0.0\",\"target\":\"vst3\"},"
        "\"configuration\":{\"sampleRate\":44100,\"maxBlockFrames\":512},\"occurrence\":{\"count\":1},"
        "\"context\":{\"detail\":\"{\\\"reason\\\":\\\"a\\\\b\\\"}\"}}";
    // The same diagnostic text is expected twice, once in the array and once as "firstError".
    EXPECT_EQ(health(*ring),
              "{\"format\":\"halvo-runtime-health/v1\",\"schemaVersion\":1,\"instanceId\":\"vst3\","
              "\"lifecycle\":\"configured\",\"status\":\"failed\","
              "\"counters\":{\"diagnostics\":1,\"diagnostics.dropped\":0},\"diagnostics\":[" +
                  diag + "],\"firstError\":" + diag + "}");
}

TEST(RuntimeHealth, StatusAndLifecycleRules) {
    struct Case {
        const char* name;
        std::uint32_t dropped;
        // Elements left out of an initializer are zero, which is a valid severity, so each row
        // needs its -1 to keep the loop from adding extra info entries.
        int severities[3];  // -1 ends the list
        bool failed;
        const char* status;
    };
    // The status is "failed" after a failed setup or any entry of severity 2 or more, "degraded"
    // after a warning or a drop, and "healthy" otherwise.
    const Case cases[] = {
        {"empty", 0, {-1}, false, "healthy"},
        {"dropped only", 3, {-1}, false, "degraded"},
        {"info only", 0, {0, -1}, false, "healthy"},
        {"one warning", 0, {1, -1}, false, "degraded"},
        {"one error", 0, {2, -1}, false, "failed"},
        {"fatal after info", 0, {0, 3, -1}, false, "failed"},
        {"out-of-table severity counts as error", 0, {7, -1}, false, "failed"},
        {"failed setup, no entries", 0, {-1}, true, "failed"},
        {"failed setup, only info", 0, {0, -1}, true, "failed"},
    };
    for (const Case& c : cases) {
        auto ring = emptyRing();
        // Set directly, so that drops can be tested without first filling the ring.
        ring->dropped = c.dropped;
        for (int s : c.severities) {
            if (s < 0) break;
            add(*ring, 4, static_cast<std::uint8_t>(s), 7, "m");
        }
        const std::string text = health(*ring, c.failed);
        EXPECT_NE(text.find(std::string("\"status\":\"") + c.status + "\""), std::string::npos) << c.name << text;
        // The lifecycle follows the setup flag alone. The "one error" row has the status "failed"
        // and still the lifecycle "configured".
        EXPECT_NE(text.find(c.failed ? "\"lifecycle\":\"failed\"" : "\"lifecycle\":\"configured\""),
                  std::string::npos)
            << c.name;
    }
}

TEST(RuntimeHealth, NameTablesAndFallbacks) {
    EXPECT_STREQ(runtimeDiagnosticCodeName(0), "runtime.unknown");
    EXPECT_STREQ(runtimeDiagnosticCodeName(1), "runtime.kernel-create-failed");
    EXPECT_STREQ(runtimeDiagnosticCodeName(14), "runtime.invalid-configuration");
    EXPECT_STREQ(runtimeDiagnosticCodeName(15), "runtime.engine-unavailable");
    // 26 has no name although 27 and 28 do, so the codes have a gap and a simple upper bound is
    // not enough to tell known from unknown.
    EXPECT_STREQ(runtimeDiagnosticCodeName(26), "runtime.unknown");
    EXPECT_STREQ(runtimeDiagnosticCodeName(27), "bank.missing");
    EXPECT_STREQ(runtimeDiagnosticCodeName(28), "bank.hash-mismatch");
    EXPECT_STREQ(runtimeDiagnosticCodeName(29), "runtime.unknown");
    EXPECT_STREQ(runtimeDiagnosticCodeName(0xFFFFFFFFu), "runtime.unknown");
    EXPECT_STREQ(runtimeDiagnosticSeverityName(0), "info");
    EXPECT_STREQ(runtimeDiagnosticSeverityName(3), "fatal");
    // An unknown severity reads as an error, so it is not played down.
    EXPECT_STREQ(runtimeDiagnosticSeverityName(7), "error");
    EXPECT_STREQ(runtimeDiagnosticPhaseName(0), "build");
    EXPECT_STREQ(runtimeDiagnosticPhaseName(11), "shutdown");
    // Phases from 12 up read as "process", the same name that phase 7 has, so the text does not
    // tell the two apart.
    EXPECT_STREQ(runtimeDiagnosticPhaseName(12), "process");
    EXPECT_STREQ(runtimeDiagnosticPhaseName(40), "process");

    auto ring = emptyRing();
    // Sends all three out-of-table numbers through the writer, to show that the document uses the
    // same fallbacks as the name functions.
    add(*ring, 0, 7, 40, "x");
    const std::string text = health(*ring);
    EXPECT_NE(text.find("\"code\":\"runtime.unknown\",\"severity\":\"error\",\"phase\":\"process\""),
              std::string::npos);
    EXPECT_NE(text.find("\"recoverable\":false"), std::string::npos);
}

TEST(RuntimeHealth, RecoverableFollowsSeverity) {
    // 4 is past the named severities and has to count as not recoverable, like the errors.
    for (int severity = 0; severity <= 4; ++severity) {
        auto ring = emptyRing();
        add(*ring, 5, static_cast<std::uint8_t>(severity), 7, "x");
        const bool recoverable = severity <= 1;
        EXPECT_NE(health(*ring).find(recoverable ? "\"recoverable\":true" : "\"recoverable\":false"),
                  std::string::npos)
            << severity;
    }
}

TEST(RuntimeHealth, FirstErrorIsTheFirstMatchingStoredEntry) {
    auto ring = emptyRing();
    add(*ring, 5, 1, 7, "warn");
    add(*ring, 4, 2, 7, "first error");
    add(*ring, 1, 3, 5, "second error");
    EXPECT_EQ(ring->firstErrorSequence, 2u);
    const std::string text = health(*ring);
    // The later searches start here, because each sequence number also occurs in the array before
    // this point. Without the offset, the check for 2 would pass on the array alone and the check
    // against 3 would fail.
    const std::size_t at = text.find(",\"firstError\":");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.find("\"sequence\":2,", at), std::string::npos);
    EXPECT_EQ(text.find("\"sequence\":3,", at), std::string::npos);

    ring->firstErrorSequence = 9;  // names no stored entry
    EXPECT_EQ(health(*ring).find("firstError"), std::string::npos);
    // Zero stands for no error and matches no entry, as the sequences start at 1.
    ring->firstErrorSequence = 0;
    EXPECT_EQ(health(*ring).find("firstError"), std::string::npos);
}

TEST(RuntimeHealth, IntegersAreDecimalAndNumbersFollowTheDialect) {
    auto ring = emptyRing();
    // 100000 tells the two number formats apart: counters and sequences must read 100000, where
    // the general number format gives 1e+05.
    ring->nextSequence = 100000;
    ring->dropped = 100000;
    add(*ring, 4, 0, 7, "m");
    // A null module id and an empty version both become "unknown". The NaN rate becomes null,
    // while the negative block size is written as it is.
    const std::string text = writeRuntimeHealthJson(*ring, nullptr, "", std::nan(""), -1, false);
    EXPECT_NE(text.find("\"diagnostics.dropped\":100000}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"sequence\":100000,"), std::string::npos);
    EXPECT_NE(text.find("\"configuration\":{\"sampleRate\":null,\"maxBlockFrames\":-1}"), std::string::npos);
    EXPECT_NE(text.find("\"identity\":{\"moduleId\":\"unknown\",\"version\":\"unknown\",\"target\":\"vst3\"}"),
              std::string::npos);
    EXPECT_EQ(text.find("\"context\""), std::string::npos);  // no detail, no context

    // The smallest int is spelled as a subtraction because 2147483648 does not fit in an int, so
    // its negation would have a wider type.
    const std::string big = writeRuntimeHealthJson(*ring, "m", "v", 1e21, -2147483647 - 1, false);
    EXPECT_NE(big.find("\"sampleRate\":1e+21,\"maxBlockFrames\":-2147483648}"), std::string::npos) << big;
}

TEST(RuntimeHealth, ReadsAnOutOfInvariantRingWithinItsBounds) {
    auto ring = emptyRing();
    // 40 warnings go into 32 entries, which leaves 8 dropped.
    for (int i = 0; i < 40; ++i) add(*ring, 4, 1, 7, "m");
    EXPECT_EQ(ring->count, 32u);
    EXPECT_EQ(ring->dropped, 8u);
    // A count beyond the entries and texts without a NUL.
    ring->count = 1000;
    // Fills both fields to the last byte, so only their widths can stop the reading. The lengths
    // expected below, 192 and 128, are those widths.
    std::memset(ring->entries[0].message, 'M', sizeof ring->entries[0].message);
    std::memset(ring->entries[0].detail, 'D', sizeof ring->entries[0].detail);
    const std::string text = health(*ring);
    // The counter repeats the ring's own count of 1000, while the number of entries written stays
    // within the array.
    EXPECT_NE(text.find("\"counters\":{\"diagnostics\":1000,"), std::string::npos);
    std::size_t docs = 0;
    // "occurrence" appears once in each diagnostic. The entries are all warnings, so no
    // "firstError" adds a further one to the 32.
    for (std::size_t at = text.find("\"occurrence\""); at != std::string::npos; at = text.find("\"occurrence\"", at + 1))
        ++docs;
    EXPECT_EQ(docs, 32u);
    EXPECT_NE(text.find("\"message\":\"" + std::string(192, 'M') + "\","), std::string::npos);
    EXPECT_NE(text.find("\"detail\":\"" + std::string(128, 'D') + "\"}"), std::string::npos);
}

// Fixed-width text fields shared by the diagnostics records.
TEST(DiagnosticText, CutsAtCharacterBoundariesAndZeroesTheTail) {
    struct Case {
        const char* text;
        // Limit and expected length are in bytes, not characters.
        std::size_t limit;
        std::size_t expected;
    };
    // Some literals are split before the "b" because a hexadecimal escape takes in every hex digit
    // that follows, and b is one. In the row of 0x80 bytes there is no lead byte to step back to,
    // so the cut stays at the limit.
    const Case cases[] = {
        {"abcdef", 3, 3},
        {"ab", 5, 2},
        {"ab\xC3\xA9", 3, 2},              // é would be split: dropped whole
        {"ab\xC3\xA9", 4, 4},              // fits exactly
        {"a\xE2\x82\xAC" "b", 3, 1},       // € split after two of its three bytes
        {"a\xF0\x9F\x8E\xB5" "b", 4, 1},   // a four-byte character split after three
        {"a\xF0\x9F\x8E\xB5" "b", 5, 5},
        {"\xC3\xA9", 1, 0},
        {"a\x80\x80\x80\x80\x80", 4, 4},   // not UTF-8: cut at the limit
        {"", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8CutLength(c.text, c.limit), c.expected) << c.text << " " << c.limit;

    char field[8];
    // The filler shows whether the tail is really cleared: any byte that setFieldText skipped
    // would still be an X.
    std::memset(field, 'X', sizeof field);
    // Seven bytes are available for text. The cut at 7 would keep the first byte of é, so 6 are
    // stored, and the bytes at 6 and 7 must both be zero.
    setFieldText(field, "abcdef\xC3\xA9");  // 8 bytes into 7 + NUL: é straddles the limit
    EXPECT_EQ(std::string(field), "abcdef");
    for (std::size_t i = 6; i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << i;
    // A null text empties the field instead of leaving the old contents.
    setFieldText(field, static_cast<const char*>(nullptr));
    EXPECT_EQ(fieldText(field), "");

    // The reader has to stop at the array's width, because there is no terminator to find.
    const char full[4] = {'a', 'b', 'c', 'd'};  // no NUL inside the width
    EXPECT_EQ(fieldText(full), "abcd");
    std::string out;
    jsonAppendQuotedView(out, std::string_view("a\"b\\c", 5));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\"");
}
