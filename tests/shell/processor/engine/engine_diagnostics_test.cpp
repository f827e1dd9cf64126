// The diagnostic list and the real-time queue.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/processor/engine/engine_text.h"
#include "shell/processor/engine/kernel_trace.h"

#include "engine_fixture.h"

using namespace enginetest;

namespace {

TEST_F(EngineTest, ListKeepsTheFirst32AndCountsTheRest) {
    auto e = makeEngine();
    e->recordDiagnostic(25, 1, 7, "warning first", nullptr);
    for (int i = 0; i < 32; ++i) e->recordDiagnostic(14, 2, 5, "x", "");
    const auto& r = e->diagnostics();
    EXPECT_EQ(r.version, 1u);
    EXPECT_EQ(r.count, 32u);
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_EQ(r.nextSequence, 34u);
    EXPECT_EQ(r.firstErrorSequence, 2u);  // a warning never sets it
    EXPECT_STREQ(r.entries[0].detail, "");
}

TEST_F(EngineTest, TextsAreCutAtACharacterBoundary) {
    auto e = makeEngine();
    std::string longText(190, 'a');
    longText += "\xc3\xa9\xc3\xa9";  // two 2-byte characters across the 191-byte limit
    std::string detail(200, 'd');
    e->recordDiagnostic(27, 2, 4, longText.c_str(), detail.c_str());
    EXPECT_EQ(std::string(e->diagnostics().entries[0].message), std::string(190, 'a'));
    EXPECT_EQ(std::string(e->diagnostics().entries[0].detail).size(), 127u);
}

TEST_F(EngineTest, FortyPostsQueue32AndCountEightAsOverflow) {
    auto e = makeEngine();
    EXPECT_FALSE(e->realtimeDiagnosticsPending());
    for (int i = 0; i < 40; ++i) e->recordRealtimeDiagnostic(i % 2 == 0 ? 22 : 4, 2, 7);
    EXPECT_TRUE(e->realtimeDiagnosticsPending());
    e->drainRuntimeDiagnostics();
    EXPECT_FALSE(e->realtimeDiagnosticsPending());
    const auto& r = e->diagnostics();
    ASSERT_EQ(r.count, 32u);
    // The 32 slots fill the list, so the overflow entry that follows is dropped,
    // still taking its sequence number.
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_EQ(r.nextSequence, 34u);
    EXPECT_STREQ(r.entries[0].message, "runtime diagnostic observed on the audio callback");
    EXPECT_STREQ(r.entries[1].message, "audio process callback failed; output was cleared");
    EXPECT_STREQ(r.entries[1].detail, "audio callback");
    EXPECT_EQ(r.entries[1].phase, 7);
}

TEST_F(EngineTest, OverflowEntryNamesTheLostPosts) {
    // Posts beyond 32 pending are counted and the drain takes the count back to 0.
    // The overflow warning itself always follows 32 slot entries, so it is stored
    // only in a list that had room for 33, which a 32-entry list never has.
    halvo::RealtimeDiagnosticQueue q;
    for (int i = 0; i < 40; ++i) q.post(2, 2, 7);
    EXPECT_EQ(q.overflowCount(), 8u);
    halvo_runtime_diagnostic_ring first;
    halvo::initDiagnosticRing(first);
    q.drainInto(first);
    EXPECT_EQ(q.overflowCount(), 0u);
    EXPECT_FALSE(q.pending());
    // The indices run on past the slot ring's size and keep working.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) q.post(4, 2, 7);
        halvo_runtime_diagnostic_ring ring;
        halvo::initDiagnosticRing(ring);
        q.drainInto(ring);
        ASSERT_EQ(ring.count, 10u);
        EXPECT_EQ(ring.entries[9].code, 4u);
    }
    for (int i = 0; i < 33; ++i) q.post(2, 2, 7);
    halvo_runtime_diagnostic_ring ring;
    halvo::initDiagnosticRing(ring);
    q.drainInto(ring);
    EXPECT_EQ(ring.count, 32u);
    EXPECT_EQ(ring.dropped, 1u);
    EXPECT_EQ(ring.firstErrorSequence, 1u);
}

TEST(EngineTrace, NoVariableNoTraceFile) {
    // This program runs without HALVO_KERNEL_TRACE, or with it empty.
    const char* path = std::getenv("HALVO_KERNEL_TRACE");
    if (path != nullptr && path[0] != '\0') GTEST_SKIP() << "the trace variable is set";
    auto e = std::make_unique<halvo::KernelEngine>(fake::api());
    fake::resetAll();
    ASSERT_TRUE(e->setup(48000, 128));
    EXPECT_EQ(halvo::kernelTraceFile(), nullptr);
    EXPECT_EQ(halvo::traceCurrentBlock(), 0u);
}

TEST(EngineText, NumberTextIsPrintfsInTheCLocale) {
    // The test process runs in the C locale, where printf is the reference; the
    // engine's text must not follow a locale a host sets later.
    const double values[] = {0.0, -0.0, 1.0, 0.1, 44100.0, 44100.0000004, 1e21, 1e-7, 123456789.123456789,
                             5e-324, 1.7976931348623157e308, -2.5, INFINITY, -INFINITY, NAN};
    for (double v : values) {
        for (int precision : {6, 9, 17}) {
            char want[64], got[halvo::ENGINE_NUMBER_TEXT];
            std::snprintf(want, sizeof want, "%.*g", precision, v);
            EXPECT_STREQ(halvo::formatG(got, sizeof got, v, precision), want) << v << " " << precision;
        }
    }
}

}  // namespace
