// Maps and sets: canonical number keys, string and reference keys, the
// ownership of keys and values, insertion order with tombstones, compaction
// and its deferral during iteration, and a collectable map in a cycle.

#include "runtime/core/tnr_map.h"
#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_gc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// The string starts with one reference, which the test must release or hand over to a container.
tnr_str *mk(const std::string &t) { return tnr_str_new(reinterpret_cast<const uint8_t *>(t.data()), t.size()); }

// A counted test value: references are tracked per object.
struct Obj {
    // A plain counter: nothing is freed when it reaches 0, so a test can still read it after the
    // last release.
    int64_t rc;
    int id;
};
int g_retains = 0;
int g_releases = 0;
// Returns its argument, so a test can make a new reference and hand it over in one expression, as
// in set(m, 2, obj_retain(&y)).
void *obj_retain(void *p) {
    ++g_retains;
    static_cast<Obj *>(p)->rc += 1;
    return p;
}
void obj_release(void *p) {
    if (p == nullptr) return;
    ++g_releases;
    static_cast<Obj *>(p)->rc -= 1;
}

class CoreMap : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        g_retains = g_releases = 0;
    }
    rtest::TrapCapture cap;
};

// Walks every position, dead ones included, and keeps the live keys. The result is therefore the
// map's insertion order, and the loop must be bounded by the iteration count, not by the size.
std::vector<double> live_keys(const tnr_map *m) {
    std::vector<double> out;
    for (double i = 0; i < tnr_map_iter_count(m); ++i)
        if (tnr_map_iter_live(m, i)) out.push_back(tnr_map_iter_key_f64(m, i));
    return out;
}

