// Boxes, closures and unions: payload ownership by kind, static closures,
// class objects, the fixed-shape error, and cycles through every collectable
// kind freed exactly once by the collector.

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_box.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rtest::TrapCapture;
using rtest::traps;

tnr_str *S(const std::string &text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}
std::string take_text(tnr_str *s) {
    std::string t(reinterpret_cast<const char *>(s->bytes), s->len);
    tnr_str_release(s);
    return t;
}

double add_code(tnr_closure *self, double x) { return x + static_cast<double>(self->n); }

class CoreBox : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        tnr_collect_cycles();
    }
    void TearDown() override {
        EXPECT_EQ(tnr_collect_cycles(), 0u);  // each test cleans up after itself
        tnr_exc_clear();
        tnr_library_set_sink(nullptr, nullptr);
    }
    TrapCapture cap;
};

TEST_F(CoreBox, PayloadsByKind) {
    tnr_box *n = tnr_box_new(tnr_box_f64);
    EXPECT_EQ(tnr_box_get_f64(n), 0);
    tnr_box_set_f64(n, -2.5);
    EXPECT_EQ(tnr_box_get_f64(n), -2.5);
    tnr_box *b = tnr_box_new(tnr_box_bool);
    EXPECT_FALSE(tnr_box_get_bool(b));
    tnr_box_set_bool(b, true);
    EXPECT_TRUE(tnr_box_get_bool(b));
    b->payload.word = 9;
    EXPECT_TRUE(tnr_box_get_bool(b));
    for (tnr_box *scalar : {n, b}) {
        cap.install();
        EXPECT_TRUE(traps([&] { tnr_box_get_ref(scalar); }));
        EXPECT_EQ(cap.message(), "tarnlex: internal error: box_get_ref on a scalar box\n");
        EXPECT_EQ(cap.code(), "TN4018");
    }
    cap.install();
    EXPECT_TRUE(traps([] { tnr_box_new(5); }));
    EXPECT_EQ(cap.code(), "TN4018");

    tnr_box *s = tnr_box_new(tnr_box_str);
    EXPECT_EQ(tnr_box_get_ref(s), nullptr);  // a null payload stays null
    tnr_str *text = S("held");
    tnr_box_set_ref(s, text);
    tnr_box_set_ref(s, tnr_str_retain(text));  // the same value: stored, then the old reference dropped
    EXPECT_EQ(text->rc, 1);
    tnr_str *got = static_cast<tnr_str *>(tnr_box_get_ref(s));
    EXPECT_EQ(text->rc, 2);
    tnr_str_release(got);
    tnr_box_set_ref(s, S("other"));  // releases "held" (a leak otherwise)

    tnr_box *a = tnr_box_new(tnr_box_arr);
    tnr_arr *arr = tnr_arr_new(tnr_arr_f64, 0);
    tnr_box_set_ref(a, arr);
    tnr_arr_release(static_cast<tnr_arr *>(tnr_box_get_ref(a)));
    EXPECT_EQ(arr->rc, 1);

    static int retains;
    retains = 0;
    static int marker;
    tnr_box *o = tnr_box_new_obj(
        [](void *) -> void * {
            retains += 1;
            return &marker;  // whatever the retain function returns
        },
        [](void *) { retains -= 1; }, nullptr);
    int thing = 0;
    tnr_box_set_ref(o, &thing);
    EXPECT_EQ(tnr_box_get_ref(o), &marker);
    EXPECT_EQ(retains, 1);
    for (tnr_box *x : {n, b, s, a, o}) tnr_box_release(x);
    EXPECT_EQ(retains, 0);  // kind 5 released its payload through the release function
}

TEST_F(CoreBox, ClosuresAndStatics) {
    tnr_closure *c = tnr_closure_new(reinterpret_cast<void *>(&add_code), 2);
    EXPECT_EQ(c->rc, 1);
    EXPECT_EQ(c->boxes[0], nullptr);
    EXPECT_EQ(c->boxes[1], nullptr);
    EXPECT_EQ(c->extra, nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(tnr_closure *, double)>(c->code)(c, 1.5), 3.5);
    c->boxes[0] = tnr_box_new(tnr_box_f64);
    c->extra = tnr_box_new(tnr_box_str);
    tnr_box_set_ref(c->extra, S("extra"));
    EXPECT_EQ(tnr_closure_retain_v(c), c);
    EXPECT_EQ(c->rc, 2);
    tnr_closure_release_v(c);
    tnr_closure_release(c);  // frees both boxes and the string

    // Statics are never counted, coloured or freed.
    static tnr_closure fixed = {-1, reinterpret_cast<void *>(&add_code), 0, nullptr};
    EXPECT_EQ(tnr_closure_retain_v(&fixed), &fixed);
    tnr_closure_release(&fixed);
    EXPECT_EQ(fixed.rc, -1);
    tnr_str_release(tnr_str_empty());
    tnr_box *holder = tnr_box_new(tnr_box_closure);
    tnr_box_set_ref(holder, &fixed);
    EXPECT_EQ(tnr_box_get_ref(holder), &fixed);
    tnr_box_release(holder);
    EXPECT_EQ(fixed.rc, -1);

    static constinit auto k_name = tnr_str_make("Widget");
    tnr_classobj cls = {-1, tnr_str_lit(k_name)};
    EXPECT_EQ(tnr_classobj_retain_v(&cls), &cls);
    tnr_classobj_release_v(&cls);
    EXPECT_EQ(cls.rc, -1);
    EXPECT_EQ(take_text(tnr_classobj_name(&cls)), "Widget");
    tnr_classobj counted = {5, S("Gadget")};
    tnr_classobj_retain_v(&counted);
    EXPECT_EQ(counted.rc, 6);
    tnr_str *name = tnr_classobj_name(&counted);
    EXPECT_EQ(name->rc, 2);
    tnr_str_release(name);
    tnr_str_release(counted.name);
}

