#pragma once
// Stable, allocation-free ordering of the engine's event queue.
//
// Events at one frame must reach the kernel in the order they were queued (the
// processor queues parameter changes before notes), so the sort is stable. It
// runs on the audio thread, where std::stable_sort's temporary buffer is not
// allowed: short queues (the usual case, mostly ordered already) take an
// insertion sort, longer ones a bottom-up merge sort through a caller's scratch
// array of the same length.

#include "shell/processor/engine/kernel_event.h"

namespace halvo {

// Queues up to this length use the insertion sort.
inline constexpr int EVENT_SORT_INSERTION_LIMIT = 48;

// Sorts events[0..count) by sampleOffset (signed), ascending, stably. `scratch`
// must hold `count` events; its contents are overwritten.
void sortEventsByOffset(KernelEvent* events, int count, KernelEvent* scratch);

// The same by absoluteFrame (unsigned), ascending, stably.
void sortEventsByAbsoluteFrame(KernelEvent* events, int count, KernelEvent* scratch);

}  // namespace halvo
