// Library entry: the export protocol and refusals, re-entry from host
// callbacks, the out-value arena, host data in, callback slots, and the order
// of the full reset.

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_entry.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using rtest::TrapCapture;
using rtest::traps;

// Exercises the library boundary as a host meets it: each export body runs inside tnr_boundary,
// which returns the given refusal value when the body traps, while bare calls go through traps(),
// which only reports whether a trap happened. TrapCapture receives the trap records, so the tests
// read message, code and entry name from it. The poison flag, callback depth, arena, callback
// slots and reset hooks are process-wide, so the fixture puts them back around each test. After a
// trap, a test installs the capture again before it expects further entries to work.
tnr_str *S(const std::string &text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// An export written the way every kernel export is.
double example_export(bool fail) {
    // 0.0 is the refusal value and 7.0 the result of a completed body, so the returned number
    // alone tells the two apart.
    return tnr_boundary(0.0, [&] {
        // Entry comes first: it names the export for any later trap record, and flag 1 lets go of
        // the out-values handed out by earlier calls.
        tnr_library_entry(1, "tnpr_example");
        if (fail) tnr_throw_error(tnr_error_kind_type, S("bad"));
        // A throw only leaves the error pending and control carries on, so this check is what
        // turns it into a trap. Without it the body would return 7.0 with the error still in the
        // cell.
        tnr_library_check_exc();
        return 7.0;
    });
}

class CoreEntry : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        tnr_exc_clear();
        tnr_library_arena_reset();
        tnr_library_callback_depth = 0;
        // TearDown writes this count back, which drops the hooks a test registered. Otherwise
        // hook_a and hook_b would run in resets made by later tests.
        saved_resets = tnr_library_nresets;
        tnr_collect_cycles();  // arms the collector's threshold: no pass runs by itself below
    }
    // Runs after trapping tests too, so it can't assume that the runtime is clean or that the
    // callback depth is back at zero.
    void TearDown() override {
        tnr_library_arena_reset();
        tnr_library_nresets = saved_resets;
        tnr_library_session_cleanup = nullptr;
        tnr_library_callback_depth = 0;
        // Slots outlive a test and even a full reset, so they are emptied by hand here.
        for (uint32_t i = 0; i < tnr_library_cb_slots; ++i) {
            tnr_library_cb_fns[i] = nullptr;
            tnr_library_cb_ctxs[i] = nullptr;
        }
        // A poisoned runtime refuses every later entry, which would make unrelated tests fail.
        tnr_library_poisoned = 0;
        // cap is destroyed with the fixture, so the sink has to be gone before that.
        tnr_library_set_sink(nullptr, nullptr);
    }
    TrapCapture cap;
    uint32_t saved_resets = 0;
};

// Runs one export three times: completing, trapping, and then refused because the trap left the
// runtime poisoned.
TEST_F(CoreEntry, ExportProtocolAndRefusedEntries) {
    EXPECT_EQ(example_export(false), 7.0);
    EXPECT_EQ(cap.calls, 0);
    EXPECT_EQ(example_export(true), 0.0);  // the export's refusal
    EXPECT_EQ(cap.calls, 1);
    EXPECT_EQ(cap.message(), "Uncaught TypeError: bad\n");
    EXPECT_EQ(cap.code(), "TN4013");
    EXPECT_EQ(cap.entry(), "tnpr_example");
    EXPECT_EQ(tnr_library_poisoned, 1);

    // Poisoned: every later entry is refused without a record and without
    // touching the arena.
    tnr_str *kept = S("kept");
    // The arena takes over the reference it is given. The extra retain brings the count to 2, one
    // for the arena and one for this test, so the string can still be inspected after the arena
    // lets go. Null out pointers are accepted.
    tnr_library_str_out(tnr_str_retain(kept), nullptr, nullptr);
    EXPECT_EQ(example_export(false), 0.0);
    EXPECT_EQ(cap.calls, 1);
    // Flag 1 would normally have emptied the arena, so the row that is still here shows that the
    // refusal comes before the release step.
    EXPECT_EQ(tnr_library_arena_n, 1u);
    EXPECT_EQ(kept->rc, 2);
    tnr_library_arena_reset();
    EXPECT_EQ(kept->rc, 1);
    tnr_str_release(kept);
    // The sink guard tests no poison and stores no name.
    tnr_library_entry_symbol = "before";
    // Outside a callback the guard passes, even though the runtime is still poisoned at this
    // point.
    EXPECT_FALSE(traps([] { tnr_library_callback_entry_guard("tnpr_set_sink"); }));
    EXPECT_STREQ(tnr_library_entry_symbol, "before");
}

