// Bank request and reply texts: what each side writes and what the other reads back.
#include "shell/banks/bank_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace halvo {
namespace {

using namespace std::string_literals;

// Fields are taken by position, so missing ones come back empty, while an empty source becomes
// "user-folder". In "s\n\n\nkit" the two empty lines still count, which puts "kit" in the fourth
// field.
TEST(BankRequest, SplitsIntoFourFields) {
    struct Case {
        std::string text;
        const char* source;
        const char* path;
        const char* sha256;
        const char* instrument;
    };
    const Case cases[] = {
        {"user-folder", "user-folder", "", "", ""},  // one line: the path is empty
        {"hosted", "hosted", "", "", ""},
        {"\n/banks/a", "user-folder", "/banks/a", "", ""},  // empty source
        {"", "user-folder", "", "", ""},
        {"hosted\n/p\nabc\ninst", "hosted", "/p", "abc", "inst"},
        {"hosted\n/p\nabc\ninst\nignored\nlines", "hosted", "/p", "abc", "inst"},
        {"s\n/p\n", "s", "/p", "", ""},
        {"s\n\n\nkit", "s", "", "", "kit"},
        {"a\tb\n/p q\r\n", "a\tb", "/p q\r", "", ""},  // only the line feed splits
    };
    for (const Case& c : cases) {
        RuntimeBankRequest r;
        // A stale value shows that the reader resets fields the text doesn't supply; most cases
        // here expect an empty instrument.
        r.instrument = "left over";
        EXPECT_TRUE(readRuntimeBankRequest(c.text, r)) << c.text;
        EXPECT_EQ(r.source, c.source) << c.text;
        EXPECT_EQ(r.path, c.path) << c.text;
        EXPECT_EQ(r.sha256, c.sha256) << c.text;
        EXPECT_EQ(r.instrument, c.instrument) << c.text;
    }
}

TEST(BankRequest, NulInAFieldIsRefused) {
    // The s suffix builds each std::string with its full length; a plain literal would end at the
    // first NUL and the bytes under test would be lost. Each text puts the NUL in a different one
    // of the four fields.
    for (const std::string& text : {"user\0x\n/p"s, "s\n/banks/a\0/../../etc"s, "s\n/p\nd\0\ni"s, "s\n/p\n\ni\0"s}) {
        RuntimeBankRequest r;
        EXPECT_FALSE(readRuntimeBankRequest(text, r));
    }
    // After the fourth line feed nothing is read, so nothing there is refused.
    RuntimeBankRequest r;
    EXPECT_TRUE(readRuntimeBankRequest("s\n/p\nd\ni\n\0"s, r));
}

TEST(BankRequest, WriterRefusesSplittingBytesAndRoundTrips) {
    RuntimeBankRequest request{"hosted", "/banks/x y", std::string(64, 'a'), "kit-1"};
    std::string text = "untouched";
    ASSERT_TRUE(writeRuntimeBankRequest(request, text));
    EXPECT_EQ(text, "hosted\n/banks/x y\n" + std::string(64, 'a') + "\nkit-1");
    RuntimeBankRequest back;
    ASSERT_TRUE(readRuntimeBankRequest(text, back));
    EXPECT_EQ(back.path, request.path);
    EXPECT_EQ(back.instrument, request.instrument);

    for (int field = 0; field < 4; ++field) {
        for (const std::string& bad : {"x\ny"s, "x\0y"s}) {
            RuntimeBankRequest r{"s", "/p", "d", "i"};
            // Pointers to the four members let the loop spoil one field at a time while the other
            // three stay valid, so a refusal can only come from that field.
            std::string* f[4] = {&r.source, &r.path, &r.sha256, &r.instrument};
            *f[field] = bad;
            // A refused write must leave the caller's string as it was, with no partial text in
            // it.
            std::string out = "untouched";
            EXPECT_FALSE(writeRuntimeBankRequest(r, out)) << field;
            EXPECT_EQ(out, "untouched");
        }
    }
}

// The values are picked for the round trip: 0.1 has no exact binary form, 1e300 needs an exponent,
// and preset "p2" has an empty name and instrument, whose tabs must still be written.
StagedBank sampleBank() {
    StagedBank bank;
    bank.instrumentId = "inst-1";
    bank.instrumentName = "Gongs";
    bank.instrumentKind = "instruments";
    bank.positionings = {{"inst-1", "Gongs", "instruments"}, {"kit-1", "Kit", "kits"}};
    bank.presets = {{"p1", "First", "inst-1", {{"gain", 0.1}, {"tone", -2.5}}}, {"p2", "", "", {{"x", 1e300}}}};
    return bank;
}

// The code and error lines are both present even when the error is empty, hence the line feed at
// the end of "bank-missing\n". A null code is written as "missing".
TEST(BankReply, FailureIsExactlyTwoLines) {
    const StagedBank bank = sampleBank();
    EXPECT_EQ(encodeRuntimeBankReply("bank-hash-mismatch", "asset a: digest differs", nullptr),
              "bank-hash-mismatch\nasset a: digest differs");
    // A bank only goes with "ok".
    EXPECT_EQ(encodeRuntimeBankReply("bank-too-large", "refused", &bank), "bank-too-large\nrefused");
    EXPECT_EQ(encodeRuntimeBankReply(nullptr, "", nullptr), "missing\n");
    EXPECT_EQ(encodeRuntimeBankReply("bank-missing", "", nullptr), "bank-missing\n");
}

// After the code and error lines come the instrument, the positionings and then the presets. A
// leading \x01 marks a preset line, tabs part its fields and \x1F parts its parameters. Numbers
// carry 17 significant digits, enough to read back the same double, so 0.1 appears as
// 0.10000000000000001.
TEST(BankReply, OkWithABankWritesEveryLine) {
    const StagedBank bank = sampleBank();
    EXPECT_EQ(encodeRuntimeBankReply("ok", "", &bank),
              "ok\n\ninst-1\tGongs\tinstruments\ninst-1\tGongs\tinstruments\nkit-1\tKit\tkits\n"
              "\x01p1\tFirst\tinst-1\tgain=0.10000000000000001\x1Ftone=-2.5\n\x01p2\t\t\tx=1.0000000000000001e+300");
}

// Each separator byte inside a field becomes one space, so "k\x01" is written as "k " and nothing
// is trimmed on reading. The preset id "\x01id" turns into " id", leaving the writer's own \x01 as
// the only marker on that line.
TEST(BankReply, FieldsCannotChangeHowTheTextSplits) {
    StagedBank bank;
    bank.instrumentId = "a\tb";
    bank.instrumentName = "line\nfeed";
    bank.instrumentKind = "k\x01";
    bank.presets = {{"\x01id", "n\x1Fm", "i", {{"g\tain", 0.5}}}};
    const std::string text = encodeRuntimeBankReply("ok", "e\nrr", &bank);
    EXPECT_EQ(text, "ok\ne rr\na b\tline feed\tk \n\x01 id\tn m\ti\tg ain=0.5");
    EXPECT_EQ(encodeRuntimeBankReply("bank\tmissing", "x\x1Fy\x01z\nw", nullptr), "bank missing\nx y z w");

    const RuntimeBankReply back = readRuntimeBankReply(text);
    EXPECT_TRUE(back.hasInstrument);
    EXPECT_EQ(back.instrumentId, "a b");
    EXPECT_EQ(back.instrumentKind, "k ");
    ASSERT_EQ(back.presets.size(), 1u);
    EXPECT_EQ(back.presets[0].id, " id");
    EXPECT_EQ(back.presets[0].params[0].first, "g ain");
}

TEST(BankReply, RoundTripsABank) {
    const StagedBank bank = sampleBank();
    const RuntimeBankReply r = readRuntimeBankReply(encodeRuntimeBankReply("ok", "", &bank));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.instrumentName, "Gongs");
    ASSERT_EQ(r.positionings.size(), 2u);
    EXPECT_EQ(r.positionings[1], "kit-1\tKit\tkits");
    ASSERT_EQ(r.presets.size(), 2u);
    EXPECT_EQ(r.presets[0].params, bank.presets[0].params);  // 0.1 comes back as the same double
    EXPECT_EQ(r.presets[1].params[0].second, 1e300);
}

