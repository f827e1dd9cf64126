// The event queue, the parameter shadow and the direct rendering path.
#include <cmath>
#include <cstring>

#include "engine_fixture.h"
#include "shell/processor/engine/event_sort.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

// Kind under which the fake kernel logs a process call. In such an entry `frame` holds the length
// of the call, not the position of an event; the kinds used below for events are 1 for a
// parameter, 2 for a note-on and 3 for a note-off.
constexpr std::uint32_t PROCESS = 100;

TEST_F(EngineTest, ChunksTheBlockAndPushesEventsAtChunkFrames) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 512));
    const std::uint32_t h = e->instanceToken();
    e->pushNoteOn(60, 0.5, 130, 0, 0);
    e->pushNoteOff(61, 299, 0, 0);
    Outputs out(2, 300);
    e->processBlock(nullptr, 0, out.channels(), 2, 300);
    EXPECT_FALSE(e->blockFailed());
    EXPECT_EQ(e->eventCount(), 0);
    const auto calls = pushes(h, PROCESS);
    // 300 frames are rendered as 128 + 128 + 44. An event reaches the kernel in front of the
    // process call that covers it, with the chunk's start taken off: the note-on at 130 lies in
    // call 2 at frame 130 - 128 = 2, the note-off at 299 in call 3 at frame 43. Call numbers start
    // at 1.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].frame, 128u);
    EXPECT_EQ(calls[1].frame, 128u);
    EXPECT_EQ(calls[2].frame, 44u);
    const auto on = pushes(h, 2);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].call, 2);
    EXPECT_EQ(on[0].frame, 2u);
    const auto off = pushes(h, 3);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].call, 3);
    EXPECT_EQ(off[0].frame, 299u - 256u);

    // The copy: left from the view's first half, right from its second; the note
    // at 130 changes the amplitude from there on.
    for (int i = 0; i < 300; ++i) {
        const double amp = i >= 130 ? 0.5 : 1.0;
        // The expected amplitude is 1.0 for frames 0 to 129, 0.5 for 130 to 298, and 1.0 again for
        // frame 299, where the note-off takes effect. One event applied a frame early or late
        // fails at that exact index.
        const double want = fake::signal(1000, 48000, static_cast<std::uint64_t>(i), 0.8, i >= 299 ? 1.0 : amp);
        ASSERT_FLOAT_EQ(out.data[0][i], static_cast<float>(want)) << i;
        // The right channel is the left one times -0.5, so swapped or duplicated halves of the
        // output view can't pass.
        ASSERT_FLOAT_EQ(out.data[1][i], static_cast<float>(-0.5 * static_cast<float>(want))) << i;
    }
}

TEST_F(EngineTest, ParameterBeforeNoteAtOneOffsetAndTheSkipMask) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 256));
    const std::uint32_t h = e->instanceToken();
    // A restored state wants two values; the host automates one of them at 0.
    e->setParamValue(12, 0.3);
    e->setParamValue(3, 0.9);
    // The processor queues a call's parameters before its notes; the sort keeps
    // that order at equal offsets.
    e->pushParamNormalized(4, 0.25, 10);
    // Queued after the change at offset 10 although it applies at 0, so the sort has to move it
    // ahead.
    e->pushParamNormalized(12, 0.6, 0);
    e->pushNoteOn(64, 1.0, 10, 0, 0);
    Outputs out(2, 64);
    e->processBlock(nullptr, 0, out.channels(), 2, 64);
    const auto params = pushes(h, 1);
    // Without the skip mask there would be four pushes: the republish would also send id 12 with
    // the stale 0.3 just before its queued 0.6.
    ASSERT_EQ(params.size(), 3u);
    // Republish first (id 3 only: id 12 is pushed by its queued event instead).
    EXPECT_EQ(params[0].a, 3u);
    EXPECT_EQ(params[0].value, 0.9);
    EXPECT_EQ(params[1].a, 12u);
    EXPECT_DOUBLE_EQ(params[1].value, 0.6);
    EXPECT_EQ(params[2].a, 4u);
    EXPECT_EQ(params[2].frame, 10u);
    EXPECT_DOUBLE_EQ(params[2].value, 0.5);  // plain: 0.25 of 0..2
    // At offset 10 the parameter precedes the note in push order.
    int paramAt10 = -1, noteAt10 = -1;
    // Process entries can't match here, because this block is one call of 64 frames. The check of
    // `params[2].frame` above already requires a parameter push at frame 10, so `paramAt10` can't
    // quietly stay at -1.
    for (int i = 0; i < fake::g.logCount; ++i) {
        if (fake::g.log[i].frame == 10 && fake::g.log[i].kind == 1) paramAt10 = i;
        if (fake::g.log[i].frame == 10 && fake::g.log[i].kind == 2) noteAt10 = i;
    }
    EXPECT_LT(paramAt10, noteAt10);
    EXPECT_DOUBLE_EQ(e->paramValue(12), 0.6);
    EXPECT_DOUBLE_EQ(e->shadowValue(12), 0.6);
    EXPECT_FALSE(e->paramsDirty());

    // Nothing differs any more: the next block republishes nothing.
    fake::g.logCount = 0;
    e->setParamValue(12, 0.6);
    e->processBlock(nullptr, 0, out.channels(), 2, 64);
    EXPECT_TRUE(pushes(h, 1).empty());
}