TEST_F(CoreMap, NumberKeysAreCanonical) {
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    // Insertion order fixes the positions read below: NaN sits at 0 and the zero at 1.
    tnr_map_set_f64_f64(m, k_nan, 1);
    tnr_map_set_f64_f64(m, -0.0, 2);
    double v = 0;
    // Negating a NaN flips its sign bit, so comparing the raw bits would miss the entry. The
    // lookup has to bring its key to the same canonical form as the insertion did.
    EXPECT_TRUE(tnr_map_get_f64_f64(m, -k_nan, &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(tnr_map_has_f64(m, 0.0));
    EXPECT_TRUE(tnr_map_get_f64_f64(m, 0.0, &v));
    EXPECT_EQ(v, 2);
    const double key = tnr_map_iter_key_f64(m, 1);
    EXPECT_EQ(key, 0.0);
    // The sign needs its own check, because -0.0 == 0.0 and the comparison above would pass for
    // either zero.
    EXPECT_FALSE(std::signbit(key));
    uint64_t nan_bits = 0;
    const double nan_key = tnr_map_iter_key_f64(m, 0);
    // A NaN is unequal even to itself, so the stored key can only be compared through its bits.
    std::memcpy(&nan_bits, &nan_key, 8);
    EXPECT_EQ(nan_bits, tnr_map_nan_bits);
    v = 42;
    EXPECT_FALSE(tnr_map_get_f64_f64(m, 3, &v));
    EXPECT_EQ(v, 42);  // untouched when absent
    EXPECT_EQ(tnr_map_size(m), 2);
    tnr_map_release(m);
}

TEST_F(CoreMap, OrderTombstonesAndReinsertion) {
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_bool, nullptr, nullptr, nullptr);
    for (double k : {10.0, 20.0, 30.0}) tnr_map_set_f64_bool(m, k, true);
    // Deleting leaves a dead entry at position 1 and 30 stays at position 2. The second delete
    // finds no live key and reports false.
    EXPECT_TRUE(tnr_map_delete_f64(m, 20));
    EXPECT_FALSE(tnr_map_delete_f64(m, 20));
    EXPECT_TRUE(tnr_map_iter_live(m, 0));
    EXPECT_FALSE(tnr_map_iter_live(m, 1));
    EXPECT_TRUE(tnr_map_iter_live(m, 2));
    // Past the end, negative or fractional, a position is simply not live here. Reading a key or
    // value at such a position traps instead, as the next test shows.
    EXPECT_FALSE(tnr_map_iter_live(m, 3));
    EXPECT_FALSE(tnr_map_iter_live(m, -1));
    EXPECT_FALSE(tnr_map_iter_live(m, 0.5));
    tnr_map_set_f64_bool(m, 10, false);  // replacing keeps the position
    tnr_map_set_f64_bool(m, 20, true);   // re-adding goes last
    EXPECT_EQ(live_keys(m), (std::vector<double>{10, 30, 20}));
    bool b = true;
    EXPECT_TRUE(tnr_map_get_f64_bool(m, 10, &b));
    EXPECT_FALSE(b);
    // The positions are 10, the dead 20, 30 and the new 20. The dead entry still counts, although
    // only three keys are live.
    EXPECT_EQ(tnr_map_iter_count(m), 4);
    tnr_map_release(m);
}

TEST_F(CoreMap, IterationReadsOutsideTrap) {
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    tnr_map_set_f64_f64(m, 1, 1);
    tnr_map_set_f64_f64(m, 2, 2);
    tnr_map_delete_f64(m, 1);
    // Two entries were made, so 2.0 is just past the end; 0.0 is the deleted key 1; -1.0, NaN and
    // 1.5 are no positions at all. Only position 1 could be read.
    for (double pos : {2.0, -1.0, 0.0, k_nan, 1.5}) {
        EXPECT_TRUE(rtest::traps([&] { (void)tnr_map_iter_val_f64(m, pos); })) << pos;
        EXPECT_EQ(cap.message(), "tarnlex: internal error: map iteration index out of range\n");
        EXPECT_EQ(cap.code(), "TN4018");
        cap.install();
    }
    // Reading a key keeps the same bound as reading a value: a position equal to the count already
    // traps.
    EXPECT_TRUE(rtest::traps([&] { (void)tnr_map_iter_key_f64(m, 2); }));
    cap.install();
    tnr_map_release(m);
}

TEST_F(CoreMap, StringKeysAreOwned) {
    tnr_map *m = tnr_map_new(tnr_map_key_str, tnr_map_val_num, nullptr, nullptr, nullptr);
    tnr_str *a = mk("alpha");
    tnr_str *a2 = mk("alpha");
    tnr_map_set_str_f64(m, a, 1);
    // A new entry takes its own reference to the key, so the count goes from 1 to 2 and the caller
    // keeps the one it had.
    EXPECT_EQ(a->rc, 2);
    tnr_map_set_str_f64(m, a2, 2);  // equal bytes: same entry, no new key
    EXPECT_EQ(a2->rc, 1);
    EXPECT_EQ(tnr_map_size(m), 1);
    double v = 0;
    EXPECT_TRUE(tnr_map_get_str_f64(m, a2, &v));
    EXPECT_EQ(v, 2);
    tnr_map_set_str_f64(m, tnr_str_empty(), 3);  // an immortal key
    EXPECT_TRUE(tnr_map_has_str(m, tnr_str_empty()));
    // Reading a key gives the caller a new reference: the test, the map and k make three. It is
    // still the object a, because setting through a2 replaced the value and not the stored key.
    tnr_str *k = tnr_map_iter_key_str(m, 0);
    EXPECT_EQ(k, a);
    EXPECT_EQ(a->rc, 3);
    tnr_str_release(k);
    // The lookup goes by bytes, so a2 finds the entry, but the reference dropped is that of the
    // stored key a.
    EXPECT_TRUE(tnr_map_delete_str(m, a2));
    EXPECT_EQ(a->rc, 1);
    // With the old entry gone, a2 itself becomes the stored key. Releasing the map then has to
    // bring it back to 1.
    tnr_map_set_str_f64(m, a2, 4);
    tnr_map_release(m);
    EXPECT_EQ(a2->rc, 1);
    tnr_str_release(a);
    tnr_str_release(a2);
}

TEST_F(CoreMap, ReferenceValuesAndKeys) {
    Obj x{1, 1}, y{1, 2};
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_ref, obj_retain, obj_release, nullptr);
    tnr_map_set_f64_ref(m, 1, &x);  // the map takes x's reference
    // A value's reference passes to the map, unlike a key's, which the map retains for itself. A
    // caller that wants to keep its own must retain first.
    tnr_map_set_f64_ref(m, 2, obj_retain(&y));
    tnr_map_set_f64_ref(m, 1, obj_retain(&y));  // replacing releases x once
    EXPECT_EQ(x.rc, 0);
    // One reference for the test and one for each of the keys 1 and 2.
    EXPECT_EQ(y.rc, 3);
    EXPECT_EQ(live_keys(m), (std::vector<double>{1, 2}));
    // A lookup returns a retained value, so y goes from 3 to 4 and the caller has to release it.
    void *got = tnr_map_get_f64_ref(m, 1);
    EXPECT_EQ(got, &y);
    EXPECT_EQ(y.rc, 4);
    obj_release(got);
    // An absent key gives null, and nothing is retained.
    EXPECT_EQ(tnr_map_get_f64_ref(m, 3), nullptr);
    tnr_map_release(m);
    EXPECT_EQ(y.rc, 1);

    Obj a{1, 3}, b{1, 4};
    tnr_map *s = tnr_set_new_ref(obj_retain, obj_release);
    // A set is used through the map functions with 0 as the value. Adding a twice retains it once,
    // so its count ends at 2, not 3.
    tnr_map_set_ref_f64(s, &a, 0);
    tnr_map_set_ref_f64(s, &a, 0);
    tnr_map_set_ref_f64(s, &b, 0);
    EXPECT_EQ(a.rc, 2);
    EXPECT_TRUE(tnr_map_has_ref(s, &b));
    // b is at position 1 because the repeated a made no entry. Its three references are the
    // test's, the set's and k's.
    void *k = tnr_map_iter_key_ref(s, 1);
    EXPECT_EQ(k, &b);
    EXPECT_EQ(b.rc, 3);
    obj_release(k);
    EXPECT_TRUE(tnr_map_delete_ref(s, &b));
    EXPECT_EQ(b.rc, 1);
    EXPECT_FALSE(tnr_map_has_ref(s, &b));
    // The set's contents must survive until its last reference goes, so a paired retain and
    // release leaves a at 2.
    tnr_map_retain(s);
    tnr_map_release(s);
    EXPECT_EQ(a.rc, 2);
    tnr_map_release(s);
    EXPECT_EQ(a.rc, 1);
}

