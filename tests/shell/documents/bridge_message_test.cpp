/*
 * Feeds literal JSON texts to the page message parser and checks both its verdict and the fields
 * it fills. The tests go from defaults through commands, plain members and feed masks to embedded
 * state, map and pad documents, then to nesting and trailing text. A recurring distinction is
 * between a member that is ignored, where the parse succeeds and its flag or mask stays unset, and
 * one that makes the whole message fail.
 */
#include "shell/documents/halvo_bridge_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace halvo {
namespace {

// Passes pointer and size, so texts with embedded NULs reach the parser whole. The verdict is a
// non-fatal check and the message comes back either way, letting callers inspect fields
// afterwards.
std::unique_ptr<BridgeMessage> parse(const std::string& text, bool expectOk = true) {
    auto m = std::make_unique<BridgeMessage>();
    EXPECT_EQ(parseBridgeMessage(text.data(), text.size(), *m), expectOk) << text;
    return m;
}

TEST(BridgeMessage, InitialValues) {
    BridgeMessage m;
    EXPECT_TRUE(m.type.empty());
    EXPECT_FALSE(m.hasValue);
    EXPECT_EQ(m.state.variation, -1);
    EXPECT_EQ(m.map.count, 0u);
    EXPECT_EQ(m.command, DiagnosticCommand::None);
    EXPECT_EQ(m.feedMask, 0u);
    EXPECT_EQ(m.stimulus.frequencyHz, 440);
    EXPECT_EQ(m.stimulus.timeSignatureNumerator, 4);
    EXPECT_EQ(m.stimulus.timeSignatureDenominator, 4);
}

TEST(BridgeMessage, TypesAndCommands) {
    // The command follows the full decoded type: a NUL after a known name, escaped or raw, makes
    // it unknown, and of two type members the last decides. The raw case needs its explicit length
    // of 33, because a plain literal would stop at the NUL.
    struct Case { std::string text; DiagnosticCommand command; } cases[] = {
        {"{\"type\":\"halvo.ready\"}", DiagnosticCommand::None},
        {"{\"type\":\"halvo.diag.subscribe\"}", DiagnosticCommand::Subscribe},
        {"{\"type\":\"halvo.diag.unsubscribe\"}", DiagnosticCommand::Unsubscribe},
        {"{\"type\":\"halvo.diag.stimulus\"}", DiagnosticCommand::Stimulus},
        {"{\"type\":\"halvo.diag.subscribe\\u0000\"}", DiagnosticCommand::None},
        {std::string("{\"type\":\"halvo.diag.subscribe\0x\"}", 33), DiagnosticCommand::None},
        {"{\"type\":\"halvo.diag.subscribe\",\"type\":\"halvo.ready\"}", DiagnosticCommand::None},
        {"{}", DiagnosticCommand::None},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text)->command, c.command) << c.text;
    auto m = parse(std::string("{\"type\":\"halvo.ready\0x\"}", 24));
    EXPECT_EQ(m->type, std::string("halvo.ready\0x", 13));
}

TEST(BridgeMessage, StringAndNumberMembers) {
    auto m = parse("{\"type\":\"t\",\"path\":\"ir.size\",\"id\":\"i\",\"source\":\"s\",\"bankPath\":\"/b\",\"url\":\"https://x\","
                   "\"sha256\":\"00\",\"instrument\":\"in\",\"value\":0.25,\"note\":60,\"velocity\":0.5,\"hz\":15}");
    EXPECT_EQ(m->path, "ir.size");
    EXPECT_EQ(m->id, "i");
    EXPECT_EQ(m->source, "s");
    EXPECT_EQ(m->bankPath, "/b");
    EXPECT_EQ(m->url, "https://x");
    EXPECT_EQ(m->sha256, "00");
    EXPECT_EQ(m->instrument, "in");
    EXPECT_TRUE(m->hasValue);
    EXPECT_EQ(m->value, 0.25);
    EXPECT_EQ(m->note, 60);
    EXPECT_EQ(m->velocity, 0.5);
    EXPECT_EQ(m->hz, 15);

    // Repeated members: the last one wins.
    m = parse("{\"path\":\"a\",\"path\":\"b\",\"value\":1,\"value\":2}");
    EXPECT_EQ(m->path, "b");
    EXPECT_EQ(m->value, 2);
    // A value no parameter can take counts as absent.
    m = parse("{\"value\":nan}");
    EXPECT_FALSE(m->hasValue);
    // An unusable later value doesn't displace a usable earlier one: 0.5 survives the -inf,
    // whereas above the finite 2 replaced 1.
    m = parse("{\"value\":0.5,\"value\":-inf}");
    EXPECT_TRUE(m->hasValue);
    EXPECT_EQ(m->value, 0.5);

    // A wrongly typed known member fails the whole message rather than counting as absent; the
    // last entry is an unterminated string.
    for (const char* bad : {"{\"value\":\"1\"}", "{\"value\":true}", "{\"value\":null}", "{\"note\":[60]}",
                            "{\"velocity\":false}", "{\"hz\":\"15\"}", "{\"type\":5}", "{\"path\":null}",
                            "{\"url\":{}}", "{\"type\":\"a}"}) {
        parse(bad, false);
    }
}

