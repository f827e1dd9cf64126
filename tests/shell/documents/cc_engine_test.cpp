/*
 * Exercises the path a controller value takes to a parameter, and the hand-overs around that path.
 * ccApplyNormalized turns one value into a position from 0 to 1 within a parameter row; ccResolve
 * walks a CcMap, picks the bindings that answer and applies value mode, takeover and the memory
 * held in CcRouterState. CcActivityFeed and CcMapStore are driven from a single thread here, with
 * the time passed to drain as a plain number. In the value mode table each case gets a fresh map
 * and state while its steps share them, so the order of the steps matters.
 */
#include "shell/documents/halvo_cc_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace halvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a descriptor that is not in HALVO_PARAMS, so a test can choose kind, limits and option
// count freely. The low limit is used a second time further along, which keeps that value inside
// the row whatever limits are chosen.
constexpr halvo_param_desc row(std::int32_t kind, double lo, double hi, std::int32_t options = 0) {
    return halvo_param_desc{0, "test", "Test", "Test", kind, lo, hi, 0, lo, 0, "", options, nullptr};
}

constexpr halvo_param_desc kCont100 = row(HALVO_PARAM_CONTINUOUS, 0, 100);
constexpr halvo_param_desc kList11 = row(HALVO_PARAM_LIST, 0, 10, 11);
// One option leaves a list no span: dividing by the option count minus one would divide by zero.
// The expected result is 0.
constexpr halvo_param_desc kList1 = row(HALVO_PARAM_LIST, 0, 0, 1);
constexpr halvo_param_desc kToggle = row(HALVO_PARAM_TOGGLE, 0, 1);
// Equal limits give a continuous row the same zero span, and the result must again be 0 rather
// than NaN.
constexpr halvo_param_desc kFlat = row(HALVO_PARAM_CONTINUOUS, 5, 5);

// The table rows the resolver tests use: a continuous 0..1 row (so a controller value
// v gives exactly v/127), a continuous 220..880 row and a list of five options.
constexpr int kWidth = 3;
constexpr int kBaseFreq = 11;
constexpr int kTuningMode = 10;

// Fields not set here keep CcBinding's defaults. The tests rely on those for a binding that is
// enabled, answers on any channel and has no range of its own. cc is narrowed to eight bits, so
// pass 0 to 127.
CcBinding makeBinding(int param, int cc, std::uint8_t curve = kCcCurveLinear) {
    CcBinding b;
    b.paramIndex = param;
    b.cc = static_cast<std::uint8_t>(cc);
    b.curve = curve;
    return b;
}

// An absent limit leaves its flag alone, and the row's own limit then applies on that side: a
// minimum of 440 on the 220..880 row makes the control cover 440 to 880. The order of lo and hi is
// not checked, which lets a test build an inverted range.
CcBinding ranged(CcBinding b, std::optional<double> lo, std::optional<double> hi) {
    if (lo) {
        b.hasMin = 1;
        b.min = *lo;
    }
    if (hi) {
        b.hasMax = 1;
        b.max = *hi;
    }
    return b;
}