// The compaction rules: at an insertion that needs room with half or more
// dead and no iteration; never during one; at the last iteration's end only
// with 16 or more entries.
TEST_F(CoreMap, CompactionWaitsForIteration) {
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    for (int i = 0; i < 8; ++i) tnr_map_set_f64_f64(m, i, i);
    for (int i = 0; i < 8; i += 2) tnr_map_delete_f64(m, i);
    // Eight entries fill the capacity exactly, so the next insertion needs room even though four
    // of them are dead.
    EXPECT_EQ(m->cap, 8u);
    tnr_map_set_f64_f64(m, 100, 0);
    // Four of eight are dead and no iteration is open, so the map compacts instead of growing:
    // four live entries plus the new one make five.
    EXPECT_EQ(m->used, 5u);
    EXPECT_EQ(m->cap, 8u);
    EXPECT_EQ(live_keys(m), (std::vector<double>{1, 3, 5, 7, 100}));
    tnr_map_release(m);

    m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    for (int i = 0; i < 8; ++i) tnr_map_set_f64_f64(m, i, i);
    // The same steps with an iteration open. Positions must not move under it, so the map grows
    // from 8 to 16 and keeps the four dead entries; the new key lands at position 8.
    tnr_map_iter_enter(m);
    for (int i = 0; i < 8; i += 2) tnr_map_delete_f64(m, i);
    tnr_map_set_f64_f64(m, 100, 0);
    EXPECT_EQ(m->used, 9u);
    EXPECT_EQ(m->cap, 16u);
    EXPECT_FALSE(tnr_map_iter_live(m, 0));
    EXPECT_EQ(tnr_map_iter_key_f64(m, 8), 100);
    tnr_map_iter_exit(m);  // 9 used: below 16, nothing moves
    EXPECT_EQ(m->used, 9u);
    // Seven more entries take the used count from 9 to 16, which just fills the capacity. None of
    // these insertions needs room, so the four dead entries stay.
    for (int i = 200; i < 207; ++i) tnr_map_set_f64_f64(m, i, i);
    EXPECT_EQ(m->used, 16u);
    // Iterations nest, and the map counts how many are open. Only the exit that brings the count
    // to 0 may compact.
    tnr_map_iter_enter(m);
    tnr_map_iter_enter(m);
    for (int i = 200; i < 207; ++i) tnr_map_delete_f64(m, i);
    tnr_map_iter_exit(m);
    EXPECT_EQ(m->used, 16u);  // one iteration still open
    tnr_map_iter_exit(m);
    // Eleven of the sixteen entries were dead, the first four and the last seven. The sixteen used
    // entries meet the minimum, so the five live ones move together.
    EXPECT_EQ(m->used, 5u);
    tnr_map_iter_exit(m);  // not below 0
    EXPECT_EQ(m->iter_depth, 0u);
    EXPECT_EQ(live_keys(m), (std::vector<double>{1, 3, 5, 7, 100}));
    double v = 0;
    EXPECT_TRUE(tnr_map_get_f64_f64(m, 7, &v));  // the buckets were rebuilt
    EXPECT_EQ(v, 7);
    tnr_map_release(m);
}