TEST_F(CoreEntry, EntryFromInsideAHostCallbackTraps) {
    tnr_library_callback_end();
    EXPECT_EQ(tnr_library_callback_depth, 0u);  // never below zero
    // The depth is a counter, not a flag: two begins and one end leave it at 1, so entry is still
    // forbidden.
    tnr_library_callback_begin();
    tnr_library_callback_begin();
    tnr_library_callback_end();
    EXPECT_EQ(tnr_library_callback_depth, 1u);
    // The refused entry is recorded under its own name, not under that of the export that was
    // running before it.
    EXPECT_TRUE(traps([] { tnr_library_entry(1, "tnpr_velmod_process"); }));
    EXPECT_EQ(cap.message(), "tarnlex: library entry 'tnpr_velmod_process' invoked from a host callback\n");
    EXPECT_EQ(cap.code(), "TN4026");
    EXPECT_EQ(cap.entry(), "tnpr_velmod_process");
    // The trap itself brings the depth back to zero, with no matching end call.
    EXPECT_EQ(tnr_library_callback_depth, 0u);

    cap.install();
    tnr_library_callback_begin();
    // The guard makes the same depth test as an ordinary entry and reports the same code.
    EXPECT_TRUE(traps([] { tnr_library_callback_entry_guard("tnpr_velmod_set_panic_sink"); }));
    EXPECT_EQ(cap.code(), "TN4026");
    EXPECT_EQ(cap.entry(), "tnpr_velmod_set_panic_sink");
}

// A host callback that enters the library again: the inner export traps
// TN4026 at its own boundary and refuses, the callback returns normally, and
// the outer export must not carry on past the callback on a poisoned runtime.
TEST_F(CoreEntry, TrapInsideAHostCallbackEndsTheOuterExport) {
    // Static because host_cb is a lambda without captures, turned into a plain function pointer by
    // the unary plus. It can reach only objects of static duration.
    static double inner_result;
    static bool after_callback;
    inner_result = -1;
    after_callback = false;
    auto host_cb = +[] { inner_result = example_export(false); };
    // The refusal value 5.0 differs from the inner export's 0.0 and from the 1.0 of a completed
    // body, so the result shows which path was taken.
    const double outer = tnr_boundary(5.0, [&] {
        tnr_library_entry(1, "tnpr_velmod_process");
        tnr_library_callback_begin();
        host_cb();
        // The inner boundary has already absorbed its trap, so host_cb returns as usual. Leaving
        // the outer body is up to this call, which finds the runtime poisoned.
        tnr_library_callback_end();
        after_callback = true;
        tnr_library_check_exc();
        return 1.0;
    });
    EXPECT_EQ(inner_result, 0.0);
    EXPECT_EQ(outer, 5.0);  // the outer export's refusal
    EXPECT_FALSE(after_callback);
    EXPECT_EQ(cap.calls, 1);  // one record, the inner entry's
    EXPECT_EQ(cap.code(), "TN4026");
    EXPECT_EQ(cap.entry(), "tnpr_example");
    EXPECT_EQ(tnr_library_callback_depth, 0u);

    // A callback that returns on a clean runtime lets the export go on.
    cap.install();
    const double clean = tnr_boundary(5.0, [&] {
        tnr_library_entry(1, "tnpr_velmod_process");
        tnr_library_callback_begin();
        tnr_library_callback_end();
        return 1.0;
    });
    EXPECT_EQ(clean, 1.0);
    EXPECT_EQ(cap.calls, 0);
}