// The position value/127 is shaped by the curve and placed within the binding's range, and the
// outcome is given as a share of the row's span, limited to 0..1. A range of 20 to 80 on the
// 0..100 row turns 127 into 80 and so 0.8. On the eleven-option list a maximum of 20 turns 64 into
// about 10.08, past the last option, so the result is 1. Toggles end at exactly 0 or 1, and a
// range that is not finite gives 0.
TEST(CcApplyNormalized, CurvesRangesAndKinds) {
    // 64 is the first value above the middle, about 0.504. That is enough to switch a toggle on,
    // while 63 is not.
    const double x = 64.0 / 127;
    const halvo_param_desc& unit = HALVO_PARAMS[kWidth];
    // With a minimum of 440 the bottom of the control gives (440 - 220) / (880 - 220), which is
    // the 1/3 expected below.
    const halvo_param_desc& baseFreq = HALVO_PARAMS[kBaseFreq];
    struct Case {
        const char* what;
        // Held by reference, so the row must outlive the array. The constants above and the table
        // rows do.
        const halvo_param_desc& row;
        CcBinding binding;
        int value;
        double expected;
    } cases[] = {
        {"continuous top", kCont100, makeBinding(0, 1), 127, 1.0},
        {"continuous bottom", kCont100, makeBinding(0, 1), 0, 0.0},
        {"continuous middle", kCont100, makeBinding(0, 1), 64, x},
        {"value below 0 limited", kCont100, makeBinding(0, 1), -7, 0.0},
        {"value above 127 limited", kCont100, makeBinding(0, 1), 1000, 1.0},
        {"binding range top", kCont100, ranged(makeBinding(0, 1), 20, 80), 127, 0.8},
        {"binding range bottom", kCont100, ranged(makeBinding(0, 1), 20, 80), 0, 0.2},
        {"binding range inverted", kCont100, ranged(makeBinding(0, 1), 80, 20), 127, 0.2},
        {"binding range beyond the row", kCont100, ranged(makeBinding(0, 1), 150, std::nullopt), 0, 1.0},
        {"table row, binding minimum", baseFreq, ranged(makeBinding(0, 1), 440, std::nullopt), 0, 1.0 / 3},
        {"table row, top", baseFreq, ranged(makeBinding(0, 1), 440, std::nullopt), 127, 1.0},
        {"list, no snapping", kList11, makeBinding(0, 1), 64, x},
        {"list top", kList11, makeBinding(0, 1), 127, 1.0},
        {"list beyond its options", kList11, ranged(makeBinding(0, 1), std::nullopt, 20), 64, 1.0},
        {"list below 0", kList11, ranged(makeBinding(0, 1), -5, std::nullopt), 0, 0.0},
        {"list of one option", kList1, ranged(makeBinding(0, 1), 0, 10), 127, 0.0},
        {"toggle below half", kToggle, makeBinding(0, 1), 63, 0.0},
        {"toggle from half", kToggle, makeBinding(0, 1), 64, 1.0},
        {"toggle bottom", kToggle, makeBinding(0, 1), 0, 0.0},
        {"toggle range limited to the row", kToggle, ranged(makeBinding(0, 1), 2, 3), 0, 1.0},
        {"toggle range limited below", kToggle, ranged(makeBinding(0, 1), -3, -2), 127, 0.0},
        {"continuous row without a range", kFlat, makeBinding(0, 1), 127, 0.0},
        {"linear", unit, makeBinding(0, 1, kCcCurveLinear), 64, x},
        {"exp", unit, makeBinding(0, 1, kCcCurveExp), 64, x * x},
        {"log", unit, makeBinding(0, 1, kCcCurveLog), 64, std::sqrt(x)},
        {"s-curve", unit, makeBinding(0, 1, kCcCurveSCurve), 64, x * x * (3 - 2 * x)},
        {"unknown curve is linear", unit, makeBinding(0, 1, 9), 64, x},
        {"exp top", unit, makeBinding(0, 1, kCcCurveExp), 127, 1.0},
        {"log bottom", unit, makeBinding(0, 1, kCcCurveLog), 0, 0.0},
        {"s-curve top", unit, makeBinding(0, 1, kCcCurveSCurve), 127, 1.0},
        {"NaN range, continuous", kCont100, ranged(makeBinding(0, 1), kNaN, std::nullopt), 64, 0.0},
        {"NaN range, list", kList11, ranged(makeBinding(0, 1), std::nullopt, kNaN), 64, 0.0},
        {"NaN range, toggle", kToggle, ranged(makeBinding(0, 1), kNaN, kNaN), 127, 0.0},
        {"infinite range", kCont100, ranged(makeBinding(0, 1), -INFINITY, INFINITY), 127, 0.0},
    };
    for (const Case& c : cases) {
        // Compared without a tolerance: a change in the order of the arithmetic can fail here even
        // if the result differs only in the last bit.
        EXPECT_EQ(ccApplyNormalized(c.binding, c.row, c.value), c.expected) << c.what;
    }
}

// Callback context: the value reported and what the resolver asked for.
struct Present {
    // Stays fixed while a case runs. The reported value does not follow what the resolver gives
    // out, so any progress between steps has to come from the router state.
    double value = 0;
    int calls = 0;
    // Starts outside the table, so a callback that was never called cannot pass for a request
    // about a real row.
    std::uint32_t lastId = 999;
};