TEST_F(CoreMap, ClearDuringIterationKeepsPositions) {
    Obj x{1, 1};
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_ref, obj_retain, obj_release, nullptr);
    tnr_map_set_f64_ref(m, 1, obj_retain(&x));
    tnr_map_set_f64_ref(m, 2, obj_retain(&x));
    tnr_map_iter_enter(m);
    tnr_map_clear(m);
    // Clearing drops the values at once, from 3 references to the test's own, even while an
    // iteration is open. Only the positions have to stay.
    EXPECT_EQ(x.rc, 1);
    EXPECT_EQ(tnr_map_iter_count(m), 2);
    EXPECT_FALSE(tnr_map_iter_live(m, 0));
    EXPECT_FALSE(tnr_map_iter_live(m, 1));
    EXPECT_EQ(tnr_map_size(m), 0);
    tnr_map_set_f64_ref(m, 1, obj_retain(&x));  // appended after the dead ones
    EXPECT_EQ(tnr_map_iter_count(m), 3);
    tnr_map_iter_exit(m);
    // With no iteration open, clearing also gives up the positions, so the count falls to 0
    // instead of staying at 3.
    tnr_map_clear(m);
    EXPECT_EQ(tnr_map_iter_count(m), 0);
    EXPECT_FALSE(tnr_map_has_f64(m, 1));
    tnr_map_release(m);
    EXPECT_EQ(x.rc, 1);
}

// Against std::map over a long random run of sets, deletes and iterations,
// with growth and compaction along the way.
TEST_F(CoreMap, RandomAgainstModel) {
    // The seed is fixed, so a failing step fails again on the next run.
    std::mt19937_64 rng(14);
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    std::map<double, double> model;
    // std::map sorts by key, so insertion order is kept apart. A key is appended only when the
    // model lacks it, which leaves a replaced key in place and puts a re-added one last.
    std::vector<double> order;
    for (int step = 0; step < 200000; ++step) {
        // With 3000 possible keys, repeats are frequent. Six operations in ten set and four
        // delete, so about 60 percent of the keys, some 1800, are live in the long run.
        const double k = static_cast<double>(rng() % 3000);
        const unsigned op = rng() % 10;
        if (op < 6) {
            tnr_map_set_f64_f64(m, k, step);
            if (!model.count(k)) order.push_back(k);
            model[k] = step;
        } else {
            const bool had = model.erase(k) != 0;
            ASSERT_EQ(tnr_map_delete_f64(m, k), had);
            if (had) order.erase(std::find(order.begin(), order.end(), k));
        }
        // Comparing the whole order is slow, so it happens on ten of the 200000 steps.
        if (step % 20000 == 0) {
            ASSERT_EQ(live_keys(m), order);
            // Used counts dead entries too, so even with tombstones the buckets are at most half
            // full.
            ASSERT_GE(m->nbuckets, 2 * m->used);
        }
    }
    ASSERT_EQ(tnr_map_size(m), static_cast<double>(model.size()));
    for (const auto &[k, v] : model) {
        // No step stores -1, so a lookup that left the output untouched would show up.
        double got = -1;
        ASSERT_TRUE(tnr_map_get_f64_f64(m, k, &got));
        ASSERT_EQ(got, v);
    }
    tnr_map_release(m);
}

