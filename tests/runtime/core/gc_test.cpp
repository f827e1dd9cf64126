// Reference counts and the cycle collector, over a small collectable test
// node with up to four traced children.

#include "runtime/core/tnr_gc.h"
#include "runtime/core/tnr_trap.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int k_kids = 4;

struct Node {
    int64_t rc;
    int id;
    Node *kids[k_kids];
};

std::set<int> g_freed;
void (*g_gcfree_hook)(Node *) = nullptr;

void node_trace(void *v, tnr_visit_fn visit, void *ctx) {
    for (Node *k : static_cast<Node *>(v)->kids) visit(k, ctx);
}

// Nodes hold only traced references, so gcfree has nothing to release.
void node_gcfree(void *v) {
    Node *n = static_cast<Node *>(v);
    if (g_gcfree_hook != nullptr) g_gcfree_hook(n);
    g_freed.insert(n->id);
    tnr_cyc_free(v);
}

void node_release(Node *n);

void node_release_owned(void *v) {
    Node *n = static_cast<Node *>(v);
    g_freed.insert(n->id);
    for (Node *&k : n->kids) {
        Node *child = k;
        k = nullptr;
        node_release(child);
    }
}

void node_release(Node *n) { tnr_cyc_release(n, node_release_owned); }

Node *node_new(int id) {
    auto *n = static_cast<Node *>(tnr_cyc_alloc(sizeof(Node), node_trace, node_gcfree));
    n->rc = 1;
    n->id = id;
    return n;
}

// Stores a new reference to child in slot i (the node takes it over).
void link(Node *parent, int i, Node *child) {
    tnr_cyc_retain(child);
    Node *old = parent->kids[i];
    parent->kids[i] = child;
    node_release(old);
}

tnr_cyc_header *hdr(Node *n) { return tnr_cyc_hdr(n); }

class CoreGc : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        g_freed.clear();
        g_gcfree_hook = nullptr;
        // Every test leaves the collector empty; start from the state of a
        // fresh process so the trigger rules can be seen.
        ASSERT_EQ(tnr_roots[0].len + tnr_roots[1].len, 0u);
        ASSERT_EQ(tnr_cyc_live, 0u);
        fresh();
    }
    void TearDown() override {
        tnr_collect_cycles();
        EXPECT_EQ(tnr_cyc_live, 0u) << "test leaked collectable values";
        tnr_library_set_sink(nullptr, nullptr);
    }
    static void fresh() {
        tnr_cyc_live_after_full = 0;
        tnr_cyc_nbuffered = 0;
        tnr_cyc_trigger = 0;
        tnr_cyc_scheduled_mature_age = 0;
        tnr_gen_limit = 1;
    }
    // Keeps releases from starting passes until the next pass resets it.
    static void manual() { tnr_cyc_trigger = UINT64_MAX; }
    rtest::TrapCapture cap;
};

TEST_F(CoreGc, AllocGivesAZeroedBlackNurseryValue) {
    Node *n = node_new(1);
    EXPECT_EQ(hdr(n)->trace, &node_trace);
    EXPECT_EQ(hdr(n)->gcfree, &node_gcfree);
    EXPECT_EQ(hdr(n)->colour, tnr_colour_black);
    EXPECT_EQ(hdr(n)->buffered, 0);
    EXPECT_EQ(hdr(n)->generation, 0);
    for (Node *k : n->kids) EXPECT_EQ(k, nullptr);
    EXPECT_EQ(tnr_cyc_live, 1u);
    node_release(n);
    EXPECT_EQ(tnr_cyc_live, 0u);
    EXPECT_TRUE(g_freed.count(1));
}