// The context must point to a Present that lives until ccResolve returns, since the cast cannot
// check it.
double reportPresent(void* context, std::uint32_t paramId) {
    auto* p = static_cast<Present*>(context);
    ++p->calls;
    p->lastId = paramId;
    return p->value;
}

// One step of a sequence: a controller value in, and the value out (nothing when
// empty), the output in units of 1/127 on the 0..1 row.
struct Step {
    int value;
    // Empty and 0 are different results: 0 sets the parameter to its bottom, empty leaves it
    // alone.
    std::optional<int> out;
};

struct ResolveCase {
    const char* what;
    std::uint8_t valueMode;
    std::uint8_t takeover;
    // When false the resolver gets a null state, so nothing is remembered from one step to the
    // next.
    bool withState;
    std::optional<double> present;  // the callback's report, or no callback
    std::vector<Step> steps;
};

// Pickup holds the control back until it meets or crosses the present value. 0.5 is position 63,
// so 0 to 30 give nothing, 100 crosses, and later values are followed although the callback still
// reports 0.5. Scaled uses up the travel left in the direction of movement: from 0 to 10 gives 63
// + 64 * 10 / 127, about 68, and from 100 to 60 gives 63 * 60 / 100, rounded to 38. Its first step
// has no earlier position to measure from, so it gives nothing if a present value is known.
TEST(CcResolve, ValueModesAndTakeover) {
    const std::optional<int> none;
    // Relative modes add a step to the current position. In signed bit, 65 is one up and 1 is one
    // down, so 63 becomes 64 or 62. In binary offset 64 is the centre, so 0 means 64 down and
    // takes 127 to 63. In twos complement 1 is one up and 127 one down. A zero step gives nothing;
    // a step past an end is still reported, limited to 0 or 127. With a state, a toggle acts on
    // reaching 64 and must fall below it before acting again.
    const ResolveCase cases[] = {
        {"absolute", kCcValueAbsolute, kCcTakeoverNone, false, std::nullopt,
         {{0, 0}, {64, 64}, {127, 127}, {200, 127}, {-3, 0}}},
        {"absolute ignores the present value", kCcValueAbsolute, kCcTakeoverNone, true, 0.5, {{0, 0}, {127, 127}}},
        // 0.5 lies halfway between 63 and 64; the lower position is the pickup point.
        {"pickup crossing upward", kCcValueAbsolute, kCcTakeoverPickup, true, 0.5,
         {{0, none}, {10, none}, {20, none}, {30, none}, {100, 100}, {90, 90}, {0, 0}}},
        {"pickup crossing downward", kCcValueAbsolute, kCcTakeoverPickup, true, 0.5,
         {{120, none}, {64, none}, {20, 20}}},
        {"pickup meeting the point", kCcValueAbsolute, kCcTakeoverPickup, true, 0.5, {{63, 63}, {5, 5}}},
        {"pickup without a state", kCcValueAbsolute, kCcTakeoverPickup, false, 0.5, {{0, 0}, {127, 127}}},
        // With nothing to meet, the control sets the parameter and keeps following.
        {"pickup with nothing known", kCcValueAbsolute, kCcTakeoverPickup, true, std::nullopt,
         {{100, 100}, {101, 101}, {102, 102}, {40, 40}}},
        {"scaled", kCcValueAbsolute, kCcTakeoverScaled, true, 0.5,
         {{0, none}, {10, 68}, {127, 127}, {127, none}, {0, 0}}},
        {"scaled downward", kCcValueAbsolute, kCcTakeoverScaled, true, 0.5, {{100, none}, {60, 38}}},
        {"scaled following its own value", kCcValueAbsolute, kCcTakeoverScaled, true, std::nullopt,
         {{50, 50}, {60, 60}, {20, 20}}},
        {"scaled without a state has no history", kCcValueAbsolute, kCcTakeoverScaled, false, 0.5,
         {{10, none}, {20, none}}},
        {"scaled without any present value", kCcValueAbsolute, kCcTakeoverScaled, false, std::nullopt, {{10, 10}}},
        {"signed bit", kCcValueRelativeSignedBit, kCcTakeoverNone, false, 0.5,
         {{0, none}, {64, none}, {65, 64}, {1, 62}, {127, 126}, {72, 71}}},
        {"signed bit steps from its last value", kCcValueRelativeSignedBit, kCcTakeoverNone, true, std::nullopt,
         {{65, 1}, {65, 2}, {67, 5}, {3, 2}, {10, 0}}},
        {"signed bit without memory starts at 0", kCcValueRelativeSignedBit, kCcTakeoverPickup, false,
         std::nullopt, {{65, 1}, {65, 1}}},
        {"binary offset", kCcValueRelativeBinaryOffset, kCcTakeoverNone, false, 1.0,
         {{64, none}, {0, 63}, {127, 127}, {65, 127}}},
        {"twos complement", kCcValueRelativeTwosComplement, kCcTakeoverNone, false, 0.5,
         {{0, none}, {64, none}, {1, 64}, {127, 62}, {63, 126}, {65, 0}}},
        {"toggle twice at the top toggles once", kCcValueToggle, kCcTakeoverNone, true, std::nullopt,
         {{127, 127}, {127, none}}},
        {"toggle up, down, up", kCcValueToggle, kCcTakeoverNone, true, std::nullopt,
         {{127, 127}, {0, none}, {127, 0}}},
        {"toggle needs a fall below 64", kCcValueToggle, kCcTakeoverNone, true, std::nullopt,
         {{127, 127}, {64, none}, {63, none}, {64, 0}, {100, none}, {0, none}, {70, 127}}},
        {"toggle from a present value near on", kCcValueToggle, kCcTakeoverNone, false, 0.9, {{127, 0}}},
        {"toggle from a present value halfway", kCcValueToggle, kCcTakeoverNone, false, 0.5, {{127, 127}}},
        {"toggle from a present value near off", kCcValueToggle, kCcTakeoverNone, false, 0.2, {{127, 127}}},
        {"toggle without a state has no history", kCcValueToggle, kCcTakeoverNone, false, std::nullopt,
         {{127, 127}, {127, 127}}},
        {"unknown value mode", 7, kCcTakeoverNone, true, 0.5, {{0, none}, {127, none}}},
    };
    for (const ResolveCase& c : cases) {
        CcMap map;
        CcBinding b = makeBinding(kWidth, 7);
        b.valueMode = c.valueMode;
        b.takeover = c.takeover;
        map.bindings[map.count++] = b;
        CcRouterState state;
        // The 0 is only a filler: without a reported value the callback itself is passed as null,
        // so it is never read.
        Present present{c.present.value_or(0)};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Room for two, although one binding can answer at most once. A second answer would
            // then show up in n instead of being cut off by the limit.
            CcResolution out[2];
            const std::uint32_t n = ccResolve(map, 7, 1, s.value, c.withState ? &state : nullptr,
                                              c.present ? reportPresent : nullptr, &present, out, 2);
            // Stops the whole test on a mismatch, because later steps depend on the state this one
            // left behind.
            ASSERT_EQ(n, s.out ? 1u : 0u) << c.what << ", step " << i;
            if (n == 1) {
                EXPECT_EQ(out[0].paramIndex, static_cast<std::uint32_t>(kWidth)) << c.what;
                EXPECT_EQ(out[0].normalized, *s.out / 127.0) << c.what << ", step " << i;
            }
        }
        // The callback is asked once per step, also in absolute mode, which ignores the answer,
        // and in steps that give nothing.
        if (c.present) {
            EXPECT_EQ(present.calls, static_cast<int>(c.steps.size())) << c.what;
            EXPECT_EQ(present.lastId, static_cast<std::uint32_t>(kWidth)) << c.what;
        }
    }
}