TEST_F(EngineTest, EventsOutsideTheBlockAreDroppedAndControllersReachNoKernelEvent) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 256));
    const std::uint32_t h = e->instanceToken();
    // A block of 64 frames takes offsets 0 to 63, so -5 and 64 miss it on either side. Such events
    // are removed with the rest of the queue, not kept for a later block, and they don't make the
    // block fail.
    e->pushNoteOn(60, 1.0, -5, 0, 0);
    e->pushNoteOn(61, 1.0, 64, 0, 0);
    e->pushController(7, 100, 3, 0, 0);
    Outputs out(2, 64);
    e->processBlock(nullptr, 0, out.channels(), 2, 64);
    EXPECT_TRUE(pushes(h, 2).empty());
    EXPECT_TRUE(pushes(h, 4).empty());
    EXPECT_EQ(e->eventCount(), 0);
    EXPECT_FALSE(e->blockFailed());
}

TEST_F(EngineTest, EmptyBlockTakesOverParameterChangesOnly) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 256));
    const int before = fake::g.logCount;
    e->pushParamNormalized(12, 0.25, 5);
    e->pushParamNormalized(12, 0.5, 1);  // sorted first, so 0.25 is the value kept
    e->pushNoteOn(60, 1.0, 0, 0, 0);
    // With zero frames a null channel array is accepted, while the same null with 64 frames fails
    // the block in `BadBlocksFailWithSilence`. The queued note is discarded, since there is no
    // frame to play it on.
    e->processBlock(nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(e->blockFailed());
    EXPECT_EQ(e->eventCount(), 0);
    EXPECT_DOUBLE_EQ(e->paramValue(12), 0.25);
    EXPECT_EQ(fake::g.logCount, before);  // nothing reached the kernel
}

TEST_F(EngineTest, ExtraChannelsCarryTheLeftChannelAndNullChannelsAreSkipped) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 128));
    Outputs out(4, 100);
    // Only the pointer is taken away; `data[1]` still holds the marker 7.0, which shows below that
    // nothing was written to it.
    out.ptrs[1] = nullptr;
    e->processBlock(nullptr, 0, out.channels(), 4, 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(out.data[2][i], out.data[0][i]);
        EXPECT_EQ(out.data[3][i], out.data[0][i]);
        EXPECT_EQ(out.data[1][i], 7.0f);
    }
    // Equal channels alone would also hold for a silent block, so one sample has to be nonzero.
    EXPECT_NE(out.data[0][10], 0.0f);
}