// A collectable map holding a record that holds the map: the collector
// frees both; the map's gcfree releases its string keys but no value.
struct Rec {
    int64_t rc;
    tnr_map *map;
};
int g_rec_freed = 0;
// Reports the one reference a record owns. Without it the collector could not see that the map is
// held from inside the cycle.
void rec_trace(void *v, tnr_visit_fn visit, void *ctx) { visit(static_cast<Rec *>(v)->map, ctx); }
// The map is not released here: it belongs to the same dead cycle, and the collector frees it on
// its own.
void rec_gcfree(void *v) {
    ++g_rec_freed;
    tnr_cyc_free(v);
}
void *rec_retain(void *v) { return tnr_cyc_retain(v); }
// The ordinary path, by contrast, has to give up the record's reference to the map, which the
// callback does.
void rec_release(void *v) {
    tnr_cyc_release(v, [](void *r) { tnr_map_release(static_cast<Rec *>(r)->map); });
}

TEST_F(CoreMap, CollectableCycle) {
    g_rec_freed = 0;
    const uint64_t live_before = tnr_cyc_live;
    // The trace function as last argument makes this map collectable; the other tests pass null.
    tnr_map *m = tnr_map_new(tnr_map_key_str, tnr_map_val_ref, rec_retain, rec_release, &tnr_map_trace_v);
    auto *r = static_cast<Rec *>(tnr_cyc_alloc(sizeof(Rec), rec_trace, rec_gcfree));
    r->rc = 1;
    // The record takes its own reference to the map, so the test's can be dropped later without
    // freeing it.
    r->map = tnr_map_retain(m);
    tnr_str *key = mk("self");
    tnr_map_set_str_ref(m, key, r);  // the map takes r's reference
    std::vector<void *> seen;
    tnr_map_trace(m, [](void *c, void *ctx) { static_cast<std::vector<void *> *>(ctx)->push_back(c); }, &seen);
    // Only the record is reported, not the string key: a string refers to nothing and cannot close
    // a cycle.
    EXPECT_EQ(seen, std::vector<void *>{r});
    EXPECT_EQ(key->rc, 2);
    tnr_map_release(m);  // only the cycle holds it now
    // Map and record hold each other, so neither count can reach 0 by releases alone. Only the
    // collector ends them.
    tnr_collect_cycles();
    EXPECT_EQ(g_rec_freed, 1);
    EXPECT_EQ(key->rc, 1);
    EXPECT_EQ(tnr_cyc_live, live_before);
    tnr_str_release(key);
}

std::vector<std::string> str_items(tnr_arr *a) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < a->len; ++i) {
        auto *e = static_cast<tnr_str *>(a->items[i].ref);
        out.emplace_back(reinterpret_cast<const char *>(e->bytes), e->len);
    }
    return out;
}

TEST_F(CoreMap, KeysInPropertyOrder) {
    tnr_map *m = tnr_map_new(tnr_map_key_str, tnr_map_val_num, nullptr, nullptr, nullptr);
    // Keys that are canonical array indices, 0 to 4294967294, come first in ascending order; the
    // rest keep insertion order. "01" has a leading zero and 4294967295 is one too large, so both
    // stay among the ordinary strings.
    for (const char *k : {"b", "10", "a", "2", "01", "4294967295", "4294967294", "gone", "0", "-1", "1.5"}) {
        tnr_str *key = mk(k);
        tnr_map_set_str_f64(m, key, 1);
        tnr_str_release(key);
    }
    // Deleted so that the listing also has a dead entry to skip.
    tnr_str *gone = mk("gone");
    tnr_map_delete_str(m, gone);
    tnr_str_release(gone);
    tnr_arr *keys = tnr_map_keys_js_order(m);
    EXPECT_EQ(keys->kind, tnr_arr_str);
    EXPECT_EQ(str_items(keys), (std::vector<std::string>{"0", "2", "10", "4294967294", "b", "a", "01", "4294967295",
                                                         "-1", "1.5"}));
    auto *first = static_cast<tnr_str *>(keys->items[0].ref);
    EXPECT_EQ(first->rc, 2);  // the map's and the array's
    tnr_arr_release(keys);
    EXPECT_EQ(first->rc, 1);
    tnr_map_release(m);
}

