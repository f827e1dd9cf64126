// Boxes, closures, unions and class objects. See tnr_box.h.

#include "runtime/core/tnr_box.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cstring>

namespace {

// Releases a box payload by the box's kind, as its death does.
void release_payload(const tnr_box *box, void *ref) {
    // Payloads start out null and a death clears them before releasing, so null here means there
    // is nothing to give back.
    if (ref == nullptr) return;
    switch (box->kind) {
    case tnr_box_str: tnr_str_release(static_cast<tnr_str *>(ref)); return;
    case tnr_box_arr: tnr_arr_release(static_cast<tnr_arr *>(ref)); return;
    case tnr_box_closure: tnr_closure_release(static_cast<tnr_closure *>(ref)); return;
    case tnr_box_obj:
        // An object box may be made without a release function; its payload is then dropped
        // without any call.
        if (box->release != nullptr) box->release(ref);
        return;
    // tnr_box_set_ref does not check the kind, so scalar kinds can arrive here with number bits in
    // ref; they must never be treated as a pointer.
    default: return;
    }
}

// Registers the trace and gcfree functions shared by all boxes with the collector, while the three
// function arguments are kept in the box for its payload. One cleared word serves each kind: it
// reads back as 0.0, false or null.
tnr_box *box_make(int32_t kind, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace) {
    auto *box = static_cast<tnr_box *>(tnr_cyc_alloc(sizeof(tnr_box), &tnr_box_trace, &tnr_box_gcfree));
    box->rc = 1;
    box->kind = kind;
    box->retain = retain;
    box->release = release;
    box->trace = trace;
    box->payload.word = 0;
    return box;
}

// Stores the slot as it is and retains nothing, so a reference inside it moves from the caller
// into the union.
tnr_union *union_make(int32_t tag, tnr_slot payload, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace) {
    auto *u = static_cast<tnr_union *>(tnr_cyc_alloc(sizeof(tnr_union), &tnr_union_trace, &tnr_union_gcfree));
    u->rc = 1;
    u->tag = tag;
    u->retain = retain;
    u->release = release;
    u->trace = trace;
    u->payload = payload;
    return u;
}

}  // namespace