// The row is a list of five options, so option 3 is 3/4 and option 1 is 1/4. The toggle moves
// between the ends of the binding's range, not those of the row, and starts with the upper one
// because nothing is known yet.
TEST(CcResolve, ToggleUsesTheBindingRangeAndTheRowKind) {
    CcMap map;
    CcBinding b = ranged(makeBinding(kTuningMode, 20), 1, 3);
    b.valueMode = kCcValueToggle;
    map.bindings[map.count++] = b;
    CcRouterState state;
    CcResolution out[1];
    const double expected[] = {0.75, 0.25, 0.75};
    for (double e : expected) {
        ASSERT_EQ(ccResolve(map, 20, 3, 127, &state, nullptr, nullptr, out, 1), 1u);
        EXPECT_EQ(out[0].normalized, e);
        // The release gives nothing but is needed: without a fall below 64 the next 127 would not
        // count as a new press.
        EXPECT_EQ(ccResolve(map, 20, 3, 0, &state, nullptr, nullptr, out, 1), 0u);
    }
}

// Value 65 is one step up, so the result shows which start was used. A report of 2 or infinity is
// limited to 1 and stays there; -1 and NaN both count as 0 and give 1/127.
TEST(CcResolve, PresentValueIsLimited) {
    CcMap map;
    CcBinding b = makeBinding(kWidth, 7);
    b.valueMode = kCcValueRelativeSignedBit;
    map.bindings[map.count++] = b;
    CcResolution out[1];
    const struct { double reported; double expected; } cases[] = {
        {2.0, 1.0}, {-1.0, 1 / 127.0}, {kNaN, 1 / 127.0}, {INFINITY, 1.0},
    };
    for (const auto& c : cases) {
        Present present{c.reported};
        ASSERT_EQ(ccResolve(map, 7, 1, 65, nullptr, reportPresent, &present, out, 1), 1u);
        EXPECT_EQ(out[0].normalized, c.expected) << c.reported;
    }
}

TEST(CcResolve, WhichBindingsAnswer) {
    CcMap map;
    auto add = [&](CcBinding b) { map.bindings[map.count++] = b; };
    CcBinding anyChannel = makeBinding(1, 7);
    CcBinding onChannel3 = makeBinding(2, 7);
    onChannel3.channel = 3;
    CcBinding onChannel4 = makeBinding(4, 7);
    onChannel4.channel = 4;
    CcBinding disabled = makeBinding(5, 7);
    disabled.enabled = 0;
    CcBinding oddEnabled = makeBinding(6, 7);
    // Only the value 1 enables a binding. This one must stay silent although its field is not
    // zero.
    oddEnabled.enabled = 2;
    CcBinding otherCc = makeBinding(8, 8);
    add(anyChannel);
    add(onChannel3);
    add(onChannel4);
    add(disabled);
    add(oddEnabled);
    add(otherCc);
    add(makeBinding(20, 7));  // outside the table
    add(makeBinding(-1, 7));
    // 19 is the last row: it answers, while 20 above does not.
    add(makeBinding(19, 7));

    CcResolution out[8];
    // Answers come in map order: the binding for any channel, the one for channel 3, then row 19.
    // Channel 4 below swaps only the middle one.
    ASSERT_EQ(ccResolve(map, 7, 3, 127, nullptr, nullptr, nullptr, out, 8), 3u);
    EXPECT_EQ(out[0].paramIndex, 1u);
    EXPECT_EQ(out[1].paramIndex, 2u);
    EXPECT_EQ(out[2].paramIndex, 19u);
    EXPECT_EQ(out[2].normalized, 1.0);
    ASSERT_EQ(ccResolve(map, 7, 4, 127, nullptr, nullptr, nullptr, out, 8), 3u);
    EXPECT_EQ(out[1].paramIndex, 4u);
    // 264 cut down to eight bits would be 8 and match otherCc. The number has to be compared or
    // checked before any narrowing.
    EXPECT_EQ(ccResolve(map, 8 + 256, 1, 127, nullptr, nullptr, nullptr, out, 8), 0u);
    // Without a buffer, or with room for nothing, the result is 0 even though three bindings
    // match.
    EXPECT_EQ(ccResolve(map, 7, 3, 127, nullptr, nullptr, nullptr, nullptr, 8), 0u);
    EXPECT_EQ(ccResolve(map, 7, 3, 127, nullptr, nullptr, nullptr, out, 0), 0u);

    // A count beyond the capacity reads no further than the bindings there are.
    CcMap overfull;
    for (std::uint32_t i = 0; i < kCcMapCapacity; ++i) overfull.bindings[i] = makeBinding(0, 1);
    overfull.count = 1000;
    // Larger than the map can ever be, so the count returned is set by the bindings and not by the
    // output limit.
    CcResolution many[kCcMapCapacity + 4];
    EXPECT_EQ(ccResolve(overfull, 1, 1, 0, nullptr, nullptr, nullptr, many, kCcMapCapacity + 4), kCcMapCapacity);
}

// State is kept per binding slot. Slots 0 to 3 fill the four outputs, so slot 3 has remembered the
// value and slot 4 has not; a later call can still treat the same press as new for slot 4.
TEST(CcResolve, OutputLimitStopsTheWalk) {
    CcMap map;
    for (std::uint32_t i = 0; i < kCcMapCapacity; ++i) {
        // The map has more slots than the table has rows, so the index wraps around to stay inside
        // the table.
        CcBinding b = makeBinding(static_cast<int>(i % HALVO_PARAM_COUNT), 1);
        b.valueMode = kCcValueToggle;
        map.bindings[map.count++] = b;
    }
    CcRouterState state;
    CcResolution out[4];
    ASSERT_EQ(ccResolve(map, 1, 1, 127, &state, nullptr, nullptr, out, 4), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i].paramIndex, i);
    // Bindings past the limit were not walked: they have seen nothing yet.
    EXPECT_EQ(state.hasLast[3], 1);
    EXPECT_EQ(state.hasLast[4], 0);
    EXPECT_EQ(state.hasNormalized[4], 0);
}

// The state remembers which map it belongs to by address. Passing a different map clears the
// per-slot memory, which would otherwise be applied to unrelated bindings.
TEST(CcResolve, StateFollowsTheMap) {
    CcMap first, second;
    CcBinding b = makeBinding(kWidth, 7);
    b.valueMode = kCcValueToggle;
    first.bindings[first.count++] = b;
    // Equal in content but at another address, which is enough to count as a different map.
    second = first;
    CcRouterState state;
    CcResolution out[1];
    ASSERT_EQ(ccResolve(first, 7, 1, 127, &state, nullptr, nullptr, out, 1), 1u);
    EXPECT_EQ(state.map, &first);
    EXPECT_EQ(ccResolve(first, 7, 1, 127, &state, nullptr, nullptr, out, 1), 0u);
    // Another map starts from nothing, so the held control toggles there at once.
    ASSERT_EQ(ccResolve(second, 7, 1, 127, &state, nullptr, nullptr, out, 1), 1u);
    EXPECT_EQ(out[0].normalized, 1.0);
    EXPECT_EQ(state.map, &second);
    // A call that writes nothing leaves the state alone.
    EXPECT_EQ(ccResolve(first, 7, 1, 127, &state, nullptr, nullptr, out, 0), 0u);
    EXPECT_EQ(state.map, &second);

    state.reset(nullptr);
    EXPECT_EQ(state.map, nullptr);
    EXPECT_EQ(state.hasLast[0], 0);
    EXPECT_EQ(state.hasNormalized[0], 0);
    EXPECT_EQ(state.lastNormalized[0], 0.0);
}

// Crosses value modes 0 to 4 with takeovers 0 to 2, giving 15 bindings on rows 0 to 14. The
// takeover number doubles as the curve, so three curves run as well.
TEST(CcResolve, AllocatesNothing) {
    CcMap map;
    for (std::uint8_t mode = 0; mode <= 4; ++mode) {
        for (std::uint8_t takeover = 0; takeover <= 2; ++takeover) {
            CcBinding b = makeBinding(mode * 3 + takeover, 1, takeover);
            b.valueMode = mode;
            b.takeover = takeover;
            map.bindings[map.count++] = b;
        }
    }
    CcRouterState state;
    Present present{0.3};
    CcResolution out[kCcMapCapacity];
    CcActivityFeed feed;
    CcActivityRecord records[4];
    // Summed so the test can show that the loop produced output. Zero allocations would prove
    // nothing if no binding had answered.
    std::uint32_t total = 0;
    // Opened after the locals are built, so only what happens in the loop is counted.
    testsupport::AllocScope scope;
    for (int v : {0, 40, 90, 127, 64, 3}) {
        total += ccResolve(map, 1, 1, v, &state, reportPresent, &present, out, kCcMapCapacity);
        // The second call has no callback and so takes the resolver through the values it
        // remembers itself.
        total += ccResolve(map, 1, 1, v, &state, nullptr, nullptr, out, kCcMapCapacity);
        feed.record(1, 1, v);
        // The values rise and then fall, so this clock also runs backwards, from 12700 to 6400 and
        // then 300.
        total += feed.drain(v * 100, records, 4);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_GT(total, 0u);
}

// A controller's last report starts at time 0, so a drain at 0 or 10 ms is too early and keeps the
// value pending, while one at 50 passes. The dirty flag stays 1 for as long as something waits.
TEST(CcActivityFeed, ReportsAtMostEvery33Ms) {
    CcActivityFeed feed;
    CcActivityRecord out[4];
    feed.record(10, 2, 99);
    EXPECT_EQ(feed.drain(0, out, 4), 0u);
    EXPECT_EQ(feed.dirty.load(), 1);
    EXPECT_EQ(feed.drain(10, out, 4), 0u);
    ASSERT_EQ(feed.drain(50, out, 4), 1u);
    EXPECT_EQ(out[0].cc, 10);
    EXPECT_EQ(out[0].channel, 2);
    EXPECT_EQ(out[0].value, 99);
    EXPECT_EQ(feed.dirty.load(), 0);
    EXPECT_EQ(feed.drain(100, out, 4), 0u);

    feed.record(10, 2, 5);
    // The last report was at 50, so 60 and 82 are 10 and 32 ms later and still too early. 83 is
    // exactly 33 ms later and passes.
    EXPECT_EQ(feed.drain(60, out, 4), 0u);
    EXPECT_EQ(feed.drain(82, out, 4), 0u);
    feed.record(10, 3, 6);  // the latest value replaces the pending one
    ASSERT_EQ(feed.drain(83, out, 4), 1u);
    EXPECT_EQ(out[0].channel, 3);
    EXPECT_EQ(out[0].value, 6);
    EXPECT_EQ(feed.lastEmitMs[10], 83);

    // A clock that went back, and times far apart, do not overflow.
    feed.record(10, 1, 1);
    EXPECT_EQ(feed.drain(-1000, out, 4), 0u);
    EXPECT_EQ(feed.drain(std::numeric_limits<std::int64_t>::min(), out, 4), 0u);
    // The distance between these two times does not fit in 64 signed bits. Plain subtraction would
    // overflow; the value must still count as due. It is also the one recorded before the clock
    // went back, so the early drains did not lose it.
    feed.lastEmitMs[10] = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(feed.drain(std::numeric_limits<std::int64_t>::max(), out, 4), 1u);
}

// Controllers outside 0 to 127 are dropped without setting the dirty flag. Other fields are cut to
// their width: channel 300 keeps its low eight bits, 44, and value 200 its low seven, 72.
TEST(CcActivityFeed, RecordsMaskedWordsAndIgnoresOtherControllers) {
    CcActivityFeed feed;
    feed.record(-1, 1, 1);
    feed.record(128, 1, 1);
    EXPECT_EQ(feed.dirty.load(), 0);
    const struct { int cc, channel, value; std::uint8_t outChannel, outValue; } cases[] = {
        {0, 1, 0, 1, 0}, {1, -1, -1, 255, 127}, {2, 300, 200, 44, 72}, {127, 16, 127, 16, 127},
    };
    for (const auto& c : cases) feed.record(c.cc, c.channel, c.value);
    // The word holds the value in the low seven bits, the channel from bit 8 and a pending mark at
    // bit 16: 0x10000 + 0xFF00 + 0x7F. The mark lets an empty slot be plain 0.
    EXPECT_EQ(feed.slots[1].load(), 0x1FF7Fu);
    CcActivityRecord out[8];
    ASSERT_EQ(feed.drain(1000, out, 8), 4u);
    // Drain goes through the controllers in ascending order. The cases are listed that way too, so
    // one index serves both.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].cc, cases[i].cc);
        EXPECT_EQ(out[i].channel, cases[i].outChannel) << i;
        EXPECT_EQ(out[i].value, cases[i].outValue) << i;
    }
}

