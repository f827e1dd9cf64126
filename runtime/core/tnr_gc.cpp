// Reference counts and the generational trial-deletion cycle collector.
// See tnr_gc.h for the layout and the invariants.
//
// The visitors describe a depth-first walk; the walk itself runs on an
// explicit work stack (kept and grown like the pass lists) instead of the C
// stack, so a long chain of collectable values (a linked list of a million
// boxes) cannot overflow the thread's stack. Each visitor does its per-edge
// work at once and pushes the descent; the driver pops entries until the
// stack is empty. Post-order steps (append to the white list after the
// descendants; free a pinned child after its children) are pushed beneath
// the descent, so they run after it.

#include "runtime/core/tnr_gc.h"

#include "runtime/core/tnr_trap.h"

#include <cstdlib>

extern "C" {

tnr_ptr_list tnr_roots[2] = {};
tnr_ptr_list tnr_cands = {};
tnr_ptr_list tnr_white = {};
tnr_ptr_list tnr_xgen = {};
tnr_ptr_list tnr_promote = {};
uint64_t tnr_cyc_live = 0;
uint64_t tnr_cyc_live_after_full = 0;
uint64_t tnr_cyc_nbuffered = 0;
uint64_t tnr_cyc_trigger = 0;
bool tnr_collecting = false;
uint32_t tnr_gen_limit = 1;
uint64_t tnr_xg_freed = 0;
uint64_t tnr_cyc_scheduled_mature_age = 0;

}  // extern "C"