TEST_F(CoreGc, ImmortalValuesAreNeverTouched) {
    // An immortal static has no header in front of it: nothing may read one. It is
    // read-only data, as the program's own statics are (tnr_str_make), so a write
    // into it or in front of it faults.
    static constinit const Node immortalStatic{-1, 99, {}};
    Node *immortal = const_cast<Node *>(&immortalStatic);
    EXPECT_EQ(tnr_cyc_retain(immortal), immortal);
    node_release(immortal);
    node_release(nullptr);
    EXPECT_EQ(immortalStatic.rc, -1);

    Node *a = node_new(1);
    Node *b = node_new(2);
    link(a, 0, b);
    link(b, 0, a);
    a->kids[1] = immortal;  // edges to statics are skipped by every visitor
    node_release(a);
    node_release(b);
    EXPECT_EQ(tnr_collect_cycles(), 2u);
    EXPECT_EQ(immortalStatic.rc, -1);
}

TEST_F(CoreGc, FirstReleaseRunsANurseryPassThenEveryThreshold) {
    const uint64_t t = tnr_cyc_nursery_threshold();
    std::vector<Node *> held;
    Node *first = node_new(0);
    tnr_cyc_retain(first);
    node_release(first);  // leaves it alive: the process's first pass
    // It survived a nursery pass: mature and purple, waiting in the mature buffer.
    EXPECT_EQ(hdr(first)->generation, 1);
    EXPECT_EQ(hdr(first)->colour, tnr_colour_purple);
    EXPECT_EQ(hdr(first)->buffered, 1);
    EXPECT_EQ(tnr_roots[1].len, 1u);
    EXPECT_EQ(tnr_cyc_trigger, 1 + t);

    // The next pass starts after t further bufferings. A buffered value that
    // dies takes itself out of both the count and the trigger, so the
    // bufferings it made still count towards the t.
    const uint64_t dying = t > 3 ? 2 : 0;
    for (uint64_t i = 0; i < dying; ++i) {
        Node *n = node_new(1000 + static_cast<int>(i));
        tnr_cyc_retain(n);
        node_release(n);
        node_release(n);
    }
    EXPECT_EQ(tnr_cyc_trigger, 1 + t - dying);
    EXPECT_EQ(tnr_cyc_nbuffered, 1u);
    for (uint64_t i = 1 + dying; i < t; ++i) {
        Node *n = node_new(static_cast<int>(i));
        tnr_cyc_retain(n);
        node_release(n);
        held.push_back(n);
        ASSERT_EQ(hdr(n)->generation, 0) << i;
    }
    EXPECT_EQ(tnr_roots[0].len, t - 1 - dying);
    Node *last = node_new(static_cast<int>(t));
    tnr_cyc_retain(last);
    node_release(last);
    held.push_back(last);
    EXPECT_EQ(tnr_roots[0].len, 0u);  // drained by the pass
    for (Node *n : held) EXPECT_EQ(hdr(n)->generation, 1);

    // A survivor of a full pass leaves the buffers black.
    EXPECT_EQ(tnr_cyc_pass(1), 0u);
    EXPECT_EQ(hdr(first)->colour, tnr_colour_black);
    EXPECT_EQ(hdr(first)->buffered, 0);
    EXPECT_EQ(tnr_roots[1].len, 0u);

    node_release(first);
    for (Node *n : held) node_release(n);
}

TEST_F(CoreGc, DeadValuesLeaveTheirBufferInConstantTime) {
    manual();
    Node *n[4];
    for (int i = 0; i < 4; ++i) {
        n[i] = node_new(i);
        tnr_cyc_retain(n[i]);
        node_release(n[i]);
    }
    ASSERT_EQ(tnr_roots[0].len, 4u);
    const uint64_t trigger = tnr_cyc_trigger;
    node_release(n[1]);  // dies: the last entry fills its slot
    EXPECT_EQ(tnr_roots[0].len, 3u);
    EXPECT_EQ(tnr_roots[0].items[1], n[3]);
    EXPECT_EQ(hdr(n[3])->root_index, 1);
    EXPECT_EQ(tnr_cyc_nbuffered, 3u);
    EXPECT_EQ(tnr_cyc_trigger, trigger - 1);
    for (int i : {0, 2, 3}) node_release(n[i]);
    EXPECT_EQ(tnr_roots[0].len, 0u);
}