TEST_F(CoreEntry, OutValuesLiveUntilTheNextReleasingEntry) {
    // One reference stays with the test and the retained one goes to the arena, so f->rc shows
    // directly when the arena lets go.
    tnr_bytes *f = tnr_bytes_new(tnr_bytes_f32, 3);
    tnr_bytes_set(f, 2, 0.5);
    float *samples = nullptr;
    size_t count = 0;
    tnr_library_f32_out(tnr_bytes_retain(f), &samples, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(samples[2], 0.5f);
    const uint8_t *text = nullptr;
    size_t length = 0;
    tnr_library_str_out(S("out"), &text, &length);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text)), "out");  // NUL-terminated
    void *raw = nullptr;
    // Passed on without a retain, so the arena holds the only reference and the test must not
    // release u.
    tnr_bytes *u = tnr_bytes_new(tnr_bytes_u32, 2);
    tnr_library_bytes_out(u, &raw, &count);
    EXPECT_EQ(raw, u->data);
    EXPECT_EQ(count, 2u);  // elements, not bytes

    // Release flag 0 keeps them; 1 releases them in order.
    EXPECT_TRUE(tnr_boundary_run([] { tnr_library_entry(0, "tnpr_velmod_collect"); }));
    EXPECT_EQ(tnr_library_arena_n, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text)), "out");
    EXPECT_EQ(f->rc, 2);
    EXPECT_TRUE(tnr_boundary_run([] { tnr_library_entry(1, "tnpr_velmod_create"); }));
    // Flag 1 has freed the string and u, so text and raw dangle from here on. f survives through
    // the test's own reference.
    EXPECT_EQ(tnr_library_arena_n, 0u);
    EXPECT_EQ(f->rc, 1);
    EXPECT_STREQ(tnr_library_entry_symbol, "tnpr_velmod_create");

    // The arena doubles from 16 rows and keeps its storage.
    for (int i = 0; i < 40; ++i) tnr_library_bytes_out(tnr_bytes_retain(f), nullptr, nullptr);
    EXPECT_EQ(tnr_library_arena_cap, 64u);
    EXPECT_EQ(f->rc, 41);
    // Collecting releases the arena as well, taking f from 41 back to 1. The result counts only
    // cyclic garbage, and there is none.
    EXPECT_EQ(tnr_library_collect(), 0u);
    EXPECT_EQ(f->rc, 1);
    EXPECT_EQ(tnr_library_arena_cap, 64u);
    tnr_bytes_release(f);
}

TEST_F(CoreEntry, HostDataIn) {
    // A null pointer is accepted as long as the length is zero.
    tnr_str *empty = tnr_library_str_in(nullptr, 0);
    EXPECT_EQ(empty->len, 0u);
    tnr_str_release(empty);
    const uint8_t raw[] = {'h', 'i', 0xFF, 3};
    tnr_str *hi = tnr_library_str_in(raw, 2);
    // Reading up to the NUL proves that the string is a terminated copy: in raw the next byte is
    // 0xFF, not zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(hi->bytes)), "hi");
    tnr_str_release(hi);
    EXPECT_TRUE(traps([] { tnr_library_str_in(nullptr, 3); }));
    EXPECT_EQ(cap.message(), "tarnlex: native callback passed a NULL span with nonzero length\n");
    EXPECT_EQ(cap.code(), "TN4019");
    cap.install();

    // Unlike text, a null buffer with a nonzero length is allowed here and gives zero-filled
    // bytes.
    tnr_bytes *zeros = tnr_library_bytes_in(nullptr, 4, "tarnlex: internal error: no bytes\n");
    ASSERT_EQ(zeros->len, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tnr_bytes_get(zeros, i), 0);
    tnr_bytes_release(zeros);
    tnr_bytes *copy = tnr_library_bytes_in(raw, 4, "unused");
    EXPECT_EQ(tnr_bytes_get(copy, 2), 255);
    tnr_bytes_release(copy);
    // The length is refused before anything is read, and the trap carries the caller's message.
    EXPECT_TRUE(traps([] { tnr_library_bytes_in(nullptr, SIZE_MAX, "tarnlex: internal error: host buffer too large\n"); }));
    EXPECT_EQ(cap.message(), "tarnlex: internal error: host buffer too large\n");
    EXPECT_FALSE(tnr_exc_pending());  // the RangeError was cleared before the trap

    const char *msg = "tarnlex: RangeError: host number out of range\n";
    // The limit is 2^53 - 1 = 9007199254740991 on both sides of zero. 2^53 is refused although a
    // double holds it exactly, because beyond the limit neighbouring integers round to the same
    // double.
    struct {
        bool is_signed;
        int64_t s;
        uint64_t u;
        bool ok;
    } table[] = {
        {false, 0, 9007199254740991u, true},          {false, 0, 9007199254740992u, false},
        {false, 0, UINT64_MAX, false},                {false, 0, 0, true},
        {true, -9007199254740991, 0, true},           {true, -9007199254740992, 0, false},
        {true, 9007199254740991, 0, true},            {true, 9007199254740992, 0, false},
        {true, INT64_MIN, 0, false},                  {true, -1, 0, true},
    };
    for (const auto &c : table) {
        cap.install();
        double got = -1;
        const bool trapped = traps([&] { got = c.is_signed ? tnr_library_i64_in(c.s, msg) : tnr_library_u64_in(c.u, msg); });
        EXPECT_EQ(trapped, !c.ok) << c.s << " " << c.u;
        if (c.ok) {
            EXPECT_EQ(got, c.is_signed ? static_cast<double>(c.s) : static_cast<double>(c.u));
        } else {
            EXPECT_EQ(cap.message(), msg);
            EXPECT_EQ(cap.code(), "TN4014");
        }
    }
}