namespace {

enum work_kind : uintptr_t {
    work_mark_grey,   // trace with tnr_mg_visit
    work_scan,        // trace with tnr_scan_visit (skipped once no longer white)
    work_scan_black,  // trace with tnr_sb_visit
    work_collect,     // trace with tnr_cw_visit
    work_emit_white,  // append to the white list (after its white descendants)
    work_xg_children, // trace with tnr_xg_child_visit
    work_xg_free,     // gcfree a freed pinned child (after its children)
};

struct work_item {
    void *value;
    work_kind kind;
};

work_item *g_work = nullptr;
size_t g_work_len = 0;
size_t g_work_cap = 0;

uint64_t g_threshold = 0;  // 0 until read

// Next capacity of a growable list, or traps when it cannot grow.
size_t grown_capacity(size_t cap, size_t elem_size) {
    size_t next = cap == 0 ? tnr_cyc_list_initial : 0;
    size_t bytes = 0;
    if ((cap != 0 && !tnr_size_mul(cap, 2, &next)) || !tnr_size_mul(next, elem_size, &bytes)) tnr_oom();
    return next;
}

void list_push(tnr_ptr_list &list, void *value) {
    if (list.len == list.cap) {
        const size_t cap = grown_capacity(list.cap, sizeof(void *));
        void *grown = std::realloc(list.items, cap * sizeof(void *));
        if (grown == nullptr) tnr_oom();
        list.items = static_cast<void **>(grown);
        list.cap = cap;
    }
    list.items[list.len++] = value;
}

void work_push(void *value, work_kind kind) {
    if (g_work_len == g_work_cap) {
        const size_t cap = grown_capacity(g_work_cap, sizeof(work_item));
        void *grown = std::realloc(g_work, cap * sizeof(work_item));
        if (grown == nullptr) tnr_oom();
        g_work = static_cast<work_item *>(grown);
        g_work_cap = cap;
    }
    g_work[g_work_len++] = work_item{value, kind};
}

void trace_with(void *value, tnr_visit_fn visit) {
    tnr_cyc_header *h = tnr_cyc_hdr(value);
    if (h->trace != nullptr) h->trace(value, visit, nullptr);
}

void drain_work() {
    while (g_work_len != 0) {
        const work_item w = g_work[--g_work_len];
        switch (w.kind) {
        case work_mark_grey: trace_with(w.value, tnr_mg_visit); break;
        case work_scan:
            // Blackened meanwhile by another path: its scan-black walk
            // already handles the children.
            if (tnr_cyc_hdr(w.value)->colour == tnr_colour_white) trace_with(w.value, tnr_scan_visit);
            break;
        case work_scan_black: trace_with(w.value, tnr_sb_visit); break;
        case work_collect: trace_with(w.value, tnr_cw_visit); break;
        case work_emit_white: list_push(tnr_white, w.value); break;
        case work_xg_children: trace_with(w.value, tnr_xg_child_visit); break;
        case work_xg_free:
            tnr_cyc_hdr(w.value)->gcfree(w.value);
            tnr_xg_freed += 1;
            break;
        }
    }
}

void buffer_add(void *value) {
    tnr_cyc_header *h = tnr_cyc_hdr(value);
    tnr_ptr_list &buffer = tnr_roots[h->generation != 0 ? 1 : 0];
    h->root_index = static_cast<int64_t>(buffer.len);
    list_push(buffer, value);
    h->buffered = 1;
    tnr_cyc_nbuffered += 1;
}

// Constant-time removal: the buffer's last entry fills the hole.
void buffer_remove(void *value) {
    tnr_cyc_header *h = tnr_cyc_hdr(value);
    const bool mature = h->generation != 0;
    tnr_ptr_list &buffer = tnr_roots[mature ? 1 : 0];
    const size_t index = static_cast<size_t>(h->root_index);
    if (index < buffer.len && buffer.items[index] == value) {
        void *last = buffer.items[buffer.len - 1];
        buffer.items[index] = last;
        tnr_cyc_hdr(last)->root_index = static_cast<int64_t>(index);
        buffer.len -= 1;
    }
    h->buffered = 0;
    tnr_cyc_nbuffered -= 1;  // both counters wrap like the unsigned comparison expects
    tnr_cyc_trigger -= 1;
    if (mature && buffer.len == 0) tnr_cyc_scheduled_mature_age = 0;
}

bool skipped(void *child) {
    return child == nullptr || tnr_rc(child) == -1 || tnr_cyc_hdr(child)->generation > tnr_gen_limit;
}

void note_black(void *value, tnr_cyc_header *h) {
    h->colour = tnr_colour_black;
    if (h->generation == 0) list_push(tnr_promote, value);
}

// Nursery or full pass, as the live count's growth and the mature buffer's
// size decide.
uint32_t chosen_limit() {
    const uint64_t base = tnr_cyc_live_after_full > tnr_cyc_live_floor ? tnr_cyc_live_after_full : tnr_cyc_live_floor;
    const uint64_t quarter = tnr_cyc_live / 4;
    const uint64_t mature_floor = quarter > tnr_cyc_mature_floor ? quarter : tnr_cyc_mature_floor;
    if (tnr_cyc_live > base + base / 4 || tnr_roots[1].len >= mature_floor) return 1;
    return 0;
}

// Frees a value whose last references the collector itself accounts for:
// its traced children are released first (post-order), then its gcfree.
void free_settled(void *value) {
    tnr_cyc_header *h = tnr_cyc_hdr(value);
    tnr_rc(value) = 0;
    h->colour = tnr_colour_freeing;
    if (h->buffered) buffer_remove(value);
    work_push(value, work_xg_free);
    work_push(value, work_xg_children);
}

}  // namespace