TEST(BankReply, ReaderEdgeCases) {
    // "ok" without more lines, or whose error line has no final line feed.
    for (const char* text : {"ok", "ok\n", "ok\nsome error"}) {
        const RuntimeBankReply r = readRuntimeBankReply(text);
        EXPECT_TRUE(r.ok) << text;
        EXPECT_FALSE(r.hasInstrument) << text;
        EXPECT_TRUE(r.positionings.empty() && r.presets.empty()) << text;
    }
    // Another code: the rest is not read.
    RuntimeBankReply r = readRuntimeBankReply("bank-malformed\nerr\ni\tn\tk");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "bank-malformed");
    EXPECT_FALSE(r.hasInstrument);

    // Instrument lines: one tab leaves the kind empty; a third tab stays in the kind.
    r = readRuntimeBankReply("ok\n\nid\tname");
    EXPECT_EQ(r.instrumentName, "name");
    EXPECT_EQ(r.instrumentKind, "");
    r = readRuntimeBankReply("ok\n\nid\tname\tk1\tk2\npos");
    EXPECT_EQ(r.instrumentKind, "k1\tk2");
    EXPECT_EQ(r.positionings, std::vector<std::string>{"pos"});

    // An empty first line or a preset in its place: no instrument line.
    r = readRuntimeBankReply("ok\n\n\nnot-instrument\n\nsecond");
    EXPECT_FALSE(r.hasInstrument);
    EXPECT_EQ(r.positionings, (std::vector<std::string>{"not-instrument", "second"}));
    r = readRuntimeBankReply("ok\n\n\x01p\t\t\tg=1\nafter");
    EXPECT_FALSE(r.hasInstrument);
    EXPECT_EQ(r.presets.size(), 1u);
    EXPECT_EQ(r.positionings, std::vector<std::string>{"after"});
}

