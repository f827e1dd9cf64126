// Transport feed: the record's wire layout and comparison, the message, and the ring's
// single-threaded behaviour (its two-thread stress test is transport_ring_stress_test).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "shell/documents/halvo_transport_feed.h"
#include "tests/support/alloc_counter.h"

using namespace halvo;

namespace {

// Each call fills a fresh string, so a comparison sees one message and nothing left over from an
// earlier one.
std::string message(const TransportFact& f) {
    std::string out;
    writeDiagnosticTransportJson(out, f);
    return out;
}

// Tempo follows from the frame, so a test can check that two fields of a drained record came from
// the same push: frame 3 carries tempo 63, frame -7 carries 53.
TransportFact factAt(std::int64_t frame) {
    TransportFact f;
    f.atFrame = frame;
    f.tempo = 60.0 + static_cast<double>(frame);
    return f;
}

}  // namespace

// Compares the whole record byte by byte, so a moved field, a changed default or a nonzero byte
// anywhere else fails. Only three fields are nonzero by default: tempo at offset 24, numerator at
// 32 and denominator at 36. The expected bytes are copied from native values, so they follow the
// byte order of the machine running the test.
TEST(TransportFact, DefaultRecordBytes) {
    const TransportFact f;
    unsigned char expected[kTransportFactBytes] = {};
    const double tempo = 120.0;
    const std::int32_t four = 4;
    std::memcpy(expected + 24, &tempo, 8);
    std::memcpy(expected + 32, &four, 4);
    std::memcpy(expected + 36, &four, 4);
    EXPECT_EQ(std::memcmp(&f, expected, kTransportFactBytes), 0);
}

TEST(TransportFact, ReceiverTakesExactlyOneRecord) {
    // One byte longer than a record, so the oversized length passed below still describes memory
    // that exists.
    unsigned char bytes[kTransportFactBytes + 1] = {};
    bytes[9] = 1;  // playing
    const double rate = 44100;
    std::memcpy(bytes + 72, &rate, 8);
    TransportFact f;
    EXPECT_FALSE(readTransportFact(bytes, kTransportFactBytes - 1, f));
    EXPECT_FALSE(readTransportFact(bytes, kTransportFactBytes + 1, f));
    EXPECT_FALSE(readTransportFact(nullptr, kTransportFactBytes, f));
    // Still the default: the three refused reads, too short, too long and null, left the tempo
    // alone.
    EXPECT_EQ(f.tempo, 120.0);
    ASSERT_TRUE(readTransportFact(bytes, kTransportFactBytes, f));
    EXPECT_EQ(f.playing, 1);
    EXPECT_EQ(f.sampleRate, 44100.0);
    // Bytes 24 to 31 of the buffer are zero, so tempo goes from 120 to 0. An accepted record
    // replaces the defaults even where its bytes are zero.
    EXPECT_EQ(f.tempo, 0.0);
}

TEST(TransportFact, DifferenceIgnoresOnlyTheRunningPositions) {
    struct Case {
        const char* field;
        std::function<void(TransportFact&)> change;
        bool differs;
    };
    // Each row changes one field of a default record, so the new value must not equal the default:
    // setting tempo to 120 would prove nothing. The rows marked false are the frame, the three
    // positions and the reserved bytes. A field added to the record needs its own row here.
    const Case cases[] = {
        {"atFrame", [](TransportFact& f) { f.atFrame = 99; }, false},
        {"ppqPosition", [](TransportFact& f) { f.ppqPosition = 3.5; }, false},
        {"barPositionPpq", [](TransportFact& f) { f.barPositionPpq = 4; }, false},
        {"projectTimeSamples", [](TransportFact& f) { f.projectTimeSamples = 1; }, false},
        {"reserved", [](TransportFact& f) { f.reserved[3] = 1; }, false},
        {"source", [](TransportFact& f) { f.source = 1; }, true},
        {"playing", [](TransportFact& f) { f.playing = 1; }, true},
        {"recording", [](TransportFact& f) { f.recording = 1; }, true},
        {"looping", [](TransportFact& f) { f.looping = 1; }, true},
        {"capabilityTempo", [](TransportFact& f) { f.capabilityTempo = 1; }, true},
        {"capabilityTimeSignature", [](TransportFact& f) { f.capabilityTimeSignature = 1; }, true},
        {"capabilityPosition", [](TransportFact& f) { f.capabilityPosition = 1; }, true},
        {"capabilityLoop", [](TransportFact& f) { f.capabilityLoop = 1; }, true},
        {"canSetTempo", [](TransportFact& f) { f.canSetTempo = 1; }, true},
        {"tempo", [](TransportFact& f) { f.tempo = 121; }, true},
        {"numerator", [](TransportFact& f) { f.numerator = 3; }, true},
        {"denominator", [](TransportFact& f) { f.denominator = 8; }, true},
        {"loopStartPpq", [](TransportFact& f) { f.loopStartPpq = 1; }, true},
        {"loopEndPpq", [](TransportFact& f) { f.loopEndPpq = 8; }, true},
        {"sampleRate", [](TransportFact& f) { f.sampleRate = 48000; }, true},
    };
    for (const Case& c : cases) {
        const TransportFact a;
        TransportFact b;
        c.change(b);
        EXPECT_EQ(a.differsFrom(b), c.differs) << c.field;
        // Asked in both directions, because the answer must not depend on which record is the
        // older one.
        EXPECT_EQ(b.differsFrom(a), c.differs) << c.field;
    }
    // Tempo is compared as a number, not as bytes. NaN is unequal to itself, so a record holding
    // it differs even from itself, while a byte comparison would call the two equal.
    TransportFact nan;
    nan.tempo = std::nan("");
    EXPECT_TRUE(nan.differsFrom(nan));
    const TransportFact same;
    EXPECT_FALSE(same.differsFrom(same));
}