TEST_F(EngineTest, QueueRefusesThe2049thEventAndOutOfRangeValues) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 128));
    // Notes and parameters share one queue of 2048 entries, which is why both kinds of push are
    // refused once these note-offs have filled it. Processing a block empties it and makes room
    // again.
    for (int i = 0; i < 2048; ++i) ASSERT_TRUE(e->pushNoteOff(60, i % 128, 0, 0));
    EXPECT_FALSE(e->pushNoteOn(60, 1.0, 0, 0, 0));
    EXPECT_FALSE(e->pushParamNormalized(0, 0.5, 0));
    Outputs out(2, 128);
    e->processBlock(nullptr, 0, out.channels(), 2, 128);
    EXPECT_EQ(e->eventCount(), 0);

    // Valid parameter ids are 0 to 19, and controller numbers and values 0 to 127; each refused
    // push here is one step past its limit.
    EXPECT_FALSE(e->pushParamNormalized(20, 0.5, 0));
    EXPECT_FALSE(e->pushController(128, 0, 0, 0, 0));
    EXPECT_FALSE(e->pushController(0, 128, 0, 0, 0));
    EXPECT_TRUE(e->pushController(127, 127, 0, 0, 0));
    EXPECT_TRUE(e->pushNoteOn(60, 0.7, 3, 5, 0x1F));
    // Refused pushes take no place in the queue: the accepted controller is event 0 and the note
    // is event 1.
    const halvo::KernelEvent& n = e->event(1);
    // The channel keeps its low four bits, so 0x1F becomes 0x0F, while the route 5 is stored as
    // given.
    EXPECT_EQ(n.channel, 0x0Fu);
    EXPECT_EQ(n.route, 5u);
    EXPECT_EQ(n.value, 0.7);
    EXPECT_FALSE(n.stamped);
}

TEST_F(EngineTest, PlainValuesFollowTheRowRules) {
    auto e = makeEngine();
    struct Case {
        std::uint32_t id;
        double normalized;
        double plain;
    };
    // Normalized input is limited to 0..1 before it is mapped: 1.7 on id 0 gives the top value 10,
    // and -1 on id 8 gives the bottom value 0.05. Id 16 is a switch between two values, so 0.4
    // falls to 0 and 0.6 rises to 1.
    const Case cases[] = {{0, 0.5, 5}, {0, 1.7, 10}, {10, 0.3, 1}, {11, 0.5, 550}, {16, 0.4, 0}, {16, 0.6, 1},
                          {8, -1, 0.05}};
    for (const Case& c : cases) {
        ASSERT_TRUE(e->pushParamNormalized(c.id, c.normalized, 0));
        EXPECT_DOUBLE_EQ(e->event(e->eventCount() - 1).value, c.plain) << c.id << " " << c.normalized;
    }
    e->setParamValue(11, 880);
    EXPECT_DOUBLE_EQ(e->paramNormalized(11), 1.0);
    // An id outside the table reads as 0 in both forms.
    EXPECT_EQ(e->paramValue(25), 0.0);
    EXPECT_EQ(e->paramNormalized(25), 0.0);
}

TEST_F(EngineTest, BadBlocksFailWithSilence) {
    auto e = makeEngine();
    Outputs out(2, 64);
    e->processBlock(nullptr, 0, out.channels(), 2, 64);  // not set up
    EXPECT_TRUE(e->blockFailed());
    for (float v : out.data[0]) EXPECT_EQ(v, 0.0f);

    ASSERT_TRUE(e->setup(48000, 64));
    // One frame more than the 64 announced to `setup`. The block is refused whole: its output is
    // cleared and its queued note is thrown away, so the note can't sound in the next good block.
    Outputs big(2, 65);
    e->pushNoteOn(60, 1.0, 0, 0, 0);
    e->processBlock(nullptr, 0, big.channels(), 2, 65);
    EXPECT_TRUE(e->blockFailed());
    EXPECT_EQ(e->eventCount(), 0);
    for (float v : big.data[1]) EXPECT_EQ(v, 0.0f);
    e->processBlock(nullptr, 0, nullptr, 2, 64);
    EXPECT_TRUE(e->blockFailed());
    e->processBlock(nullptr, 0, out.channels(), 2, 64);
    // The failure flag describes the latest block only; a good block clears it without another
    // `setup`.
    EXPECT_FALSE(e->blockFailed());

    // Failures inside a block go to the real-time queue first and show in `diagnostics()` after
    // this drain. Three entries are due, one for each failed block; the good block adds none.
    e->drainRuntimeDiagnostics();
    const auto& ring = e->diagnostics();
    ASSERT_EQ(ring.count, 3u);
    EXPECT_EQ(ring.entries[0].severity, 3);  // not ready
    EXPECT_EQ(ring.entries[1].severity, 2);
    EXPECT_EQ(ring.entries[2].severity, 2);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ring.entries[i].code, 4u);
        EXPECT_STREQ(ring.entries[i].message, "audio process callback failed; output was cleared");
        EXPECT_STREQ(ring.entries[i].detail, "audio callback");
    }
}