TEST_F(CoreEntry, CallbackSlots) {
    static int context;
    auto fn = reinterpret_cast<tnr_host_fn>(+[] {});
    // 31 is the highest slot, as the refusal of 32 below shows.
    tnr_library_cb_set(31, fn, &context);
    EXPECT_EQ(tnr_library_cb_require(31, "unused"), fn);
    EXPECT_EQ(tnr_library_cb_ctx(31), &context);
    // Requiring an empty slot traps with the caller's text, while an index out of range gets a
    // message built by the runtime.
    EXPECT_TRUE(traps([] { tnr_library_cb_require(3, "tarnlex: library callback 3 is not set\n"); }));
    EXPECT_EQ(cap.message(), "tarnlex: library callback 3 is not set\n");
    EXPECT_EQ(cap.code(), "TN4025");
    cap.install();
    EXPECT_TRUE(traps([&] { tnr_library_cb_set(32, fn, nullptr); }));
    EXPECT_EQ(cap.message(), "tarnlex: internal error: library callback slot 32\n");
}

std::vector<std::string> g_order;
// Notes what is still alive when it runs. The plain "a" expected below therefore proves that the
// pending exception and the arena were cleared before the hooks.
void hook_a() {
    g_order.push_back(std::string("a") + (tnr_exc_pending() ? "+exc" : "") + (tnr_library_arena_n ? "+arena" : ""));
}
void hook_b() { g_order.push_back("b"); }
void cleanup() { g_order.push_back("cleanup"); }

TEST_F(CoreEntry, FullResetRunsInItsOrder) {
    g_order.clear();
    tnr_library_register_reset(&hook_a);
    tnr_library_register_reset(&hook_b);
    tnr_library_session_cleanup = &cleanup;
    tnr_library_cb_set(0, reinterpret_cast<tnr_host_fn>(&hook_b), nullptr);
    tnr_library_callback_depth = 0;
    tnr_library_entry_symbol = "tnpr_velmod_runtime_init";

    tnr_throw_str(S("pending"));
    tnr_library_str_out(S("arena"), nullptr, nullptr);
    tnr_arr *self = tnr_arr_new_ref(&tnr_arr_retain_v, &tnr_arr_release_v, &tnr_arr_trace_v, 0);
    // The array takes over the retained reference as its own element. After the release below,
    // that element holds the last count, so counting alone can't free it.
    tnr_arr_push_ref(self, tnr_arr_retain_v(self));
    tnr_arr_release(self);  // garbage only the collector can free

    // The result is the self-referencing array. The arena's string and the pending string are
    // freed too, but by their counts, so they don't add to it.
    EXPECT_EQ(tnr_library_reset(), 1u);
    ASSERT_GE(g_order.size(), 3u);
    // Hooks registered before ours (the index cache's) ran too, first.
    const std::vector<std::string> tail(g_order.end() - 3, g_order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"a", "b", "cleanup"}));
    EXPECT_FALSE(tnr_exc_pending());
    EXPECT_EQ(tnr_library_arena_n, 0u);
    // Kept: sink, callback slots, the entry symbol and the hooks.
    EXPECT_EQ(tnr_library_sink, &TrapCapture::sink);
    EXPECT_EQ(tnr_library_cb_fns[0], reinterpret_cast<tnr_host_fn>(&hook_b));
    EXPECT_STREQ(tnr_library_entry_symbol, "tnpr_velmod_runtime_init");
    g_order.clear();
    // Nothing is left to collect, yet the hooks and the cleanup run again because a reset keeps
    // them registered.
    EXPECT_EQ(tnr_library_reset(), 0u);  // twice in a row is fine
    EXPECT_EQ(g_order.back(), "cleanup");
}

}  // namespace