TEST_F(CoreGc, CyclesAreFreedByCollectCycles) {
    manual();
    // A two-cycle, a self-loop and a cycle with a tail hanging off it.
    Node *a = node_new(1), *b = node_new(2), *self = node_new(3);
    Node *c = node_new(4), *d = node_new(5), *tail = node_new(6);
    link(a, 0, b);
    link(b, 0, a);
    link(self, 0, self);
    link(c, 0, d);
    link(d, 0, c);
    link(d, 1, tail);
    for (Node *n : {a, b, self, c, d, tail}) node_release(n);
    EXPECT_EQ(tnr_cyc_live, 6u);
    EXPECT_EQ(tnr_collect_cycles(), 6u);  // one pass; then the buffers are empty
    EXPECT_EQ(tnr_cyc_live, 0u);
    EXPECT_EQ(g_freed, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CoreGc, PassReportsWhatItFreed) {
    manual();
    Node *a = node_new(1), *b = node_new(2);
    link(a, 0, b);
    link(b, 0, a);
    node_release(a);
    node_release(b);
    EXPECT_EQ(tnr_cyc_pass(0), 2u);
    EXPECT_EQ(tnr_cyc_live, 0u);
}

TEST_F(CoreGc, OutsideReferenceKeepsTheWholeCycle) {
    manual();
    Node *a = node_new(1), *b = node_new(2), *c = node_new(3);
    link(a, 0, b);
    link(b, 0, c);
    link(c, 0, a);
    node_release(b);
    node_release(c);
    tnr_cyc_retain(a);
    node_release(a);  // a keeps one outside reference
    EXPECT_EQ(tnr_cyc_pass(1), 0u);
    // Counts are restored exactly.
    EXPECT_EQ(a->rc, 2);
    EXPECT_EQ(b->rc, 1);
    EXPECT_EQ(c->rc, 1);
    for (Node *n : {a, b, c}) EXPECT_EQ(hdr(n)->colour, tnr_colour_black);
    node_release(a);
    EXPECT_EQ(tnr_collect_cycles(), 3u);
    EXPECT_EQ(tnr_cyc_live, 0u);
}

// A mature value m that only a dying nursery cycle references.
struct CrossGen {
    Node *m;
    Node *x;
    Node *y;
};

CrossGen make_cross_gen(bool outside_ref) {
    Node *m = node_new(10);
    tnr_cyc_retain(m);
    node_release(m);
    EXPECT_EQ(tnr_cyc_pass(0), 0u);  // m survives: mature
    EXPECT_EQ(hdr(m)->generation, 1);
    tnr_cyc_trigger = UINT64_MAX;
    Node *x = node_new(11), *y = node_new(12);
    link(x, 0, y);
    link(y, 0, x);
    link(x, 1, m);
    if (!outside_ref) node_release(m);  // the creator's reference goes
    node_release(x);
    node_release(y);
    return {m, x, y};
}

TEST_F(CoreGc, NurseryPassFreesMatureValueOfADyingCycle) {
    manual();
    CrossGen g = make_cross_gen(false);
    ASSERT_EQ(g.m->rc, 1);
    tnr_cyc_trigger = UINT64_MAX;
    EXPECT_EQ(tnr_cyc_pass(0), 3u);
    EXPECT_EQ(g_freed, (std::set<int>{10, 11, 12}));
    EXPECT_EQ(tnr_roots[1].len, 0u);
    EXPECT_EQ(tnr_cyc_live, 0u);
}

TEST_F(CoreGc, NurseryPassKeepsMatureValueWithOutsideReference) {
    manual();
    CrossGen g = make_cross_gen(true);
    ASSERT_EQ(g.m->rc, 2);
    EXPECT_EQ(tnr_cyc_pass(0), 2u);
    EXPECT_EQ(g_freed, (std::set<int>{11, 12}));
    EXPECT_EQ(g.m->rc, 1);  // reduced by the freed parent's reference
    EXPECT_EQ(hdr(g.m)->colour, tnr_colour_purple);
    EXPECT_EQ(hdr(g.m)->buffered, 1);
    node_release(g.m);
    EXPECT_EQ(tnr_cyc_live, 0u);
}

TEST_F(CoreGc, SettledMatureValueReleasesItsOwnChildren) {
    manual();
    // A mature chain m -> k, pinned twice by one dying nursery cycle.
    Node *m = node_new(20), *k = node_new(21);
    link(m, 0, k);
    node_release(k);
    tnr_cyc_retain(m);
    node_release(m);
    EXPECT_EQ(tnr_cyc_pass(0), 0u);
    ASSERT_EQ(hdr(m)->generation, 1);
    ASSERT_EQ(hdr(k)->generation, 1);
    tnr_cyc_trigger = UINT64_MAX;
    Node *x = node_new(22), *y = node_new(23);
    link(x, 0, y);
    link(y, 0, x);
    link(x, 1, m);
    link(y, 1, m);
    node_release(m);
    node_release(x);
    node_release(y);
    tnr_cyc_trigger = UINT64_MAX;
    EXPECT_EQ(tnr_cyc_pass(0), 4u);
    EXPECT_EQ(g_freed, (std::set<int>{20, 21, 22, 23}));
    EXPECT_EQ(tnr_cyc_live, 0u);
    EXPECT_EQ(tnr_roots[0].len + tnr_roots[1].len, 0u);
}

TEST_F(CoreGc, PassDuringAPassChangesNothing) {
    manual();
    static uint64_t nested_result;
    static size_t roots_before;
    static bool ran;
    ran = false;
    g_gcfree_hook = [](Node *) {
        if (ran) return;
        ran = true;
        roots_before = tnr_roots[0].len + tnr_roots[1].len;
        nested_result = tnr_cyc_pass(1);
        EXPECT_EQ(tnr_roots[0].len + tnr_roots[1].len, roots_before);
        EXPECT_TRUE(tnr_collecting);
        tnr_cyc_collect_scheduled();  // also starts nothing
        EXPECT_EQ(tnr_collect_cycles(), 0u);
    };
    Node *a = node_new(1), *b = node_new(2);
    link(a, 0, b);
    link(b, 0, a);
    node_release(a);
    node_release(b);
    EXPECT_EQ(tnr_cyc_pass(1), 2u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(nested_result, 0u);
    EXPECT_FALSE(tnr_collecting);
}

TEST_F(CoreGc, ScheduledCollectionAgesTheMatureBuffer) {
    manual();
    tnr_cyc_collect_scheduled();
    EXPECT_EQ(tnr_cyc_scheduled_mature_age, 0u);
    Node *m = node_new(1);
    tnr_cyc_retain(m);
    node_release(m);
    tnr_cyc_collect_scheduled();  // nursery pass: m matures, waits
    ASSERT_EQ(tnr_roots[1].len, 1u);
    const uint64_t t = tnr_cyc_nursery_threshold();
    for (uint64_t i = 1; i < t; ++i) {
        tnr_cyc_collect_scheduled();
        ASSERT_EQ(tnr_cyc_scheduled_mature_age, i);
        ASSERT_EQ(tnr_roots[1].len, 1u);
    }
    tnr_cyc_collect_scheduled();  // the age reaches the threshold: full pass
    EXPECT_EQ(tnr_roots[1].len, 0u);
    EXPECT_EQ(tnr_cyc_scheduled_mature_age, 0u);
    EXPECT_EQ(hdr(m)->colour, tnr_colour_black);
    node_release(m);
}

TEST_F(CoreGc, LongChainsDoNotExhaustTheStack) {
    manual();
    constexpr int n = 300000;
    Node *head = node_new(0);
    Node *prev = head;
    for (int i = 1; i < n; ++i) {
        Node *next = node_new(i);
        link(prev, 0, next);
        node_release(next);
        prev = next;
    }
    link(prev, 0, head);  // close the ring
    node_release(head);
    EXPECT_EQ(tnr_collect_cycles(), static_cast<uint64_t>(n));
    EXPECT_EQ(static_cast<int>(g_freed.size()), n);
}

TEST_F(CoreGc, SteadyPassesAllocateNothing) {
    manual();
    auto make_pairs = [](int count) {
        for (int i = 0; i < count; ++i) {
            Node *a = node_new(2 * i), *b = node_new(2 * i + 1);
            link(a, 0, b);
            link(b, 0, a);
            node_release(a);
            node_release(b);
        }
    };
    make_pairs(500);
    EXPECT_EQ(tnr_cyc_pass(1), 1000u);  // grows the lists once
    manual();
    make_pairs(500);  // the same ids again: recording them allocates nothing
    testsupport::AllocScope scope;
    const uint64_t freed = tnr_cyc_pass(1);
    EXPECT_EQ(freed, 1000u);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 1000u);  // only the values themselves
}

// Random graphs: after the program drops its references, exactly the values
// that its remaining references reach survive, with their counts intact.
TEST_F(CoreGc, RandomGraphsMatchReachability) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const int n = 5 + static_cast<int>(rng() % 300);
        g_freed.clear();
        if (seed % 3 == 0) manual();  // a third with manual passes only
        std::vector<Node *> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back(node_new(i));
        std::vector<std::vector<int>> edges(n);
        for (int i = 0; i < n; ++i) {
            for (int s = 0; s < k_kids; ++s) {
                if (rng() % 3 == 0) continue;
                const int j = static_cast<int>(rng() % n);
                link(nodes[i], s, nodes[j]);
                edges[i].push_back(j);
            }
        }
        std::vector<bool> held(n);
        for (int i = 0; i < n; ++i) held[i] = rng() % 8 == 0;
        // Release in a random order, with passes interleaved when the trigger fires.
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int i : order) {
            if (!held[i]) node_release(nodes[i]);
            if (seed % 3 == 0 && rng() % 50 == 0) tnr_cyc_pass(rng() % 2);
        }
        tnr_collect_cycles();

        std::vector<bool> reach(n);
        std::vector<int> stack;
        for (int i = 0; i < n; ++i) {
            if (held[i]) stack.push_back(i);
        }
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            if (reach[i]) continue;
            reach[i] = true;
            for (int j : edges[i]) stack.push_back(j);
        }
        std::vector<int64_t> expected_rc(n);
        for (int i = 0; i < n; ++i) {
            if (!reach[i]) continue;
            expected_rc[i] += held[i] ? 1 : 0;
            for (int j : edges[i]) expected_rc[j] += 1;
        }
        uint64_t survivors = 0;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(g_freed.count(i) == 0, static_cast<bool>(reach[i])) << "seed " << seed << " node " << i;
            if (reach[i]) {
                survivors += 1;
                ASSERT_EQ(nodes[i]->rc, expected_rc[i]) << "seed " << seed << " node " << i;
            }
        }
        ASSERT_EQ(tnr_cyc_live, survivors) << "seed " << seed;

        for (int i = 0; i < n; ++i) {
            if (held[i]) node_release(nodes[i]);
        }
        tnr_collect_cycles();
        ASSERT_EQ(tnr_cyc_live, 0u) << "seed " << seed;
        ASSERT_EQ(static_cast<int>(g_freed.size()), n);
        fresh();
    }
}

TEST(CoreGcThreshold, EnvironmentValueIsParsedOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *text;  // null: unset
        uint64_t expected;
    };
    const Case cases[] = {
        {nullptr, 256}, {"", 256},     {"0", 256},   {"-5", 256}, {"abc", 256},  {"12", 12},
        {"  +7", 7},    {"40xyz", 40}, {"1", 1},     {"+0", 256}, {"100000", 100000},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                if (c.text != nullptr) setenv("TNR_CYCLE_THRESHOLD", c.text, 1);
                else unsetenv("TNR_CYCLE_THRESHOLD");
                const uint64_t first = tnr_cyc_nursery_threshold();
                setenv("TNR_CYCLE_THRESHOLD", "3", 1);  // read once: later changes do not count
                std::_Exit(first == c.expected && tnr_cyc_nursery_threshold() == first ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.text != nullptr ? c.text : "(unset)");
    }
}

}  // namespace