TEST(BankReply, PresetParameterPieces) {
    // Of the first preset's pieces only "gain=0.5x" and "z= 3" survive. An empty name, a missing
    // "=", and values that are not finite numbers are dropped. "a=b=2" splits at its first "=",
    // leaving "b=2", which is no number. The literal is broken before that piece because the hex
    // escape \x1F would otherwise swallow the letter a.
    const RuntimeBankReply r = readRuntimeBankReply(
        "ok\n\ni\tn\tk\n"
        "\x01p\tName\tinst\t=5\x1Fgain\x1Fgain=abc\x1Fgain=inf\x1Fgain=nan\x1Fgain=0.5x\x1F\x1F" "a=b=2\x1Fz= 3\n"
        "\x01\tno id\t\tg=1\n"             // no id: dropped
        "\x01q\tno params\t\t=1\x1Fx\n"    // no usable parameter: dropped
        "\x01r");                           // missing fields
    ASSERT_EQ(r.presets.size(), 1u);
    const StagedPreset& p = r.presets[0];
    EXPECT_EQ(p.name, "Name");
    EXPECT_EQ(p.instrument, "inst");
    ASSERT_EQ(p.params.size(), 2u);
    EXPECT_EQ(p.params[0], (std::pair<std::string, double>("gain", 0.5)));
    EXPECT_EQ(p.params[1], (std::pair<std::string, double>("z", 3.0)));  // strtod skips leading space
}

TEST(BankReply, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // German uses a decimal comma: locale-bound formatting would give "0,25", and locale-bound
    // parsing of "0.25" would stop at the point. A failed setlocale changes nothing, so the skip
    // has nothing to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    StagedBank bank;
    bank.presets = {{"p", "", "", {{"g", 0.25}}}};
    const std::string text = encodeRuntimeBankReply("ok", "", &bank);
    const RuntimeBankReply r = readRuntimeBankReply(text);
    // Restored before the checks, since a failing ASSERT returns at once and would leave the
    // locale changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("g=0.25"), std::string::npos);
    ASSERT_EQ(r.presets.size(), 1u);
    EXPECT_EQ(r.presets[0].params[0].second, 0.25);
}

}  // namespace
}  // namespace halvo