TEST_F(EngineTest, FailingProcessSilencesOnlyItsChunk) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 384));
    // Process calls are counted from 1, so of the chunks 0-127, 128-255 and 256-383 the middle one
    // fails.
    fake::g.config.failProcessCall = 2;
    Outputs out(2, 384);
    e->processBlock(nullptr, 0, out.channels(), 2, 384);
    // One failed chunk marks the whole block as failed, although the chunks before and after it
    // still carry sound.
    EXPECT_TRUE(e->blockFailed());
    float peak[3] = {};
    for (int i = 0; i < 384; ++i) peak[i / 128] = std::fmax(peak[i / 128], std::fabs(out.data[0][i]));
    EXPECT_GT(peak[0], 0.5f);
    EXPECT_EQ(peak[1], 0.0f);
    EXPECT_GT(peak[2], 0.5f);
    e->drainRuntimeDiagnostics();
    EXPECT_TRUE(hasCode(e->diagnostics(), 4, 2));
}

TEST_F(EngineTest, RefusedNotesPostRejectionsAndRefusedParametersAreRetried) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 256));
    const std::uint32_t h = e->instanceToken();
    e->pushNoteOn(200, 1.0, 0, 0, 0);  // the kernel refuses note 200
    // 64 events fill the kernel's queue for the first chunk; the note and the
    // parameter after them are refused.
    for (int i = 0; i < 64; ++i) e->pushNoteOff(60, 1, 0, 0);
    e->pushNoteOn(62, 1.0, 2, 0, 0);
    e->pushParamNormalized(12, 0.5, 3);
    Outputs out(2, 256);
    e->processBlock(nullptr, 0, out.channels(), 2, 256);
    const auto params = pushes(h, 1);
    // The parameter at offset 3 is refused with status 3 because the queue of the call is full. It
    // is then sent again ahead of call 2, where the queue has room, so two pushes are logged for
    // one change.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].status, 3.0);
    EXPECT_EQ(params[1].status, 0.0);  // republished at frame 0 of the next chunk
    EXPECT_EQ(params[1].call, 2);
    EXPECT_EQ(params[1].frame, 0u);
    EXPECT_DOUBLE_EQ(e->shadowValue(12), 0.5);
    e->drainRuntimeDiagnostics();
    int rejected = 0;
    for (std::uint32_t i = 0; i < e->diagnostics().count; ++i) {
        if (e->diagnostics().entries[i].code == 22) {
            ++rejected;
            EXPECT_STREQ(e->diagnostics().entries[i].message, "runtime diagnostic observed on the audio callback");
        }
    }
    // Notes 200 and 62 are each reported. The refused parameter posts no rejection, because its
    // value isn't lost but republished.
    EXPECT_EQ(rejected, 2);
}

// The fake kernel behind a table that refuses the first `refusals` parameter
// pushes for id 7, as a kernel whose queue for the call is full would (status 3).
int g_refusals = 0;
// A refused push returns before it reaches the fake kernel and so leaves no log entry. A test that
// uses this table sees just the pushes that got through.
double refuseParam7(std::uint32_t h, std::uint32_t kind, std::uint32_t frame, std::uint32_t a, double value) {
    if (kind == 1 && a == 7 && g_refusals > 0) {
        --g_refusals;
        return 3.0;
    }
    return fake::api().pushEvent(h, kind, frame, a, value);
}

// The entries are given by position, so they must follow the field order of `KernelApi`. The table
// is static because an engine is handed a reference to it that has to outlive this call.
halvo::KernelApi& refusingParam7() {
    const halvo::KernelApi& f = fake::api();
    static halvo::KernelApi api{f.runtimeInit, f.setPanicSink, f.collect, f.abiVersion, f.create, f.inputView,
                                f.outputView, refuseParam7, f.process, f.reset, f.destroy, {}};
    return api;
}

