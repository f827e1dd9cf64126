#pragma once
// Counts heap calls made by the current thread while a scope is open.
//
// Test binaries link an interposer for malloc, calloc, realloc, free, the
// aligned allocators and every operator new and delete. Each call is counted
// on the calling thread only while at least one AllocScope is alive there, so a
// test can open a scope around real-time code and assert that it touched the
// heap zero times. Other threads (the test runner, sanitizer runtimes) are not
// counted.

#include <cstddef>

namespace testsupport {

struct AllocCounts {
    std::size_t allocations = 0;  // malloc, calloc, aligned allocators, new, realloc growing a block
    std::size_t frees = 0;        // free, delete, realloc releasing a block
};

class AllocScope {
public:
    AllocScope();
    ~AllocScope();
    AllocScope(const AllocScope&) = delete;
    AllocScope& operator=(const AllocScope&) = delete;

    // Heap calls on this thread since this scope opened.
    AllocCounts counts() const;
    std::size_t allocations() const { return counts().allocations; }
    std::size_t frees() const { return counts().frees; }

private:
    AllocCounts start_;
};

}  // namespace testsupport