// Three members are null by default: the loop points, because the loop capability is off, and the
// sample rate, because it is 0. The positions are written as 0 although the position capability is
// off too, so that flag does not hide them.
TEST(TransportMessage, DefaultFact) {
    EXPECT_EQ(message(TransportFact{}),
              "{\"type\":\"halvo.transport\",\"frame\":{\"atFrame\":0,\"source\":\"none\",\"state\":{"
              "\"playing\":false,\"recording\":false,\"looping\":false,\"tempo\":120,"
              "\"timeSignature\":{\"numerator\":4,\"denominator\":4},\"ppqPosition\":0,\"barPositionPpq\":0,"
              "\"loopStartPpq\":null,\"loopEndPpq\":null,\"sampleRate\":null,\"projectTimeSamples\":0},"
              "\"capabilities\":{\"tempo\":false,\"timeSignature\":false,\"position\":false,\"loop\":false,"
              "\"canSetTempo\":false}}}");
}

// The fractions used, 92.5 and 16.25, are exact in binary, so the expected text does not hang on
// rounding. The negative projectTimeSamples shows that its sign is kept.
TEST(TransportMessage, EveryMemberSet) {
    TransportFact f;
    f.atFrame = 123456;
    f.source = kTransportSourceHost;
    f.playing = f.recording = f.looping = 1;
    f.capabilityTempo = f.capabilityTimeSignature = f.capabilityPosition = f.capabilityLoop = f.canSetTempo = 1;
    f.tempo = 92.5;
    f.numerator = 7;
    f.denominator = 8;
    f.ppqPosition = 16.25;
    f.barPositionPpq = 14;
    f.loopStartPpq = 8;
    f.loopEndPpq = 24;
    f.sampleRate = 44100;
    f.projectTimeSamples = -512;
    EXPECT_EQ(message(f),
              "{\"type\":\"halvo.transport\",\"frame\":{\"atFrame\":123456,\"source\":\"host\",\"state\":{"
              "\"playing\":true,\"recording\":true,\"looping\":true,\"tempo\":92.5,"
              "\"timeSignature\":{\"numerator\":7,\"denominator\":8},\"ppqPosition\":16.25,\"barPositionPpq\":14,"
              "\"loopStartPpq\":8,\"loopEndPpq\":24,\"sampleRate\":44100,\"projectTimeSamples\":-512},"
              "\"capabilities\":{\"tempo\":true,\"timeSignature\":true,\"position\":true,\"loop\":true,"
              "\"canSetTempo\":true}}}");
}