extern "C" {

void *tnr_obj_alloc_note(void *record) { return record; }
void tnr_obj_free_note(void) {}

void *tnr_cyc_alloc(size_t size, tnr_trace_fn trace, tnr_gcfree_fn gcfree) {
    size_t total = 0;
    if (!tnr_size_add(size, sizeof(tnr_cyc_header), &total)) tnr_oom();
    void *block = std::calloc(1, total);
    if (block == nullptr) tnr_oom();
    auto *h = static_cast<tnr_cyc_header *>(block);
    h->trace = trace;
    h->gcfree = gcfree;
    tnr_cyc_live += 1;
    return static_cast<char *>(block) + sizeof(tnr_cyc_header);
}

void tnr_cyc_free(void *value) {
    if (value == nullptr) return;
    // A value freed while still buffered would leave a dangling root.
    if (tnr_cyc_hdr(value)->buffered) buffer_remove(value);
    std::free(tnr_cyc_hdr(value));
    tnr_cyc_live -= 1;
}

void tnr_cyc_on_release(void *value) {
    tnr_cyc_header *h = tnr_cyc_hdr(value);
    h->colour = tnr_colour_purple;
    if (!h->buffered) buffer_add(value);
    if (!tnr_collecting && tnr_cyc_nbuffered >= tnr_cyc_trigger) tnr_cyc_pass(chosen_limit());
}

void tnr_cyc_on_dead(void *value) {
    if (tnr_cyc_hdr(value)->buffered) buffer_remove(value);
}

uint64_t tnr_cyc_nursery_threshold(void) {
    if (g_threshold == 0) {
        const char *text = std::getenv("TNR_CYCLE_THRESHOLD");
        long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        g_threshold = value > 0 ? static_cast<uint64_t>(value) : tnr_cyc_default_threshold;
    }
    return g_threshold;
}

uint64_t tnr_cyc_pass(uint32_t limit) {
    if (tnr_collecting) return 0;
    if (limit > 1) limit = 1;  // two generations
    tnr_collecting = true;
    tnr_gen_limit = limit;
    tnr_cands.len = 0;
    tnr_xg_freed = 0;

    // Drain: the root buffers empty, and their purple values become candidates.
    for (uint32_t g = 0; g <= limit; ++g) {
        tnr_ptr_list &buffer = tnr_roots[g];
        for (size_t i = 0; i < buffer.len; ++i) {
            void *v = buffer.items[i];
            tnr_cyc_header *h = tnr_cyc_hdr(v);
            h->buffered = 0;
            if (h->colour == tnr_colour_purple) list_push(tnr_cands, v);
        }
        buffer.len = 0;
    }

    // Mark grey: internal references are taken out of the candidates' counts.
    for (size_t i = 0; i < tnr_cands.len; ++i) {
        void *v = tnr_cands.items[i];
        tnr_cyc_header *h = tnr_cyc_hdr(v);
        if (h->colour == tnr_colour_grey) continue;
        h->colour = tnr_colour_grey;
        work_push(v, work_mark_grey);
        drain_work();
    }

    // Scan: what an outside reference keeps is black again, the rest white.
    for (size_t i = 0; i < tnr_cands.len; ++i) {
        void *v = tnr_cands.items[i];
        tnr_cyc_header *h = tnr_cyc_hdr(v);
        if (h->colour != tnr_colour_grey) continue;
        if (tnr_rc(v) != 0) {
            note_black(v, h);
            work_push(v, work_scan_black);
        } else {
            h->colour = tnr_colour_white;
            work_push(v, work_scan);
        }
        drain_work();
    }

    // Collect white: each white value is listed after its white descendants.
    tnr_white.len = 0;
    for (size_t i = 0; i < tnr_cands.len; ++i) {
        void *v = tnr_cands.items[i];
        tnr_cyc_header *h = tnr_cyc_hdr(v);
        if (h->colour != tnr_colour_white || h->buffered) continue;
        h->colour = tnr_colour_freeing;
        work_push(v, work_emit_white);
        work_push(v, work_collect);
        drain_work();
    }

    // Pin (nursery passes): the mature children of dying nursery values are pinned.
    tnr_xgen.len = 0;
    if (limit == 0) {
        for (size_t i = 0; i < tnr_white.len; ++i) trace_with(tnr_white.items[i], tnr_xg_pin_visit);
    }

    // Promote: the survivors that were examined become mature.
    for (size_t i = 0; i < tnr_promote.len; ++i) tnr_cyc_hdr(tnr_promote.items[i])->generation = 1;
    tnr_promote.len = 0;

    // Requeue (nursery passes): survivors wait, purple, for a full pass.
    if (limit == 0) {
        for (size_t i = 0; i < tnr_cands.len; ++i) {
            void *v = tnr_cands.items[i];
            tnr_cyc_header *h = tnr_cyc_hdr(v);
            if (h->colour == tnr_colour_freeing) continue;
            h->colour = tnr_colour_purple;
            if (!h->buffered) buffer_add(v);
        }
    }
    tnr_cands.len = 0;  // nothing below reads the candidates; some are freed now

    // Free: the white values go in list order.
    const uint64_t white_count = tnr_white.len;
    for (size_t i = 0; i < tnr_white.len; ++i) {
        void *v = tnr_white.items[i];
        tnr_cyc_hdr(v)->gcfree(v);
    }
    tnr_white.len = 0;

    // Settle: each pinned mature child gives back its pin and the reference
    // of its freed parent.
    for (size_t i = 0; i < tnr_xgen.len; ++i) {
        void *v = tnr_xgen.items[i];
        const int64_t rc = tnr_rc(v);
        if (rc == 1 || rc == 2) {
            free_settled(v);
            drain_work();
        } else {
            tnr_rc(v) = rc - 2;
            tnr_cyc_on_release(v);
        }
    }
    tnr_xgen.len = 0;

    // Schedule: a full pass resets the mature-age clock, and the next pass is
    // due when the buffers have grown by the nursery threshold.
    if (limit >= 1) {
        tnr_cyc_live_after_full = tnr_cyc_live;
        tnr_cyc_scheduled_mature_age = 0;
    }
    tnr_cyc_nbuffered = tnr_roots[0].len + tnr_roots[1].len;
    tnr_cyc_trigger = tnr_cyc_nbuffered + tnr_cyc_nursery_threshold();
    tnr_collecting = false;
    return white_count + tnr_xg_freed;
}

uint64_t tnr_collect_cycles(void) {
    uint64_t freed = 0;
    do {
        freed = tnr_cyc_pass(1);
    } while (freed != 0 && (tnr_roots[0].len != 0 || tnr_roots[1].len != 0));
    return freed;
}

void tnr_cyc_collect_scheduled(void) {
    if (tnr_roots[0].len == 0 && tnr_roots[1].len == 0) {
        tnr_cyc_scheduled_mature_age = 0;
        return;
    }
    if (tnr_roots[1].len != 0) {
        tnr_cyc_scheduled_mature_age += 1;
        if (tnr_cyc_scheduled_mature_age >= tnr_cyc_nursery_threshold()) {
            tnr_cyc_pass(1);
            return;
        }
    } else {
        tnr_cyc_scheduled_mature_age = 0;
    }
    tnr_cyc_pass(chosen_limit());
}

void tnr_mg_visit(void *child, void *) {
    if (skipped(child)) return;
    tnr_rc(child) -= 1;
    tnr_cyc_header *h = tnr_cyc_hdr(child);
    if (h->colour != tnr_colour_grey) {
        h->colour = tnr_colour_grey;
        work_push(child, work_mark_grey);
    }
}

void tnr_scan_visit(void *child, void *) {
    if (skipped(child)) return;
    tnr_cyc_header *h = tnr_cyc_hdr(child);
    if (h->colour != tnr_colour_grey) return;
    if (tnr_rc(child) != 0) {
        note_black(child, h);
        work_push(child, work_scan_black);
    } else {
        h->colour = tnr_colour_white;
        work_push(child, work_scan);
    }
}

void tnr_sb_visit(void *child, void *) {
    if (skipped(child)) return;
    tnr_rc(child) += 1;
    tnr_cyc_header *h = tnr_cyc_hdr(child);
    if (h->colour != tnr_colour_black) {
        note_black(child, h);
        work_push(child, work_scan_black);
    }
}

void tnr_cw_visit(void *child, void *) {
    if (skipped(child)) return;
    tnr_cyc_header *h = tnr_cyc_hdr(child);
    if (h->colour != tnr_colour_white || h->buffered) return;
    h->colour = tnr_colour_freeing;
    work_push(child, work_emit_white);
    work_push(child, work_collect);
}

void tnr_xg_pin_visit(void *child, void *) {
    if (child == nullptr || tnr_rc(child) == -1) return;
    if (tnr_cyc_hdr(child)->generation <= tnr_gen_limit) return;
    tnr_rc(child) += 1;
    list_push(tnr_xgen, child);
}

// Children of a freed pinned value, in any generation: the freed value's
// traced references are theirs to drop.
void tnr_xg_child_visit(void *child, void *) {
    if (child == nullptr || tnr_rc(child) == -1) return;
    if (tnr_cyc_hdr(child)->colour == tnr_colour_freeing) return;  // already on its way out
    if (tnr_rc(child) >= 2) {
        tnr_rc(child) -= 1;
        tnr_cyc_on_release(child);
        return;
    }
    free_settled(child);
}

}  // extern "C"