TEST(BridgeMessage, Feeds) {
    auto m = parse("{\"type\":\"halvo.diag.subscribe\",\"feeds\":[\"transport\",\"lifecycle\",\"nope\"],\"hz\":15}");
    EXPECT_EQ(m->command, DiagnosticCommand::Subscribe);
    // transport (2) plus lifecycle (64) is 66; the unknown name adds no bit and is no error.
    EXPECT_EQ(m->feedMask, 66u);
    EXPECT_EQ(m->hz, 15);
    // Unlike the scalar members, repeated feeds lists accumulate: host from the first joins clock
    // and params from the second.
    m = parse("{\"feeds\":[\"host\"],\"feeds\":[\"clock\",\"params\"]}");
    EXPECT_EQ(m->feedMask, 1u | 1024u | 256u);
    // A feeds member that isn't an array is skipped, but an array holding a non-string or broken
    // punctuation fails the message.
    m = parse("{\"feeds\":\"transport\"}");
    EXPECT_EQ(m->feedMask, 0u);
    m = parse("{\"feeds\":[]}");
    EXPECT_EQ(m->feedMask, 0u);
    parse("{\"feeds\":[1]}", false);
    parse("{\"feeds\":[\"host\",]}", false);
    parse("{\"feeds\":[\"host\" \"scope\"]}", false);

    struct Name { const char* name; std::uint32_t bit; } names[] = {
        {"host", 1}, {"transport", 2}, {"midiIn", 4}, {"midiOut", 8}, {"meters", 16}, {"scope", 32},
        {"lifecycle", 64}, {"counters", 128}, {"params", 256}, {"presets", 512}, {"clock", 1024},
        {"Host", 0}, {"", 0},
    };
    for (const auto& n : names) EXPECT_EQ(diagnosticFeedBit(n.name), n.bit) << n.name;
    // The whole five-character view is compared, so a trailing NUL keeps it from matching host.
    EXPECT_EQ(diagnosticFeedBit(std::string_view("host\0", 5)), 0u);
}

TEST(BridgeMessage, EmbeddedDocuments) {
    // A state that isn't an object is passed over; once it is an object, an error inside it fails
    // the message.
    auto m = parse("{\"state\":5}");
    EXPECT_FALSE(m->hasState);
    parse("{\"state\":{\"variation\":\"x\"}}", false);
    m = parse("{\"type\":\"halvo.setState\",\"state\":{\"params\":{\"ir.size\":2},\"variation\":3}}");
    EXPECT_TRUE(m->hasState);
    EXPECT_TRUE(m->state.present[15]);
    EXPECT_EQ(m->state.params[15], 2);
    EXPECT_EQ(m->state.variation, 3);
    // The infinite parameter is dropped on its own: the state still counts, but its slot 15 stays
    // unmarked.
    m = parse("{\"state\":{\"params\":{\"ir.size\":inf}}}");
    EXPECT_TRUE(m->hasState);
    EXPECT_FALSE(m->state.present[15]);
    // The embedded state is an object inside a message: trailing rules are the message's.
    parse("{\"state\":{}x}", false);

    // A map may be a bare array or an object with bindings; an object without bindings counts as
    // no map.
    m = parse("{\"map\":[]}");
    EXPECT_TRUE(m->hasMap);
    EXPECT_EQ(m->map.count, 0u);
    m = parse("{\"map\":{}}");
    EXPECT_FALSE(m->hasMap);
    m = parse("{\"map\":\"x\"}");
    EXPECT_FALSE(m->hasMap);
    m = parse("{\"map\":{\"bindings\":[{\"cc\":1,\"path\":\"ir.size\"}]}}");
    EXPECT_TRUE(m->hasMap);
    EXPECT_EQ(m->map.count, 1u);
    parse("{\"map\":[{\"cc\":1,\"path\":2}]}", false);

    // Pad a is named in both objects yet ends with a single mask bit, so its gain and pan aren't
    // combined. It also sits at index 0 although the second object names b first.
    m = parse("{\"pads\":{\"a\":{\"gain\":2}},\"pads\":{\"b\":{\"pan\":1},\"a\":{\"pan\":-1}}}");
    EXPECT_TRUE(m->hasPads);
    ASSERT_EQ(m->pads.size(), 2u);
    EXPECT_EQ(m->pads[0].name, "a");
    EXPECT_EQ(m->pads[0].mask, 1u << 3);
    m = parse("{\"pads\":[]}");
    EXPECT_FALSE(m->hasPads);
    parse("{\"pads\":{\"a\":{\"gain\":}}}", false);
}

TEST(BridgeMessage, StimulusAndUnknownMembers) {
    auto m = parse("{\"type\":\"halvo.diag.stimulus\",\"stimulus\":{\"kind\":\"sine\",\"freq\":1000}}");
    EXPECT_EQ(m->command, DiagnosticCommand::Stimulus);
    EXPECT_EQ(m->stimulusKind, "sine");
    EXPECT_EQ(m->stimulus.frequencyHz, 440);  // never filled from the page
    m = parse("{\"stimulus\":{}}");
    EXPECT_TRUE(m->stimulusKind.empty());
    m = parse("{\"stimulus\":\"sine\"}");
    EXPECT_TRUE(m->stimulusKind.empty());
    parse("{\"stimulus\":{\"kind\":1}}", false);
    parse("{\"stimulus\":{\"kind\":\"a\",}}", false);

    // Well-formed JSON, 41 objects deep counting the outer one, so it is the nesting that gets it
    // refused, even under an unknown member.
    std::string deep = "{\"extra\":";
    for (int i = 0; i < 40; ++i) deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 40; ++i) deep += "}";
    deep += "}";
    parse(deep, false);
    parse("{\"extra\":{\"a\":[1,{\"b\":null}]},\"more\":true}", true);

    // White space may follow the closing brace, but other text or a second object may not, and the
    // top level must be an object.
    parse("{}", true);
    parse("{} \r\n\t", true);
    parse("{}x", false);
    parse("{} {}", false);
    parse("[]", false);
    parse("", false);
    parse("{\"a\":1,}", false);
    parse("{\"a\" 1}", false);
}

}  // namespace
}  // namespace halvo