TEST_F(CoreBox, Unions) {
    tnr_union *f = tnr_union_new_f64(3, 0.25);
    EXPECT_EQ(f->tag, 3);
    EXPECT_EQ(tnr_union_get_f64(f), 0.25);
    EXPECT_EQ(f->release, nullptr);
    tnr_union *b = tnr_union_new_bool(1, true);
    EXPECT_TRUE(tnr_union_get_bool(b));
    tnr_union *s = tnr_union_new_ref(2, S("payload"), &tnr_str_retain_v, &tnr_str_release_v, nullptr);
    EXPECT_EQ(tnr_union_retain_v(s), s);
    EXPECT_EQ(s->rc, 2);
    tnr_union_release_v(s);
    for (tnr_union *u : {f, b, s}) tnr_union_release(u);  // the string goes with s
}

TEST_F(CoreBox, FixedShapeRecordsRefuseNewKeys) {
    tnr_str *key = S("colour");
    tnr_record_key_miss(key);
    EXPECT_EQ(key->rc, 1);
    ASSERT_TRUE(tnr_exc_pending());
    tnr_caught *c = tnr_exc_take();
    auto *e = static_cast<tnr_error *>(c->reference);
    EXPECT_EQ(e->vt, &tnr_error_vts[tnr_error_kind_type]);
    EXPECT_EQ(take_text(tnr_error_to_string(e)), "TypeError: Cannot add property 'colour' to a fixed-shape object");
    tnr_caught_release(c);
    tnr_str_release(key);
}

// Cycles through every collectable kind. AddressSanitizer checks that every
// block is freed exactly once (a double free or a leak fails the run).
TEST_F(CoreBox, CyclesThroughBoxesClosuresUnionsAndArrays) {
    // Two boxes that capture each other through closures.
    tnr_box *x = tnr_box_new(tnr_box_closure);
    tnr_box *y = tnr_box_new(tnr_box_closure);
    tnr_closure *fx = tnr_closure_new(nullptr, 1);
    tnr_closure *fy = tnr_closure_new(nullptr, 1);
    fx->boxes[0] = static_cast<tnr_box *>(tnr_cyc_retain(y));
    fy->boxes[0] = static_cast<tnr_box *>(tnr_cyc_retain(x));
    tnr_box_set_ref(x, fy);
    tnr_box_set_ref(y, fx);
    tnr_box_release(x);  // the program's last uses
    tnr_box_release(y);
    EXPECT_EQ(tnr_collect_cycles(), 4u);  // two boxes and two closures, counted alike

    // A closure whose extra box holds a string: the extra is released when
    // the closure is collected.
    tnr_box *self = tnr_box_new(tnr_box_closure);
    tnr_closure *f = tnr_closure_new(nullptr, 1);
    f->boxes[0] = self;
    f->extra = tnr_box_new(tnr_box_str);
    tnr_box_set_ref(f->extra, S("kept until the cycle goes"));
    tnr_box_set_ref(self, static_cast<tnr_closure *>(tnr_closure_retain_v(f)));
    tnr_closure_release(f);
    EXPECT_EQ(tnr_collect_cycles(), 2u);  // the box and the closure; the extra went by count

    // Union -> box -> union, with an untraced string in a second union.
    tnr_box *ob = tnr_box_new_obj(&tnr_union_retain_v, &tnr_union_release_v, &tnr_union_trace_v);
    tnr_union *u = tnr_union_new_ref(7, tnr_cyc_retain(ob), [](void *p) { return tnr_cyc_retain(p); },
                                     [](void *p) { tnr_box_release(static_cast<tnr_box *>(p)); }, &tnr_box_trace);
    tnr_box_set_ref(ob, u);
    tnr_union *plain = tnr_union_new_ref(8, S("untraced"), &tnr_str_retain_v, &tnr_str_release_v, nullptr);
    tnr_box *ob2 = tnr_box_new_obj(&tnr_union_retain_v, &tnr_union_release_v, nullptr);  // untraced edge
    tnr_box_set_ref(ob2, plain);
    tnr_box_release(ob);
    EXPECT_EQ(tnr_collect_cycles(), 2u);
    tnr_box_release(ob2);  // not a cycle: freed by count with its union and string

    // A collectable array holding a closure whose box holds the array.
    tnr_arr *list = tnr_arr_new_ref(&tnr_closure_retain_v, &tnr_closure_release_v, &tnr_closure_trace_v, 0);
    tnr_box *lb = tnr_box_new_obj(&tnr_arr_retain_v, &tnr_arr_release_v, &tnr_arr_trace_v);
    tnr_closure *g = tnr_closure_new(nullptr, 1);
    g->boxes[0] = lb;
    tnr_box_set_ref(lb, tnr_arr_retain_v(list));
    tnr_arr_push_ref(list, g);
    tnr_arr_release(list);
    EXPECT_EQ(tnr_collect_cycles(), 3u);

    // A cycle still reachable from outside survives a pass.
    tnr_box *r = tnr_box_new(tnr_box_closure);
    tnr_closure *h = tnr_closure_new(nullptr, 1);
    h->boxes[0] = static_cast<tnr_box *>(tnr_cyc_retain(r));
    tnr_box_set_ref(r, h);
    tnr_box_release(static_cast<tnr_box *>(tnr_cyc_retain(r)));  // buffered as a possible root
    EXPECT_EQ(tnr_collect_cycles(), 0u);
    EXPECT_EQ(r->rc, 2);
    tnr_box_release(r);
    EXPECT_EQ(tnr_collect_cycles(), 2u);
}

}  // namespace
