// The exported interface: handles and generations, refusals, the event
// queue's statuses, the walk that applies events at their frames, reset,
// destroy, views, allocation-free audio calls, and refusal after a trap.
#include "kernel/velmod.h"
#include "kernel/velmod_internal.h"

#include "runtime/core/tnr_trap.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace velmora {
namespace {

class KernelEntry : public testing::Test {
protected:
    void SetUp() override { tnpr_velmod_runtime_init(); }
    static double create(double rate = 48000) { return tnpr_velmod_create(128, 0, 2, rate); }
    static std::vector<float> output(uint32_t h) {
        float *d = nullptr;
        size_t n = 0;
        tnpr_velmod_output_view(h, &d, &n);
        return std::vector<float>(d, d + n);
    }
};

TEST_F(KernelEntry, HandlesCountSlotsAndGenerations) {
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(create(), 2);
    EXPECT_EQ(tnpr_velmod_destroy(1), 0);
    EXPECT_EQ(create(), 33);  // slot 0, generation 2
    EXPECT_EQ(tnpr_velmod_destroy(1), 1);  // the earlier generation names nothing now
    EXPECT_EQ(tnpr_velmod_abi_version(), 2);

    tnpr_velmod_runtime_init();  // every instance gone, generations restart
    EXPECT_EQ(tnpr_velmod_process(2, 16), 1);
    EXPECT_EQ(tnpr_velmod_create(64, 0, 2, 48000), 0);  // refused, but slot 0 moved on
    EXPECT_EQ(create(), 33);
}

TEST_F(KernelEntry, RefusedCreations) {
    const double rates[] = {0, -1, NAN, INFINITY};
    for (double r : rates) EXPECT_EQ(create(r), 0) << r;
    EXPECT_EQ(tnpr_velmod_create(0, 0, 2, 48000), 0);
    EXPECT_EQ(tnpr_velmod_create(129, 0, 2, 48000), 0);
    EXPECT_EQ(tnpr_velmod_create(128, 1, 2, 48000), 0);
    EXPECT_EQ(tnpr_velmod_create(128, 0, 1, 48000), 0);
    // Positive and finite, but 0 or infinite in single precision: refused by
    // the processor after the generation moved (twice: slot 0 is at 2 now).
    EXPECT_EQ(create(1e-50), 0);
    EXPECT_EQ(create(1e39), 0);
    EXPECT_EQ(create(), 65);  // generation 3
    for (int i = 1; i < MAX_INSTANCES; ++i) EXPECT_GT(create(), 0);
    EXPECT_EQ(create(), 0);  // a 33rd live instance
}

TEST_F(KernelEntry, HandlesAtTheTopOfTheRange) {
    // A generation of 2^27 still gives a handle below 2^32; one more does
    // not, and that creation is refused rather than handing out a name no
    // call accepts.
    setSlotGeneration(0, 134217727);
    const double top = create();
    EXPECT_EQ(top, 32.0 * (134217728.0 - 1) + 1);
    EXPECT_EQ(tnpr_velmod_process(static_cast<uint32_t>(top), 0), 0);
    EXPECT_EQ(tnpr_velmod_destroy(static_cast<uint32_t>(top)), 0);
    EXPECT_EQ(create(), 0);
    // The generation wraps from 2^32 - 1 to 1, skipping 0.
    setSlotGeneration(0, 4294967295u);
    EXPECT_EQ(create(), 1);
}

TEST_F(KernelEntry, SlotForRejectsWhatNamesNoInstance) {
    ASSERT_EQ(create(), 1);
    EXPECT_EQ(slotFor(1), 0);
    EXPECT_EQ(slotFor(0), -1);
    EXPECT_EQ(slotFor(1.5), -1);
    EXPECT_EQ(slotFor(4294967296.0), -1);
    EXPECT_EQ(slotFor(33), -1);  // right slot, another generation
    EXPECT_EQ(slotFor(2), -1);   // free slot
}

TEST_F(KernelEntry, PushStatuses) {
    const uint32_t h = static_cast<uint32_t>(create());
    struct Case {
        uint32_t kind, frame, a;
        double value, want;
    } cases[] = {
        {2, 128, 60, 1, 1}, {5, 0, 0, 0, 2},  {1, 0, 20, 0.5, 2}, {2, 0, 128, 1, 2}, {2, 0, 60, 1.5, 2},
        {2, 0, 60, NAN, 2}, {3, 0, 60, 0.5, 2}, {4, 0, 128, 0.5, 2}, {4, 0, 1, 1.5, 2},
        {1, 0, 3, INFINITY, 3}, {1, 0, 3, NAN, 3},
        // Finite, but infinite once narrowed for the queue: no parameter
        // could take it, so it is refused rather than failing every call.
        {1, 0, 11, 1e39, 3}, {1, 0, 19, -1e39, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tnpr_velmod_push_event(h, c.kind, c.frame, c.a, c.value), c.want)
            << c.kind << " " << c.frame << " " << c.a << " " << c.value;
    EXPECT_EQ(tnpr_velmod_push_event(h + 1, 2, 0, 60, 1), 1);
    EXPECT_EQ(tnpr_velmod_push_event(h, 1, 0, 11, 3.4e38), 0);  // the largest floats still pass
    EXPECT_EQ(tnpr_velmod_process(h, 128), 0);
    EXPECT_EQ(instanceState(h)->voices->baseFreq, 880);
    EXPECT_EQ(tnpr_velmod_push_event(h, 2, 20, 60, 2.5), 0);
    EXPECT_EQ(tnpr_velmod_push_event(h, 3, 10, 60, 0), 4);  // below the last queued frame
    EXPECT_EQ(tnpr_velmod_push_event(h, 3, 20, 60, 0), 0);  // equal frames keep push order
    for (int i = 2; i < MAX_EVENTS; ++i) EXPECT_EQ(tnpr_velmod_push_event(h, 1, 30, 12, 0.5), 0);
    EXPECT_EQ(tnpr_velmod_push_event(h, 1, 30, 12, 0.5), 3);  // the 65th
}

TEST_F(KernelEntry, ProcessWalksTheQueue) {
    const uint32_t h = static_cast<uint32_t>(create());
    EXPECT_EQ(tnpr_velmod_process(h, 129), 1);
    // frames 0 renders nothing and drops the queue.
    tnpr_velmod_push_event(h, 2, 0, 60, 1);
    EXPECT_EQ(tnpr_velmod_process(h, 0), 0);
    EXPECT_EQ(tnpr_velmod_process(h, 128), 0);
    for (float x : output(h)) EXPECT_EQ(x, 0.0f);
    // Events at or beyond the frame count are dropped without effect.
    tnpr_velmod_push_event(h, 2, 64, 60, 1);
    EXPECT_EQ(tnpr_velmod_process(h, 64), 0);
    EXPECT_EQ(instanceState(h)->voices->note[0], -1);
    // A note mid-block: silence before its frame, sound from it on.
    tnpr_velmod_push_event(h, 2, 40, 60, 1);
    EXPECT_EQ(tnpr_velmod_process(h, 128), 0);
    const auto out = output(h);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_NE(out[40], 0.0f);
    EXPECT_NE(out[128 + 40], 0.0f);
    EXPECT_EQ(instanceState(h)->voices->age[0], 88);
}

TEST_F(KernelEntry, ParametersOfAFrameComeBeforeItsNotes) {
    const uint32_t a = static_cast<uint32_t>(create()), b = static_cast<uint32_t>(create());
    tnpr_velmod_push_event(a, 2, 8, 62, 1);
    tnpr_velmod_push_event(a, 1, 8, 0, 9);
    tnpr_velmod_push_event(b, 1, 8, 0, 9);
    tnpr_velmod_push_event(b, 2, 8, 62, 1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(tnpr_velmod_process(a, 128), 0);
        ASSERT_EQ(tnpr_velmod_process(b, 128), 0);
        EXPECT_EQ(output(a), output(b));
    }
    EXPECT_EQ(instanceState(a)->voices->modeCount[0], 4);  // sounded as the bell
}

TEST_F(KernelEntry, TwoInstancesFedAlikeRenderTheSameBits) {
    const uint32_t a = static_cast<uint32_t>(create()), b = static_cast<uint32_t>(create());
    for (uint32_t h : {a, b}) {
        tnpr_velmod_push_event(h, 1, 0, 10, 0);
        tnpr_velmod_push_event(h, 2, 3, 60, 0.9);
        tnpr_velmod_push_event(h, 2, 50, 67, 0.5);
        tnpr_velmod_push_event(h, 3, 100, 60, 0);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(tnpr_velmod_process(a, 128), 0);
        ASSERT_EQ(tnpr_velmod_process(b, 128), 0);
        ASSERT_EQ(output(a), output(b));
    }
}

TEST_F(KernelEntry, AFailingEventKeepsTheQueue) {
    const uint32_t h = static_cast<uint32_t>(create());
    tnpr_velmod_push_event(h, 2, 0, 60, 1);
    tnpr_velmod_push_event(h, 4, 10, 7, 0.5);  // the processor takes no controller changes
    EXPECT_EQ(tnpr_velmod_process(h, 128), 2);
    EXPECT_EQ(tnpr_velmod_process(h, 128), 2);  // walked again, note-on included
    EXPECT_EQ(instanceState(h)->voices->startCounter, 2);
    EXPECT_EQ(tnpr_velmod_reset(h), 0);
    EXPECT_EQ(tnpr_velmod_process(h, 128), 0);
    for (float x : output(h)) EXPECT_EQ(x, 0.0f);
}

TEST_F(KernelEntry, ResetSilencesAndDestroyEnds) {
    const uint32_t h = static_cast<uint32_t>(create());
    tnpr_velmod_push_event(h, 1, 0, 12, 0.3);
    tnpr_velmod_push_event(h, 2, 0, 60, 1);
    ASSERT_EQ(tnpr_velmod_process(h, 128), 0);
    tnpr_velmod_push_event(h, 2, 0, 64, 1);
    EXPECT_EQ(tnpr_velmod_reset(h), 0);
    for (float x : output(h)) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(instanceState(h)->voices->masterLevel, 0.800000011920929);
    ASSERT_EQ(tnpr_velmod_process(h, 128), 0);  // the queued note went with the reset
    for (float x : output(h)) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(tnpr_velmod_destroy(h), 0);
    EXPECT_EQ(tnpr_velmod_process(h, 128), 1);
    EXPECT_EQ(tnpr_velmod_reset(h), 1);
    EXPECT_EQ(tnpr_velmod_destroy(h), 1);
}

TEST_F(KernelEntry, Views) {
    const uint32_t h = static_cast<uint32_t>(create());
    float *d = nullptr;
    size_t n = 99;
    tnpr_velmod_output_view(h, &d, &n);
    EXPECT_EQ(n, 256u);
    float *second = nullptr;
    tnpr_velmod_output_view(static_cast<uint32_t>(create()), &second, &n);
    EXPECT_EQ(second, d + 256);
    tnpr_velmod_output_view(77, &d, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(d, nullptr);
    tnpr_velmod_input_view(h, &d, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(d, nullptr);
}

TEST_F(KernelEntry, TheAudioPathTouchesNoHeap) {
    const uint32_t h = static_cast<uint32_t>(create());
    ASSERT_EQ(tnpr_velmod_process(h, 128), 0);
    testsupport::AllocScope scope;
    for (int call = 0; call < 200; ++call) {
        const uint32_t note = 48 + static_cast<uint32_t>(call % 24);
        tnpr_velmod_push_event(h, 1, 0, 8, call % 2 ? 0.3 : 4);
        tnpr_velmod_push_event(h, 2, 5, note, 0.8);
        tnpr_velmod_push_event(h, 3, 90, note - 3, 0);
        ASSERT_EQ(tnpr_velmod_process(h, 128), 0);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

void recordingSink(void *context, const uint8_t *, size_t, uint64_t) { ++*static_cast<int *>(context); }

TEST(KernelEntryDeathTest, ATrappedRuntimeRefusesEveryLaterCall) {
    // Poisoning is for the life of the process, so it happens in a child.
    EXPECT_EXIT(
        {
            tnpr_velmod_runtime_init();
            const double h = tnpr_velmod_create(128, 0, 2, 48000);
            int records = 0;
            tnpr_velmod_set_panic_sink(recordingSink, &records);
            tnr_boundary_run([] { tnr_trap("tarnlex: internal error: test\n"); });
            const bool refused = records == 1 && tnpr_velmod_create(128, 0, 2, 48000) == 0 &&
                                 tnpr_velmod_process(static_cast<uint32_t>(h), 128) == 1 &&
                                 tnpr_velmod_push_event(static_cast<uint32_t>(h), 2, 0, 60, 1) == 1 &&
                                 tnpr_velmod_abi_version() == 0;
            std::exit(refused && h == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora
