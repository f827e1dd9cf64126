// Traps: classification, the record layout and its limits, the poisoned
// state, the export boundary, the reset registry, and the checked
// conversions of the base header.

#include "runtime/core/tnr_base.h"
#include "runtime/core/tnr_trap.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using rtest::TrapCapture;
using rtest::traps;

// Every test here starts with a clear poison flag, no entry name, an empty reset registry and its
// own capture as the sink. A trap raised inside traps() first hands its record to that sink, then
// unwinds to the boundary, so the assertions afterwards read cap. A test that needs a fresh count
// or record calls cap.install() again, which also clears the entry name.
class CoreTrap : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        // The registry belongs to the process and install() leaves it alone. Without this, hooks
        // from an earlier test would count towards the exact totals checked below.
        tnr_library_nresets = 0;
    }
    // The sink's context is the address of cap, which dies with the fixture, so it has to be
    // detached before a later trap could write through it.
    void TearDown() override { tnr_library_set_sink(nullptr, nullptr); }
    TrapCapture cap;
};

// Builds the expected record. An empty entry still leaves its separator in place: rec("x",
// "TN4019", "") is 1 + 1 + 1 + 6 + 1 = 10 bytes.
std::string rec(const std::string &message, const char *code, const std::string &entry) {
    return std::string("\x01") + message + "\x1f" + code + "\x1f" + entry;
}

TEST_F(CoreTrap, MessagesAreClassifiedByPrefix) {
    struct Case {
        std::string message;
        const char *code;
    };
    // The cases sit on both sides of each edge: a bare prefix is already enough, one byte less
    // falls to TN4019, and so do a change of letter case or a leading space.
    const std::vector<Case> cases = {
        {"Uncaught 1.5\n", "TN4013"},
        {"Uncaught ", "TN4013"},
        {"tarnlex: RangeError: index 7 out of range\n", "TN4014"},
        {"tarnlex: TypeError: ", "TN4015"},  // exactly the 20-byte prefix
        {"tarnlex: SyntaxError: bad\n", "TN4016"},
        {"tarnlex: out of memory\n", "TN4017"},
        {"tarnlex: out of memory", "TN4017"},
        {"tarnlex: internal error: x\n", "TN4018"},
        {"tarnlex: library callback 3 is not set\n", "TN4025"},
        {"tarnlex: library entry 'f' invoked from a host callback\n", "TN4026"},
        {"Uncaught", "TN4019"},  // 8 bytes: shorter than every prefix
        {"tarnlex", "TN4019"},
        {"", "TN4019"},
        {"tarnlex: TypeError:", "TN4019"},  // one byte short of the prefix
        {"tarnlex: typeerror: x", "TN4019"},
        {" Uncaught x", "TN4019"},
        {"something else\n", "TN4019"},
    };
    for (const Case &c : cases) {
        // Resets the count, so the check for one call holds for each message on its own.
        cap.install();
        const std::string text = c.message;
        EXPECT_TRUE(traps([&] { tnr_trap_len(reinterpret_cast<const uint8_t *>(text.data()), text.size()); }));
        EXPECT_EQ(cap.calls, 1) << c.message;
        EXPECT_EQ(cap.record, rec(c.message, c.code, "")) << c.message;
    }
}

TEST_F(CoreTrap, RecordCarriesEntryNameAndCleansSeparators) {
    tnr_library_entry_symbol = "tnpr_velmod_process";
    EXPECT_TRUE(traps([] { tnr_oom(); }));
    EXPECT_EQ(cap.record, rec("tarnlex: out of memory\n", "TN4017", "tnpr_velmod_process"));
    // The sink gets back the same pointer that install() registered.
    EXPECT_EQ(cap.context, &cap);

    cap.install();
    // This has to follow install(), which sets the entry name back to null.
    tnr_library_entry_symbol = "tnpr_velmod_create";
    // The literal is split because a hex escape takes every hex digit after it, and both b and c
    // are hex digits.
    const std::string dirty = std::string("tarnlex: internal error: a\x01" "b\x1f" "c\n");
    EXPECT_TRUE(traps([&] { tnr_trap(dirty.c_str()); }));
    // Each separator byte inside the message turns into one space, so a message can't shift the
    // code and entry fields.
    EXPECT_EQ(cap.record, rec("tarnlex: internal error: a b c\n", "TN4018", "tnpr_velmod_create"));

    // An empty message before any entry.
    cap.install();
    EXPECT_TRUE(traps([] { tnr_trap(""); }));
    EXPECT_EQ(cap.record, std::string("\x01\x1fTN4019\x1f"));
    cap.install();
    // A null message gives the same record as an empty one.
    EXPECT_TRUE(traps([] { tnr_trap(nullptr); }));
    EXPECT_EQ(cap.record, std::string("\x01\x1fTN4019\x1f"));
}

TEST_F(CoreTrap, OomUnderEveryFamilyName) {
    for (void (*fn)() : {tnr_oom, tnr_arr_oom, tnr_map_oom, tnr_error_oom}) {
        cap.install();
        EXPECT_TRUE(traps(fn));
        EXPECT_EQ(cap.code(), "TN4017");
        EXPECT_EQ(cap.message(), "tarnlex: out of memory\n");
        // The sink must also be given a nonzero where, whichever of the four names raised the
        // trap.
        EXPECT_NE(cap.where, 0u);
    }
}

TEST_F(CoreTrap, LongMessagesAreCutToFitTheRecord) {
    tnr_library_entry_symbol = "tnpr_velmod_process";
    const std::string entry = tnr_library_entry_symbol;
    const std::string longest = "tarnlex: TypeError: " + std::string(5000, 'x');
    EXPECT_TRUE(traps([&] { tnr_trap(longest.c_str()); }));
    ASSERT_EQ(cap.record.size(), tnr_trap_record_max);
    EXPECT_EQ(cap.code(), "TN4015");
    EXPECT_EQ(cap.entry(), entry);
    // Only the message gives way; code and entry stay whole. The entry has 19 bytes, so 2047 - (6
    // + 19 + 2) = 2020 message bytes remain, and with the leading 0x01 the record fills 2048.
    EXPECT_EQ(cap.message(), longest.substr(0, 2047 - (6 + entry.size() + 2)));

    // A cut never splits a character: the record ends one to three bytes
    // short instead.
    for (size_t shift = 0; shift < 4; ++shift) {
        cap.install();
        tnr_library_entry_symbol = "e";
        const size_t room = 2047 - (6 + 1 + 2);
        // The ASCII part is room - shift bytes long, so the limit falls shift bytes into the first
        // four-byte character. With room = 2038 and shift = 3 the message must stop at 2035,
        // leaving the record three bytes short.
        std::string m = "Uncaught " + std::string(room - 9 - shift, 'a');
        while (m.size() < 3000) m += "\xF0\x9F\x98\x80";  // U+1F600
        EXPECT_TRUE(traps([&] { tnr_trap(m.c_str()); }));
        const std::string got = cap.message();
        EXPECT_LE(cap.record.size(), tnr_trap_record_max);
        EXPECT_GE(cap.record.size(), tnr_trap_record_max - 3);
        EXPECT_EQ(got, m.substr(0, got.size()));
        EXPECT_EQ((got.size() - (room - shift)) % 4, 0u) << shift;  // whole characters only
        // The first byte left out must start a character. The message has at least 3000 bytes, so
        // this index is inside it.
        EXPECT_NE(static_cast<unsigned char>(m[got.size()]) & 0xC0, 0x80u);
    }
}

TEST_F(CoreTrap, ReadyRecordPassesUnchanged) {
    // A message that opens with 0x01 and has its fields in place is taken as a finished record: no
    // code is worked out, the current entry name is not added, and its 3036 bytes pass the usual
    // limit.
    std::string ready("\x01" "thrown text\x1f" "TN4013\x1f" "tnpr_velmod_init");
    ready += std::string(3000, 'z');  // a record is never re-cut
    tnr_library_entry_symbol = "ignored";
    EXPECT_TRUE(traps([&] { tnr_trap_len(reinterpret_cast<const uint8_t *>(ready.data()), ready.size()); }));
    EXPECT_EQ(cap.record, ready);
    EXPECT_EQ(tnr_library_poisoned, 1);
}

TEST_F(CoreTrap, FormattedMessages) {
    EXPECT_TRUE(traps([] { tnr_trap_fmt("tarnlex: library entry '%s' invoked from a host callback\n", "f"); }));
    EXPECT_EQ(cap.record, rec("tarnlex: library entry 'f' invoked from a host callback\n", "TN4026", ""));

    cap.install();
    const std::string wide(700, 'w');
    EXPECT_TRUE(traps([&] { tnr_trap_fmt("tarnlex: RangeError: %s", wide.c_str()); }));
    // The prefix and the 700 letters make 721 bytes. Formatting keeps one byte of its buffer for
    // the terminator, and the prefix survives the cut, so the code is still found.
    EXPECT_EQ(cap.message().size(), tnr_trap_format_max - 1);
    EXPECT_EQ(cap.code(), "TN4014");
}

TEST_F(CoreTrap, TrapPoisonsUnwindsAndSkipsTheRest) {
    bool after = false;
    // The first argument is what the caller gets when the body traps; -7 can't be confused with
    // the body's own 1.
    EXPECT_EQ(tnr_boundary(-7, [&] {
                  tnr_trap("tarnlex: internal error: x\n");
                  after = true;
                  return 1;
              }),
              -7);
    EXPECT_FALSE(after);
    EXPECT_EQ(tnr_library_poisoned, 1);
    // The flag stays set through later traps and sink changes.
    tnr_library_set_sink(nullptr, nullptr);
    EXPECT_TRUE(traps([] { tnr_trap("x"); }));  // no sink: still unwinds
    EXPECT_EQ(tnr_library_poisoned, 1);
    EXPECT_EQ(cap.calls, 1);
    // A completed body returns its own value.
    EXPECT_EQ(tnr_boundary(-7, [] { return 3; }), 3);
}

// Counts its own destruction through a pointer, because the object is gone by the time the test
// looks.
struct Guard {
    int *hits;
    ~Guard() { *hits += 1; }
};

TEST_F(CoreTrap, UnwindRunsDestructorsAndRefusalNeedsNoRecord) {
    int hits = 0;
    EXPECT_TRUE(traps([&] {
        Guard g{&hits};
        // Unwinds without raising a trap, so the sink is not called, yet locals between here and
        // the boundary are still destroyed.
        tnr_library_unwind();
    }));
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(cap.calls, 0);  // a refused entry reports nothing
}

TEST_F(CoreTrap, TrapInsideTheSinkOnlyUnwinds) {
    struct Nested {
        static void sink(void *ctx, const uint8_t *, size_t, uint64_t) {
            *static_cast<int *>(ctx) += 1;
            // Calling the sink again from here would recurse without end. The nested trap leaves
            // the sink by unwinding, and the outer boundary still reports one trap.
            tnr_trap("tarnlex: internal error: from the sink\n");
        }
    };
    int calls = 0;
    tnr_library_set_sink(&Nested::sink, &calls);
    EXPECT_TRUE(traps([] { tnr_trap("first"); }));
    EXPECT_EQ(calls, 1);
    // The sink works again afterwards.
    cap.install();
    // This would count zero calls if the nested trap had left reporting switched off.
    EXPECT_TRUE(traps([] { tnr_trap("second"); }));
    EXPECT_EQ(cap.calls, 1);
}

// Heap calls between raising a trap and the sink's call: none. (Unwinding
// afterwards allocates the C++ exception object, which is not the trap path's.)
testsupport::AllocCounts g_at_raise;
// The sink's context already carries the call counter, so the sink reaches the scope and the
// snapshot through globals.
testsupport::AllocScope *g_scope = nullptr;

TEST_F(CoreTrap, TrapPathAllocatesNothingBeforeTheSink) {
    struct Counting {
        static void sink(void *ctx, const uint8_t *, size_t, uint64_t) {
            *static_cast<int *>(ctx) += 1;
            const testsupport::AllocCounts now = g_scope->counts();
            EXPECT_EQ(now.allocations, g_at_raise.allocations);
            EXPECT_EQ(now.frees, g_at_raise.frees);
        }
    };
    // Static, so the lambda can use it without a capture. At 4000 bytes it takes the path that
    // cuts the message.
    static const std::string big(4000, 'q');
    int calls = 0;
    testsupport::AllocScope scope;
    g_scope = &scope;
    tnr_library_set_sink(&Counting::sink, &calls);
    EXPECT_TRUE(traps([] {
        // The snapshot is taken right before each trap, so exception objects from earlier traps
        // don't enter the comparison.
        g_at_raise = g_scope->counts();
        tnr_oom();
    }));
    EXPECT_TRUE(traps([] {
        g_at_raise = g_scope->counts();
        tnr_trap_fmt("tarnlex: RangeError: %d of %s", 7, "n");
    }));
    EXPECT_TRUE(traps([] {
        g_at_raise = g_scope->counts();
        tnr_trap(big.c_str());
    }));
    EXPECT_EQ(calls, 3);
    // The scope is a local of this test, so the global must not keep pointing at it.
    g_scope = nullptr;
}

void hook_a() {}
void hook_b() {}
std::vector<int> g_order;

TEST_F(CoreTrap, ResetRegistryKeepsDistinctHooksInOrder) {
    tnr_library_register_reset(hook_a);
    tnr_library_register_reset(hook_a);
    tnr_library_register_reset(hook_b);
    tnr_library_register_reset(hook_a);
    // Four registrations leave two hooks: a repeat is dropped, and hook_a keeps its first place.
    ASSERT_EQ(tnr_library_nresets, 2u);
    EXPECT_EQ(tnr_library_resets[0], &hook_a);
    EXPECT_EQ(tnr_library_resets[1], &hook_b);

    g_order.clear();
    tnr_library_nresets = 0;
    static void (*const ordered[3])() = {[] { g_order.push_back(0); }, [] { g_order.push_back(1); },
                                        [] { g_order.push_back(2); }};
    for (auto fn : ordered) tnr_library_register_reset(fn);
    tnr_library_run_resets();
    EXPECT_EQ(g_order, (std::vector<int>{0, 1, 2}));
}