// A queued change the kernel refuses at offset 0 is retried in the next chunk
// (within the block) or in the next block (when the block is one chunk), until
// the kernel holds what the state would save.
TEST_F(EngineTest, ChangeRefusedAtOffsetZeroIsRetriedUntilTaken) {
    struct Case {
        int frames;
        int refusals;
        int retryCall;  // the slot's process call in front of which the value is taken
    };
    // 200 frames make two chunks (128 + 72) and 100 frames make one. With one refusal, 200 frames
    // retry in the same block and 100 in the next, both before call 2. With three refusals, calls
    // 1 to 3 pass without the value, and it is taken before call 4, the last chunk of the second
    // block.
    const Case cases[] = {{200, 1, 2}, {100, 1, 2}, {200, 3, 4}};
    for (const Case& c : cases) {
        // `SetUp` runs once for the whole test, so each case has to clear the fake's log, slots
        // and call counts itself.
        fake::resetAll();
        KernelEngine e(refusingParam7());
        ASSERT_TRUE(e.setup(48000, 256));
        const std::uint32_t h = e.instanceToken();
        g_refusals = c.refusals;
        e.pushParamNormalized(7, 0.5, 0);
        Outputs out(2, c.frames);
        e.processBlock(nullptr, 0, out.channels(), 2, c.frames);
        // No event is queued for this second block; whatever it pushes comes from the retry alone.
        e.processBlock(nullptr, 0, out.channels(), 2, c.frames);
        const auto params = pushes(h, 1);
        ASSERT_EQ(params.size(), 1u) << c.frames << "/" << c.refusals;
        EXPECT_EQ(params[0].a, 7u);
        EXPECT_EQ(params[0].frame, 0u);
        EXPECT_EQ(params[0].call, c.retryCall) << c.frames << "/" << c.refusals;
        EXPECT_EQ(g_refusals, 0);
        EXPECT_EQ(fake::g.slots[(h - 1) % fake::SLOTS].params[7], 0.5);
        EXPECT_EQ(e.paramValue(7), 0.5);
        EXPECT_EQ(e.shadowValue(7), 0.5);
        EXPECT_FALSE(e.paramsDirty());
    }
}

TEST_F(EngineTest, MainThreadValuesAreRepublishedOnce) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 256));
    const std::uint32_t h = e->instanceToken();
    Outputs out(2, 256);
    e->processBlock(nullptr, 0, out.channels(), 2, 256);
    EXPECT_TRUE(pushes(h, 1).empty());  // defaults equal the new instance's values
    e->setParamValue(5, std::nan(""));
    e->setParamValue(7, 0.2);
    // Id 99 doesn't exist, so this is ignored and adds no push to the count below.
    e->setParamValue(99, 1.0);
    e->processBlock(nullptr, 0, out.channels(), 2, 256);
    const auto params = pushes(h, 1);
    // The kernel refuses NaN; the value stays dirty and is retried every chunk.
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].a, 5u);
    EXPECT_EQ(params[0].status, 3.0);
    EXPECT_EQ(params[1].a, 7u);
    EXPECT_EQ(params[1].status, 0.0);
    // The first block used calls 1 and 2. In the second block, call 3 is preceded by ids 5 and 7,
    // and call 4 by id 5 again, which makes three pushes.
    EXPECT_EQ(params[0].call, 3);  // the third process call of the slot
    EXPECT_EQ(params[2].a, 5u);
    EXPECT_EQ(params[2].call, 4);
    // A finite value ends the retries: the block has two chunks, but the value is taken before the
    // first, so there is one push.
    e->setParamValue(5, 4.0);
    fake::g.logCount = 0;
    e->processBlock(nullptr, 0, out.channels(), 2, 256);
    EXPECT_EQ(pushes(h, 1).size(), 1u);
    EXPECT_FALSE(e->paramsDirty());
}

