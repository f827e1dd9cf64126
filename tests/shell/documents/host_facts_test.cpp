// Host facts: the wire layout, the host block, deltas and change kinds, the changed
// message, and records received from the other half that break the local limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "shell/documents/halvo_host_facts.h"

using namespace halvo;

namespace {

std::string hostBlock(const HostFacts& f) {
    std::string out;
    writeDiagnosticHostJson(out, f);
    return out;
}

std::string delta(const HostFacts& a, const HostFacts& b) {
    std::string out;
    const bool any = writeDiagnosticHostDeltaJson(out, a, b);
    // Each delta taken through this helper also checks that the result is true exactly when text
    // was appended.
    EXPECT_EQ(any, !out.empty());
    return out;
}

// Copying bytes allows any offset, aligned or not. Callers name T explicitly, because its size
// decides how many bytes of the record are overwritten.
template <typename T>
void put(unsigned char* bytes, std::size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// A configured host with one active stereo output. The delta table removes the bus again before
// each case.
HostFacts stereoOut() {
    HostFacts f;
    f.sampleRate = 48000;
    f.maxBlockFrames = 512;
    f.addBus("out0", false, 2, true, "stereo");
    return f;
}

}  // namespace

TEST(HostFacts, DefaultRecordBytes) {
    const HostFacts f;
    // The comparison covers padding as well, so a default record must be zero everywhere except in
    // the two fields set below.
    unsigned char expected[kHostFactsBytes] = {};
    put<std::int32_t>(expected, 724, -1);  // lastBlockFrames
    put<std::int32_t>(expected, 732, 32);  // sampleSize
    EXPECT_EQ(std::memcmp(&f, expected, kHostFactsBytes), 0);
}

TEST(HostFacts, ReadsFieldsAtTheirWireOffsets) {
    // Everything not set below stays zero, so a field read from the wrong offset shows up in the
    // expected text as a missing or different value.
    unsigned char bytes[kHostFactsBytes] = {};
    std::memcpy(bytes + 0, "Host", 5);
    std::memcpy(bytes + 128, "1.2", 4);
    std::memcpy(bytes + 192, "/usr/bin/host", 14);
    // Validator 5 is printed as "halvo-probe".
    bytes[704] = 5;
    // The byte at 704 is followed by padding up to 712, where the double is aligned to 8.
    put<double>(bytes, 712, 96000);
    put<std::int32_t>(bytes, 720, 1024);
    put<std::int32_t>(bytes, 724, 100);
    bytes[728] = 2;
    put<std::int32_t>(bytes, 732, 64);
    put<std::int32_t>(bytes, 736, 7);
    // Tail kind 1 makes the sample count at 744 count; with kind 0 the text would be "unreported".
    bytes[740] = 1;
    put<std::int32_t>(bytes, 744, 4800);
    put<double>(bytes, 752, 48000);
    // One of these two bytes says that the bypass state is known and the other gives the state.
    // Both are 1, so the block ends with "bypassed":true.
    bytes[760] = 1;
    bytes[761] = 1;
    // A slot is 68 bytes: the id at 0, the direction at 32, the channels at 36, the active flag at
    // 40 and the layout at 41. Slot 1 therefore starts at 764 + 68 = 832.
    std::memcpy(bytes + 764 + 68, "in1", 4);  // second bus slot
    bytes[764 + 68 + 32] = 1;
    put<std::int32_t>(bytes, 764 + 68 + 36, 1);
    bytes[764 + 68 + 40] = 1;
    std::memcpy(bytes + 764 + 68 + 41, "mono", 5);
    // The count follows eight slots: 764 + 8 * 68 = 1308. A count of 2 also includes the untouched
    // first slot, which prints as an inactive output with an empty id, no channels and no layout.
    put<std::uint32_t>(bytes, 1308, 2);

    HostFacts f;
    ASSERT_TRUE(readHostFacts(bytes, sizeof bytes, f));
    EXPECT_EQ(hostBlock(f),
              "{\"hostName\":\"Host\",\"hostVersion\":\"1.2\",\"hostPath\":\"/usr/bin/host\","
              "\"validatorHost\":\"halvo-probe\",\"sampleRate\":96000,\"maxBlockFrames\":1024,"
              "\"lastBlockFrames\":100,\"processMode\":\"prefetch\",\"sampleSize\":64,\"latencySamples\":7,"
              "\"tailSamples\":4800,\"internalSampleRate\":48000,"
              "\"buses\":[{\"id\":\"\",\"direction\":\"output\",\"channels\":0,\"active\":false},"
              "{\"id\":\"in1\",\"direction\":\"input\",\"channels\":1,\"active\":true,\"layout\":\"mono\"}],"
              "\"bypassed\":true}");
}

TEST(HostFacts, ReceiverTakesExactlyOneRecord) {
    // The extra byte gives the overlong size below real memory behind it.
    unsigned char bytes[kHostFactsBytes + 1] = {};
    HostFacts f;
    f.latencySamples = 9;
    EXPECT_FALSE(readHostFacts(bytes, kHostFactsBytes - 1, f));
    EXPECT_FALSE(readHostFacts(bytes, kHostFactsBytes + 1, f));
    EXPECT_FALSE(readHostFacts(nullptr, kHostFactsBytes, f));
    // The three refused reads must leave the target alone, so the 9 is still there.
    EXPECT_EQ(f.latencySamples, 9);
    EXPECT_TRUE(readHostFacts(bytes, kHostFactsBytes, f));
    // An accepted read replaces the whole record, including fields whose received value is zero.
    EXPECT_EQ(f.latencySamples, 0);
}

TEST(HostFacts, DefaultHostBlock) {
    // Members without a known value are left out: the empty texts, the validator, the last block
    // of -1, the internal rate of 0 and the unknown bypass state. The tail is still written, as
    // "unreported".
    EXPECT_EQ(hostBlock(HostFacts{}),
              "{\"sampleRate\":0,\"maxBlockFrames\":0,\"processMode\":\"realtime\",\"sampleSize\":32,"
              "\"latencySamples\":0,\"tailSamples\":\"unreported\",\"buses\":[]}");
}

TEST(HostFacts, HostBlockWithEveryMember) {
    HostFacts f;
    // The quotes here and the backslash in the path below must come out escaped.
    std::strcpy(f.hostName, "Studio \"One\"");
    std::strcpy(f.hostVersion, "8.1");
    std::strcpy(f.hostPath, "C:\\host");
    f.validatorHost = kValidatorPluginval;
    f.sampleRate = 44100;
    f.maxBlockFrames = 512;
    // Zero is a reported block size; only negative values mean that there is none.
    f.lastBlockFrames = 0;
    f.processMode = 1;
    f.sampleSize = 64;
    f.latencySamples = 35;
    f.tailKind = 1;
    // The number writer gives 1e+05 for 100000, while 44100 and 48000 stay in plain digits.
    f.tailSamples = 100000;
    f.internalSampleRate = 48000;
    f.bypassKnown = 1;
    // A known state of false is written out, unlike an unknown one.
    f.bypassed = 0;
    f.addBus("out0", false, 2, true, "stereo");
    // A null layout leaves the member out of the bus object.
    f.addBus("in1", true, 1, false, nullptr);
    EXPECT_EQ(hostBlock(f),
              "{\"hostName\":\"Studio \\\"One\\\"\",\"hostVersion\":\"8.1\",\"hostPath\":\"C:\\\\host\","
              "\"validatorHost\":\"pluginval\",\"sampleRate\":44100,\"maxBlockFrames\":512,\"lastBlockFrames\":0,"
              "\"processMode\":\"offline\",\"sampleSize\":64,\"latencySamples\":35,\"tailSamples\":1e+05,"
              "\"internalSampleRate\":48000,"
              "\"buses\":[{\"id\":\"out0\",\"direction\":\"output\",\"channels\":2,\"active\":true,"
              "\"layout\":\"stereo\"},{\"id\":\"in1\",\"direction\":\"input\",\"channels\":1,\"active\":false}],"
              "\"bypassed\":false}");
}

TEST(HostFacts, EnumeratedMembers) {
    const struct {
        std::uint8_t value;
        const char* validator;  // null: member absent
    } validators[] = {{0, nullptr},         {1, "pluginval"},           {2, "clap-validator"}, {3, "auval"},
                      {4, "steinberg-validator"}, {5, "halvo-probe"}, {6, nullptr},          {255, nullptr}};
    // Only 1 to 5 have names. 6 and 255 lie outside the list and are treated like 0, with no
    // member at all.
    for (const auto& v : validators) {
        HostFacts f;
        f.validatorHost = v.value;
        const std::string text = hostBlock(f);
        if (v.validator == nullptr) {
            EXPECT_EQ(text.find("validatorHost"), std::string::npos) << int(v.value);
        } else {
            // The opening brace can be part of the search text because the empty host texts before
            // this member are left out.
            EXPECT_NE(text.find(std::string("{\"validatorHost\":\"") + v.validator + "\","), std::string::npos);
        }
    }
    // The last two entries are for unknown modes, which fall back to "realtime".
    const char* modes[] = {"realtime", "offline", "prefetch", "realtime", "realtime"};
    for (std::uint8_t m = 0; m < 5; ++m) {
        HostFacts f;
        // The fifth round tests 200 instead of 4, to cover a value far outside the range.
        f.processMode = m == 4 ? 200 : m;
        EXPECT_NE(hostBlock(f).find(std::string("\"processMode\":\"") + modes[m] + "\""), std::string::npos);
    }
    const struct {
        std::uint8_t kind;
        std::int32_t samples;
        const char* text;
    } tails[] = {{0, 5, "\"unreported\""}, {1, 5, "5"}, {1, -3, "-3"}, {2, 5, "\"infinite\""}, {9, 5, "\"unreported\""}};
    // The sample count matters only for kind 1, where even -3 is printed as it is. The unknown
    // kind 9 reads as "unreported", like 0.
    for (const auto& t : tails) {
        HostFacts f;
        f.tailKind = t.kind;
        f.tailSamples = t.samples;
        EXPECT_NE(hostBlock(f).find(std::string("\"tailSamples\":") + t.text + ","), std::string::npos) << t.text;
    }
    HostFacts f;
    // Infinity has no JSON number, so both rates become null instead of vanishing.
    f.sampleRate = INFINITY;
    f.internalSampleRate = INFINITY;
    EXPECT_NE(hostBlock(f).find("{\"sampleRate\":null,"), std::string::npos);
    EXPECT_NE(hostBlock(f).find("\"internalSampleRate\":null,"), std::string::npos);
    // The internal rate is left out for NaN but written as null for infinity, as a
    // greater-than-zero test would decide it.
    f.internalSampleRate = std::nan("");
    EXPECT_EQ(hostBlock(f).find("internalSampleRate"), std::string::npos);
    // Any negative block size leaves the member out, not just the default of -1.
    f.lastBlockFrames = -2;
    f.bypassKnown = 2;  // only 1 means known
    EXPECT_EQ(hostBlock(f).find("lastBlockFrames"), std::string::npos);
    EXPECT_EQ(hostBlock(f).find("bypassed"), std::string::npos);
}

TEST(HostFacts, AddBusCutsTextsAndKeepsEightSlots) {
    HostFacts f;
    // The id has 32 bytes and the layout 24, and each keeps one for the NUL, so 31 and 23
    // characters remain.
    f.addBus(std::string(40, 'i').c_str(), true, 2, true, std::string(30, 'l').c_str());
    EXPECT_EQ(std::string(f.buses[0].id), std::string(31, 'i'));
    EXPECT_EQ(std::string(f.buses[0].layout), std::string(23, 'l'));
    // A two-byte character across the id's limit goes whole.
    f.addBus((std::string(30, 'a') + "\xC3\xA9").c_str(), false, 1, false, nullptr);
    EXPECT_EQ(std::string(f.buses[1].id), std::string(30, 'a'));
    EXPECT_EQ(f.buses[1].id[30], '\0');
    EXPECT_EQ(f.buses[1].layout[0], '\0');
    // Two slots are in use, so the calls with 2 to 7 channels fill slots 2 to 7. The calls with 8
    // and 9 find no room and must change nothing, which is why slot 7 keeps 7 channels.
    for (int i = 2; i < 10; ++i) f.addBus("b", false, i, true, "mono");
    EXPECT_EQ(f.busCount, 8u);
    EXPECT_EQ(f.buses[7].channels, 7);
    // Nothing outside the slots changed: the record after the buses is busCount alone.
    HostFacts plain;
    // The comparison stops where the buses start, so it shows that the cut texts and refused buses
    // did not touch the fields before them.
    EXPECT_EQ(std::memcmp(&f, &plain, offsetof(HostFacts, buses)), 0);
}

TEST(HostFacts, ReceivedRecordIsReadWithinEachFieldsWidth) {
    unsigned char bytes[kHostFactsBytes] = {};
    {
        // Starting from a default record keeps the remaining fields at their normal values.
        HostFacts f;
        std::memcpy(bytes, &f, sizeof f);
    }
    // The name fills its field, so reading it as a C string would run on into the version and give
    // 128 times N followed by V.
    std::memset(bytes + 0, 'N', 128);    // hostName without a NUL
    std::memcpy(bytes + 128, "V", 2);    // hostVersion follows it
    put<std::uint32_t>(bytes, 1308, 9);  // more buses than slots
    for (int i = 0; i < 8; ++i) {
        // The slots get the letters a to h, so the last of them can be recognised in the text.
        std::memset(bytes + 764 + 68 * i, 'a' + i, 32);     // ids without a NUL
        std::memset(bytes + 764 + 68 * i + 41, 'L', 24);    // layouts without a NUL
    }
    HostFacts f;
    ASSERT_TRUE(readHostFacts(bytes, sizeof bytes, f));
    const std::string text = hostBlock(f);
    EXPECT_NE(text.find("{\"hostName\":\"" + std::string(128, 'N') + "\",\"hostVersion\":\"V\","), std::string::npos);
    std::size_t buses = 0;
    // Each bus object has exactly one direction member, so counting these counts the buses. The
    // stored 9 must give 8.
    for (std::size_t at = text.find("\"direction\""); at != std::string::npos; at = text.find("\"direction\"", at + 1))
        ++buses;
    EXPECT_EQ(buses, 8u);
    EXPECT_NE(text.find("{\"id\":\"" + std::string(32, 'h') + "\",\"direction\""), std::string::npos);
    EXPECT_NE(text.find("\"layout\":\"" + std::string(24, 'L') + "\"}"), std::string::npos);
    // Limits are applied while reading out the fields; the received count of 9 and the
    // unterminated texts stay in the record as they came.
    EXPECT_EQ(std::memcmp(&f, bytes, sizeof bytes), 0);  // the record itself was not patched

    // 9 and 8 buses in use are the same eight buses: no bus change.
    HostFacts eight = f;
    eight.busCount = 8;
    // Only the buses that have a slot are compared, not the raw counts.
    EXPECT_EQ(delta(f, eight), "");
    f.addBus("x", false, 1, true, "mono");  // no room
    // A refused bus neither raises the count nor corrects it to 8.
    EXPECT_EQ(f.busCount, 9u);
}

TEST(HostFacts, DeltasAndChangeKinds) {
    // The two functions change separate copies of the same base record, and the delta from the
    // first to the second must match the text exactly. The kind is checked apart from the delta
    // because either can exist without the other.
    struct Case {
        const char* name;
        std::function<void(HostFacts&)> before;
        std::function<void(HostFacts&)> after;
        const char* delta;
        const char* kind;  // null: no kind
    };
    auto none = [](HostFacts&) {};
    // A delta holds only members that the new record would print, so a last block or internal rate
    // that disappears gives a kind but no delta. Losing a known bypass state gives neither. NaN
    // differs from itself, so a NaN rate counts as a change on every comparison.
    const Case cases[] = {
        {"equal", none, none, "", nullptr},
        {"host texts and validator only", none,
         [](HostFacts& f) {
             // The host texts and the validator are part of the full block, but changing them
             // yields no delta and no kind.
             std::strcpy(f.hostName, "Other");
             std::strcpy(f.hostVersion, "2");
             std::strcpy(f.hostPath, "/x");
             f.validatorHost = 1;
         },
         "", nullptr},
        {"sample rate", none, [](HostFacts& f) { f.sampleRate = 44100; }, "{\"sampleRate\":44100}",
         "sampleRateChanged"},
        {"NaN rate always differs", [](HostFacts& f) { f.sampleRate = std::nan(""); },
         [](HostFacts& f) { f.sampleRate = std::nan(""); }, "{\"sampleRate\":null}", "sampleRateChanged"},
        {"rate and latency", none,
         [](HostFacts& f) {
             // Both changes appear in the delta, but a message has one kind, and the sample rate
             // comes before the latency.
             f.sampleRate = 96000;
             f.latencySamples = 64;
         },
         "{\"sampleRate\":96000,\"latencySamples\":64}", "sampleRateChanged"},
        {"block size", none, [](HostFacts& f) { f.maxBlockFrames = 256; }, "{\"maxBlockFrames\":256}",
         "blockSizeChanged"},
        {"last block appears", none, [](HostFacts& f) { f.lastBlockFrames = 128; }, "{\"lastBlockFrames\":128}",
         "blockSizeChanged"},
        {"last block gone: kind but no delta", [](HostFacts& f) { f.lastBlockFrames = 512; },
         [](HostFacts& f) { f.lastBlockFrames = -1; }, "", "blockSizeChanged"},
        {"process mode", none, [](HostFacts& f) { f.processMode = 2; }, "{\"processMode\":\"prefetch\"}",
         "processModeChanged"},
        {"sample size", none, [](HostFacts& f) { f.sampleSize = 64; }, "{\"sampleSize\":64}", "configured"},
        {"latency", none, [](HostFacts& f) { f.latencySamples = 35; }, "{\"latencySamples\":35}",
         "latencyChanged"},
        {"tail kind", none, [](HostFacts& f) { f.tailKind = 2; }, "{\"tailSamples\":\"infinite\"}", "tailChanged"},
        {"tail samples while unreported", none, [](HostFacts& f) { f.tailSamples = 10; },
         "{\"tailSamples\":\"unreported\"}", "tailChanged"},
        {"internal rate appears", none, [](HostFacts& f) { f.internalSampleRate = 48000; },
         "{\"internalSampleRate\":48000}", "sampleRateChanged"},
        {"internal rate gone: kind but no delta", [](HostFacts& f) { f.internalSampleRate = 48000; }, none, "",
         "sampleRateChanged"},
        {"bus added", none, [](HostFacts& f) { f.addBus("out0", false, 2, true, "stereo"); },
         "{\"buses\":[{\"id\":\"out0\",\"direction\":\"output\",\"channels\":2,\"active\":true,"
         "\"layout\":\"stereo\"}]}",
         "busLayoutChanged"},
        {"bus deactivated", [](HostFacts& f) { f.addBus("out0", false, 2, true, ""); },
         [](HostFacts& f) { f.addBus("out0", false, 2, false, ""); },
         "{\"buses\":[{\"id\":\"out0\",\"direction\":\"output\",\"channels\":2,\"active\":false}]}",
         "busLayoutChanged"},
        {"bus layout renamed", [](HostFacts& f) { f.addBus("out0", false, 2, true, "stereo"); },
         [](HostFacts& f) { f.addBus("out0", false, 2, true, "mono"); },
         "{\"buses\":[{\"id\":\"out0\",\"direction\":\"output\",\"channels\":2,\"active\":true,"
         "\"layout\":\"mono\"}]}",
         "busLayoutChanged"},
        {"unused bus slot differs", [](HostFacts& f) { f.buses[3].channels = 9; }, none, "", nullptr},
        {"bypass becomes known as false", none, [](HostFacts& f) { f.bypassKnown = 1; }, "{\"bypassed\":false}",
         "bypassChanged"},
        {"bypass flips", [](HostFacts& f) { f.bypassKnown = 1; },
         [](HostFacts& f) {
             // The state is known on both sides, so only the value changes, from 0 to 1.
             f.bypassKnown = 1;
             f.bypassed = 1;
         },
         "{\"bypassed\":true}", "bypassChanged"},
        {"bypass becomes unknown", [](HostFacts& f) { f.bypassKnown = 1; }, none, "", nullptr},
        {"latency outranks tail and bypass", none,
         [](HostFacts& f) {
             // Three changes give three delta members, while the kind names the latency.
             f.latencySamples = 1;
             f.tailKind = 2;
             f.bypassKnown = 1;
         },
         "{\"latencySamples\":1,\"tailSamples\":\"infinite\",\"bypassed\":false}", "latencyChanged"},
        {"buses outrank latency", none,
         [](HostFacts& f) {
             // The delta lists the latency before the buses, yet the kind is the bus change: the
             // ranking of kinds doesn't follow the order of members.
             f.latencySamples = 1;
             f.addBus("in0", true, 1, true, nullptr);
         },
         "{\"latencySamples\":1,\"buses\":[{\"id\":\"in0\",\"direction\":\"input\",\"channels\":1,"
         "\"active\":true}]}",
         "busLayoutChanged"},
    };
    for (const Case& c : cases) {
        HostFacts a = stereoOut();
        HostFacts b = stereoOut();
        // The base bus is removed from both records so that a case's own addBus fills slot 0.
        // Otherwise the expected texts would need a second bus. The slot is cleared too, not just
        // the count.
        a.busCount = b.busCount = 0;
        a.buses[0] = b.buses[0] = HostBus{};
        c.before(a);
        c.after(b);
        EXPECT_EQ(delta(a, b), c.delta) << c.name;
        const char* kind = diagnosticHostChangeKind(a, b);
        if (c.kind == nullptr) {
            EXPECT_EQ(kind, nullptr) << c.name;
        } else {
            EXPECT_STREQ(kind, c.kind) << c.name;
        }
    }
}

TEST(HostFacts, ChangedMessage) {
    HostFacts a = stereoOut();
    HostFacts b = a;
    // The existing text shows that a call without a message appends nothing at all.
    std::string out = "x";
    EXPECT_FALSE(writeDiagnosticHostChangedJson(out, a, b, 1, 2.5));
    EXPECT_EQ(out, "x");
    b.lastBlockFrames = 64;
    a.lastBlockFrames = 64;
    b.lastBlockFrames = -1;  // a kind without a delta is still no message
    EXPECT_FALSE(writeDiagnosticHostChangedJson(out, a, b, 1, 2.5));
    EXPECT_EQ(out, "x");

    out.clear();
    // Copying again removes the last block difference, so the sample rate is the only change in
    // the message.
    b = a;
    b.sampleRate = 44100;
    ASSERT_TRUE(writeDiagnosticHostChangedJson(out, a, b, 7, 12.25));
    EXPECT_EQ(out,
              "{\"type\":\"halvo.hostChanged\",\"host\":{\"sampleRate\":44100},"
              "\"event\":{\"seq\":7,\"timeMs\":12.25,\"kind\":\"sampleRateChanged\"}}");
    out.clear();
    // The sequence number goes through the same number format as the rest, so 100000 is written as
    // 1e+05, and an infinite time becomes null.
    ASSERT_TRUE(writeDiagnosticHostChangedJson(out, a, b, 100000, INFINITY));
    EXPECT_EQ(out,
              "{\"type\":\"halvo.hostChanged\",\"host\":{\"sampleRate\":44100},"
              "\"event\":{\"seq\":1e+05,\"timeMs\":null,\"kind\":\"sampleRateChanged\"}}");
}