// Each N gives a separate function, which is a cheap way to get 33 distinct hooks.
template <int N>
void numbered_hook() {}

template <int... I>
void register_all(std::integer_sequence<int, I...>) {
    (tnr_library_register_reset(numbered_hook<I>), ...);
}

TEST_F(CoreTrap, ThirtyThirdDistinctHookTraps) {
    register_all(std::make_integer_sequence<int, 32>{});
    EXPECT_EQ(tnr_library_nresets, 32u);
    EXPECT_EQ(cap.calls, 0);
    // A known hook is recognised before the capacity counts, so registering it again works even
    // when all 32 places are taken.
    tnr_library_register_reset(numbered_hook<5>);  // known: ignored, no trap
    EXPECT_EQ(cap.calls, 0);
    EXPECT_TRUE(traps([] { tnr_library_register_reset(numbered_hook<32>); }));
    EXPECT_EQ(cap.record, rec("tarnlex: internal error: library reset registry overflow\n", "TN4018", ""));
    // The failed registration leaves the count as it was.
    EXPECT_EQ(tnr_library_nresets, 32u);
}

extern "C" double boundary_export(int mode) {
    return tnr_boundary(0.0, [&] {
        // The name is set inside the boundary before anything can trap, so the record of a failed
        // call carries it.
        tnr_library_entry_symbol = "boundary_export";
        if (mode == 1) tnr_oom();
        return 42.0;
    });
}

TEST_F(CoreTrap, ExportBoundaryReturnsItsRefusal) {
    EXPECT_EQ(boundary_export(0), 42.0);
    EXPECT_EQ(boundary_export(1), 0.0);
    EXPECT_EQ(cap.entry(), "boundary_export");
}

TEST(CoreChecked, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        double d;
        int64_t i64;
        uint64_t u64;
        int32_t i32;
        uint32_t u32;
    };
    // NaN gives 0, fractions are cut towards zero, and values out of range stop at the nearest
    // limit of the target type. So -2147483649.0 stops at INT32_MIN but is exact as int64_t, and
    // 2^63 stops at INT64_MAX but fits uint64_t.
    const Case cases[] = {
        {0.0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0},
        {nan, 0, 0, 0, 0},
        {inf, INT64_MAX, UINT64_MAX, INT32_MAX, UINT32_MAX},
        {-inf, INT64_MIN, 0, INT32_MIN, 0},
        {1.9, 1, 1, 1, 1},
        {-1.9, -1, 0, -1, 0},
        {0.5, 0, 0, 0, 0},
        {4294967295.5, 4294967295, 4294967295u, INT32_MAX, UINT32_MAX},
        {4294967296.0, 4294967296, 4294967296u, INT32_MAX, UINT32_MAX},
        {-2147483649.0, -2147483649, 0, INT32_MIN, 0},
        {9223372036854775808.0, INT64_MAX, 9223372036854775808u, INT32_MAX, UINT32_MAX},
        {-9223372036854775808.0, INT64_MIN, 0, INT32_MIN, 0},
        {18446744073709551616.0, INT64_MAX, UINT64_MAX, INT32_MAX, UINT32_MAX},
        {1e300, INT64_MAX, UINT64_MAX, INT32_MAX, UINT32_MAX},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tnr_f64_to_i64_sat(c.d), c.i64) << c.d;
        EXPECT_EQ(tnr_f64_to_u64_sat(c.d), c.u64) << c.d;
        EXPECT_EQ(tnr_f64_to_i32_sat(c.d), c.i32) << c.d;
        EXPECT_EQ(tnr_f64_to_u32_sat(c.d), c.u32) << c.d;
    }

    struct Index {
        double d;
        bool ok;
        uint64_t value;
    };
    // Accepted are whole numbers from 0 to 2^53 - 1. 2^53 is refused, since 2^53 + 1 rounds to the
    // same double and the index would be ambiguous.
    const Index indices[] = {
        {0.0, true, 0},   {-0.0, true, 0},     {7.0, true, 7},       {9007199254740991.0, true, 9007199254740991u},
        {9007199254740992.0, false, 0}, {0.5, false, 0}, {-1.0, false, 0}, {nan, false, 0}, {inf, false, 0},
    };
    for (const Index &c : indices) {
        // A marker value shows that a refused input leaves the output untouched.
        uint64_t out = 12345;
        EXPECT_EQ(tnr_f64_exact_index(c.d, &out), c.ok) << c.d;
        EXPECT_EQ(out, c.ok ? c.value : 12345u) << c.d;
    }
}

}  // namespace