TEST(TransportMessage, ValuesWrittenNull) {
    struct Case {
        const char* name;
        std::function<void(TransportFact&)> change;
        const char* expected;
    };
    // Flags follow two rules: capabilityLoop must be exactly 1 for loop points to appear, so 2
    // gives null, while playing set to 2 is written as true. Loop points are checked one by one,
    // so an infinite end leaves the start at 0. A sample rate needs to be finite and above zero. A
    // frame of 1000000 is written as 1e+06, so a receiver must parse it as a JSON number and not
    // as plain digits.
    const Case cases[] = {
        {"loop points without the capability", [](TransportFact& f) { f.loopStartPpq = 1; f.loopEndPpq = 2; },
         "\"loopStartPpq\":null,\"loopEndPpq\":null,"},
        {"capability flag must be exactly 1",
         [](TransportFact& f) { f.capabilityLoop = 2; f.loopStartPpq = 1; f.loopEndPpq = 2; },
         "\"loopStartPpq\":null,\"loopEndPpq\":null,"},
        {"loop points with it", [](TransportFact& f) { f.capabilityLoop = 1; f.loopStartPpq = 1; f.loopEndPpq = 2; },
         "\"loopStartPpq\":1,\"loopEndPpq\":2,"},
        {"infinite loop end", [](TransportFact& f) { f.capabilityLoop = 1; f.loopEndPpq = INFINITY; },
         "\"loopStartPpq\":0,\"loopEndPpq\":null,"},
        {"negative rate", [](TransportFact& f) { f.sampleRate = -44100; }, "\"sampleRate\":null,"},
        {"infinite rate", [](TransportFact& f) { f.sampleRate = INFINITY; }, "\"sampleRate\":null,"},
        {"NaN tempo and positions",
         [](TransportFact& f) { f.tempo = std::nan(""); f.ppqPosition = -INFINITY; f.barPositionPpq = std::nan(""); },
         "\"tempo\":null,"},
        {"internal source", [](TransportFact& f) { f.source = kTransportSourceInternal; }, "\"source\":\"internal\""},
        {"unknown source", [](TransportFact& f) { f.source = 9; }, "\"source\":\"none\""},
        {"any nonzero flag is true", [](TransportFact& f) { f.playing = 2; }, "\"playing\":true,"},
        {"large frame", [](TransportFact& f) { f.atFrame = 1000000; }, "\"atFrame\":1e+06,"},
    };
    for (const Case& c : cases) {
        TransportFact f;
        c.change(f);
        // Looks only for the row's fragment, so the rest of the message may change without
        // breaking these rows.
        EXPECT_NE(message(f).find(c.expected), std::string::npos) << c.name << ": " << message(f);
    }
    // The NaN row above also sets both positions, but its fragment ends at the tempo. The time
    // signature stands between them in the text, so the positions are checked here on their own.
    TransportFact f;
    f.ppqPosition = -INFINITY;
    f.barPositionPpq = std::nan("");
    EXPECT_NE(message(f).find("\"ppqPosition\":null,\"barPositionPpq\":null,"), std::string::npos);
}

TEST(TransportRing, LatestWins) {
    auto ring = std::make_unique<DiagnosticTransportRing>();
    TransportFact out = factAt(-7);
    EXPECT_FALSE(ring->drainLatest(out));
    EXPECT_EQ(out.atFrame, -7);  // untouched

    for (int i = 1; i <= 3; ++i) ring->push(factAt(i));
    // One drain takes the newest fact and empties the ring. Facts 1 and 2 are passed over, yet
    // they do not count as dropped, since the ring never overflowed.
    ASSERT_TRUE(ring->drainLatest(out));
    EXPECT_EQ(out.atFrame, 3);
    EXPECT_EQ(out.tempo, 63.0);
    EXPECT_FALSE(ring->drainLatest(out));
    EXPECT_EQ(ring->droppedCount(), 0u);

    ring->push(factAt(4));
    ASSERT_TRUE(ring->drainLatest(out));
    EXPECT_EQ(out.atFrame, 4);
}

TEST(TransportRing, FullRingDropsTheOldest) {
    // The ring holds 32 facts, so the expected count is pushes minus 32: 33 pushes drop 1, and 100
    // drop 68. The last row goes round the ring many times.
    const struct {
        int pushes;
        std::uint32_t dropped;
    } cases[] = {{32, 0}, {33, 1}, {100, 68}, {1000, 968}};
    for (const auto& c : cases) {
        auto ring = std::make_unique<DiagnosticTransportRing>();
        for (int i = 1; i <= c.pushes; ++i) ring->push(factAt(i));
        EXPECT_EQ(ring->droppedCount(), c.dropped) << c.pushes;
        TransportFact out;
        ASSERT_TRUE(ring->drainLatest(out)) << c.pushes;
        EXPECT_EQ(out.atFrame, c.pushes);
        EXPECT_FALSE(ring->drainLatest(out));
        // After a drain the ring takes 32 more before dropping again.
        for (int i = 0; i < 32; ++i) ring->push(factAt(i));
        // The count is a running total. The drain neither resets it nor adds to it, and it frees
        // all 32 places.
        EXPECT_EQ(ring->droppedCount(), c.dropped);
    }
}

TEST(TransportRing, PushAndDrainTouchNoHeap) {
    auto ring = std::make_unique<DiagnosticTransportRing>();
    TransportFact out;
    testsupport::AllocScope scope;
    // A hundred pushes overflow the 32 places, so the path that drops old facts is measured as
    // well as the plain one. The ring itself was allocated before the scope began.
    for (int i = 0; i < 100; ++i) ring->push(factAt(i));
    // Results are kept in plain bools so that no test macro runs before the first count is read.
    const bool drained = ring->drainLatest(out);
    const bool again = ring->drainLatest(out);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_TRUE(drained);
    EXPECT_FALSE(again);
}
