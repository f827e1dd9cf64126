// Lifecycle feed: the kind vocabulary, event details, the 256-event log and its wrap,
// and the event and message texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shell/documents/halvo_lifecycle_log.h"

using namespace halvo;

namespace {

// The writer appends to the string it is given, so each text starts from an empty one.
std::string eventText(const DiagnosticLifecycleEvent& e) {
    std::string out;
    writeDiagnosticLifecycleEventJson(out, e);
    return out;
}

// The search moves on by one character after a hit, so overlapping matches would be counted too.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The position in this list is the kind's numeric value, so a new or moved kind changes the
// numbers of those after it. Both directions are checked for 0 to 24, and 25 is the first value
// without a name.
TEST(LifecycleKinds, NamesBothWays) {
    const char* names[] = {"created", "configured", "activated", "deactivated", "reset", "destroyed",
                           "editorOpened", "editorClosed", "editorError", "stateSaved", "stateRestored",
                           "presetLoaded", "presetSaved", "latencyChanged", "tailChanged", "tempoChanged",
                           "timeSignatureChanged", "sampleRateChanged", "blockSizeChanged", "busLayoutChanged",
                           "processModeChanged", "bypassChanged", "ccMapChanged", "stimulus", "runtimeDiagnostic"};
    for (std::uint8_t k = 0; k < 25; ++k) {
        EXPECT_STREQ(diagnosticLifecycleKindName(k), names[k]);
        // 99 is no kind's value, so a lookup that returns true without writing the result is
        // caught.
        std::uint8_t back = 99;
        EXPECT_TRUE(diagnosticLifecycleKindFromName(names[k], back));
        EXPECT_EQ(back, k);
    }
    EXPECT_EQ(diagnosticLifecycleKindName(25), nullptr);
    EXPECT_EQ(diagnosticLifecycleKindName(255), nullptr);
    // The names must match in full: a capital, a trailing space, a missing letter or an extra one
    // is refused, and the output keeps its 77.
    for (const char* bad : {"Created", "created ", "", "stimulu", "runtimeDiagnostics"}) {
        std::uint8_t kind = 77;
        EXPECT_FALSE(diagnosticLifecycleKindFromName(bad, kind)) << bad;
        EXPECT_EQ(kind, 77);
    }
    std::uint8_t kind = 77;
    EXPECT_FALSE(diagnosticLifecycleKindFromName(nullptr, kind));
}

// An event has room for six details, and a further one is dropped without disturbing the others.
// Numbers are written in their short form, so 100000 becomes 1e+05. NaN has no JSON form and
// becomes null, and a null name or text is written as an empty string.
TEST(LifecycleEvent, TextWithEveryDetailType) {
    DiagnosticLifecycleEvent e;
    e.seq = 3;
    e.timeMs = 12.5;
    e.atFrame = 480;
    e.kind = kLifecycleStateSaved;
    e.addNumber("stateBytes", 100000);
    e.addString("reason", "user \"save\"");
    e.addBool("dirty", true);
    e.addNull("bank");
    e.addNumber("nan", std::nan(""));
    e.addString(nullptr, nullptr);
    e.addBool("seventh", false);  // ignored
    EXPECT_EQ(e.detailCount, 6u);
    EXPECT_EQ(eventText(e),
              "{\"seq\":3,\"timeMs\":12.5,\"atFrame\":480,\"kind\":\"stateSaved\",\"detail\":{"
              "\"stateBytes\":1e+05,\"reason\":\"user \\\"save\\\"\",\"dirty\":true,\"bank\":null,\"nan\":null,"
              "\"\":\"\"}}");
}

TEST(LifecycleEvent, OptionalMembersAndLimits) {
    DiagnosticLifecycleEvent e;
    e.seq = 1;
    // A kind without a name is written as runtimeDiagnostic, so the text always has a valid kind.
    // The default atFrame and an empty detail list leave their members out.
    e.kind = 99;
    EXPECT_EQ(eventText(e), "{\"seq\":1,\"timeMs\":0,\"kind\":\"runtimeDiagnostic\"}");
    e.timeMs = INFINITY;
    e.kind = kLifecycleCreated;
    EXPECT_EQ(eventText(e), "{\"seq\":1,\"timeMs\":null,\"kind\":\"created\"}");
    // Frame 0 is a real position and must be written; only the default of -1 means that there is
    // none.
    e.atFrame = 0;
    EXPECT_NE(eventText(e).find(",\"atFrame\":0,"), std::string::npos);

    DiagnosticLifecycleEvent cut;
    // Names keep at most 23 bytes and texts at most 63, and the rest is cut off.
    cut.addString(std::string(30, 'n').c_str(), std::string(70, 't').c_str());
    EXPECT_EQ(std::string(cut.details[0].name), std::string(23, 'n'));
    EXPECT_EQ(std::string(cut.details[0].text), std::string(63, 't'));
    // A three-byte character across the text's limit goes whole.
    cut.addString("x", (std::string(62, 'a') + "\xE2\x82\xAC").c_str());
    // The text is 62 + 3 = 65 bytes long. A plain cut at 63 would keep the first byte of the euro
    // sign alone, which is not valid UTF-8, so the text ends at 62.
    EXPECT_EQ(std::string(cut.details[1].text), std::string(62, 'a'));
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    const std::string member = std::string("\"").append(23, 'n').append("\":\"").append(63, 't').append("\"");
    EXPECT_NE(eventText(cut).find(member), std::string::npos);

    DiagnosticLifecycleEvent wild;
    wild.detailCount = 200;  // beyond the slots: only the six are read
    // Slots that were never filled are written as nameless nulls, which makes it possible to count
    // how many were read.
    EXPECT_EQ(occurrences(eventText(wild), "\"\":null"), 6u);
}

TEST(LifecycleLog, StartsEmptyAndRecordsInOrder) {
    auto log = std::make_unique<DiagnosticLifecycleLog>();
    EXPECT_EQ(log->count(), 0u);
    EXPECT_EQ(log->sequence(), 0u);
    // Reading an empty log is allowed and gives a default event. Real events are numbered from 1,
    // so sequence 0 marks it.
    EXPECT_EQ(log->at(0).seq, 0u);
    EXPECT_EQ(log->at(0).atFrame, -1);
    EXPECT_GT(log->originNs(), 0);
    std::string out = "x";
    // With nothing to replay the writer returns false and leaves the caller's string as it was.
    EXPECT_FALSE(writeDiagnosticLifecycleReplayJson(out, *log));
    EXPECT_EQ(out, "x");

    // The event is in the log as soon as record returns, and details are added through the
    // reference to its slot. That slot is reused once the log wraps, so the reference should not
    // be kept for long.
    DiagnosticLifecycleEvent& created = log->record(kLifecycleCreated, -1);
    created.addString("host", "Test");
    log->record(kLifecycleActivated, 0);
    EXPECT_EQ(log->count(), 2u);
    EXPECT_EQ(log->at(0).seq, 1u);
    EXPECT_EQ(log->at(1).seq, 2u);
    EXPECT_EQ(log->at(5).seq, 1u);  // beyond count: the oldest
    EXPECT_GE(log->at(0).timeMs, 0.0);
    // Times are measured from the log's origin and never run backwards from one event to the next.
    EXPECT_GE(log->at(1).timeMs, log->at(0).timeMs);
    EXPECT_GE(log->nowMs(), log->at(1).timeMs);

    out.clear();
    ASSERT_TRUE(writeDiagnosticLifecycleReplayJson(out, *log));
    EXPECT_EQ(out, "{\"type\":\"halvo.lifecycle\",\"events\":[" + eventText(log->at(0)) + "," +
                       eventText(log->at(1)) + "]}");
    EXPECT_NE(out.find("\"kind\":\"created\",\"detail\":{\"host\":\"Test\"}}"), std::string::npos);
    EXPECT_NE(out.find("\"atFrame\":0,\"kind\":\"activated\"}"), std::string::npos);
}

// The log keeps the newest 256 events and counts those overwritten. After 600 records 600 - 256 =
// 344 are gone, so the oldest left has sequence 345; at(0) is that oldest event and at(255) the
// newest.
TEST(LifecycleLog, WrapsAtTwoHundredFiftySixEvents) {
    struct Case {
        std::uint32_t records;
        std::uint32_t oldest;
        std::uint32_t dropped;
    };
    for (const Case& c : {Case{256, 1, 0}, Case{257, 2, 1}, Case{600, 345, 344}}) {
        auto log = std::make_unique<DiagnosticLifecycleLog>();
        for (std::uint32_t i = 0; i < c.records; ++i) {
            DiagnosticLifecycleEvent& e = log->record(kLifecycleStimulus, i);
            // The first event fills all six detail slots. Record 257 lands in the same place, so
            // any detail left over from the first would show up in the check below.
            if (i == 0) {
                for (int d = 0; d < 6; ++d) e.addNumber("old", d);
            }
        }
        EXPECT_EQ(log->count(), 256u) << c.records;
        EXPECT_EQ(log->dropped(), c.dropped);
        EXPECT_EQ(log->at(0).seq, c.oldest);
        EXPECT_EQ(log->at(255).seq, c.records);
        for (std::uint32_t i = 1; i < 256; ++i) ASSERT_EQ(log->at(i).seq, log->at(i - 1).seq + 1);
        if (c.records > 256) {
            EXPECT_EQ(log->at(255).detailCount, 0u);  // a reused slot starts clean
        }

        std::string out;
        ASSERT_TRUE(writeDiagnosticLifecycleReplayJson(out, *log));
        EXPECT_EQ(occurrences(out, "{\"seq\":"), 256u);
        EXPECT_EQ(out.find("{\"type\":\"halvo.lifecycle\",\"events\":[{\"seq\":" + std::to_string(c.oldest) + ","),
                  0u);
        // The dropped count is written only when it is not zero, so a log that has just filled up
        // ends without it.
        const std::string tail = c.dropped != 0 ? "],\"dropped\":" + std::to_string(c.dropped) + "}" : "]}";
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    }
}

// The caller supplies the events here, and one message holds at most 256 of them. The dropped
// member comes from the last argument alone: 300 events with a 0 give 256 entries and no such
// member.
TEST(LifecycleMessage, GivenEvents) {
    std::vector<DiagnosticLifecycleEvent> events(300);
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        events[i].seq = i + 1;
        events[i].kind = kLifecycleTempoChanged;
    }
    std::string out = "x";
    // A null array and a count of zero are both refused before anything is appended.
    EXPECT_FALSE(writeDiagnosticLifecycleJson(out, nullptr, 3, 0));
    EXPECT_FALSE(writeDiagnosticLifecycleJson(out, events.data(), 0, 0));
    EXPECT_EQ(out, "x");
    out.clear();
    ASSERT_TRUE(writeDiagnosticLifecycleJson(out, events.data(), 300, 0));
    EXPECT_EQ(occurrences(out, "{\"seq\":"), 256u);
    EXPECT_EQ(out.find("\"dropped\""), std::string::npos);
    out.clear();
    ASSERT_TRUE(writeDiagnosticLifecycleJson(out, events.data(), 1, 4));
    EXPECT_EQ(out,
              "{\"type\":\"halvo.lifecycle\",\"events\":[{\"seq\":1,\"timeMs\":0,\"kind\":\"tempoChanged\"}],"
              "\"dropped\":4}");
}