// Recorded out of order, reported as 1, 3, then 5, 7, then 9. The repeated time of 100 shows that
// the interval is counted per controller and does not hold back those left over.
TEST(CcActivityFeed, OutputLimitLeavesTheRestPending) {
    CcActivityFeed feed;
    CcActivityRecord out[2];
    for (int cc : {5, 1, 9, 3, 7}) feed.record(cc, 1, cc);
    // A call that cannot write must not consume anything; all five values are still there
    // afterwards.
    EXPECT_EQ(feed.drain(100, nullptr, 2), 0u);
    EXPECT_EQ(feed.drain(100, out, 0), 0u);
    ASSERT_EQ(feed.drain(100, out, 2), 2u);
    EXPECT_EQ(out[0].cc, 1);
    EXPECT_EQ(out[1].cc, 3);
    EXPECT_EQ(feed.dirty.load(), 1);
    ASSERT_EQ(feed.drain(100, out, 2), 2u);
    EXPECT_EQ(out[0].cc, 5);
    EXPECT_EQ(out[1].cc, 7);
    ASSERT_EQ(feed.drain(100, out, 2), 1u);
    EXPECT_EQ(out[0].cc, 9);
    EXPECT_EQ(feed.dirty.load(), 0);
}

// Two calls may fall within the same millisecond, so equality is allowed. The upper bound is loose
// to leave room for a slow machine.
TEST(CcActivityFeed, ClockIsMonotonicMilliseconds) {
    const std::int64_t a = CcActivityFeed::nowMs();
    const std::int64_t b = CcActivityFeed::nowMs();
    EXPECT_LE(a, b);
    EXPECT_LT(b - a, 1000);
}

// Each endRead ends one epoch. A replaced copy is retired by publish and freed by collect only
// once two epochs have ended since, so a reader inside beginRead and endRead never loses its map.
TEST(CcMapStore, PublishesCopiesAndReleasesAfterTwoEpochs) {
    CcMapStore store;
    // Before the first publish the reader gets an empty map, not null.
    const CcMap* start = store.beginRead();
    EXPECT_EQ(start->count, 0u);
    store.endRead();
    EXPECT_FALSE(store.takeChanged());

    CcMap map;
    map.bindings[map.count++] = makeBinding(5, 74);
    ASSERT_TRUE(store.publish(map));
    // The flag is taken, not just read: the second call returns false until another map is
    // published.
    EXPECT_TRUE(store.takeChanged());
    EXPECT_FALSE(store.takeChanged());
    const CcMap* first = store.beginRead();
    EXPECT_NE(first, &map);
    EXPECT_NE(first, start);
    ASSERT_EQ(first->count, 1u);
    EXPECT_EQ(first->bindings[0].cc, 74);
    map.bindings[0].cc = 75;  // the published copy is the store's own
    EXPECT_EQ(first->bindings[0].cc, 74);
    EXPECT_EQ(store.retiredCount(), 0u);  // the starting map is never retired

    ASSERT_TRUE(store.publish(map));  // the reader still holds `first`
    EXPECT_EQ(store.retiredCount(), 1u);
    EXPECT_EQ(first->bindings[0].cc, 74);
    store.endRead();
    // Only one epoch has ended since `first` was replaced, so the copy stays. Ending the next read
    // makes it two, and from then on `first` must not be used.
    store.collect();
    EXPECT_EQ(store.retiredCount(), 1u);
    const CcMap* second = store.beginRead();
    EXPECT_EQ(second->bindings[0].cc, 75);
    store.endRead();
    store.collect();
    EXPECT_EQ(store.retiredCount(), 0u);

    // Retired copies wait in order; the destructor frees whatever is left.
    ASSERT_TRUE(store.publish(map));
    // endRead without a matching beginRead serves here just to end an epoch. The older copy then
    // has two behind it at the final collect and the newer one only one, so one is left.
    store.endRead();
    ASSERT_TRUE(store.publish(map));
    EXPECT_EQ(store.retiredCount(), 2u);
    store.endRead();
    store.collect();
    EXPECT_EQ(store.retiredCount(), 1u);
}

}  // namespace
}  // namespace halvo
