/*
 * Counts nested module entries in an atomic and keeps the first entry's handle until the last exit
 * clears it.
 */
#include "vst3/sdk/module_entry.h"

#include <atomic>

namespace {
std::atomic<int> gEntryCount{0};
std::atomic<void*> gModuleHandle{nullptr};
}  // namespace

bool ModuleEntry(void* sharedLibraryHandle) {
    if (gEntryCount.fetch_add(1) == 0) gModuleHandle.store(sharedLibraryHandle);
    return true;
}

bool ModuleExit() {
    int count = gEntryCount.load();
    while (count > 0) {
        // A failed exchange reloads count, so the loop tests it again and the counter cannot drop
        // below zero.
        if (gEntryCount.compare_exchange_weak(count, count - 1)) {
            if (count == 1) gModuleHandle.store(nullptr);
            return true;
        }
    }
    return false;  // an exit without a matching entry
}

namespace vst3 {
void* moduleHandle() { return gModuleHandle.load(); }
int moduleEntryCount() { return gEntryCount.load(); }
}  // namespace vst3
