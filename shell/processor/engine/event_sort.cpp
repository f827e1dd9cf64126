/*
 * Orders an array of kernel events in place by one key, keeping events with equal keys in their
 * queued order. The two public functions differ only in the key they read; both go through
 * stableSort, which picks the insertion sort for short arrays or a null scratch pointer and the
 * merge sort otherwise. The merge sort builds its first runs with that same insertion sort.
 * Whichever path runs, the result ends in the caller's event array.
 */
#include "shell/processor/engine/event_sort.h"

#include <cstring>

namespace halvo {

namespace {

template <class Key>
void insertionSort(KernelEvent* e, int count, Key key) {
    for (int i = 1; i < count; ++i) {
        if (!(key(e[i]) < key(e[i - 1]))) continue;  // already in place
        const KernelEvent moving = e[i];
        int j = i;
        // Strict comparison: an equal key stops the shift, so a later event never passes an
        // earlier one at the same frame.
        while (j > 0 && key(moving) < key(e[j - 1])) {
            e[j] = e[j - 1];
            --j;
        }
        e[j] = moving;
    }
}

// Bottom-up merge: runs of EVENT_SORT_INSERTION_LIMIT are insertion-sorted in
// place, then merged pairwise, alternating between the queue and the scratch
// array; taking from the left run on ties keeps the sort stable.
template <class Key>
void mergeSort(KernelEvent* e, int count, KernelEvent* scratch, Key key) {
    const int run = EVENT_SORT_INSERTION_LIMIT;
    for (int lo = 0; lo < count; lo += run) {
        const int n = count - lo < run ? count - lo : run;
        insertionSort(e + lo, n, key);
    }
    KernelEvent* from = e;
    KernelEvent* to = scratch;
    for (int width = run; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            // Both bounds are capped at count. With 100 events and width 48, the second pair is
            // [96,100) with an empty right run and is copied through.
            const int mid = lo + width < count ? lo + width : count;
            const int hi = lo + 2 * width < count ? lo + 2 * width : count;
            int a = lo, b = mid, out = lo;
            while (a < mid && b < hi) {
                to[out++] = key(from[b]) < key(from[a]) ? from[b++] : from[a++];
            }
            while (a < mid) to[out++] = from[a++];
            while (b < hi) to[out++] = from[b++];
        }
        KernelEvent* t = from;
        from = to;
        to = t;
    }
    // An odd number of passes leaves the result in scratch: 60 events take one pass and are copied
    // back, 100 take two and are not.
    if (from != e) std::memcpy(e, from, sizeof(KernelEvent) * static_cast<unsigned>(count));
}

template <class Key>
void stableSort(KernelEvent* e, int count, KernelEvent* scratch, Key key) {
    if (e == nullptr || count < 2) return;
    if (count <= EVENT_SORT_INSERTION_LIMIT || scratch == nullptr) {
        insertionSort(e, count, key);
    } else {
        mergeSort(e, count, scratch, key);
    }
}

}  // namespace

void sortEventsByOffset(KernelEvent* events, int count, KernelEvent* scratch) {
    stableSort(events, count, scratch, [](const KernelEvent& ev) { return ev.sampleOffset; });
}

void sortEventsByAbsoluteFrame(KernelEvent* events, int count, KernelEvent* scratch) {
    stableSort(events, count, scratch, [](const KernelEvent& ev) { return ev.absoluteFrame; });
}

}  // namespace halvo