TEST_F(EngineTest, SortIsStableAboveAndBelowTheInsertionLimit) {
    // 48 and 49 lie on either side of the insertion limit, and 2048 is a full event queue.
    for (int count : {5, 48, 49, 300, 2048}) {
        std::vector<halvo::KernelEvent> ev(static_cast<std::size_t>(count)), scratch(ev.size());
        for (int i = 0; i < count; ++i) {
            ev[i] = {};
            // The small moduli 13 and 17 produce many equal keys, negative offsets among them (-3
            // to 9). `index` keeps the input position, so equal keys must come out with rising
            // indices.
            ev[i].sampleOffset = (i * 7919) % 13 - 3;
            ev[i].index = static_cast<std::uint32_t>(i);
            ev[i].absoluteFrame = static_cast<std::uint64_t>((i * 104729) % 17);
        }
        halvo::sortEventsByOffset(ev.data(), count, scratch.data());
        for (int i = 1; i < count; ++i) {
            ASSERT_LE(ev[i - 1].sampleOffset, ev[i].sampleOffset);
            if (ev[i - 1].sampleOffset == ev[i].sampleOffset) {
                ASSERT_LT(ev[i - 1].index, ev[i].index);
            }
        }
        // The first sort has reordered the array, so the positions are numbered afresh before
        // stability is judged for the second key.
        for (int i = 0; i < count; ++i) ev[i].index = static_cast<std::uint32_t>(i);
        halvo::sortEventsByAbsoluteFrame(ev.data(), count, scratch.data());
        for (int i = 1; i < count; ++i) {
            ASSERT_LE(ev[i - 1].absoluteFrame, ev[i].absoluteFrame);
            if (ev[i - 1].absoluteFrame == ev[i].absoluteFrame) {
                ASSERT_LT(ev[i - 1].index, ev[i].index);
            }
        }
    }
}

TEST_F(EngineTest, HistoryRecordsAndSmallOperations) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 256));
    e->pushParamNormalized(12, 0.123456, 70);
    e->pushNoteOn(60, 0.5, -4, 0, 0);
    e->pushController(1, 2, 0, 0, 0);
    e->pushNoteOff(61, 3, 0, 0);
    float zero[4] = {1, 1, 1, 1};
    float* chans[1] = {zero};
    // Clears the buffer and moves the base frame on by 4, but leaves the queued events in place
    // for the history call that follows.
    e->renderInstrumentBlock(chans, 1, 4);
    EXPECT_EQ(zero[0], 0.0f);
    e->appendEventsToHistory(64);
    const auto& h = e->eventHistory();
    // Three records of 13 bytes: a kind byte, then the frame, the id or note, and the value as
    // 32-bit little-endian numbers. The controller writes no record.
    ASSERT_EQ(h.size(), 39u);
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(h[at]) | static_cast<std::uint32_t>(h[at + 1]) << 8 |
               static_cast<std::uint32_t>(h[at + 2]) << 16 | static_cast<std::uint32_t>(h[at + 3]) << 24;
    };
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(le32(1), 63u + 4u);  // offset limited to frames - 1, plus the base frame
    EXPECT_EQ(le32(5), 12u);
    // Values are stored in units of 1/100000 and rounded: 0.123456 becomes 12345.6 and then 12346,
    // and the velocity 0.5 becomes 50000.
    EXPECT_EQ(le32(9), 12346u);
    EXPECT_EQ(h[13], 2);
    // The offset -4 is raised to 0 before the base frame 4 is added.
    EXPECT_EQ(le32(14), 4u);
    EXPECT_EQ(le32(22), 50000u);
    EXPECT_EQ(h[26], 3);
    EXPECT_EQ(le32(35), 0u);
    EXPECT_DOUBLE_EQ(e->paramValue(12), 0.123456);

    e->flushParameterEvents();
    EXPECT_EQ(e->eventCount(), 0);
    // Flushing takes the queued value over without a push to the kernel, so the parameter still
    // differs from what the kernel holds.
    EXPECT_TRUE(e->paramsDirty());
    e->setVariation(3);
    // A reset goes beyond the parameters: it also returns the variation to 16, empties the history
    // and resets the kernel instance once.
    e->resetParams();
    EXPECT_EQ(e->variation(), 16);
    EXPECT_DOUBLE_EQ(e->paramValue(12), 0.8);
    EXPECT_TRUE(e->eventHistory().empty());
    EXPECT_EQ(fake::g.resets, 1);
    EXPECT_EQ(e->midiOutputCount(), 0);

    float a[3] = {1, 2, 3}, b[3] = {};
    e->renderChannel(a, b, 3);
    EXPECT_EQ(b[2], 3.0f);
    float* both[2] = {a, nullptr};
    // The null second channel has to be skipped, not written through.
    e->clearOutputs(both, 2, 3);
    EXPECT_EQ(a[1], 0.0f);
}

}  // namespace