extern "C" {

// ---- Boxes -------------------------------------------------------------------

tnr_box *tnr_box_new(int32_t kind) {
    // Kind 5 is refused along with unknown kinds, because the box made here has null functions and
    // an object payload would then never be retained, released or traced.
    if (kind < tnr_box_f64 || kind > tnr_box_closure) {
        tnr_trap_fmt("tarnlex: internal error: box kind %d\n", static_cast<int>(kind));
    }
    return box_make(kind, nullptr, nullptr, nullptr);
}

// Each function may be null. Without retain, tnr_box_get_ref hands out the payload uncounted;
// without release, nothing is called at death; without trace, the collector does not follow the
// payload and tnr_box_gcfree releases it instead.
tnr_box *tnr_box_new_obj(tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace) {
    return box_make(tnr_box_obj, retain, release, trace);
}

// The kind is not checked here or in the other scalar accessors; the caller must use the accessor
// that matches the kind the box was made with.
double tnr_box_get_f64(const tnr_box *box) noexcept { return box->payload.f64; }
bool tnr_box_get_bool(const tnr_box *box) noexcept { return box->payload.word != 0; }

void *tnr_box_get_ref(const tnr_box *box) {
    void *ref = box->payload.ref;
    switch (box->kind) {
    case tnr_box_str: return tnr_str_retain(static_cast<tnr_str *>(ref));
    case tnr_box_arr: return tnr_arr_retain_v(ref);
    case tnr_box_closure: return tnr_closure_retain_v(ref);
    // The result comes from the retain function, not from ref, so a retain function that returns
    // another pointer decides what the caller gets.
    case tnr_box_obj: return ref != nullptr && box->retain != nullptr ? box->retain(ref) : ref;
    default: tnr_trap("tarnlex: internal error: box_get_ref on a scalar box\n");
    }
}

void tnr_box_set_f64(tnr_box *box, double value) noexcept { box->payload.f64 = value; }
void tnr_box_set_bool(tnr_box *box, bool value) noexcept { box->payload.word = value ? 1 : 0; }

// The caller's reference moves in without a retain. Setting the value already held works out: with
// one count in the box and one in the caller's hand the value stands at 2, the release of old
// brings it to 1, and the box keeps that one.
void tnr_box_set_ref(tnr_box *box, void *value) {
    void *old = box->payload.ref;
    box->payload.ref = value;  // stored first: old may be value itself
    release_payload(box, old);
}

void tnr_box_release(tnr_box *box) {
    // The callback drops what the box holds; the count and the freeing of the block are left to
    // tnr_cyc_release.
    tnr_cyc_release(box, [](void *p) {
        auto *b = static_cast<tnr_box *>(p);
        void *ref = b->payload.ref;
        // Cleared before the release, so that code run by the release and leading back to this box
        // finds it empty and cannot release the payload twice.
        b->payload.word = 0;
        if (b->kind >= tnr_box_str) release_payload(b, ref);
    });
}

// Must visit exactly the references that tnr_box_gcfree leaves unreleased. If one of the two
// changes alone, a payload is either dropped twice or never dropped.
void tnr_box_trace(void *p, tnr_visit_fn visit, void *context) {
    const auto *box = static_cast<const tnr_box *>(p);
    // For scalar kinds this is only the bit pattern of the number; the kind test below keeps it
    // from being visited.
    void *ref = box->payload.ref;
    if (ref == nullptr) return;
    if (box->kind == tnr_box_closure || (box->kind == tnr_box_obj && box->trace != nullptr)) visit(ref, context);
}

// Frees a box on behalf of the collector, which accounts for the traced children itself. Only
// payloads that tnr_box_trace skips are released here.
void tnr_box_gcfree(void *p) {
    auto *box = static_cast<tnr_box *>(p);
    void *ref = box->payload.ref;
    box->payload.word = 0;
    // Traced edges (closures, traced objects) belong to the collector.
    if (ref != nullptr) {
        switch (box->kind) {
        case tnr_box_str: tnr_str_release(static_cast<tnr_str *>(ref)); break;
        case tnr_box_arr: tnr_arr_release(static_cast<tnr_arr *>(ref)); break;
        case tnr_box_obj:
            if (box->trace == nullptr && box->release != nullptr) box->release(ref);
            break;
        default: break;
        }
    }
    // The block lies behind the collector's header, so it has to go back through tnr_cyc_free and
    // not through std::free.
    tnr_cyc_free(box);
}

// ---- Closures ----------------------------------------------------------------

tnr_closure *tnr_closure_new(void *code, uint64_t n) {
    size_t size = 0;
    // The division test runs first so that the product cannot wrap; the addition is then checked
    // on its own. With n = 3 the size is 32 + 3 * 8 = 56 bytes.
    if (n > SIZE_MAX / sizeof(tnr_box *) || !tnr_size_add(sizeof(tnr_closure), n * sizeof(tnr_box *), &size)) tnr_oom();
    auto *c = static_cast<tnr_closure *>(tnr_cyc_alloc(size, &tnr_closure_trace, &tnr_closure_gcfree));
    c->rc = 1;
    c->code = code;
    c->n = n;
    c->extra = nullptr;
    return c;  // the block is zeroed: the capture slots are null
}

void tnr_closure_release(tnr_closure *closure) {
    tnr_cyc_release(closure, [](void *p) {
        auto *c = static_cast<tnr_closure *>(p);
        for (uint64_t i = 0; i < c->n; ++i) {
            tnr_box *box = c->boxes[i];
            // Emptied before the release because a function that captures itself forms a loop from
            // closure to box to closure, and a release coming back here must not meet the same box
            // again.
            c->boxes[i] = nullptr;
            tnr_box_release(box);
        }
        tnr_box *extra = c->extra;
        c->extra = nullptr;
        tnr_box_release(extra);
    });
}

void tnr_closure_release_v(void *closure) { tnr_closure_release(static_cast<tnr_closure *>(closure)); }

void *tnr_closure_retain_v(void *closure) noexcept { return tnr_cyc_retain(closure); }

// Leaves out the extra box, which tnr_closure_gcfree releases as an ordinary reference. Visiting
// it here as well would account for it twice.
void tnr_closure_trace(void *p, tnr_visit_fn visit, void *context) {
    const auto *c = static_cast<const tnr_closure *>(p);
    for (uint64_t i = 0; i < c->n; ++i) visit(c->boxes[i], context);
}

void tnr_closure_trace_v(void *p, tnr_visit_fn visit, void *context) { tnr_closure_trace(p, visit, context); }

// The captured boxes are not released here, since they are traced edges that the collector
// settles.
void tnr_closure_gcfree(void *p) {
    auto *c = static_cast<tnr_closure *>(p);
    tnr_box *extra = c->extra;
    c->extra = nullptr;
    tnr_box_release(extra);  // never traced: an outside reference
    tnr_cyc_free(c);
}

// ---- Unions ------------------------------------------------------------------

tnr_union *tnr_union_new_f64(int32_t tag, double value) {
    tnr_slot s;
    s.f64 = value;
    return union_make(tag, s, nullptr, nullptr, nullptr);
}

tnr_union *tnr_union_new_bool(int32_t tag, bool value) {
    tnr_slot s;
    // Writes the whole word, so that tnr_union_get_bool, which tests all of it, sees no stray
    // bits.
    s.word = value ? 1 : 0;
    return union_make(tag, s, nullptr, nullptr, nullptr);
}

tnr_union *tnr_union_new_ref(int32_t tag, void *payload, tnr_retain_fn retain, tnr_release_fn release,
                             tnr_trace_fn trace) {
    tnr_slot s;
    s.ref = payload;
    // The functions given here decide the payload's fate: with a null release it is never
    // released, and with a trace the collector follows it.
    return union_make(tag, s, retain, release, trace);
}

double tnr_union_get_f64(const tnr_union *u) noexcept { return u->payload.f64; }
bool tnr_union_get_bool(const tnr_union *u) noexcept { return u->payload.word != 0; }

void *tnr_union_retain_v(void *u) noexcept { return tnr_cyc_retain(u); }

void tnr_union_release(tnr_union *u) {
    tnr_cyc_release(u, [](void *p) {
        auto *v = static_cast<tnr_union *>(p);
        void *ref = v->payload.ref;
        // A union has no kind field, so a non-null release function is what marks the payload as a
        // reference. For a double such as 1.5 the ref bits are non-zero, but release is null and
        // they are left alone.
        if (v->release != nullptr && ref != nullptr) {
            v->payload.word = 0;
            v->release(ref);
        }
    });
}

void tnr_union_release_v(void *u) { tnr_union_release(static_cast<tnr_union *>(u)); }

void tnr_union_trace(void *p, tnr_visit_fn visit, void *context) {
    const auto *u = static_cast<const tnr_union *>(p);
    if (u->trace != nullptr && u->payload.ref != nullptr) visit(u->payload.ref, context);
}

void tnr_union_trace_v(void *p, tnr_visit_fn visit, void *context) { tnr_union_trace(p, visit, context); }

void tnr_union_gcfree(void *p) {
    auto *u = static_cast<tnr_union *>(p);
    void *ref = u->payload.ref;
    // A traced payload is left to the collector, as in tnr_box_gcfree; only an untraced one is
    // released here.
    if (u->release != nullptr && u->trace == nullptr && ref != nullptr) {
        u->payload.word = 0;
        u->release(ref);
    }
    tnr_cyc_free(u);
}

// ---- Class objects and fixed-shape records ---------------------------------------

void *tnr_classobj_retain_v(void *cls) noexcept {
    auto *c = static_cast<tnr_classobj *>(cls);
    // A plain increment, because class objects are not allocated behind the collector's header. A
    // count of -1 must stay as it is to keep its immortal meaning.
    if (c != nullptr && c->rc != -1) c->rc += 1;
    return cls;
}

// Class objects are statics of the program: never freed here.
void tnr_classobj_release_v(void *) noexcept {}

tnr_str *tnr_classobj_name(const void *cls) noexcept {
    return tnr_str_retain(static_cast<const tnr_classobj *>(cls)->name);
}

void tnr_record_key_miss(const tnr_str *key) {
    static constexpr char k_before[] = "Cannot add property '";
    static constexpr char k_after[] = "' to a fixed-shape object";
    // A null key is written as an empty name between the quotes.
    const size_t key_len = key != nullptr ? key->len : 0;
    size_t total = 0;
    // The fixed texts have 21 and 25 bytes without their terminators, so a key of 3 bytes gives a
    // total of 49.
    if (!tnr_size_add(sizeof k_before - 1 + sizeof k_after - 1, key_len, &total)) tnr_oom();
    tnr_str *message = tnr_str_alloc_raw(total, total);
    std::memcpy(message->bytes, k_before, sizeof k_before - 1);
    if (key_len != 0) std::memcpy(message->bytes + sizeof k_before - 1, key->bytes, key_len);
    std::memcpy(message->bytes + sizeof k_before - 1 + key_len, k_after, sizeof k_after - 1);
    // Writes one byte past the counted text, so the block from tnr_str_alloc_raw must have room
    // for total + 1 bytes.
    message->bytes[total] = 0;
    tnr_throw_error(tnr_error_kind_type, message);
}

}  // extern "C"