TEST_F(CoreMap, SetsAsArrays) {
    tnr_map *nums = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    tnr_arr *empty = tnr_set_to_arr_f64(nums);
    EXPECT_EQ(empty->kind, tnr_arr_f64);
    EXPECT_EQ(empty->len, 0u);
    // An empty result has no item storage at all, so its items pointer must not be read.
    EXPECT_EQ(empty->items, nullptr);
    tnr_arr_release(empty);
    tnr_arr *src = tnr_arr_new(tnr_arr_f64, 0);
    // Five numbers go in and four come out, in order of first appearance: the second 3 is dropped
    // and -0.0 is stored as 0.
    for (double x : {3.0, -0.0, 3.0, k_nan, 7.0}) tnr_arr_push_f64(src, x);
    tnr_set_add_all(nums, src);
    tnr_arr_release(src);
    tnr_arr *back = tnr_set_to_arr_f64(nums);
    ASSERT_EQ(back->len, 4u);
    EXPECT_EQ(back->items[0].f64, 3);
    EXPECT_FALSE(std::signbit(back->items[1].f64));
    EXPECT_TRUE(std::isnan(back->items[2].f64));
    EXPECT_EQ(back->items[3].f64, 7);
    tnr_arr_release(back);
    tnr_map_release(nums);

    tnr_map *strs = tnr_map_new(tnr_map_key_str, tnr_map_val_num, nullptr, nullptr, nullptr);
    tnr_arr *words = tnr_arr_new(tnr_arr_str, 0);
    // The array takes the reference mk returns, so nothing is released here.
    for (const char *w : {"x", "yy", "x"}) tnr_arr_push_ref(words, mk(w));
    tnr_set_add_all(strs, words);
    auto *yy = static_cast<tnr_str *>(words->items[1].ref);
    // One reference is the array's and one the set's, so the words outlive the array released
    // next.
    EXPECT_EQ(yy->rc, 2);
    tnr_arr_release(words);
    tnr_arr *listed = tnr_set_to_arr_str(strs);
    EXPECT_EQ(str_items(listed), (std::vector<std::string>{"x", "yy"}));
    tnr_arr_release(listed);
    tnr_map_release(strs);

    Obj a{1, 1}, b{1, 2};
    tnr_map *refs = tnr_set_new_ref(obj_retain, obj_release);
    tnr_arr *objs = tnr_arr_new_ref(obj_retain, obj_release, nullptr, 0);
    tnr_arr_push_ref(objs, obj_retain(&a));
    tnr_arr_push_ref(objs, obj_retain(&b));
    tnr_arr_push_ref(objs, obj_retain(&a));
    tnr_set_add_all(refs, objs);
    tnr_arr_release(objs);
    // a went from 1 to 3 with two pushes, to 4 when the set took it once, and back to 2 when the
    // array released both of its references.
    EXPECT_EQ(a.rc, 2);
    EXPECT_EQ(b.rc, 2);
    tnr_arr *out = tnr_set_to_arr_ref(refs);
    EXPECT_EQ(out->kind, tnr_arr_ref);
    ASSERT_EQ(out->len, 2u);
    EXPECT_EQ(out->items[0].ref, &a);
    // The new array holds its own reference beside those of the set and the test.
    EXPECT_EQ(a.rc, 3);
    tnr_arr_release(out);
    tnr_map_release(refs);
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(b.rc, 1);
}

TEST_F(CoreMap, ImmortalAndNullAreLeftAlone) {
    tnr_map_release(nullptr);
    EXPECT_EQ(tnr_map_retain(nullptr), nullptr);
    tnr_map fixed{};
    // A count of -1 marks a map that is not counted. This one is on the stack, so a release that
    // tried to free it would corrupt memory.
    fixed.rc = -1;
    EXPECT_EQ(tnr_map_retain(&fixed), &fixed);
    tnr_map_release(&fixed);
    EXPECT_EQ(fixed.rc, -1);
}

}  // namespace
